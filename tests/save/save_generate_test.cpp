// Page generation through save: new subdocuments, tree regeneration, the
// state-26 link, and the limits of the walk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/util.h"

#include "tests/save/save_fixture.h"

namespace {

using harness::Exists;
using harness::Form;
using harness::Section;
using harness::Slurp;
using harness::WriteFile;
using namespace save_test;

// Sends form requests to save and compares both the printed response and the files left on disk
// with text built here. Event 107 creates a subdocument under the posted document, event 109
// regenerates the pages from that document downwards; ARTICLEPATH and ARTICLENAME together name
// it, and leaving them out means the root. The parameter is the language, which decides the
// message texts and the name of a new document. Each test gets a publication of its own, so it may
// break templates, links or rights freely. The wide tree reuses the same helpers, but works out
// every expected page and the order of the walk itself.
class SaveGenerate : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    // The name save gives a new document depends on the language. A second one in the same place
    // gets a number appended, as in new and then new1.
    std::string novy() const { return lang() == "cs" ? "novy" : "new"; }
    harness::Result Post(const std::string& user, const Entries& fields) {
        return Save(lang(), pub, user, Form(fields));
    }
    Publication pub;
};

// The whole content.od of a fresh document, byte for byte: the order of the fields, the blank
// first line and the closing NUL from Stored all count, because the tests compare the complete
// file.
std::string NewDocProps(const std::string& author, const std::string& templateName) {
    return Stored(" \n@PROPERTIES\n{\nAuthor:" + author +
                  "\nGenParagraphTag:CHECKED\nShowSubdocList:CHECKED\nInSubdocList:CHECKED\nTitle:\nTemplate:" +
                  templateName + "\n}\n");
}

// The new document lies below /a, so it is on level 2. Both languages' level templates exist in
// both runs, which proves that the name is chosen by language and not by what happens to be there.
TEST_P(SaveGenerate, NewSubdocumentGetsTheTemplateOfItsLevel) {
    pub.Template("uroven-2", "x(){LEVEL2}");
    pub.Template("level-2", "x(){LEVEL2}");
    const std::string level = lang() == "cs" ? "uroven-2" : "level-2";
    // After the request newsubdoc.od must still read exactly this line: /a is not entered a second
    // time, and the new document's own path is not added.
    pub.NewDocList("/a\n");

    harness::Result r = Post("anna", {{"EVENT", "107"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 17), pub.Reload("/a", novy())));
    const std::string doc = "/a/" + novy();
    EXPECT_EQ(Slurp(pub.File(doc, "content.od")), NewDocProps("anna", level));
    EXPECT_EQ(Mask(Slurp(pub.File(doc, "index.html"))), Banner() + "LEVEL2");
    // An empty document gets its properties and a page, but no empty text files.
    EXPECT_FALSE(Exists(pub.File(doc, "content.txt")));
    EXPECT_FALSE(Exists(pub.File(doc, "abstract.txt")));
    EXPECT_EQ(Slurp(pub.File("/", "newsubdoc.od")), "/a\n");

    // The name is taken now: the next one is numbered.
    r = Post("anna", {{"EVENT", "107"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 17), pub.Reload("/a", novy() + "1")));
    EXPECT_EQ(Slurp(pub.File(doc + "1", "content.od")), NewDocProps("anna", level));
}

// The request names no document, so the new one goes below the root on level 1, for which neither
// template is meant.
TEST_P(SaveGenerate, WithoutALevelTemplateTheSmallestNameIsChosen) {
    // Level 1 has no template of its own here.
    pub.Template("uroven-2", "x(){LEVEL2}");
    pub.Template("level-2", "x(){LEVEL2}");
    // This name sorts before all templates, yet it is a plain file and must not be picked. Of the
    // rest, level-2 comes before main, other and uroven-2, so both languages expect level-2.
    WriteFile(pub.templates + "/a-plain-file", "");
    harness::Result r = Post("eddie", {{"EVENT", "107"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 17), pub.Reload("/", novy())));
    EXPECT_EQ(Slurp(pub.File("/" + novy(), "content.od")), NewDocProps("eddie", "level-2"));
}

TEST_P(SaveGenerate, WithoutTemplatesTheNameNamesNone) {
    std::filesystem::remove_all(pub.templates);
    // The directory itself is put back, so this is the case of an empty template directory and not
    // of a missing one.
    harness::MakeDirs(pub.templates);
    harness::Result r = Post("eddie", {{"EVENT", "107"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 17), pub.Reload("/a/b", novy())));
    const std::string none = lang() == "cs" ? "neexistujici_sablona" : "nonexistent_template";
    EXPECT_EQ(Slurp(pub.File("/a/b/" + novy(), "content.od")), NewDocProps("eddie", none));
    // A document whose template does not exist still gets a page, which holds the banner alone.
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b/" + novy(), "index.html"))), Banner());
}

TEST_P(SaveGenerate, NewSubdocumentNeedsTheRightOnTheSuperior) {
    struct Case {
        std::string user, path, name;
    };
    // Each user fails for a different reason. Message 38 must come back, and no directory may be
    // left behind, since the right has to be checked before anything is created.
    for (const Case& c : {Case{"anna", "/", ""},         // the root has no author
                          Case{"gina", "/", "a"},        // no grant
                          Case{"anna", "/", "locked"}}) {  // another user's lock
        harness::Result r = Post(c.user, {{"EVENT", "107"}, {"ARTICLEPATH", c.path}, {"ARTICLENAME", c.name}});
        EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 38))) << c.user << c.name;
        // The root is posted with an empty name, so its directory is taken from pub.root instead
        // of being joined from path and name.
        std::string dir = c.name.empty() ? pub.root : pub.File(c.path, c.name);
        EXPECT_FALSE(Exists(dir + "/" + novy())) << c.user << c.name;
    }
    // The NewSubdoc: grant is enough; the creator becomes the author.
    pub.Doc("/a/b", {{"Template:", "main"}, {"Title:", "Beta"}},
                        Section("ENABLE-CHANGE", {{"NewSubdoc:", "yes"}}));
    harness::Result r = Post("gina", {{"EVENT", "107"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 17), pub.Reload("/a/b", novy())));
    // No level template exists here, so the smallest name, main, is taken. Its page shows an empty
    // title and text because the new document has neither.
    EXPECT_EQ(Slurp(pub.File("/a/b/" + novy(), "content.od")), NewDocProps("gina", "main"));
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b/" + novy(), "index.html"))),
              Banner() + "<HTML><H1></H1><P></P></HTML>");
}

// A test for existence follows the link and finds nothing, so the name looks free, but mkdir
// refuses a name that is already a link, even a dangling one, with EEXIST.
TEST_P(SaveGenerate, DirectoryThatCannotBeMadeCreatesNothing) {
    // A dangling link holds the free-looking name.
    ASSERT_EQ(symlink("nowhere", pub.File("/a", novy()).c_str()), 0);
    harness::Result r = Post("anna", {{"EVENT", "107"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EEXIST))));
    // The link's target must not have been created through the link either.
    EXPECT_FALSE(Exists(pub.File("/a", "nowhere")));
}

TEST_P(SaveGenerate, TreeIsGeneratedDepthFirstSkippingLockedPages) {
    // A complete document under a dot name: only its name can keep the walk out of it.
    harness::MakeDirs(pub.File("/a", ".hidden"));
    pub.Doc("/a/.hidden", {{"Template:", "other"}});
    WriteFile(pub.File("/a", "plain.txt"), "not a document");
    // Links are resolved from the directory that holds them, so this one leads from /a to
    // /locked/d.
    ASSERT_EQ(symlink("../locked/d", pub.File("/a", "link").c_str()), 0);
    ASSERT_EQ(symlink("..", pub.File("/a/b", "up").c_str()), 0);      // back up the tree
    // This link leads back to /a/b/c itself. Like up, it would keep a walk that follows links
    // going in circles.
    ASSERT_EQ(symlink(".", pub.File("/a/b/c", "self").c_str()), 0);

    harness::Result r = Post("eddie", {{"EVENT", "109"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 21, "")));
    EXPECT_EQ(Mask(Slurp(pub.File("/", "index.html"))), Banner() + "<HTML><H1>Home</H1><P></P><LI>a<LI>locked</HTML>");
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))),
              Banner() + "<HTML><H1>Alpha</H1><P>alpha text</P><LI>b[red]</HTML>");
    // up is a listed subdocument of b (it is /a), but the walk does not enter it.
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b", "index.html"))), Banner() + "<HTML><H1>Beta</H1><P></P><LI>c<LI>up</HTML>");
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b/c", "index.html"))), Banner() + "OTHER:Gamma");
    // The lock on /locked holds back only its own page; the walk still goes below it and generates
    // d.
    EXPECT_EQ(Mask(Slurp(pub.File("/locked/d", "index.html"))), Banner() + "OTHER:Delta");
    EXPECT_FALSE(Exists(pub.File("/locked", "index.html")));
    EXPECT_FALSE(Exists(pub.File("/a/.hidden", "index.html")));
}

// A page whose bytes did not change is left as it is (a mirror copies only
// what changed); a changed one is replaced.
TEST_P(SaveGenerate, TreeRewritesOnlyChangedPages) {
    // The first run creates the pages, so that the second has something to compare its output
    // with.
    ASSERT_EQ(Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}}).status, 0);
    // A replaced page is a new file with a new inode, so an equal number means the file was not
    // replaced. A missing page gives 0, which the check on a below rules out for the start of the
    // tree.
    auto inode = [&](const std::string& doc) {
        struct stat st {};
        return stat(pub.File(doc, "index.html").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t a = inode("/a"), b = inode("/a/b"), c = inode("/a/b/c");
    ASSERT_NE(a, 0u);
    // Only the text of /a changes. Its subdocuments produce the same bytes again and must keep
    // their files.
    WriteFile(pub.File("/a", "content.txt"), "changed text");

    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 21, "a")));
    EXPECT_NE(inode("/a"), a);
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))),
              Banner() + "<HTML><H1>Alpha</H1><P>changed text</P><LI>b[red]</HTML>");
    EXPECT_EQ(inode("/a/b"), b);
    EXPECT_EQ(inode("/a/b/c"), c);
}

// gina holds no grant on /a and still may regenerate it, because event 109 only derives pages from
// what is already stored.
TEST_P(SaveGenerate, TreeNeedsNoRightsAndStartsAtTheDocument) {
    harness::Result r = Post("gina", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 21, "a")));
    EXPECT_TRUE(Exists(pub.File("/a/b/c", "index.html")));
    // The walk goes down only: neither the superior nor a neighbouring branch gets a page.
    EXPECT_FALSE(Exists(pub.File("/", "index.html")));
    EXPECT_FALSE(Exists(pub.File("/locked/d", "index.html")));
    // Nothing of the documents themselves changes.
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
}

// The walk meets two bad templates, first the missing one of /a/b and then the unclosed argument
// list in /a/b/c. The response has room for one link, and the later page wins.
TEST_P(SaveGenerate, TreeReportsTheLastBadTemplate) {
    pub.Doc("/a/b", {{"Template:", "nothere"}, {"ShowSubdocList:", "x"}});
    pub.Template("broken", "x(){ok} y($Article.Title");
    pub.Doc("/a/b/c", {{"Template:", "broken"}});
    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    const std::string link =
        "<A HREF=\"/cgi-bin/kw/workspace/pub?ARTICLEPATH=/a/b&ARTICLENAME=c\" TARGET=\"WORKSPACE\">c</A>";
    // The response is marked as an error although the walk went through to the end and wrote every
    // page it could.
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 27, link)));
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b", "index.html"))), Banner());
    // What the template wrote before it failed stays.
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b/c", "index.html"))), Banner() + "ok");
}

TEST_P(SaveGenerate, ThePageOfASaveShowsTheTimeOfThatSave) {
    // Times in UTC for the program and here: " 9:05:07 31.12. 1999".
    auto shown = [](std::time_t when) {
        std::tm t{};
        gmtime_r(&when, &t);
        char text[40];
        std::snprintf(text, sizeof text, "%2d:%02d:%02d %d.%d. %d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday,
                      t.tm_mon + 1, t.tm_year + 1900);
        return std::string(text);
    };
    auto modified = [this](const std::string& vpath) {
        struct stat st {};
        EXPECT_EQ(stat(pub.File(vpath, "content.od").c_str(), &st), 0);
        return st.st_mtime;
    };
    const std::time_t before = 992606400;  // 15.6. 2001, 12:00 UTC
    pub.Template("stamp", "x($Article.Time,$Article.Date){[%s %s]}");
    for (const int event : {105, 106, 111}) {
        SCOPED_TRACE(event);
        for (const char* vpath : {"/t", "/t/u"}) {
            pub.Doc(vpath, {{"Template:", "stamp"}, {"Title:", "T"}, {"Author:", "anna"}});
            harness::SetModified(pub.File(vpath, "content.od"), before);
        }
        harness::Result r = Save(lang(), pub, "anna",
                                 Form({{"EVENT", std::to_string(event)}, {"ARTICLEPATH", "/t"}, {"ARTICLENAME", "u"},
                                       {"TEMPLATENAME", "stamp"}, {"TITLE", "U"}}),
                                 {{"TZ", "UTC0"}});
        const std::string page = "[" + shown(modified("/t/u")) + "]";
        ASSERT_NE(modified("/t/u"), before);
        if (event == 106) {
            EXPECT_NE(r.out.find(page), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(Mask(Slurp(pub.File("/t/u", "index.html"))), Banner() + page);
        }
        // The superior's page, under 111, shows the superior's own time.
        if (event == 111) {
            EXPECT_EQ(Mask(Slurp(pub.File("/t", "index.html"))), Banner() + "[" + shown(before) + "]");
        }
    }
}

// The link is cut at 119 characters. The part before the name takes 62, so 57 of the 90 letters
// remain and the closing markup is lost; the expected text is cut in the same way.
TEST_P(SaveGenerate, LongLinkIsCut) {
    const std::string name(90, 'n');
    pub.Doc("/a/" + name, {{"Template:", "nothere"}});
    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    std::string link = "<A HREF=\"/cgi-bin/kw/workspace/pub?ARTICLEPATH=/a&ARTICLENAME=" + name +
                       "\" TARGET=\"WORKSPACE\">" + name + "</A>";
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 27, link.substr(0, 119))));
}

TEST_P(SaveGenerate, TooLongPathsAreSkipped) {
    // Nested names until docDir would pass its limit: the deepest are skipped.
    std::string vpath = "/a";
    // Each turn adds 41 characters, a slash and 40 letters, and the loop ends with the first path
    // of 300 or more. Every level is a complete document, so only the length can be the reason for
    // a missing page.
    while (pub.Path(vpath).size() < 300) {
        vpath += "/" + std::string(40, 'd');
        harness::MakeDirs(pub.Path(vpath));
        pub.Doc(vpath, {{"Template:", "other"}, {"Title:", "deep"}});
    }
    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    // Skipping is silent: the response is the ordinary success for a.
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 21, "a")));
    std::string shallow = "/a/" + std::string(40, 'd');
    EXPECT_EQ(Mask(Slurp(pub.File(shallow, "index.html"))), Banner() + "OTHER:deep");
    EXPECT_FALSE(Exists(pub.File(vpath, "index.html")));
}

// A tree of a few hundred pages, generated on several threads: every page
// as one walk in one thread makes it. A leaf shows the item date it starts
// with (its section's last subdocument, loaded by the page before it in the
// walk), every fifth leaf has no template (the last of them in the walk is
// the one reported), and a page that cannot be written stops the walk there.
class SaveWideTree : public SaveGenerate {
protected:
    // Eight sections of 30 leaves make 1 + 8 * 31 = 249 pages with the top one.
    static constexpr int kSections = 8;
    static constexpr int kLeaves = 30;
    static std::string Leaf(int section, int leaf) {
        return "/w/s" + std::to_string(section) + "/d" + std::to_string(leaf);
    }
    void SetUp() override {
        pub.Template("section", "t($Article.Title){<H1>%s</H1>}forsubdocuments(){li($Subdoc.Name, $Subdoc.Title){<LI>%s:%s}}");
        // The leaf prints a subdocument date without having listed any subdocuments, so the value
        // can only come from the state carried over from earlier pages. Threads that start a leaf
        // without that state show up here.
        pub.Template("leaf", "t($Article.Title){<H1>%s</H1>}d($Subdoc.Date){[%s]}x($Article.Content){<P>%s</P>}");
        pub.Doc("/w", {{"Template:", "section"}, {"Title:", "Wide"}, {"ShowSubdocList:", "CHECKED"}});
        for (int s = 0; s < kSections; ++s) {
            const std::string section = "/w/s" + std::to_string(s);
            pub.Doc(section, {{"Template:", "section"}, {"Title:", "S" + std::to_string(s)},
                              {"ShowSubdocList:", "CHECKED"}, {"InSubdocList:", "CHECKED"}});
            for (int l = 0; l < kLeaves; ++l) {
                // Leaves 3, 8, 13, 18, 23 and 28 of each section name a missing template.
                pub.Doc(Leaf(s, l), {{"Template:", l % 5 == 3 ? "nothere" : "leaf"},
                                     {"Title:", "L" + std::to_string(s) + "." + std::to_string(l)},
                                     {"InSubdocList:", "CHECKED"}});
                // The text is unique for each leaf: leaf 7 of section 2 says 207, so swapped pages
                // are noticed.
                pub.Text(Leaf(s, l), "text " + std::to_string(s * 100 + l));
            }
            // The last subdocument of the section's list: one day per section.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {kBase + s * 86400, 0}};
            // Names sort as text, so d9 comes after d29 and is the last in the list. Only the
            // modification time is set, and the step of one day per section makes a date taken
            // from the wrong section visible.
            ASSERT_EQ(utimensat(AT_FDCWD, pub.File(section + "/d9", "content.od").c_str(), times, 0), 0);
        }
    }
    // The pages of the tree in the order of the walk: depth first, each
    // directory in the order it lists.
    std::vector<std::string> WalkOrder(const std::string& vpath) const {
        // The order is the one the file system returns, not a sorted one, and has to match the
        // walk in save. Every directory counts as a page, so take the order before putting any
        // other directory into the tree.
        std::vector<std::string> order{vpath};
        for (const auto& entry : std::filesystem::directory_iterator(pub.Path(vpath))) {
            if (!entry.is_directory()) continue;
            for (std::string& page : WalkOrder(vpath + "/" + entry.path().filename().string()))
                order.push_back(std::move(page));
        }
        return order;
    }
    std::string Expected(const std::string& vpath) const {
        if (vpath == "/w") {
            std::string page = Banner() + "<H1>Wide</H1>";
            // The section numbers have one digit, so counting up gives the same order as sorting
            // the names.
            for (int s = 0; s < kSections; ++s) page += "<LI>s" + std::to_string(s) + ":S" + std::to_string(s);
            return page;
        }
        // In /w/s3/d12 the section number starts at index 4, and stoi stops at the slash. The
        // slash is at 5, so the leaf number is read from index 7 and gives 12.
        const int s = std::stoi(vpath.substr(4));
        const size_t slash = vpath.find('/', 4);
        if (slash == std::string::npos) {
            std::vector<std::string> names;
            for (int l = 0; l < kLeaves; ++l) names.push_back("d" + std::to_string(l));
            // The list is in text order, d0, d1, d10, d11 and so on, and not in the order of the
            // numbers.
            std::sort(names.begin(), names.end());
            std::string page = Banner() + "<H1>S" + std::to_string(s) + "</H1>";
            for (const std::string& n : names) page += "<LI>" + n + ":L" + std::to_string(s) + "." + n.substr(1);
            return page;
        }
        const int l = std::stoi(vpath.substr(slash + 2));
        // This must match the choice of template in SetUp.
        if (l % 5 == 3) return Banner();
        std::time_t day = kBase + s * 86400;
        std::tm tm{};
        // The date is formed in local time, so the test and save must run in the same time zone.
        localtime_r(&day, &tm);
        return Banner() + "<H1>L" + std::to_string(s) + "." + std::to_string(l) + "</H1>[" + DateText(tm) +
               "]<P>text " + std::to_string(s * 100 + l) + "</P>";
    }
    // SetUp stamps the files from this base and Expected computes the dates from it; for section 2
    // both add 172800 seconds.
    static constexpr std::time_t kBase = 1700000000;
};

TEST_P(SaveWideTree, PagesAndStatusAreThoseOfOneWalk) {
    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "w"}});
    const std::vector<std::string> order = WalkOrder("/w");
    // Guards the loop below: an incomplete list would let missing pages pass unnoticed.
    ASSERT_EQ(order.size(), 1u + kSections * (1u + kLeaves));
    std::string lastBad;
    for (const std::string& vpath : order) {
        EXPECT_EQ(Mask(Slurp(pub.File(vpath, "index.html"))), Expected(vpath)) << vpath;
        // The length test leaves out /w and /w/s0, whose names hold no leaf number; the shortest
        // leaf path, /w/s0/d0, has 8 characters. Later hits overwrite earlier ones, so the last
        // bad leaf of the walk remains.
        if (vpath.size() > 6 && std::stoi(vpath.substr(vpath.rfind('/') + 2)) % 5 == 3) lastBad = vpath;
    }
    const size_t slash = lastBad.rfind('/');
    const std::string link = "<A HREF=\"/cgi-bin/kw/workspace/pub?ARTICLEPATH=" + lastBad.substr(0, slash) +
                             "&ARTICLENAME=" + lastBad.substr(slash + 1) + "\" TARGET=\"WORKSPACE\">" +
                             lastBad.substr(slash + 1) + "</A>";
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 27, link)));
}

TEST_P(SaveWideTree, AFailedPageStopsTheWalkThere) {
    const std::vector<std::string> order = WalkOrder("/w");
    const size_t failing = order.size() / 2;
    // A directory stands where the page belongs, so writing that page fails with EISDIR. It must
    // be made after WalkOrder has run, which would otherwise list it as a page.
    harness::MakeDirs(pub.File(order[failing], "index.html") + "/x");
    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "w"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EISDIR))));
    for (size_t i = 0; i < order.size(); ++i) {
        // Pages before the failure must all be there, and later ones must be absent even if
        // another thread had already generated them. The failing entry itself is skipped because
        // its index.html is the directory made above.
        if (i < failing) {
            EXPECT_EQ(Mask(Slurp(pub.File(order[i], "index.html"))), Expected(order[i])) << order[i];
        } else if (i > failing) {
            EXPECT_FALSE(Exists(pub.File(order[i], "index.html"))) << order[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SaveGenerate, ::testing::Values("cs", "en"));
// A derived fixture is a suite of its own for gtest and needs its own instantiation; the tests of
// SaveGenerate are not repeated for it.
INSTANTIATE_TEST_SUITE_P(Builds, SaveWideTree, ::testing::Values("cs", "en"));

}  // namespace
