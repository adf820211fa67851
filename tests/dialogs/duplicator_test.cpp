// Black-box tests of duplicator in both builds: the form, and copies of
// documents below the document selected in the main window.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/dialogs/page_parts.h"

using namespace dialogs_test;
using harness::Exists;
using harness::Form;
using harness::ListNames;
using harness::MaskTime;
using harness::Message;
using harness::Slurp;
using harness::WriteFile;

namespace {

// Posts copy requests to the duplicator program and checks both the page it answers with and the
// directories left on disk. The copy tests build their sources with Tree, send a post through
// Copy, and compare the answer with Copied or StatusPage once MaskTime has hidden the time. Tree
// must run before a and b are used, since it fills them with the two document directories. Posts
// within one test share one publication, so later copies meet the names that earlier ones took.
const std::string kBody = "<BODY BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\">";

// The status page, under the duplicator's body tag (black links).
std::string StatusPage(bool red, const std::string& message, const std::string& reload = "") {
    // The harness page carries the plain body tag, so it is swapped for the duplicator's own. If
    // the harness tag changes, find returns npos and replace throws std::out_of_range, so the test
    // fails at once.
    std::string page = harness::StatusPage(red, message, reload);
    const std::string plain = "<BODY BGCOLOR=\"#FFFFFF\">";
    return page.replace(page.find(plain), plain.size(), kBody);
}

class DuplicatorTest : public BuildTest {
protected:
    // Put before a name that is already taken. In the English build a wanted name of a becomes
    // copy-a, then copy-a1, then copy-a2.
    std::string prefix() const { return Cs() ? "kopie-" : "copy-"; }
    // A refusal is told in the page and not by the exit status, so 0 is expected for refused posts
    // as well.
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("duplicator", lang(), r);
        EXPECT_EQ(result.status, 0);
        return result;
    }
    // Copies sourcePath/sourceName below destPath/destName as name.
    harness::Result Copy(const std::string& user, const std::string& destPath, const std::string& destName,
                         const std::string& sourcePath, const std::string& sourceName, const std::string& name,
                         const std::string& type = "0") {
        // ARTICLEPATH and ARTICLENAME give the destination; the two SOURCE fields name what is
        // copied. COPY_TYPE 0 asks for the subdocuments too, 1 for the document alone.
        return Send(pub.Post("duplicator", user,
                             Form({{"ARTICLEPATH", destPath}, {"ARTICLENAME", destName},
                                   {"DESTINATION_ARTICLENAME", name}, {"SOURCE_ARTICLENAME", sourceName},
                                   {"SOURCE_ARTICLEPATH", sourcePath}, {"COPY_TYPE", type}})));
    }
    std::string Copied(bool withSubdocs, const std::string& source, const std::string& path,
                       const std::string& name, const std::string& selected) const {
        // State 36 reports a copy with subdocuments, 37 one without. The reload carries the name
        // the copy really received, so pass that as selected and not the name asked for.
        return StatusPage(false, Message(lang(), withSubdocs ? 36 : 37, source), pub.Reload(path, name, selected));
    }
    // Documents a (with a subdocument and a component) and b.
    void Tree() {
        a = pub.Doc("/a", {{"Title:", "A"}, {"Author:", "anna"}});
        pub.Text("/a", "text of a", "abstract of a");
        WriteFile(a + "/photo.jpg", "jpg");
        WriteFile(a + "/.htaccess", "deny");
        // A failed assertion leaves only Tree, not the calling test, which then goes on with b
        // still empty; look at the first failure reported.
        ASSERT_EQ(symlink("photo.jpg", (a + "/link.jpg").c_str()), 0);
        pub.Doc("/a/sub", {{"Title:", "Sub"}});
        pub.Text("/a/sub", "deep");
        b = pub.Doc("/b", {{"Title:", "B"}, {"Author:", "anna"}});
    }
    Pub pub;
    std::string a, b;
};

INSTANTIATE_TEST_SUITE_P(Builds, DuplicatorTest, ::testing::Values("cs", "en"));

// The editor and a guest get the same form, because the right is checked when the copy is posted.
// The name and source fields start empty and are filled by the script from the main window.
TEST_P(DuplicatorTest, TheFormIsAlwaysActive) {
    for (const char* user : {"ed", "guest"}) {
        auto r = Send(pub.Get("duplicator", user, "ARTICLEPATH=/&ARTICLENAME="));
        EXPECT_EQ(
            r.out,
            "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD>" + kBody +
            "<SCRIPT LANGUAGE=\"JavaScript\">\n"
            "function GetDocumentValues(){ var f=document.FORM; "
            "f.SOURCE_ARTICLEPATH.value=top.GetARTICLEPATH(); "
            "f.DESTINATION_ARTICLENAME.value=top.GetARTICLENAME(); "
            "f.SOURCE_ARTICLENAME.value=top.GetARTICLENAME(); "
            "if (f.SOURCE_ARTICLEPATH.value==\"/\" && f.SOURCE_ARTICLENAME.value==\"\") f.COPY_TYPE[1].checked=true;}\n"
            "function GetSubdocumentValues(){ var f=document.FORM; var sub=top.GetSUBDOCUMENTNAME(); "
            "if (sub==null) { f.SOURCE_ARTICLEPATH.value=\"\"; f.DESTINATION_ARTICLENAME.value=\"\"; "
            "f.SOURCE_ARTICLENAME.value=\"\"; return; } "
            "var p=top.GetARTICLEPATH(); "
            "f.SOURCE_ARTICLEPATH.value=p.length==1 ? p+top.GetARTICLENAME() : p+\"/\"+top.GetARTICLENAME(); "
            "f.DESTINATION_ARTICLENAME.value=sub; f.SOURCE_ARTICLENAME.value=sub;}\n"
            "</SCRIPT>" +
                FormHead("duplicator", true, false) +
                "<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD VALIGN=\"TOP\">"
                "<TABLE><TR><TD BGCOLOR=\"#0000FF\" ALIGN=\"CENTER\">&nbsp;&nbsp;<FONT SIZE=\"-1\" COLOR=\"#FFFFFF\">" +
                (Cs() ? "Jmeno" : "Name") +
                "</FONT>&nbsp;&nbsp;</TD><TD>"
                "<INPUT TYPE=\"TEXT\" NAME=\"DESTINATION_ARTICLENAME\" SIZE=\"20\" VALUE=\"\"><BR>"
                "<INPUT TYPE=\"HIDDEN\" NAME=\"SOURCE_ARTICLENAME\" VALUE=\"\">"
                "<INPUT TYPE=\"HIDDEN\" NAME=\"SOURCE_ARTICLEPATH\" VALUE=\"\">"
                "</TD><TR><TD></TD><TD>"
                "<INPUT TYPE=\"RADIO\" NAME=\"COPY_TYPE\" VALUE=\"0\" CHECKED> <FONT SIZE=\"-1\" COLOR=\"#000000\">" +
                (Cs() ? "S poddokumenty" : "With subdocuments") +
                "</FONT><BR>"
                "<INPUT TYPE=\"RADIO\" NAME=\"COPY_TYPE\" VALUE=\"1\"> <FONT SIZE=\"-1\" COLOR=\"#000000\">" +
                (Cs() ? "Pouze dokument" : "Only document") +
                "</FONT><BR></TD></TR></TABLE></TD><TD WIDTH=20></TD><TD VALIGN=\"TOP\">"
                "<A HREF=\"javascript:GetDocumentValues()\"><IMG SRC=\"/res/takeUp.gif\" ALT=\"" +
                (Cs() ? "Zaznamenat odkaz na dokument" : "Register  link to document") +
                "\" BORDER=0></A><P></TD></TR></TABLE></CENTER></FORM>" + kTail);
    }
}

TEST_P(DuplicatorTest, CopiesADocumentWithOrWithoutItsSubdocumentsUnderTheDestination) {
    Tree();
    auto r = Copy("anna", "/", "b", "/", "a", "a");
    EXPECT_EQ(MaskTime(r.out), Copied(true, "a", "/", "b", "a"));
    const std::string copy = b + "/a";
    EXPECT_EQ(Slurp(copy + "/content.od"), Slurp(a + "/content.od"));
    EXPECT_EQ(Slurp(copy + "/content.txt"), "text of a");
    EXPECT_EQ(Slurp(copy + "/abstract.txt"), "abstract of a");
    EXPECT_EQ(Slurp(copy + "/photo.jpg"), "jpg");
    EXPECT_EQ(Slurp(copy + "/sub/content.txt"), "deep");
    char link[32] = {};
    // readlink adds no terminating NUL, so the zeroed buffer and the size less one keep link a
    // valid string. The text must still be the relative name, which makes the copied link point at
    // the copied picture.
    ASSERT_GT(readlink((copy + "/link.jpg").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "photo.jpg");
    EXPECT_FALSE(Exists(copy + "/.htaccess"));

    // The same copy again takes the prefixed names, in turn.
    r = Copy("anna", "/", "b", "/", "a", "a", "1");
    EXPECT_EQ(MaskTime(r.out), Copied(false, "a", "/", "b", prefix() + "a"));
    EXPECT_EQ(ListNames(b + "/" + prefix() + "a"),
              (std::vector<std::string>{"abstract.txt", "content.od", "content.txt", "link.jpg", "photo.jpg"}));
    // By now a and its prefixed form both exist in b, so a number is added, counting up from 1.
    for (const std::string& next : {prefix() + "a1", prefix() + "a2"}) {
        r = Copy("anna", "/", "b", "/", "a", "a");
        EXPECT_EQ(MaskTime(r.out), Copied(true, "a", "/", "b", next));
        EXPECT_EQ(Slurp(b + "/" + next + "/sub/content.txt"), "deep");
    }
    // The source is untouched.
    EXPECT_EQ(Slurp(a + "/.htaccess"), "deny");
    EXPECT_EQ(ListNames(a), (std::vector<std::string>{".htaccess", "abstract.txt", "content.od", "content.txt",
                                                      "link.jpg", "photo.jpg", "sub"}));
}

TEST_P(DuplicatorTest, AnythingByTheNameTakesItButADanglingLink) {
    Tree();
    WriteFile(b + "/x", "file");
    // Three candidates are in the way: x is a file, the prefixed x a link to a directory, and the
    // prefixed x1 a link to nothing. The copy is expected at the prefixed x2, so the dangling link
    // is passed over too.
    ASSERT_EQ(symlink(a.c_str(), (b + "/" + prefix() + "x").c_str()), 0);
    ASSERT_EQ(symlink("gone", (b + "/" + prefix() + "x1").c_str()), 0);
    auto r = Copy("anna", "/", "b", "/a", "sub", "x");
    EXPECT_EQ(MaskTime(r.out), Copied(true, "sub", "/", "b", prefix() + "x2"));
    EXPECT_EQ(Slurp(b + "/" + prefix() + "x2/content.txt"), "deep");
    EXPECT_EQ(Slurp(b + "/x"), "file");
}

TEST_P(DuplicatorTest, ACopyIntoItselfOrBelowItDoesNotDescend) {
    Tree();
    pub.Doc("/ab");
    struct Case {
        std::string destPath, destName, name, copy;
    };
    const Case cases[] = {
        {"/", "a", "a", "/a/a"},           // into itself
        {"/a", "sub", "a", "/a/sub/a"},    // below itself
        // The plain byte prefix decides: root/abc and root/ab/n begin with root/a.
        {"/", "", "abc", "/abc"},
        {"/", "ab", "n", "/ab/n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        // Copy asks for subdocuments by default, yet state 37 and a copy without sub are expected.
        // Going down into a source that holds its own copy could keep finding new directories. The
        // cases share one tree, so /a/a from the first is still there in the later ones.
        auto r = Copy("ed", c.destPath, c.destName, "/", "a", c.name);
        std::string selected = c.copy.substr(c.copy.rfind('/') + 1);
        EXPECT_EQ(MaskTime(r.out), Copied(false, "a", c.destPath, c.destName, selected));
        EXPECT_TRUE(Exists(pub.Path(c.copy + "/content.od")));
        EXPECT_FALSE(Exists(pub.Path(c.copy + "/sub")));
    }
    // Through a link into the source: the same.
    ASSERT_EQ(symlink(a.c_str(), (b + "/into-a").c_str()), 0);
    // As text, /b/into-a/n does not begin with /a; it does so only once the link is followed. The
    // destination must therefore be resolved before it is compared with the source.
    auto r = Copy("ed", "/b", "into-a", "/", "a", "n");
    EXPECT_EQ(MaskTime(r.out), Copied(false, "a", "/b", "into-a", "n"));
    EXPECT_FALSE(Exists(a + "/n/sub"));
    EXPECT_TRUE(Exists(a + "/n/content.od"));
}

TEST_P(DuplicatorTest, ThePublicationRootIsCopiedAlone) {
    Tree();
    // A source path of / with an empty name means the root. Subdocuments are asked for, but state
    // 37 is expected, with an empty source name.
    auto r = Copy("ed", "/", "b", "/", "", "r");
    EXPECT_EQ(MaskTime(r.out), Copied(false, "", "/", "b", "r"));
    EXPECT_EQ(Slurp(b + "/r/content.od"), Slurp(pub.root + "/content.od"));
    EXPECT_FALSE(Exists(b + "/r/a"));

    // The root into itself: its own files only, once.
    r = Copy("ed", "/", "", "/", "", "r");
    EXPECT_EQ(MaskTime(r.out), Copied(false, "", "/", "", "r"));
    EXPECT_EQ(ListNames(pub.root + "/r"), std::vector<std::string>{"content.od"});
}

TEST_P(DuplicatorTest, NamesWithMarkupAndHighBytesAreEscapedInTheStatusAndTheReload) {
    Tree();
    const std::string odd = "q\"<&\xE9 x";
    pub.Doc("/" + odd, {{"Title:", "Odd"}});
    auto r = Copy("ed", "/", "b", "/", odd, "n&\"<\xE9 y");
    // The status text is HTML-escaped and keeps the byte E9 as it is, while the reload is
    // percent-encoded: & becomes %26 and the space %20. On disk the name keeps its raw bytes.
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 36, "q&quot;&lt;&amp;\xE9 x"),
                                          pub.Reload("/", "b", "n%26%22%3C%E9%20y")));
    EXPECT_EQ(Slurp(b + "/n&\"<\xE9 y/content.od"), Slurp(pub.Path("/" + odd + "/content.od")));
}

TEST_P(DuplicatorTest, RefusalsCreateNothing) {
    Tree();
    pub.Lock("/b", "ed");
    struct Case {
        std::string user, sourcePath, sourceName, name;
        int state;
    };
    const Case cases[] = {
        {"guest", "/", "a", "x", 38},          // no right to create subdocuments in b
        {"anna", "/", "a", "x", 38},           // b locked by another user
        {"ed", "/", "a", "", 40},              // no name
        {"ed", "/", "a", "..", 40},
        {"ed", "/", "a", "x/y", 40},
        // Named like a document's own file, whether b has one (content.od) or not.
        {"ed", "/", "a", "content.txt", 40},
        {"ed", "/", "a", "abstract.txt", 40},
        {"ed", "/", "a", "content.od", 40},
        {"ed", "/", "a", "newsubdoc.od", 40},
        {"ed", "/", "a", "content.lock", 40},
        {"ed", "/", "a", ".htaccess", 40},
        {"ed", "/", "a", "index.html", 40},
        {"ed", "/", "a", ".a", 40},
        {"ed", "", "a", "index.html", 39},     // the source still wins
        {"ed", "", "a", "", 39},               // both missing: the source wins
        {"ed", "", "a", "x", 39},
        {"ed", "/..", "a", "x", 39},           // leaves the publication
        {"ed", "/a/../..", "a", "x", 39},
        {"ed", "a", "sub", "x", 39},           // not a document path
        {"ed", "/", "../a", "x", 39},
        {"ed", "/", "missing", "x", 39},       // no such document
        {"ed", "/a", "photo.jpg", "x", 39},    // a file is no document
    };
    // The editor's own entries are refused whole (its writer, pid 1, still runs).
    pub.Doc("/a/.kw-new.1.0", {{"Title:", "half built"}});
    const Case reserved[] = {
        {"ed", "/", "a", ".kw-new.1.0", 0},
        {"ed", "/a", ".kw-new.1.0", "x", 0},
        {"ed", "/a/.kw-new.1.0", "", "x", 0},
        {"ed", "/", "a", ".kw-lock.content.od", 0},
    };
    const std::vector<std::string> before = ListNames(b);
    for (const Case& c : reserved) {
        SCOPED_TRACE(c.sourcePath + " " + c.sourceName + " " + c.name);
        auto r = Copy(c.user, "/", "b", c.sourcePath, c.sourceName, c.name);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), c.state)));
    }
    EXPECT_EQ(MaskTime(Copy("ed", "/a", ".kw-new.1.0", "/", "a", "x").out), StatusPage(true, Message(lang(), 0)));
    EXPECT_EQ(ListNames(a + "/.kw-new.1.0"), std::vector<std::string>{"content.od"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + c.sourcePath + " " + c.sourceName + " " + c.name);
        auto r = Copy(c.user, "/", "b", c.sourcePath, c.sourceName, c.name);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), c.state)));
    }
    // Names holding NUL, CR or LF are refused whole.
    for (const std::string field : {"DESTINATION_ARTICLENAME=x%0Ay", "SOURCE_ARTICLENAME=a%00", "SOURCE_ARTICLEPATH=/%0D"}) {
        auto r = Send(pub.Post("duplicator", "ed",
                               "ARTICLEPATH=/&ARTICLENAME=b&" + field +
                                   "&DESTINATION_ARTICLENAME=x&SOURCE_ARTICLENAME=a&SOURCE_ARTICLEPATH=/&COPY_TYPE=0"));
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 0))) << field;
    }
    EXPECT_EQ(ListNames(b), before);
}

TEST_P(DuplicatorTest, PathsPastTheLimitAreRefusedBeforeCopying) {
    Tree();
    // b's directory plus "/", a 300-character name: no such path.
    auto r = Copy("ed", "/", "b", "/", "a", std::string(300, 'n'));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
    // The copy itself fits, a file deep inside it would not.
    std::string deep = a + "/sub";
    // Makes the copied file's path exactly 260 characters long, which must already be refused. If
    // b's directory with /copy-of-a/sub/ takes 75, the name gets 185. The source path lacks
    // /copy-of-a and so is 10 shorter, 250 in all.
    size_t room = 260 - (b + "/copy-of-a/sub/").size();
    WriteFile(deep + "/" + std::string(room, 'f'), "long");
    r = Copy("ed", "/", "b", "/", "a", "copy-of-a");
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
    EXPECT_EQ(ListNames(b), std::vector<std::string>{"content.od"});
}

// A copy is whole or not there: what was copied before the failure goes.
TEST_P(DuplicatorTest, AnEntryThatCannotBeCopiedLeavesNoCopy) {
    Tree();
    // A link whose target text is too long to be copied.
    ASSERT_EQ(symlink(std::string(300, 't').c_str(), (a + "/sub/long").c_str()), 0);
    auto r = Copy("ed", "/", "b", "/", "a", "c");
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
    EXPECT_EQ(ListNames(b), std::vector<std::string>{"content.od"});
}

}  // namespace
