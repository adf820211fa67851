#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/output.h"

namespace {

TEST(Output, WritesToStandardOutput) {
    testing::internal::CaptureStdout();
    Out("a");
    Out(std::string("b\0c", 3));
    OutLine("line");
    Outf("%d-%s|", 42, "x");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("ab") + '\0' + "cline\n42-x|");
}

TEST(Output, Format) {
    EXPECT_EQ(Format("%s=%d", "n", 7), "n=7");
    EXPECT_EQ(Format("%s", ""), "");
    std::string big(5000, 'x');
    EXPECT_EQ(Format("<%s>", big.c_str()), "<" + big + ">");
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

}  // namespace
