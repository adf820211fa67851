// The bare page skeleton run as a web server runs a CGI program.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/harness.h"

namespace {

const std::string kProbe = SKELETON_PROBE;

// The blank after BODY stays even when attributes is empty. The default title is what the page
// shows when the probe sets none.
std::string Page(const std::string& body, const std::string& head = "", const std::string& title = "title",
                 const std::string& attributes = "") {
    return "Content-type: text/html\n\n<HTML><HEAD>" + head + "<TITLE>" + title + "</TITLE></HEAD><BODY " +
           attributes + ">" + body + "</BODY></HTML>\n";
}

// input becomes the child's standard input; body is the text expected between the BODY tags, not
// the whole page.
struct MethodCase {
    const char* name;
    harness::Env env;
    std::string input;
    std::string body;
};

// googletest finds this overload for its failure messages; without it a case would print as raw
// bytes.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class SkeletonTest : public testing::TestWithParam<MethodCase> {};

// Report returns 1 for success and main passes on what Run gives, so exit status 1 is the good
// outcome here.
TEST_P(SkeletonTest, ExactResponse) {
    const MethodCase& c = GetParam();
    harness::TempDir dir;
    harness::Result r = harness::Run(kProbe, c.env, dir.path(), c.input);
    EXPECT_EQ(r.out, Page(c.body));
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, SkeletonTest,
    testing::Values(
        MethodCase{"Get", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "NAME=a+b%21"}}, "", "GET|NAME=a b!"},
        MethodCase{"Head", {{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", "NAME=h"}}, "", "GET|NAME=h"},
        MethodCase{"NoMethod", {{"QUERY_STRING", "NAME=q"}}, "", "GET|NAME=<none>"},
        MethodCase{"Post",
                   {{"REQUEST_METHOD", "POST"},
                    {"QUERY_STRING", "NAME=query"},
                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                    {"CONTENT_LENGTH", "6"}},
                   "NAME=pTAIL",
                   "POST|NAME=p|rest=TAIL"},
        MethodCase{"PostWithoutBody", {{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "NAME=query"}}, "in",
                   "POST|NAME=query|rest=in"},
        MethodCase{"Put",
                   {{"REQUEST_METHOD", "PUT"}, {"QUERY_STRING", "A=1"}, {"CONTENT_LENGTH", "6"}},
                   "NAME=u",
                   "POST|NAME=u|rest="},
        MethodCase{"Multipart",
                   {{"REQUEST_METHOD", "POST"},
                    {"QUERY_STRING", "NAME=m"},
                    {"CONTENT_TYPE", "multipart/form-data; boundary=b"},
                    {"CONTENT_LENGTH", "14"}},
                   "--b\r\nNAME=x\r\n",
                   "POST|NAME=m|rest=--b\r\nNAME=x\r\n"},
        MethodCase{"LengthOverTheBoundLeavesBodyUnread",
                   {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "999999999999"}},
                   "NAME=short",
                   "POST|NAME=<none>|rest=NAME=short"}),
    [](const testing::TestParamInfo<MethodCase>& i) { return std::string(i.param.name); });

TEST(Skeleton, FailingBodyStillClosesPage) {
    harness::TempDir dir;
    harness::Result r = harness::Run(kProbe, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "NAME=n&FAIL=1"}},
                                     dir.path());
    EXPECT_EQ(r.out, Page("GET|NAME=n"));
    EXPECT_EQ(r.status, 0);
}

// Query values arrive percent-decoded, so %3CT%3E becomes a T in angle brackets, and HEAD text
// lands before the title.
TEST(Skeleton, HeadTextsInsertedUnescaped) {
    harness::TempDir dir;
    harness::Result r = harness::Run(
        kProbe,
        {{"REQUEST_METHOD", "GET"},
         {"QUERY_STRING", "TITLE=%3CT%3E&HEAD=%3CSCRIPT%3E%3C/SCRIPT%3E&BODY=BGCOLOR=%22%23FFFFFF%22"}},
        dir.path());
    EXPECT_EQ(r.out, Page("GET|NAME=<none>", "<SCRIPT></SCRIPT>", "<T>", "BGCOLOR=\"#FFFFFF\""));
}

}  // namespace
