#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/output.h"

namespace {

// What print writes to the response.
template <typename Print>
std::string Printed(Print print) {
    FlushOutput();  // nothing of an earlier test
    testing::internal::CaptureStdout();
    print();
    FlushOutput();
    return testing::internal::GetCapturedStdout();
}

struct Child {
    std::string output;
    int status = 0;
};

// What a forked child writes to standard output (a pipe) before it ends;
// body ends the child itself.
template <typename Body>
Child RunChild(Body body) {
    FlushOutput();  // nothing kept back by the parent is the child's
    Child child;
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "pipe";
        return child;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
        alarm(60);  // a write that is retried without end fails the test
        body();
        _exit(99);
    }
    close(ends[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        child.output.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    waitpid(pid, &child.status, 0);
    return child;
}

TEST(Output, WritesToStandardOutput) {
    EXPECT_EQ(Printed([] {
                  Out("a");
                  Out(std::string("b\0c", 3));
                  OutLine("line");
                  Outf("%d-%s|", 42, "x");
              }),
              std::string("ab") + '\0' + "cline\n42-x|");
}

// Every writer through the same block, past its size several times and at
// exit: the response arrives whole, in the order written.
TEST(Output, MixedWritersStayInOrderAndExitSendsTheRest) {
    const std::string longName(300, 'n');  // longer than Outf's own buffer
    const std::string big(150000, 'b');    // longer than the block
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        expected += "<" + std::to_string(i) + ">\n" + std::to_string(-i) + "|&amp;" + "#" + longName + ";";
        if (i % 1000 == 7) expected += big;
    }
    expected += "tail";
    Child child = RunChild([&] {
        for (int i = 0; i < 3000; ++i) {
            Out("<");
            OutInt(i);
            OutLine(">");
            Outf("%d|", -i);
            OutHtml("&");
            Outf("#%s;", longName.c_str());
            if (i % 1000 == 7) Out(big);
        }
        Out("tail");
        std::exit(0);
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_EQ(child.output.size(), expected.size());
    EXPECT_TRUE(child.output == expected);
}

// Before a fork, FlushOutput sends what Out kept back and what stdio holds.
TEST(Output, FlushOutputSendsStdioToo) {
    Child child = RunChild([] {
        Out("out,");
        std::fputs("stdio", stdout);
        FlushOutput();
        _exit(0);
    });
    EXPECT_EQ(child.output, "out,stdio");
}

// A reader that is gone: the rest is dropped, and the program goes on to
// its end.
TEST(Output, WriteErrorDropsTheRest) {
    Child child = RunChild([] {
        signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (pipe(ends) != 0) _exit(98);
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
        Out(std::string(200000, 'x'));
        OutLine("more");
        Outf("%d", 1);
        FlushOutput();
        Out("at exit");
        std::exit(7);
    });
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 7) << child.status;
    EXPECT_EQ(child.output, "");
}

TEST(Output, Format) {
    EXPECT_EQ(Format("%s=%d", "n", 7), "n=7");
    EXPECT_EQ(Format("%s", ""), "");
    std::string big(5000, 'x');
    EXPECT_EQ(Format("<%s>", big.c_str()), "<" + big + ">");
}

TEST(Output, NumbersAndEscapedText) {
    EXPECT_EQ(Printed([] {
                  OutInt(0);
                  Out(" ");
                  OutInt(-2147483648L);
                  Out(" ");
                  OutInt(1234567890123L);
                  Out("|");
                  OutHtml("a<b>&\"c'");
                  OutHtml("");
              }),
              "0 -2147483648 1234567890123|a&lt;b&gt;&amp;&quot;c&#39;");
}

// A response longer than one output block arrives whole and in order.
TEST(Output, LongOutputStaysInOrder) {
    std::string expected;
    const std::string big(200000, 'y');
    std::string printed = Printed([&] {
        for (int i = 0; i < 40000; ++i) {
            std::string piece = std::to_string(i) + (i % 7 == 0 ? "<&>\n" : ",");
            expected += HtmlEscape(piece);
            if (i % 3 == 0) OutHtml(piece);
            else Out(HtmlEscape(piece));
        }
        Out(big);
        expected += big;
    });
    EXPECT_EQ(printed, expected);
}

// Long texts take another path through the escapes than short ones: the
// same pieces give the same escapes, wherever they stand.
TEST(Output, LongTextsEscapeLikeTheirPieces) {
    const std::string pieces[] = {"&", "<", ">", "\"", "'", "plain text ", "x", "\n", "&&", "<'>"};
    std::string text;
    std::string html;
    for (int round = 0; round < 30; ++round) {
        for (size_t i = 0; i < std::size(pieces); ++i) {
            const std::string& p = pieces[(i * 7 + round) % std::size(pieces)];
            text += p;
            html += HtmlEscape(p);
        }
    }
    ASSERT_GT(text.size(), 200u);
    EXPECT_EQ(HtmlEscape(text), html);
    std::string appended = "kept";
    AppendHtmlEscape(appended, text);
    EXPECT_EQ(appended, "kept" + html);
    EXPECT_EQ(Printed([&] { OutHtml(text); }), html);
    // Special characters only at the ends, and none at all.
    std::string plain(100, 'p');
    EXPECT_EQ(HtmlEscape("<" + plain + ">"), "&lt;" + plain + "&gt;");
    EXPECT_EQ(HtmlEscape(plain), plain);
}

TEST(Output, AppendingEscapesGivesTheSameBytes) {
    for (const std::string text : {"plain", "a b&c<d>\"e'f%\\\x01\xE8", ""}) {
        std::string out = "=";
        AppendUrlEncode(out, text);
        EXPECT_EQ(out, "=" + UrlEncode(text));
        out = "=";
        AppendJsEscape(out, text);
        EXPECT_EQ(out, "=" + JsEscape(text));
        out = "=";
        AppendScriptUrlAttrEscape(out, text);
        EXPECT_EQ(out, "=" + ScriptUrlAttrEscape(text));
    }
    std::string n = "#";
    AppendInt(n, -42);
    EXPECT_EQ(n, "#-42");
}

// The test that lets a caller skip the escapes holds exactly when none of
// them changes the text.
TEST(Output, ScriptAndHtmlEscapesKeepOnlyWhatNoEscapeChanges) {
    std::vector<std::string> texts = {"doc0001", "plain-Name_1.x~/y", "", "a b", "50%", "x;y(z)!*:@$,"};
    for (int c = 1; c < 256; ++c) texts.push_back("n" + std::string(1, static_cast<char>(c)) + "m");
    for (const std::string& text : texts) {
        const bool unchanged = HtmlEscape(text) == text && JsEscape(text) == text &&
                               ScriptUrlAttrEscape(text) == text && JsEscape(HtmlEscape(text)) == text &&
                               JsEscape(ScriptUrlAttrEscape(text)) == text;
        EXPECT_EQ(ScriptAndHtmlEscapesKeep(text), unchanged) << testing::PrintToString(text);
    }
}

struct EscapeCase {
    std::string text;
    std::string html;
    std::string url;
    std::string js;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, Escapes) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(HtmlEscape(c.text), c.html);
    EXPECT_EQ(UrlEncode(c.text), c.url);
    EXPECT_EQ(JsEscape(c.text), c.js);
}

INSTANTIATE_TEST_SUITE_P(
    Output, EscapeTest,
    testing::Values(EscapeCase{"plain-Name_1.x~/y", "plain-Name_1.x~/y", "plain-Name_1.x~/y", "plain-Name_1.x~/y"},
                    EscapeCase{"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f", "a%26b%3Cc%3Ed%22e%27f",
                               "a&b\\x3Cc>d\\\"e\\'f"},
                    EscapeCase{"a b+c%", "a b+c%", "a%20b%2Bc%25", "a b+c%"},
                    EscapeCase{"</SCRIPT>", "&lt;/SCRIPT&gt;", "%3C/SCRIPT%3E", "\\x3C/SCRIPT>"},
                    EscapeCase{"back\\slash", "back\\slash", "back%5Cslash", "back\\\\slash"},
                    EscapeCase{"\n\t\x01\x7F", "\n\t\x01\x7F", "%0A%09%01%7F", "\\x0A\\x09\\x01\\x7F"},
                    EscapeCase{"\xE8\xFF", "\xE8\xFF", "%E8%FF", "\xE8\xFF"},
                    EscapeCase{"", "", "", ""}));

struct ScriptUrlCase {
    std::string text;
    std::string escaped;
};

void PrintTo(const ScriptUrlCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class ScriptUrlAttrEscapeTest : public testing::TestWithParam<ScriptUrlCase> {};

// Layers undone by the browser in turn: attribute entities, the URL's
// percent escapes, then the script literal.
TEST_P(ScriptUrlAttrEscapeTest, Escapes) { EXPECT_EQ(ScriptUrlAttrEscape(GetParam().text), GetParam().escaped); }

INSTANTIATE_TEST_SUITE_P(Output, ScriptUrlAttrEscapeTest,
                         testing::Values(ScriptUrlCase{"plain-name_1.x", "plain-name_1.x"},
                                         ScriptUrlCase{"a'b\"c", "a\\&#39;b\\&quot;c"},
                                         ScriptUrlCase{"50% a&b", "50%25%20a&amp;b"},
                                         ScriptUrlCase{"x\\y\n</", "x\\\\y\\x0A\\x3C/"},
                                         ScriptUrlCase{"\xE8", "\xE8"}));

// A text put together in the response's own room arrives in its place,
// also where the room is first made by sending what is kept back.
TEST(Output, SpaceFilledByTheCallerArrivesInOrder) {
    auto fill = [](std::string_view text) {
        char* to = OutSpace(text.size());
        ASSERT_NE(to, nullptr);
        std::memcpy(to, text.data(), text.size());
    };
    EXPECT_EQ(Printed([&] {
                  Out("a");
                  fill("bcd");
                  fill("");
                  Out("e");
              }),
              "abcde");
    const std::string almostBlock(64 * 1024 - 2, 'x');
    EXPECT_EQ(Printed([&] {
                  Out(almostBlock);
                  fill("12345");
                  Out("6");
              }),
              almostBlock + "123456");
    EXPECT_EQ(OutSpace(64 * 1024 + 1), nullptr);
}

// The digits a caller puts into a text of its own are OutInt's.
TEST(Output, DecimalHoldsOutIntsDigits) {
    for (long n : {0L, 7L, -1L, 1000L, -2147483648L, 1234567890123L, std::numeric_limits<long>::min()}) {
        const Decimal d(n);
        EXPECT_EQ(d.text, Printed([n] { OutInt(n); }));
        EXPECT_EQ(d.text, std::to_string(n));
    }
}

// Encoding straight into the response gives UrlEncode's bytes, and those
// pass HtmlEscape and JsEscape unchanged, so an attribute value or a script
// string needs no further escape.
TEST(Output, UrlEncodedOutputIsUrlEncodeAndNeedsNoOtherEscape) {
    std::vector<std::string> texts = {"", "plain-Name_1.x~/y", "a b&c<d>\"e'f%", "%%", std::string("\0x\0", 3)};
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    texts.push_back(everyByte);
    for (const std::string& text : texts) {
        const std::string url = UrlEncode(text);
        EXPECT_EQ(Printed([&] { OutUrlEncoded(text); }), url) << testing::PrintToString(text);
        EXPECT_EQ(HtmlEscape(url), url);
        EXPECT_EQ(JsEscape(url), url);
        EXPECT_EQ(JsEscape(HtmlEscape(url)), url);
    }
}

}  // namespace
