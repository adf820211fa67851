// Every editor program, both builds: a request body longer than the form
// bound is left unread, the program does nothing else and answers message 3
// with the system's text for EFBIG. upload's multipart body is no form body:
// it still streams, whatever its length.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/build_config.h"
#include "tests/commands/fixture.h"

using namespace commands_test;
using harness::Form;
using harness::Slurp;
using harness::Snapshot;

namespace {

const std::string kOver = std::to_string(static_cast<long long>(KORVANE_MAX_FORM_BYTES) + 1);
const std::string kPlainBody = "<BODY BGCOLOR=\"#FFFFFF\">";

struct Case {
    std::string program;
    std::string data;  // what the program would act on, were it read
    std::string body;  // the page's BODY tag; "" where the page holds more (workspace)
};

const std::string kAt = "ARTICLEPATH=%2F&ARTICLENAME=a";
const Case kCases[] = {
    {"save", "EVENT=105&" + kAt + "&CONTENT=new", kPlainBody},
    {"copy", "EVENT=104&" + kAt + "&SUBDOCUMENTNAME=x", kPlainBody},
    {"remove", "EVENT=100&" + kAt + "&SUBDOCUMENTNAME=x", kPlainBody},
    {"workspace", kAt, ""},
    {"run", kAt, "<BODY >"},
    {"properties", kAt + "&SHOW_SUBDOC_LIST=CHECKED", kPlainBody},
    {"protect", kAt + "&AUTHOR=eva&TITLE=CHECKED", kPlainBody},
    {"pictures", kAt + "&CLIPARTDIR_ID=&PICTUREURL=%2Fp.gif", kPlainBody},
    {"components", kAt + "&ACTION=2&COMPONENTNAME=photo.jpg", kPlainBody},
    {"duplicator", kAt + "&DESTINATION_ARTICLENAME=d&SOURCE_ARTICLENAME=x&SOURCE_ARTICLEPATH=%2Fa&COPY_TYPE=0",
     "<BODY BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\">"},
    {"preferences", kAt + "&LONG_HEAD=CHECKED", kPlainBody},
    {"upload", kAt + "&DESTINATION=3", kPlainBody},
};

class FormBound : public ::testing::TestWithParam<std::string> {
protected:
    FormBound() {
        pub.Doc("/a", {{"Title:", "A"}, {"Author:", "anna"}});
        pub.Text("/a", "old");
        pub.Put("/a", "photo.jpg", "jpg");
        pub.Doc("/a/x", {{"Title:", "X"}});
    }
    std::string lang() const { return GetParam(); }
    // r as the web server hands it over, announcing length bytes of body.
    harness::Result Send(const std::string& program, const harness::Request& r, const std::string& length) {
        harness::Env env = harness::CgiEnv(r);
        env["CONTENT_LENGTH"] = length;
        auto result = harness::Run(harness::Program(program, lang()), env, pub.cwd, r.data);
        EXPECT_EQ(result.status, 0);  // also no sanitizer report
        return result;
    }
    Publication pub;
};

INSTANTIATE_TEST_SUITE_P(Builds, FormBound, ::testing::Values("cs", "en"));

TEST_P(FormBound, ABodyOverTheBoundIsReadByNoProgram) {
    const std::string refused = harness::StatusLine(true, Message(lang(), 3, "File too large")) + "</BODY></HTML>\n";
    for (const Case& c : kCases) {
        for (const std::string method : {"POST", "PUT", "GET"}) {
            SCOPED_TRACE(c.program + " " + method);
            harness::Request r = pub.Post(c.program, "ed", c.data);
            r.method = method;
            const auto before = Snapshot(pub.tmp.path());
            // The body sent is the form itself: read, it would act.
            const std::string out = MaskTime(Send(c.program, r, kOver).out);
            if (c.body.empty()) {
                ASSERT_GE(out.size(), refused.size());
                EXPECT_EQ(out.substr(out.size() - refused.size()), refused);
                EXPECT_EQ(out.find("<FORM"), std::string::npos) << out;
            } else {
                EXPECT_EQ(out, "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD>" + c.body + refused);
            }
            EXPECT_EQ(Snapshot(pub.tmp.path()), before);
        }
    }
}

TEST_P(FormBound, AnUploadStreamsPastTheBound) {
    const std::string boundary = "----bound7x";
    const std::string bytes(static_cast<size_t>(KORVANE_MAX_FORM_BYTES) + 1, 'b');
    std::string body;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                      {"DESTINATION", "3"}})
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"SOURCE\"; filename=\"big.bin\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    harness::Request r = pub.Post("upload", "ed", body);
    r.extra = {{"CONTENT_TYPE", "multipart/form-data; boundary=" + boundary}, {"TMPDIR", pub.tmp.path()}};
    auto result = Send("upload", r, std::to_string(body.size()));
    EXPECT_EQ(MaskTime(result.out), StatusPage(false, Message(lang(), 8, "big.bin")));
    EXPECT_EQ(Slurp(pub.File("/a", "big.bin")), bytes);
}

}  // namespace
