#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/build_config.h"
#include "core/cgi.h"

namespace {

// unique_ptr does not call its deleter for a null pointer, so fclose gets an open stream.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream holding bytes, read from its start.
File Input(const std::string& bytes) {
    // The temporary file disappears when it is closed. The size is passed explicitly so that NUL
    // bytes in a body are written too, and the rewind is required between writing and reading the
    // same stream.
    File f(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    std::rewind(f.get());
    return f;
}

// Reads on from the current position, so it returns just what the code under test left behind.
std::string Rest(std::FILE* f) {
    std::string rest;
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) rest += static_cast<char>(c);
    return rest;
}

// What SetUp unsets. A variable that a test sets but that is not listed here would leak into the
// tests after it.
const char* const kVariables[] = {"REQUEST_METHOD", "PATH_INFO",    "SCRIPT_NAME",   "QUERY_STRING",
                                  "REMOTE_USER",    "CONTENT_TYPE", "CONTENT_LENGTH"};

class CgiRequestTest : public testing::Test {
protected:
    // Also drops values inherited from the shell that started the tests; "unset" is a case of its
    // own here.
    void SetUp() override {
        for (const char* name : kVariables) unsetenv(name);
    }
    void TearDown() override { SetUp(); }
    // Adds to what is already set and overwrites equal names, so a test can call it more than
    // once.
    void Set(const std::map<std::string, std::string>& env) {
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    }
};

TEST_F(CgiRequestTest, OutsideServerIsGetWithoutQuery) {
    // Without REQUEST_METHOD the query is ignored although it is set, while PATH_INFO is still
    // taken over. Variables that are missing come out as nullopt, not as an empty string.
    Set({{"QUERY_STRING", "A=1"}, {"PATH_INFO", "/x"}});
    auto in = Input("");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::REQUEST_METHOD, "GET");
    EXPECT_EQ(cgi::QUERY_STRING, "");
    EXPECT_EQ(cgi::PATH_INFO, "/x");
    EXPECT_EQ(cgi::SCRIPT_NAME, std::nullopt);
    EXPECT_EQ(cgi::REMOTE_USER, std::nullopt);
    EXPECT_EQ(FormValue("A=", cgi::RequestData), std::nullopt);
}

TEST_F(CgiRequestTest, GetUsesQuery) {
    Set({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "A=1&B=2"}, {"REMOTE_USER", "eva"}});
    // No CONTENT_LENGTH is set, so the body must stay in the stream unread.
    auto in = Input("A=body");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::RequestData, "A=1&B=2");
    EXPECT_EQ(cgi::REMOTE_USER, "eva");
    EXPECT_EQ(cgi::CONTENT_LENGTH, 0);
    EXPECT_EQ(Rest(in.get()), "A=body");
}

TEST_F(CgiRequestTest, PostWithoutContentTypeReadsBody) {
    // Six bytes are exactly "A=body": TAIL must not reach the data, and the body replaces the
    // query.
    Set({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "Q=1"}, {"CONTENT_LENGTH", "6"}});
    auto in = Input("A=bodyTAIL");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::CONTENT_TYPE, std::nullopt);
    EXPECT_EQ(cgi::CONTENT_LENGTH, 6);
    EXPECT_EQ(cgi::RequestData, "A=body");
}

TEST_F(CgiRequestTest, MultipartLeavesInputUntouched) {
    // The length of 9 covers the whole body (5 + 2 + 2 bytes), so it is the content type that
    // keeps the body unread here and leaves the query as the data.
    Set({{"REQUEST_METHOD", "POST"},
         {"QUERY_STRING", "Q=1"},
         {"CONTENT_TYPE", "multipart/form-data; boundary=xyz"},
         {"CONTENT_LENGTH", "9"}});
    auto in = Input("--xyz\r\nab");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::RequestData, "Q=1");
    EXPECT_EQ(Rest(in.get()), "--xyz\r\nab");
}

TEST_F(CgiRequestTest, GetWithLengthReadsBodyEvenIfMultipart) {
    // The exception for multipart bodies holds for POST: with GET and a usable length the body is
    // read and replaces the query.
    Set({{"REQUEST_METHOD", "GET"},
         {"QUERY_STRING", "Q=1"},
         {"CONTENT_TYPE", "multipart/form-data; boundary=xyz"},
         {"CONTENT_LENGTH", "3"}});
    auto in = Input("B=2");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::RequestData, "B=2");
}

// name becomes the test's suffix, so it must be unique and made of letters and digits. A length of
// nullopt leaves the variable unset, which is not the same case as an empty one.
struct LengthCase {
    const char* name;
    std::optional<std::string> length;
    long value;
};

// googletest finds this overload through the argument's namespace and prints the case by name
// instead of dumping its bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class ContentLengthTest : public CgiRequestTest, public testing::WithParamInterface<LengthCase> {};

TEST_P(ContentLengthTest, NoUsableLengthMeansQuery) {
    const LengthCase& c = GetParam();
    Set({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "Q=1"}});
    if (c.length) Set({{"CONTENT_LENGTH", *c.length}});
    auto in = Input("A=body");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::CONTENT_LENGTH, c.value);
    EXPECT_EQ(cgi::RequestData, "Q=1");
    EXPECT_EQ(Rest(in.get()), "A=body");
}

INSTANTIATE_TEST_SUITE_P(Cgi, ContentLengthTest,
                         testing::Values(LengthCase{"Unset", std::nullopt, 0}, LengthCase{"Zero", "0", 0},
                                         LengthCase{"Negative", "-5", 0}, LengthCase{"NotANumber", "abc", 0},
                                         LengthCase{"Empty", "", 0}),
                         [](const testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

TEST_F(CgiRequestTest, LengthOverTheBoundIsRefusedUnread) {
    const std::string over = std::to_string(KORVANE_MAX_FORM_BYTES + 1);
    struct Case {
        const char* method;
        const char* type;
        std::string length;
        bool refused;
    } cases[] = {
        {"POST", "application/x-www-form-urlencoded", over, true},
        {"PUT", nullptr, over, true},
        {"GET", "multipart/form-data; boundary=xyz", over, true},
        {"POST", "application/x-www-form-urlencoded", "99999999999999999999", true},
        // upload reads its own multipart body, whatever its length
        {"POST", "multipart/form-data; boundary=xyz", over, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + (c.type ? c.type : "-") + " " + c.length);
        SetUp();
        Set({{"REQUEST_METHOD", c.method}, {"QUERY_STRING", "Q=1"}, {"CONTENT_LENGTH", c.length}});
        if (c.type) Set({{"CONTENT_TYPE", c.type}});
        auto in = Input("A=1&B=2");
        CgiRequest request(in.get());
        EXPECT_EQ(cgi::BodyTooLarge, c.refused);
        EXPECT_EQ(cgi::RequestData, c.refused ? "" : "Q=1");
        EXPECT_EQ(Rest(in.get()), "A=1&B=2");
    }
}

TEST_F(CgiRequestTest, BodyOfTheBoundIsRead) {
    const std::string body = "A=" + std::string(KORVANE_MAX_FORM_BYTES - 2, 'x');
    Set({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}});
    auto in = Input(body + "TAIL");
    CgiRequest request(in.get());
    EXPECT_FALSE(cgi::BodyTooLarge);
    EXPECT_EQ(cgi::RequestData->size(), body.size());
    EXPECT_EQ(Rest(in.get()), "TAIL");
}

TEST_F(CgiRequestTest, LengthBeyondPipedBodyReadsWhatCame) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string body(100000, 'x');  // more than one read's chunk and the pipe's buffer
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        size_t done = 0;
        while (done < body.size()) {
            ssize_t n = write(fds[1], body.data() + done, body.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    File in(fdopen(fds[0], "r"));
    Set({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(KORVANE_MAX_FORM_BYTES)}});
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::RequestData, body);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST_F(CgiRequestTest, NulInBodyEndsData) {
    // Nine bytes cover the whole body: 3 for "A=1", the NUL, and 5 for "&B=22". B is missing
    // because of the NUL, not because of the length.
    Set({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "9"}});
    auto in = Input(std::string("A=1") + '\0' + "&B=22");
    CgiRequest request(in.get());
    EXPECT_EQ(cgi::RequestData, "A=1");
    EXPECT_EQ(FormValue("B=", cgi::RequestData), std::nullopt);
}

struct FieldCase {
    const char* name;
    const char* data;
    const char* pattern;
    std::optional<std::string> expected;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FormValueTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FormValueTest, FindsField) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(FormValue(c.pattern, std::string(c.data)), c.expected);
}

// The pattern is searched as plain text, not as a whole field name: "ARTICLENAME=" first matches
// inside "SOURCE_ARTICLENAME=" and yields "s". The value runs to the next "&", so the pattern "A"
// in "XA&B=1" gives an empty string. An empty field gives "", a missing one nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cgi, FormValueTest,
    testing::Values(FieldCase{"Middle", "A=1&B=two&C=3", "B=", "two"},
                    FieldCase{"Last", "A=1&B=a+b%21", "B=", "a b!"},
                    FieldCase{"First", "B=x&A=1", "B=", "x"},
                    FieldCase{"LongerNameFirst", "SOURCE_ARTICLENAME=s&ARTICLENAME=a", "ARTICLENAME=", "s"},
                    FieldCase{"Empty", "A=&B=1", "A=", ""},
                    FieldCase{"EmptyLast", "B=1&A=", "A=", ""},
                    FieldCase{"Absent", "A=1", "B=", std::nullopt},
                    FieldCase{"EmptyData", "", "A=", std::nullopt},
                    FieldCase{"AmpersandBeforeEquals", "XA&B=1", "A", ""}),
    [](const testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST(Cgi, FormValueOfNoData) { EXPECT_EQ(FormValue("A=", std::nullopt), std::nullopt); }

struct DecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class UrlDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeTest, Decodes) { EXPECT_EQ(UrlDecode(GetParam().text), GetParam().expected); }

// A percent sign uses up the next two characters, hex or not: "%4G!" becomes 0x04 and "!", with
// the G gone, and "a%zzb" keeps the sign but loses both z's. A decoded or raw NUL ends the result.
INSTANTIATE_TEST_SUITE_P(
    Cgi, UrlDecodeTest,
    testing::Values(DecodeCase{"HexAndPlus", "%41%42+c", "AB c"},
                    DecodeCase{"LowerCaseHex", "%e8%C8", "\xE8\xC8"},
                    DecodeCase{"SingleDigitAtEnd", "x%4", "x\x04"},
                    DecodeCase{"SingleDigitThenOther", "%4G!", "\x04!"},
                    DecodeCase{"PercentAtEnd", "100%", "100%"},
                    DecodeCase{"PercentNonHex", "a%zzb", "a%b"},
                    DecodeCase{"PercentNonHexAtEnd", "a%z", "a%"},
                    DecodeCase{"DecodedNulEnds", "ab%00cd", "ab"},
                    DecodeCase{"SingleZeroDigitEnds", "ab%0xcd", "ab"},
                    DecodeCase{"RawNulEnds", std::string("ab\0cd", 5), "ab"},
                    DecodeCase{"Plain", "abc", "abc"}),
    [](const testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

TEST(Cgi, FormNameKeepsEveryDecodedByte) {
    const std::optional<std::string> data = "X=1&ARTICLENAME=news%00%2F..%2Fv&B=a%0Ab+c";
    // Ten bytes: "news", the NUL and "/../v". The length is given because a string built from the
    // bare literal would stop at the NUL. FormValue on the same data does stop there.
    EXPECT_EQ(FormName("ARTICLENAME=", data), std::string("news\0/../v", 10));
    EXPECT_EQ(FormValue("ARTICLENAME=", data), "news");
    EXPECT_EQ(FormName("B=", data), "a\nb c");
    EXPECT_EQ(FormName("C=", data), std::nullopt);
    EXPECT_EQ(FormName("C=", std::nullopt), std::nullopt);
    EXPECT_EQ(UrlDecodeBytes("%4G%00%0"), std::string("\x04\0\0", 3));
}

TEST(CodeTable, ReplacesHighBytes) {
    // The literal is split because the "a" would otherwise be read as part of the \xAA escape. It
    // also shows that an ASCII byte passes through unchanged.
    std::string text = "\xE8\xAA" "a\x80\x9A\xC8\xD8\xF8\xA9\xAE\xD7\xFF\x84\x91";
    ConvertHighBytes(text);
    EXPECT_EQ(text, "c\xAA" "a_sCRr@@x_\"'");
}

TEST(CodeTable, EveryEntry) {
    std::string text;
    // The counter is an int because an unsigned char could not go past 0xFF to end the loop. Each
    // expected row below covers 16 bytes, so the third row stands for 0xA0 to 0xAF.
    for (int b = 0x80; b <= 0xFF; ++b) text += static_cast<char>(b);
    ConvertHighBytes(text);
    EXPECT_EQ(text,
              "__,_\".##_%S<STZZ"
              "_''\"\".--_-s>stzz"
              "_^^L#A_$'@\xAA<--@Z"
              "'+,l'mP.,as>L\"lz"
              "RAAAALCCCEEEEIID"
              "DNNOOOOxRUUUUYTs"
              "raaaalccceeeeiid"
              "dnnoooo-ruuuuyt_");
}

TEST(CodeTable, InForceAndNoEntryIsNul) {
    // Compares addresses: the table in force must be this very one, not a copy.
    EXPECT_EQ(CurrentCodeTable, TransliterationTable);
    // Entry i serves byte i + 0x80. The one entry that may stay a high byte is number 42, for
    // 0xAA.
    for (int i = 0; i < 128; ++i) {
        EXPECT_NE(TransliterationTable[i], 0) << i;
        EXPECT_TRUE(TransliterationTable[i] < 0x80 || i + 0x80 == 0xAA) << i;
    }
}

TEST(CodeTable, OwnTableAndNulEnd) {
    unsigned char table[128];
    for (auto& b : table) b = '*';
    // The second \x80 lies behind a NUL and must stay as it is, since conversion ends at the first
    // NUL even though the string goes on.
    std::string text = std::string("\x80o") + '\0' + "\x80";
    ConvertHighBytes(text, table);
    EXPECT_EQ(text, std::string("*o") + '\0' + "\x80");
}

}  // namespace
