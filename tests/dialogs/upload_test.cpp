// Black-box tests of upload in both builds: the form, storing the main text,
// the abstract and components from a multipart body, and the bodies that
// the reader refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/publication.h"

using harness::Exists;
using harness::ListNames;
using harness::MaskTime;
using harness::Message;
using harness::Response;
using harness::Slurp;
using harness::StatusPage;

namespace {

// What the page has written by the time it turns to the request body. A body the reader refuses
// leaves exactly this on the output, without closing tags, so those tests compare the whole output
// with it.
const std::string kHead =
    "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">";
// Stored without the two dashes that Body() puts in front. Its 16 characters enter the cut lengths
// below: the closing line is 2 + 16 + 2 + 2 = 22 bytes, written there as size() + 6.
const std::string kBoundary = "----formdata7fk2";

struct Part {
    // The third argument decides whether a filename parameter is sent. Leaving it out makes a
    // plain field, while an empty string still sends filename="", which is how a form without a
    // chosen file arrives.
    Part(std::string n, std::string v, std::optional<std::string> f = std::nullopt)
        : name(std::move(n)), value(std::move(v)), fileName(std::move(f)) {}
    std::string name;
    std::string value;
    std::optional<std::string> fileName;
};

// Serialises the parts as they stand, without escaping quotes or checking names. The
// malformed-body cases depend on that to get broken headers through.
std::string Body(const std::vector<Part>& parts, const std::string& boundary = kBoundary) {
    std::string body;
    for (const Part& p : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.fileName) body += "; filename=\"" + *p.fileName + "\"\r\nContent-Type: application/octet-stream";
        // The CR LF after the value belongs to the next boundary line and not to the value, so a
        // stored file must come back without it.
        body += "\r\n\r\n" + p.value + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// The parts a browser sends, in the form's order.
std::vector<Part> Upload(const std::string& path, const std::string& name, const std::string& destination,
                         const std::string& fileName, const std::string& bytes) {
    // Part takes the value before the file name, hence bytes ahead of fileName in the last entry.
    // SOURCE comes last, after the fields that say where it goes.
    return {{"ARTICLEPATH", path}, {"ARTICLENAME", name}, {"DESTINATION", destination},
            {"SOURCE", bytes, fileName}};
}

// Empty attributes still leave the blank before the bracket, as in VALUE="2" >, and the byte-exact
// comparison needs that blank.
std::string Radio(const std::string& label, const std::string& value, const std::string& attributes) {
    return "<INPUT TYPE=\"RADIO\" NAME=\"DESTINATION\" VALUE=\"" + value + "\" " + attributes +
           ">&nbsp;&nbsp;<FONT SIZE=\"-1\" COLOR=\"#000000\">" + label + "</FONT><BR>";
}

// The publication that the tests share in shape: "ed" is its editor, anna is the author of /a, and
// eva has no role of her own. Eva can therefore get a right only from the grant on /c.
struct Pub : harness::Publication {
    Pub() : harness::Publication("news", "cgi") {
        Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
        Root({});
        Doc("/a", {{"Author:", "anna"}});
        // Known old contents, so that a refused upload can be shown to have left both files alone.
        Text("/a", "old text", std::string("old abstract"));
        // The grant names Content: alone, which makes /c the place to check that one granted
        // destination does not open the others.
        Doc("/c", {}, harness::Section("ENABLE-CHANGE", {{"Content:", "Y"}}));
    }
};

class UploadTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    bool Cs() const { return lang() == "cs"; }
    // A directory of its own below pub.tmp. Tests put other files straight into pub.tmp, and the
    // check for leftovers in Send() would trip over them if the two were the same.
    std::string tmp() const { return pub.tmp / "spool"; }

    // Only builds the request. Tests that need another method or header change the result before
    // handing it to Send().
    harness::Request Request(const std::string& user, const std::string& body,
                             const std::string& boundary = kBoundary) {
        harness::MakeDirs(tmp());
        harness::Request r = pub.Post("upload", user, body);
        // This assigns the whole map, so an additional variable has to be added after this call,
        // as the cross-site test does.
        r.extra = {{"CONTENT_TYPE", "multipart/form-data; boundary=" + boundary}, {"TMPDIR", tmp()}};
        return r;
    }
    // Exit status 0 is expected for refused and malformed uploads too, so both checks sit here and
    // cover each request sent this way. Tests that call harness::Run directly have to check the
    // status themselves.
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("upload", lang(), r);
        EXPECT_EQ(result.status, 0);
        // Nothing stays behind in the temporary directory.
        EXPECT_TRUE(ListNames(tmp()).empty());
        return result;
    }
    // The same boundary has to go into the body and into CONTENT_TYPE, otherwise the reader would
    // look for a delimiter that does not occur.
    harness::Result Post(const std::string& user, const std::vector<Part>& parts,
                         const std::string& boundary = kBoundary) {
        return Send(Request(user, Body(parts, boundary), boundary));
    }
    // The reload script built here is for document /a only. A success on another document has to
    // spell out its own StatusPage, as the grant case for /c does.
    std::string Ok(int id, const std::string& arg, bool reload) {
        return StatusPage(false, Message(lang(), id, arg), reload ? pub.Reload("/", "a") : "");
    }

    // GoogleTest builds a new fixture object for each test, so locks, links and changed modes made
    // in one test do not reach the next.
    Pub pub;
};

INSTANTIATE_TEST_SUITE_P(Builds, UploadTest, ::testing::Values("cs", "en"));

TEST_P(UploadTest, TheFormOffersWhatTheUserMayStore) {
    const std::string head =
        kHead + "<SCRIPT LANGUAGE=\"JavaScript\">\n            function Update(){            document.location=\""
                "/cgi-bin/kw/upload/news?\"+\"ARTICLEPATH=\"+top.GetARTICLEPATH().replace(/[%&+#]/g,encodeURIComponent)"
                "+\"&ARTICLENAME=\"+top.GetARTICLENAME().replace(/[%&+#]/g,encodeURIComponent);}            ";
    // Starts with the closing SCRIPT tag and ends where the choices begin. Searching for it joined
    // to the expected content proves that nothing stands in between.
    const std::string formOpen =
        "</SCRIPT><FORM NAME=\"FORM\" METHOD=\"POST\" ACTION=\"/cgi-bin/kw/upload/news\" "
        "ENCTYPE=\"multipart/form-data\" TARGET=\"STATUS\" onSubmit=\"Apply()\">"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"\">\n"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">\n"
        "<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>\n";
    const std::string tail = "</TD></TR></TABLE></FORM>\n</BODY></HTML>\n";
    const std::string file = "<P><INPUT TYPE=\"FILE\" NAME=\"SOURCE\"><BR>\n";

    auto r = pub.Run("upload", lang(), pub.Get("upload", "anna", "ARTICLEPATH=/&ARTICLENAME=a"));
    // The whole page is compared here, which also fixes the order of the choices: 2, 1, 3, with
    // only the last one checked.
    EXPECT_EQ(r.out, head + "            if (top.CHOOSER.button) top.CHOOSER.button.Enable();"
                            "            function Apply(){"
                            "            document.FORM.ARTICLEPATH.value=top.GetARTICLEPATH();"
                            "            document.FORM.ARTICLENAME.value=top.GetARTICLENAME();"
                            "            if (window.PossibleSubmit!=null)"
                            "            {              if (window.PossibleSubmit()) document.FORM.submit();            }"
                            "            else document.FORM.submit();}\n" +
                         formOpen + Radio(Cs() ? "Abstrakt" : "Abstract", "2", "") +
                         Radio(Cs() ? "Hlavni textova plocha" : "The main text area", "1", "") +
                         Radio(Cs() ? "Ostatni komponenty" : "Other components", "3", "CHECKED") + file + tail);

    // The Content: grant alone: the main text, not preselected.
    r = pub.Run("upload", lang(), pub.Get("upload", "eva", "ARTICLEPATH=/&ARTICLENAME=c"));
    // The single radio button is enclosed by formOpen and the file field, so an additional
    // destination would break the match. The empty attributes show that it is not checked.
    EXPECT_NE(r.out.find(formOpen + Radio(Cs() ? "Hlavni textova plocha" : "The main text area", "1", "") + file +
                         tail),
              std::string::npos)
        << r.out;

    // No right: the refusal, and no Apply().
    r = pub.Run("upload", lang(), pub.Get("upload", "eva", "ARTICLEPATH=/&ARTICLENAME=a"));
    // The line break directly after Disable(); is what shows that no Apply() function follows.
    EXPECT_NE(r.out.find("if (top.CHOOSER.button) top.CHOOSER.button.Disable();\n"), std::string::npos);
    // The refusal fills the whole space between formOpen and tail, so neither a radio button nor
    // the file field can be there.
    EXPECT_NE(r.out.find(formOpen + "<BR><BR><BR><CENTER><FONT COLOR=\"FF0000\">" +
                         (Cs() ? "<H1> Nemate pristupova prava </H1>" : "<H1> You are not authorised </H1>") +
                         "\n</FONT></CENTER>\n" + tail),
              std::string::npos)
        << r.out;

    // An author kept out by another user's lock reads why.
    pub.Lock("/a", "petr");
    // Anna could use this form a moment ago; the only change is the lock held by petr.
    r = pub.Run("upload", lang(), pub.Get("upload", "anna", "ARTICLEPATH=/&ARTICLENAME=a"));
    // The Czech wording is expected from both builds, hence no Cs() switch here.
    EXPECT_NE(r.out.find("<H1> Dokument zamknut jinym uzivatelem </H1>"), std::string::npos) << r.out;
}

// The uploaded bytes must reach the disk unchanged. The reader may end the file only at a full
// delimiter, and the line break that ends the text has to survive next to the one that opens the
// delimiter.
TEST_P(UploadTest, StoresTheMainTextAndTheAbstractByteForByte) {
    // NUL bytes, a CR LF at the very end, a boundary line without its CR LF.
    const std::string text = std::string("line one\r\nwith\0NUL\n--", 22) + kBoundary + "\r\n";
    auto r = Post("anna", Upload("/", "a", "1", "text.txt", text));
    // MaskTime hides the part of the status page that differs from run to run. Message 6 confirms
    // the main text and message 7 the abstract.
    EXPECT_EQ(MaskTime(r.out), Ok(6, "a", true));
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), text);

    // The explicit length 6 keeps the final NUL. Built from the literal alone, the string would
    // stop after the five letters.
    const std::string nul = std::string("short\0", 6);
    r = Post("anna", Upload("/", "a", "2", "abstract.txt", nul));
    EXPECT_EQ(MaskTime(r.out), Ok(7, "a", true));
    EXPECT_EQ(Slurp(pub.File("/a", "abstract.txt")), nul);
}

TEST_P(UploadTest, FilesOfAnySizeAndBoundariesOfAnyLength) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    auto bytes = [&](size_t n) {
        std::string s(n, '\0');
        // Many CR and LF bytes, so near-misses of the delimiter are common.
        for (char& c : s) c = "\r\n-ab\0"[random() % 6];
        return s;
    };
    // Seventy characters is the longest boundary that the multipart format allows.
    const std::string boundary70(70, 'q');
    struct Case {
        size_t size;
        std::string boundary;
    };
    // The sizes around 15000 lie on both sides of the reader's window, and the last one runs
    // through 200 windows and 7 bytes more. Going from 15001 back to 15000 also shows that a
    // shorter upload leaves no old byte at the end of the file.
    const Case cases[] = {{0, kBoundary},     {1, kBoundary},    {14999, kBoundary},        {15000, kBoundary},
                          {15001, kBoundary}, {15000, boundary70}, {3 * 1000 * 1000 + 7, boundary70}};
    for (const Case& c : cases) {
        std::string file = bytes(c.size);
        auto r = Post("anna", Upload("/", "a", "1", "t.txt", file), c.boundary);
        EXPECT_EQ(MaskTime(r.out), Ok(6, "a", true)) << c.size;
        // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them
        // on failure, three megabytes each in the last case.
        EXPECT_TRUE(Slurp(pub.File("/a", "content.txt")) == file) << c.size;
    }
}

TEST_P(UploadTest, StoresComponentsUnderTheLastElementOfTheirName) {
    struct Case {
        // The three names can differ: what the browser sent, the file found on disk, and the name
        // shown in the message.
        std::string sent;
        std::string stored;
        std::string named;
    };
    // Both slashes separate, in either order, and the part after the last one counts. A reserved
    // name or one with a leading dot is stored with "_" added while the message keeps the sent
    // name. An ampersand stays as it is on disk and is escaped only in the message.
    const Case cases[] = {
        {"C:\\Users\\x\\photo.jpg", "photo.jpg", "photo.jpg"},
        {"dir/sub/plan.pdf", "plan.pdf", "plan.pdf"},
        {"a\\b/c.txt", "c.txt", "c.txt"},
        {"a/b\\d.txt", "d.txt", "d.txt"},
        {"index.html", "index.html_", "index.html"},
        {"x/.htaccess", ".htaccess_", ".htaccess"},
        {"..", ".._", ".."},
        {"a & b.txt", "a & b.txt", "a &amp; b.txt"},
    };
    for (const Case& c : cases) {
        auto r = Post("anna", Upload("/", "a", "3", c.sent, "data of " + c.sent));
        // Message 8 stands for a new file, so the stored names in the table must differ from one
        // another. A repeated one would be answered with message 9.
        EXPECT_EQ(MaskTime(r.out), Ok(8, c.named, false)) << c.sent;
        EXPECT_EQ(Slurp(pub.File("/a", c.stored)), "data of " + c.sent);
    }
    // The loop has already stored plan.pdf, so this second upload takes the overwriting path and
    // its message 9.
    auto r = Post("anna", Upload("/", "a", "3", "plan.pdf", "new plan"));
    EXPECT_EQ(MaskTime(r.out), Ok(9, "plan.pdf", false));
    EXPECT_EQ(Slurp(pub.File("/a", "plan.pdf")), "new plan");
    // Slurp gives "<missing>" for a file that is not there: the reserved name itself was not
    // created, only index.html_.
    EXPECT_EQ(Slurp(pub.File("/a", "index.html")), "<missing>");
}

TEST_P(UploadTest, RefusesWhatTheUserMayNotStoreAndStoresNothingThen) {
    const std::string before = Slurp(pub.File("/a", "content.txt"));
    auto red = [&](int id, const std::string& arg = "") { return StatusPage(true, Message(lang(), id, arg)); };

    // No right; a grant covers its own destination only.
    EXPECT_EQ(MaskTime(Post("eva", Upload("/", "a", "1", "t", "x")).out), red(4, "a"));
    EXPECT_EQ(MaskTime(Post("eva", Upload("/", "c", "3", "t", "x")).out), red(4, "c"));
    EXPECT_EQ(MaskTime(Post("eva", Upload("/", "c", "1", "t", "grant")).out),
              StatusPage(false, Message(lang(), 6, "c"), pub.Reload("/", "c")));
    // No destination chosen (no DESTINATION part), or an unknown one.
    EXPECT_EQ(MaskTime(Post("anna", {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"SOURCE", "x", "t"}}).out),
              red(0));
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "7", "t", "x")).out), red(0));
    // No file chosen.
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "1", "", "")).out), red(40, "a"));
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "3", "", "")).out), red(40, "a"));
    // An unsafe location.
    EXPECT_EQ(MaskTime(Post("anna", Upload("/..", "a", "1", "t", "x")).out), red(0));
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "../a", "1", "t", "x")).out), red(0));
    // The editor's own entries: no location, no component.
    harness::MakeDirs(pub.Path("/a/.kw-new.1.0"));
    EXPECT_EQ(MaskTime(Post("anna", Upload("/a", ".kw-new.1.0", "1", "t", "x")).out), red(0));
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "3", "x/.kw-tmp.content.od.1.0", "x")).out), red(0));
    EXPECT_EQ(harness::ListNames(pub.Path("/a/.kw-new.1.0")), std::vector<std::string>{});
    for (const std::string& name : harness::ListNames(pub.Path("/a")))
        EXPECT_TRUE(!name.starts_with(".kw-") || name == ".kw-new.1.0") << name;
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), before);

    // A target that is a directory cannot be written: no success reported.
    harness::MakeDirs(pub.Path("/a/sub"));
    auto r = Post("anna", Upload("/", "a", "3", "sub", "x"));
    EXPECT_EQ(MaskTime(r.out), red(3, std::strerror(EISDIR)));

    // Never through a link.
    harness::WriteFile(pub.tmp / "outside", "outside");
    ASSERT_EQ(symlink((pub.tmp / "outside").c_str(), pub.File("/a", "link").c_str()), 0);
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "3", "link", "x")).out), red(1, "a"));
    EXPECT_EQ(Slurp(pub.tmp / "outside"), "outside");

    if (!harness::RunningAsRoot()) {
        chmod(pub.File("/a", "content.txt").c_str(), 0444);
        EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "1", "t", "x")).out), red(1, "a"));
        EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), before);
    }

    // An author kept out by the lock.
    pub.Lock("/a", "petr");
    EXPECT_EQ(MaskTime(Post("anna", Upload("/", "a", "2", "t", "x")).out), red(5, "a"));
    EXPECT_EQ(Slurp(pub.File("/a", "abstract.txt")), "old abstract");
}

TEST_P(UploadTest, OnlyASameOriginPostReadsTheBody) {
    const std::string body = Body(Upload("/", "a", "1", "t", "new"));
    // The lower-case "post" shows that the method is compared exactly.
    for (const std::string method : {"PUT", "HEAD", "post"}) {
        harness::Request r = Request("anna", body);
        r.method = method;
        EXPECT_EQ(MaskTime(Send(r).out), StatusPage(true, Message(lang(), 0))) << method;
    }
    harness::Request r = Request("anna", body);
    // The CGI form of the Sec-Fetch-Site header, with which a browser reports that another site
    // started the request.
    r.extra["HTTP_SEC_FETCH_SITE"] = "cross-site";
    EXPECT_EQ(MaskTime(Send(r).out), StatusPage(true, Message(lang(), 0)));
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "old text");
}

TEST_P(UploadTest, AMalformedBodyEndsThePageAfterItsHeadAndStoresNothing) {
    const std::string good = Body(Upload("/", "a", "1", "t", "new"));
    // A complete header block for the first field with no value after it. Dropping its last two
    // bytes takes away the empty line that ends the headers.
    const std::string early = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"ARTICLEPATH\"\r\n\r\n";
    struct Case {
        const char* what;
        std::string body;
    };
    // Each entry spoils one thing in a body that is otherwise acceptable. The cuts by
    // kBoundary.size() + 6 remove the closing boundary line, and the cut at find() + 4 stops right
    // behind the empty line before "new".
    const Case cases[] = {
        {"no CR at all", "just text"},
        {"empty boundary line", "\r\n" + good},
        {"no ARTICLEPATH part", Body({{"ARTICLENAME", "a"}, {"DESTINATION", "1"}, {"SOURCE", "x", "t"}})},
        {"no SOURCE part", Body({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"DESTINATION", "1"}})},
        {"unknown field", Body({{"ARTICLEPATH", "/"}, {"OTHER", "a"}, {"DESTINATION", "1"}, {"SOURCE", "x", "t"}})},
        {"quote in the field name",
         Body({{"ARTICLE\"PATH", "/"}, {"ARTICLENAME", "a"}, {"DESTINATION", "1"}, {"SOURCE", "x", "t"}})},
        {"SOURCE as a value",
         Body({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"DESTINATION", "3"}, {"SOURCE", "../../../x"}})},
        {"a path as a file", Body({{"ARTICLEPATH", "/", "p"}, {"ARTICLENAME", "a"}, {"DESTINATION", "3"},
                                   {"SOURCE", "x", "t"}})},
        {"field twice", Body({{"ARTICLEPATH", "/"}, {"ARTICLEPATH", "/"}, {"DESTINATION", "1"}, {"SOURCE", "x", "t"}})},
        {"no closing quote", "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"ARTICLEPATH\r\n\r\n/\r\n"},
        {"no closing quote of the file name",
         Body({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"DESTINATION", "1"}}).substr(
             0, Body({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"DESTINATION", "1"}}).size() -
                    kBoundary.size() - 6) +
             "\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"SOURCE\"; filename=\"t\r\n\r\nx\r\n--" +
             kBoundary + "--\r\n"},
        {"no header end", early.substr(0, early.size() - 2)},
        {"value without its boundary", early + "/"},
        {"value over a window", early + std::string(20000, 'v') + "\r\n--" + kBoundary + "--\r\n"},
        {"input ends inside the file", good.substr(0, good.size() - kBoundary.size() - 6)},
        {"input ends right after the file headers", good.substr(0, good.find("\r\n\r\nnew") + 4)},
    };
    for (const Case& c : cases) {
        auto r = Send(Request("anna", c.body));
        // No MaskTime is needed, because the output stops before anything that carries a time.
        EXPECT_EQ(r.out, kHead) << c.what;
    }
    // A file body that starts too late in the window for the boundary line.
    std::string late = Body({{"ARTICLEPATH", "/"}, {"ARTICLENAME", std::string(100, 'n')}, {"DESTINATION", "1"}});
    late.resize(late.size() - kBoundary.size() - 6);
    std::string fileHead = "\r\n--" + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"SOURCE\"; filename=\"t\"\r\n\r\n";
    // Pad the name so that the file body starts 10 bytes before the window ends.
    size_t pad = 15000 - 10 - late.size() - fileHead.size();
    // Lengthening the name by pad shifts the file body: the fields and the file headers together
    // come to 15000 - 10 = 14990 bytes.
    std::string padded = Body({{"ARTICLEPATH", "/"}, {"ARTICLENAME", std::string(100 + pad, 'n')}, {"DESTINATION", "1"}});
    padded.resize(padded.size() - kBoundary.size() - 6);
    std::string body = padded + fileHead;
    // Guards the arithmetic. If the format made by Body() changed, the file would start elsewhere
    // and the case would no longer test the end of the window.
    ASSERT_EQ(body.size(), 14990u);
    // Ten bytes of the window are left, but a delimiter needs 2 + 2 + 16 = 20, so it cannot fit
    // behind the start of the file.
    body += std::string(100, 'f') + "\r\n--" + kBoundary + "--\r\n";
    EXPECT_EQ(Send(Request("anna", body)).out, kHead);

    // A form that is not multipart leaves no body to read.
    harness::Request plain = pub.Post("upload", "anna", "ARTICLEPATH=/&ARTICLENAME=a&DESTINATION=1");
    // Replaces the variables without a CONTENT_TYPE, so there is no boundary to look for.
    plain.extra = {{"TMPDIR", tmp()}};
    EXPECT_EQ(Send(plain).out, kHead);

    // Without CONTENT_LENGTH nothing is read.
    harness::Env env = harness::CgiEnv(Request("anna", good));
    env.erase("CONTENT_LENGTH");
    // Run directly, because the environment was edited after CgiEnv built it and Send() would
    // start from a Request again.
    auto r = harness::Run(harness::Program("upload", lang()), env, pub.cwd, good);
    EXPECT_EQ(r.out, kHead);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "old text");
}

TEST_P(UploadTest, ContentLengthDoesNotLimitTheReading) {
    const std::string body = Body(Upload("/", "a", "1", "t", "whole text"));
    // Two lengths are below the real size and one is above it. All three must store the full ten
    // bytes, so the end of the input decides and not the announced number.
    for (const std::string length : {"0", "10", "999999"}) {
        harness::Env env = harness::CgiEnv(Request("anna", body));
        env["CONTENT_LENGTH"] = length;
        auto r = harness::Run(harness::Program("upload", lang()), env, pub.cwd, body);
        EXPECT_EQ(MaskTime(r.out), Ok(6, "a", true)) << length;
        EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "whole text");
    }
}

}  // namespace
