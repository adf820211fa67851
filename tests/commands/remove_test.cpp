// Black-box tests of remove in both builds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"

using namespace commands_test;
using harness::Exists;
using harness::Form;
using harness::Slurp;
using harness::WriteFile;

namespace {

// Runs each test once for "cs" and once for "en". Most of them start from the tree made by Build,
// whose documents differ in author, depth and place in the list.
class RemoveTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    harness::Result Send(const Publication& pub, const harness::Request& request) {
        // The exit status is 0 for refusals too, so whether a removal was allowed can be read from
        // the page and the disk, not from the status.
        auto r = pub.Run("remove", lang(), request);
        EXPECT_EQ(r.status, 0);  // also no sanitizer report
        return r;
    }
    harness::Result Remove(const Publication& pub, const std::string& user, const std::string& data) {
        return Send(pub, pub.Post("remove", user, data));
    }
    // /a (author anna), /a/b (author anna) with a subdocument /a/b/c, /d.
    void Build(const Publication& pub) {
        pub.Doc("/a", {{"Author:", "anna"}});
        pub.Doc("/a/b", {{"Title:", "B"}, {"Author:", "anna"}});
        pub.Text("/a/b", "text");
        pub.Put("/a/b", "index.html", "page");
        pub.Doc("/a/b/c");
        pub.Doc("/d");
        // The order and the names are chosen for the tests that remove /a/b: its path begins with
        // the whole of "/a" and is itself the beginning of "/a/b/c". A search for part of a line
        // would take out the wrong one.
        pub.NewDocList("/d\n/a/b\n/a/b/c\n/a\n");
    }
};

INSTANTIATE_TEST_SUITE_P(Builds, RemoveTest, ::testing::Values("cs", "en"));

TEST_P(RemoveTest, AuthorDeletesTheDocumentWithItsSubdocuments) {
    Publication pub;
    Build(pub);
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}, {"EVENT", "104"},
                                      {"SUBDOCUMENTNAME", ""}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 13, "b"), pub.Reload("/", "a", "")));
    EXPECT_FALSE(Exists(pub.Path("/a/b")));
    EXPECT_TRUE(Exists(pub.Path("/a/content.od")));
    // Its own line leaves the list, and so does the line of the document
    // below it, gone with it.
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a\n");
}

TEST_P(RemoveTest, EnteredSubdocumentIsTheOneDeleted) {
    Publication pub;
    Build(pub);
    // With event 100 the request is about the subdocument named in it, so the target is /a/b
    // although /a is the current document. The page is the same as when /a/b is named directly.
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"EVENT", "100"},
                                      {"SUBDOCUMENTNAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 13, "b"), pub.Reload("/", "a", "")));
    EXPECT_FALSE(Exists(pub.Path("/a/b")));
    EXPECT_TRUE(Exists(pub.Path("/a")));
}

TEST_P(RemoveTest, EditorDeletesATopLevelDocument) {
    Publication pub;
    Build(pub);
    auto r = Remove(pub, "ed", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "d"}}));
    // The parent of /d is the root, which the reload expresses as path "/" with an empty name.
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 13, "d"), pub.Reload("/", "", "")));
    EXPECT_FALSE(Exists(pub.Path("/d")));
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/a/b\n/a/b/c\n/a\n");
}

TEST_P(RemoveTest, GrantsNeverAllowADeletion) {
    Publication pub;
    Build(pub);
    // Writes the properties of /a/b anew with three grants for users other than its author. The
    // text from Build is still there, and its survival shows below that nothing was deleted.
    pub.Doc("/a/b", {{"Author:", "anna"}},
            harness::Section("ENABLE-CHANGE", {{"Title:", "yes"}, {"Content:", "yes"}, {"NewSubdoc:", "yes"}}));
    auto r = Remove(pub, "petr", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    // petr may change the title and content and create subdocuments, yet he gets the message
    // reserved for owners. The list must stay as it was too.
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 14, "b")));
    EXPECT_TRUE(Exists(pub.Path("/a/b/content.txt")));
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a/b\n/a/b/c\n/a\n");
}

TEST_P(RemoveTest, AnotherUsersLockKeepsTheAuthorOut) {
    Publication pub;
    Build(pub);
    // anna is the author and could delete the document, so the refusal comes from petr's lock
    // alone.
    pub.Lock("/a/b", "petr");
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 5)));
    EXPECT_TRUE(Exists(pub.Path("/a/b/content.txt")));

    // The user's own lock does not.
    pub.Lock("/a/b", "anna");
    r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 13, "b"), pub.Reload("/", "a", "")));
    EXPECT_FALSE(Exists(pub.Path("/a/b")));
}

TEST_P(RemoveTest, ThePublicationRootIsNeverRemoved) {
    Publication pub;
    Build(pub);
    // The first three leave the document's name empty or send nothing at all. The last two would
    // be dangerous if the empty subdocument name were ignored, because the document named before
    // it, /a or /a/b, would then be deleted.
    const std::string cases[] = {
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}}),
        "",
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}, {"EVENT", "103"}}),
        // Entering a subdocument without a name leaves no document named.
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"EVENT", "100"}, {"SUBDOCUMENTNAME", ""}}),
        Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}, {"EVENT", "102"}, {"SUBDOCUMENTNAME", ""}}),
    };
    // The same publication is used for all cases, so the tree and the list show the effect of all
    // five requests together.
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        auto r = Remove(pub, "ed", data);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 0)));
        EXPECT_TRUE(Exists(pub.root + "/content.od"));
        EXPECT_TRUE(Exists(pub.Path("/a/b/c/content.od")));
        EXPECT_TRUE(Exists(pub.Path("/d/content.od")));
    }
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a/b\n/a/b/c\n/a\n");
}

TEST_P(RemoveTest, UnsafeNamesTouchNothing) {
    Publication pub;
    Build(pub);
    // The second case would lead to /d, a real document that the editor may delete, and the third
    // to /a/b. They are refused for the way they are written, not for where they lead.
    const std::string cases[] = {
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ".."}}),
        Form({{"ARTICLEPATH", "/a/.."}, {"ARTICLENAME", "d"}}),
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a/b"}}),
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"EVENT", "100"}, {"SUBDOCUMENTNAME", ".."}}),
    };
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        auto r = Remove(pub, "ed", data);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 0)));
    }
    EXPECT_TRUE(Exists(pub.root + "/content.od"));
    EXPECT_TRUE(Exists(pub.Path("/a/b/c/content.od")));
    EXPECT_TRUE(Exists(pub.Path("/d/content.od")));
    // The configuration lies outside the root, where a removal that followed ".." upwards could
    // reach it.
    EXPECT_TRUE(Exists(pub.cwd + "/korvane.conf"));
}

// A name beginning with "." anywhere in the tree would stay: nothing is
// removed at all, rather than half of the document.
TEST_P(RemoveTest, AnEntryTheRemovalWouldKeepKeepsTheWholeDocument) {
    for (const std::string kept : {"/a/b/.keep", "/a/b/c/.htaccess", "/a/b/c/.kw-new.1.0/content.od"}) {
        SCOPED_TRACE(kept);
        Publication pub;
        Build(pub);
        WriteFile(pub.Path(kept), "hidden");
        const std::vector<std::string> before = harness::ListNames(pub.Path("/a/b"));
        auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "Directory not empty")));
        EXPECT_EQ(harness::ListNames(pub.Path("/a/b")), before);
        EXPECT_EQ(Slurp(pub.Path("/a/b/content.txt")), "text");
        EXPECT_TRUE(Exists(pub.Path("/a/b/c/content.od")));
        EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a/b\n/a/b/c\n/a\n");
        EXPECT_EQ(harness::ListNames(pub.Path("/a")), (std::vector<std::string>{"b", "content.od"}));
    }
}

// A killed request's temporary (a reserved name) never keeps a document.
TEST_P(RemoveTest, TheEditorsOwnTemporariesGoWithTheDocument) {
    Publication pub;
    Build(pub);
    // Unlike the .keep file in the test before, names beginning with .kw-tmp. do not stop the
    // removal. One lies in the document and one in its subdocument, so both levels have to be
    // cleared.
    WriteFile(pub.Path("/a/b/.kw-tmp.content.od.4242.0"), "half");
    WriteFile(pub.Path("/a/b/c/.kw-tmp.index.html.1.7"), "half");
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 13, "b"), pub.Reload("/", "a", "")));
    EXPECT_FALSE(Exists(pub.Path("/a/b")));
}

// Its line cannot be taken out of the list: no success, and nothing removed.
TEST_P(RemoveTest, AListThatCannotBeRewrittenIsNoSuccess) {
    Publication pub;
    Build(pub);
    harness::MakeDirs(pub.root + "/.kw-lock.newsubdoc.od");  // the list's lock cannot be had
    const auto before = harness::Snapshot(pub.tmp.path());
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "Is a directory")));
    // Nothing removed: the document is back under its name, whole.
    EXPECT_EQ(harness::Snapshot(pub.tmp.path()), before);
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a/b\n/a/b/c\n/a\n");
}

// A document removed meanwhile is reported, and nothing is created; a line
// it left in the list goes all the same.
TEST_P(RemoveTest, ADocumentAlreadyGoneIsMessage3) {
    Publication pub;
    Build(pub);
    pub.NewDocList("/d\n/a/gone\n/a/b\n/a/b/c\n/a\n");
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "gone"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "No such file or directory")));
    EXPECT_FALSE(Exists(pub.Path("/a/gone")));
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a/b\n/a/b/c\n/a\n");
    // A document that is there keeps its line whatever the answer.
    r = Remove(pub, "petr", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 14, "b")));
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/d\n/a/b\n/a/b/c\n/a\n");
}

TEST_P(RemoveTest, UnwritableDocumentIsNotDeleted) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs to switch to another user";
    Publication pub("nobody");
    Build(pub);
    // The other user has to be able to pass through these directories; otherwise the request would
    // fail before it came to the document.
    chmod(pub.tmp.path().c_str(), 0755);
    chmod(pub.cwd.c_str(), 0755);
    auto r = Remove(pub, "ed", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    // Message 1 is for a document that exists but may not be deleted, message 2 below for one that
    // is missing where nothing may be created.
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 1)));
    EXPECT_TRUE(Exists(pub.Path("/a/b/content.od")));

    // A document that does not exist in a directory that may not be written.
    r = Remove(pub, "ed", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "gone"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 2)));
}

TEST_P(RemoveTest, MissingLoginAndUnknownPublicationAreRed) {
    Publication pub;
    Build(pub);
    auto request = pub.Post("remove", "", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "d"}}));
    auto r = Send(pub, request);
    // remove shows this and the unknown publication in red, while copy answers with the same two
    // messages in blue.
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 202)));

    request = pub.Post("remove", "ed", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "d"}}));
    request.pathInfo = "/other";
    r = Send(pub, request);
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 201)));
    EXPECT_TRUE(Exists(pub.Path("/d/content.od")));
}

TEST_P(RemoveTest, LinkedDirectoryIsUnlinkedNotEmptied) {
    Publication pub;
    Build(pub);
    // Lies in the temporary directory but outside the root, so it is no part of the publication
    // and must outlive the document that links to it.
    harness::WriteFile(pub.tmp / "outside/keep.txt", "keep");
    ASSERT_EQ(symlink((pub.tmp / "outside").c_str(), pub.Path("/a/b/link").c_str()), 0);
    auto r = Remove(pub, "anna", Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 13, "b"), pub.Reload("/", "a", "")));
    EXPECT_FALSE(Exists(pub.Path("/a/b")));
    // Going through the link would have deleted this file. Removing just the link empties /a/b, so
    // the document can still go as a whole.
    EXPECT_EQ(Slurp(pub.tmp / "outside/keep.txt"), "keep");
}

}  // namespace
