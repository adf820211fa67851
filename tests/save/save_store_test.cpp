// Storing through save: rights per write, the template change, input items,
// renaming, saving with the superior, locks and failed writes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/save/save_fixture.h"

namespace {

using harness::Exists;
using harness::Form;
using harness::Section;
using harness::Slurp;
using harness::WriteFile;
using namespace save_test;

// The tests are parameterised by language: each one runs once per value given at the end of the
// file. Googletest builds a new fixture object for every run, so pub starts afresh and a test may
// rename, lock or break documents without touching the next one.
class SaveStore : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    // Sends one save request to pub as the given user and hands back status and output. Tests that
    // need another Publication call Save directly, because this helper is tied to pub.
    harness::Result Post(const std::string& user, const Entries& fields) {
        return Save(lang(), pub, user, Form(fields));
    }
    Publication pub;
};

// Tells a rewritten file from one left alone, which equal bytes cannot show. A failed stat gives
// 0, so two missing files would compare as equal; callers therefore check the text of the file as
// well.
ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

const std::string kAlphaProps =
    "@PROPERTIES\n{\nTemplate: main\nTitle: Alpha\nAuthor: anna\nShowSubdocList: CHECKED\nInSubdocList: CHECKED\n}\n"
    "@INPUT\n{\ncolor: red\n}\n";

TEST_P(SaveStore, AuthorSavesAndGeneratesThePage) {
    // NEW_ARTICLE_NAME repeats the current name, which asks for no rename: the answer is the plain
    // message 15 and carries no reload.
    harness::Result r = Post("anna", {{"EVENT", "105"},
                                      {"ARTICLEPATH", "/"},
                                      {"ARTICLENAME", "a"},
                                      {"NEW_ARTICLE_NAME", "a"},
                                      {"TITLE", "Alpha 2"},
                                      {"TEMPLATENAME", "main"},
                                      {"CONTENT", "new text\nline2"},
                                      {"ABSTRACT", "new abstract"},
                                      {"color", "blue"},
                                      {"size", "XL"},
                                      {"mood", "happy"}});
    EXPECT_EQ(r.status, 0);
    // Throughout these tests Response is given the page text, a flag that is true for refusals and
    // failures, the message and, where the workspace must be loaded again, a reload part.
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "new text\nline2");
    EXPECT_EQ(Slurp(pub.File("/a", "abstract.txt")), "new abstract");
    // Title: grows, Template: keeps its length, color: is replaced and the
    // new size: enters its block at the top; mood is no item of main.
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")),
              Stored("@PROPERTIES\n{\nTemplate: main\nTitle: Alpha 2\nAuthor: anna\nShowSubdocList: CHECKED\n"
                     "InSubdocList: CHECKED\n}\n@INPUT\n{\nsize:XL\ncolor: blue\n}\n"));
    // The brackets show the color: item of the document the page belongs to. That it is already
    // blue means that the page is generated after the properties have been stored.
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))),
              Banner() + "<HTML><H1>Alpha 2</H1><P>new text\nline2</P><LI>b[blue]</HTML>");
}

TEST_P(SaveStore, StoreOnlyWritesNoPage) {
    // No EVENT is 104; ABSTRACT absent keeps the stored one, CONTENT absent is "".
    const ino_t abstractFile = Inode(pub.File("/a", "abstract.txt"));
    // Both inodes have to be read before the request; afterwards there is nothing left to compare
    // the files with.
    const ino_t propsFile = Inode(pub.File("/a", "content.od"));
    // The absent TITLE counts as an empty one. The line keeps its length: the blank after the
    // colon stays and the five letters of Alpha turn into five more, six blanks in all.
    harness::Result r = Post("anna", {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TEMPLATENAME", "main"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    // Unlike the abstract, the text is emptied by a request that leaves its field out, so a caller
    // must always send CONTENT to keep it.
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "");
    EXPECT_EQ(Slurp(pub.File("/a", "abstract.txt")), "alpha abstract");
    // A text that holds the bytes already keeps its file; the properties
    // are written anew (their time is the document's).
    EXPECT_EQ(Inode(pub.File("/a", "abstract.txt")), abstractFile);
    EXPECT_NE(Inode(pub.File("/a", "content.od")), propsFile);
    // TITLE absent stores an empty title: the old one is blanked in place.
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")),
              Stored("@PROPERTIES\n{\nTemplate: main\nTitle:      \nAuthor: anna\nShowSubdocList: CHECKED\n"
                     "InSubdocList: CHECKED\n}\n@INPUT\n{\ncolor: red\n}\n"));
    EXPECT_FALSE(Exists(pub.File("/a", "index.html")));
}

TEST_P(SaveStore, EnterEventsCountAsStoreOnly) {
    // The event number doubles as the posted text, so the second pass cannot succeed on what the
    // first one stored.
    for (const char* ev : {"100", "102"}) {
        harness::Result r = Post("anna", {{"EVENT", ev},
                                          {"ARTICLEPATH", "/"},
                                          {"ARTICLENAME", "a"},
                                          {"SUBDOCUMENTNAME", "b"},
                                          {"TEMPLATENAME", "main"},
                                          {"CONTENT", ev}});
        EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a"))) << ev;
        EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), ev);
        // SUBDOCUMENTNAME names the document to enter next, yet the store goes to the one in
        // ARTICLENAME. Had the target moved to b, the text would appear here.
        EXPECT_FALSE(Exists(pub.File("/a/b", "content.txt")));
    }
}

TEST_P(SaveStore, GoingUpStoresIntoTheSuperior) {
    // The request is located on /a/b, but the posted text belongs to the superior that is being
    // returned to. Both the stored file and the name in the message must therefore be those of a.
    harness::Result r = Post("anna", {{"EVENT", "103"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"},
                                      {"TEMPLATENAME", "main"}, {"CONTENT", "up here"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "up here");
    EXPECT_FALSE(Exists(pub.File("/a/b", "content.txt")));
}

TEST_P(SaveStore, InputGrantStoresItemsOnly) {
    // Writes the properties of b anew with a grant for Input: alone. There is no INPUT section in
    // them, so the store below has to create one.
    pub.Doc("/a/b", {{"Template:", "main"}, {"Title:", "Beta"}},
                        Section("ENABLE-CHANGE", {{"Input:", "yes"}}));
    // Fields outside the grant are dropped without an error: TITLE and CONTENT are ignored, the
    // item is stored, and the answer is still message 15.
    harness::Result r = Post("gina", {{"EVENT", "105"},
                                      {"ARTICLEPATH", "/a"},
                                      {"ARTICLENAME", "b"},
                                      {"TITLE", "Hacked"},
                                      {"TEMPLATENAME", "main"},
                                      {"CONTENT", "x"},
                                      {"color", "green"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "b")));
    // The new section is appended after an empty line. An inserted item has no blank after its
    // colon (color:green), while a replaced value keeps the blank that was there (color: blue in
    // the first test).
    EXPECT_EQ(Slurp(pub.File("/a/b", "content.od")),
              Stored("@PROPERTIES\n{\nTemplate: main\nTitle: Beta\n}\n@ENABLE-CHANGE\n{\nInput: yes\n}\n"
                     "\n@INPUT\n{\ncolor:green\n}\n"));
    EXPECT_FALSE(Exists(pub.File("/a/b", "content.txt")));
    // Event 105 asks for a page, but the right to store items does not bring the right to generate
    // one.
    EXPECT_FALSE(Exists(pub.File("/a/b", "index.html")));
}

TEST_P(SaveStore, UserWithoutRightsStoresNothing) {
    // The whole file is kept for comparison, so a change to a single property would show, not only
    // one to the title.
    std::string before = Slurp(pub.File("/a", "content.od"));
    harness::Result r = Post("gina", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"CONTENT", "x"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 0)));
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")), before);
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
}

TEST_P(SaveStore, PreviewWritesThePageIntoTheResponse) {
    // No color field is sent, so the page shows the stored red next to the posted title and text.
    harness::Result r = Post("anna", {{"EVENT", "106"},
                                      {"ARTICLEPATH", "/"},
                                      {"ARTICLENAME", "a"},
                                      {"NEW_ARTICLE_NAME", "renamed"},
                                      {"TITLE", "Seen"},
                                      {"TEMPLATENAME", "main"},
                                      {"CONTENT", "body"}});
    // Sandboxed is expected around every answer to event 106 in this file, refusals included; the
    // other events are answered without it.
    EXPECT_EQ(Mask(r.out), Sandboxed(Response(Banner() + "<HTML><H1>Seen</H1><P>body</P><LI>b[red]</HTML>",
                                              false, Message(lang(), 16))));
    // Stored by the rights, never renamed, no page file.
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "body");
    EXPECT_FALSE(Exists(pub.Path("/renamed")));
    EXPECT_FALSE(Exists(pub.File("/a", "index.html")));
}

TEST_P(SaveStore, PreviewNeedsItsRight) {
    // gina may change the title of b and nothing else, so storing and previewing are decided by
    // different rights within one request.
    pub.Doc("/a/b", {{"Template:", "main"}, {"Title:", "Beta"}},
                        Section("ENABLE-CHANGE", {{"Title:", "yes"}}));
    harness::Result r = Post("gina", {{"EVENT", "106"},
                                      {"ARTICLEPATH", "/a"},
                                      {"ARTICLENAME", "b"},
                                      {"TITLE", "Beta 2"},
                                      {"TEMPLATENAME", "main"}});
    // The refusal concerns only the preview. The title has been stored by then and is not taken
    // back, as the next check shows.
    EXPECT_EQ(Mask(r.out), Sandboxed(Response("", true, Message(lang(), 25))));
    EXPECT_NE(Slurp(pub.File("/a/b", "content.od")).find("Title: Beta 2\n"), std::string::npos);
}

TEST_P(SaveStore, LockedDocumentIsNotStored) {
    std::string before = Slurp(pub.File("/locked", "content.od"));
    // Neither user gets past the lock, not even anna, who can store here as soon as the lock is
    // her own (OwnLockDoesNotKeepTheHolderOut).
    for (const char* user : {"eddie", "anna"}) {
        harness::Result r = Post(user, {{"EVENT", "105"},
                                        {"ARTICLEPATH", "/"},
                                        {"ARTICLENAME", "locked"},
                                        {"TEMPLATENAME", "other"},
                                        {"CONTENT", "x"}});
        // No template change is reported where nothing is stored.
        EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 28))) << user;
        // A preview of a locked document gets message 25, the same as a missing preview right, and
        // not the lock message 28 that event 105 gets.
        r = Post(user, {{"EVENT", "106"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "locked"}, {"CONTENT", "x"}});
        EXPECT_EQ(Mask(r.out), Sandboxed(Response("", true, Message(lang(), 25)))) << user;
    }
    // Checked after the loop, so that it covers all four requests: two users with two events each.
    EXPECT_EQ(Slurp(pub.File("/locked", "content.od")), before);
    EXPECT_FALSE(Exists(pub.File("/locked", "content.txt")));
    EXPECT_FALSE(Exists(pub.File("/locked", "index.html")));
}

TEST_P(SaveStore, OwnLockDoesNotKeepTheHolderOut) {
    // Makes anna the holder of the lock that keeps her out in the test above; nothing else about
    // the document changes, so the holder alone decides.
    pub.Lock("/locked", "anna");
    harness::Result r = Post("anna", {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "locked"}, {"TEMPLATENAME", "main"},
                                      {"CONTENT", "mine"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "locked")));
    EXPECT_EQ(Slurp(pub.File("/locked", "content.txt")), "mine");
}

TEST_P(SaveStore, TemplateChangeReloadsTheWorkspace) {
    // The posted items belong to two templates: mood is an item of other, color is not. So mood is
    // added at the top of the block, while the posted blue is ignored and the stored red remains.
    harness::Result r = Post("anna", {{"EVENT", "105"},
                                      {"ARTICLEPATH", "/"},
                                      {"ARTICLENAME", "a"},
                                      {"TITLE", "Alpha"},
                                      {"TEMPLATENAME", "other"},
                                      {"color", "blue"},
                                      {"mood", "calm"}});
    // Message 22 takes the place of 15 and comes with a reload of the same location, since the
    // items on offer depend on the template.
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 22, "a"), pub.Reload("/", "a")));
    // The items come from the template named now.
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")),
              Stored("@PROPERTIES\n{\nTemplate: other\nTitle: Alpha\nAuthor: anna\nShowSubdocList: CHECKED\n"
                     "InSubdocList: CHECKED\n}\n@INPUT\n{\nmood:calm\ncolor: red\n}\n"));
    // The page already comes from the new template, so one request both changes the template and
    // uses it.
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))), Banner() + "OTHER:Alpha");
}

TEST_P(SaveStore, TemplateNameHoldingTheStoredOneIsNoChange) {
    // The stored name main is contained in mainly. The answer is then 15 without a reload,
    // although the template line is rewritten with the longer name.
    harness::Result r = Post("anna", {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TITLE", "Alpha"},
                                      {"TEMPLATENAME", "mainly"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    EXPECT_NE(Slurp(pub.File("/a", "content.od")).find("Template: mainly\n"), std::string::npos);
}

TEST_P(SaveStore, UnsafeTemplateNameCountsAsAbsent) {
    // A name with a path in it is dropped and default is stored in its place. As default does not
    // contain the stored main, this counts as a template change: message 22 with a reload.
    harness::Result r = Post("anna", {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TITLE", "Alpha"},
                                      {"TEMPLATENAME", "../main"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 22, "a"), pub.Reload("/", "a")));
    EXPECT_NE(Slurp(pub.File("/a", "content.od")).find("Template: default\n"), std::string::npos);
}

TEST_P(SaveStore, RenameReplacesTheListLine) {
    pub.Doc("/ab");
    pub.NewDocList("/ab\n/a\n/a/b\n");
    harness::Result r = Post("anna", {{"EVENT", "105"},
                                      {"ARTICLEPATH", "/"},
                                      {"ARTICLENAME", "a"},
                                      {"NEW_ARTICLE_NAME", "alpha"},
                                      {"TITLE", "Alpha"},
                                      {"TEMPLATENAME", "main"},
                                      {"CONTENT", "moved"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 18), pub.Reload("/", "alpha")));
    EXPECT_FALSE(Exists(pub.Path("/a")));
    EXPECT_EQ(Slurp(pub.File("/alpha", "content.txt")), "moved");
    EXPECT_EQ(Mask(Slurp(pub.File("/alpha", "index.html"))),
              Banner() + "<HTML><H1>Alpha</H1><P>moved</P><LI>b[red]</HTML>");
    // The document's own line is replaced in its place; the line of the
    // document below it names a path that is gone now, and is dropped.
    EXPECT_EQ(Slurp(pub.File("/", "newsubdoc.od")), "/ab\n/alpha\n");
}

TEST_P(SaveStore, RenameRefusals) {
    // state is the number of the expected message, and reload tells whether the answer also sends
    // the workspace back to the document under its old name.
    struct Case {
        std::string user, path, name, newName;
        int state;
        bool reload;
    };
    // Two kinds of refusal: 23 rejects the new name, repeats it in the message and reloads; 24
    // rejects the user or the document, with no argument and no reload.
    const std::vector<Case> cases = {
        {"anna", "/", "a", "locked", 23, true},  // taken
        {"anna", "/", "a", "..", 23, true},      // not a single name
        {"anna", "/", "a", "x/y", 23, true},
        {"anna", "/", "a", "index.html", 23, true},  // the superior's own files
        {"anna", "/a", "b", "content.lock", 23, true},
        {"anna", "/", "a", ".hidden", 23, true},
        {"gina", "/a", "b", "bb", 24, false},    // neither editor nor author
        {"eddie", "/", "locked", "free", 24, false},  // locked by another user
        {"eddie", "/", "", "top", 24, false},    // the root is never renamed
    };
    for (const Case& c : cases) {
        // The root has an empty name, so its directory is taken directly and not composed from
        // path and name.
        std::string dir = c.name.empty() ? pub.root : pub.File(c.path, c.name);
        // Taken anew for each case, since the directory differs. A refused rename must refuse the
        // whole request: the posted template and text may not be stored under the old name either.
        std::string before = Slurp(dir + "/content.od");
        std::string text = Slurp(dir + "/content.txt");
        harness::Result r = Post(c.user, {{"EVENT", "105"},
                                          {"ARTICLEPATH", c.path},
                                          {"ARTICLENAME", c.name},
                                          {"NEW_ARTICLE_NAME", c.newName},
                                          {"TEMPLATENAME", "other"},
                                          {"CONTENT", "x"}});
        std::string arg = c.state == 23 ? c.newName : "";
        std::string reload = c.reload ? pub.Reload(c.path, c.name) : "";
        EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), c.state, arg), reload)) << c.newName;
        EXPECT_EQ(Slurp(dir + "/content.od"), before) << c.newName;
        EXPECT_EQ(Slurp(dir + "/content.txt"), text) << c.newName;
    }
    // The root case is the last in the table. A rename would have left /top behind, and carrying
    // on without the rename would have written the root page.
    EXPECT_FALSE(Exists(pub.Path("/top")));
    EXPECT_FALSE(Exists(pub.File("/", "index.html")));
}

TEST_P(SaveStore, RenameThatCannotBeRecordedIsUndone) {
    // The switched user must be one whom the file modes bind.
    Publication bound({}, geteuid() == 0 ? "nobody" : "");
    // Everything is opened to the other user first, so that the list file made read-only below is
    // the one obstacle. The iterator does not yield the directory it starts from, which is why
    // that gets a chmod of its own.
    for (const auto& e : std::filesystem::recursive_directory_iterator(bound.tmp.path()))
        chmod(e.path().c_str(), 0777);
    chmod(bound.tmp.path().c_str(), 0777);
    bound.NewDocList("/a\n");
    // This has to follow NewDocList: where the test itself runs as an ordinary user, it could not
    // write the list once the file is read-only.
    chmod(bound.File("/", "newsubdoc.od").c_str(), 0444);
    harness::Result r = Save(lang(), bound, "anna",
                             Form({{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                   {"NEW_ARTICLE_NAME", "alpha"}, {"TEMPLATENAME", "main"}, {"CONTENT", "moved"}}));
    // There is no reload here, as the document still has the name the workspace knows.
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EACCES))));
    EXPECT_FALSE(Exists(bound.Path("/alpha")));
    // The old text shows that the rename and its record come before the texts are stored; once
    // recording fails, the request ends and "moved" is never written.
    EXPECT_EQ(Slurp(bound.File("/a", "content.txt")), "alpha text");
    EXPECT_EQ(Slurp(bound.File("/", "newsubdoc.od")), "/a\n");
}

// Event 111 generates two pages, the document's own and that of its direct superior.
TEST_P(SaveStore, SaveWithSuperiorRegeneratesTheSuperiorPage) {
    harness::Result r = Post("anna", {{"EVENT", "111"},
                                      {"ARTICLEPATH", "/a"},
                                      {"ARTICLENAME", "b"},
                                      {"TITLE", "Beta"},
                                      {"TEMPLATENAME", "main"},
                                      {"CONTENT", "beta text"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 19, "b")));
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b", "index.html"))), Banner() + "<HTML><H1>Beta</H1><P>beta text</P><LI>c</HTML>");
    // The superior's page is built from its stored text and items; the fields posted for b must
    // not leak into it.
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))),
              Banner() + "<HTML><H1>Alpha</H1><P>alpha text</P><LI>b[red]</HTML>");
    // Regeneration goes up one level only: the superior of /a is left alone.
    EXPECT_FALSE(Exists(pub.File("/", "index.html")));

    // A top-level document's superior is the publication root.
    r = Post("anna", {{"EVENT", "111"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TITLE", "Alpha"},
                      {"TEMPLATENAME", "main"}, {"CONTENT", "alpha text"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 19, "a")));
    EXPECT_EQ(Mask(Slurp(pub.File("/", "index.html"))), Banner() + "<HTML><H1>Home</H1><P></P><LI>a<LI>locked</HTML>");
}

TEST_P(SaveStore, SuperiorPageSeesTheSuperiorsLocation) {
    // All three values depend on where the page object is located, so they tell whether it was
    // moved from b to a before the second page was generated.
    pub.Template("named", "n($Article.Name, $Article.VirtualPath, $Superdoc.Title){%s@%s<%s>}");
    pub.Doc("/a", {{"Template:", "named"}, {"Author:", "anna"}});
    harness::Result r = Post("anna", {{"EVENT", "111"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"},
                                      {"TITLE", "Beta"}, {"TEMPLATENAME", "main"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 19, "b")));
    // Had the location stayed on b, the page would begin with "b@/a" in place of "a@/".
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))), Banner() + "a@/<Home>");
}

TEST_P(SaveStore, SaveWithSuperiorAtTheRootIsAPlainSave) {
    // Neither ARTICLEPATH nor ARTICLENAME is sent, which locates the request on the root. It has
    // no superior, so event 111 acts like 105 and answers 15 with an empty name, not 19.
    harness::Result r = Post("eddie", {{"EVENT", "111"}, {"TITLE", "Home"}, {"TEMPLATENAME", "main"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "")));
    EXPECT_EQ(Mask(Slurp(pub.File("/", "index.html"))), Banner() + "<HTML><H1>Home</H1><P></P><LI>a<LI>locked</HTML>");
}

TEST_P(SaveStore, SaveWithLockedSuperior) {
    // The lock is on the superior and not on d itself, so d is stored and gets its page before the
    // superior's page is refused.
    harness::Result r = Post("eddie", {{"EVENT", "111"},
                                       {"ARTICLEPATH", "/locked"},
                                       {"ARTICLENAME", "d"},
                                       {"TITLE", "Delta"},
                                       {"TEMPLATENAME", "other"}});
    // The answer is an error although half of the work was done; the two checks below tell which
    // half.
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 29)));
    EXPECT_EQ(Mask(Slurp(pub.File("/locked/d", "index.html"))), Banner() + "OTHER:Delta");
    EXPECT_FALSE(Exists(pub.File("/locked", "index.html")));
}

TEST_P(SaveStore, RenameWithSuperior) {
    harness::Result r = Post("anna", {{"EVENT", "111"},
                                      {"ARTICLEPATH", "/a"},
                                      {"ARTICLENAME", "b"},
                                      {"NEW_ARTICLE_NAME", "beta"},
                                      {"TITLE", "Beta"},
                                      {"TEMPLATENAME", "main"}});
    // Message 20 stands for both actions together, in place of 18 for a rename alone and 19 for a
    // save with the superior alone.
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 20, "beta"), pub.Reload("/a", "beta")));
    EXPECT_TRUE(Exists(pub.File("/a/beta", "index.html")));
    // The list shows beta, so the superior's page is generated after the rename. The other order
    // would leave an entry for a document that is gone.
    EXPECT_EQ(Mask(Slurp(pub.File("/a", "index.html"))),
              Banner() + "<HTML><H1>Alpha</H1><P>alpha text</P><LI>beta[red]</HTML>");
}

TEST_P(SaveStore, MissingTemplate) {
    // The missing template is already the stored one, so the request changes no template and 26 is
    // the only thing to report.
    pub.Doc("/a/b/c", {{"Template:", "nothere"}, {"Title:", "Gamma"}});
    harness::Result r = Post("eddie", {{"EVENT", "105"}, {"ARTICLEPATH", "/a/b"}, {"ARTICLENAME", "c"},
                                       {"TITLE", "Gamma"}, {"TEMPLATENAME", "nothere"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 26)));
    // The page file is written all the same and holds just the banner; a missing template does not
    // keep an earlier page.
    EXPECT_EQ(Mask(Slurp(pub.File("/a/b/c", "index.html"))), Banner());
    // A preview reports itself over the failed template.
    r = Post("eddie", {{"EVENT", "106"}, {"ARTICLEPATH", "/a/b"}, {"ARTICLENAME", "c"}, {"TITLE", "Gamma"},
                       {"TEMPLATENAME", "nothere"}});
    EXPECT_EQ(Mask(r.out), Sandboxed(Response(Banner(), false, Message(lang(), 16))));
}

TEST_P(SaveStore, StoredTemplateOutsideTheTemplatesIsMissing) {
    // A page text one level up must never be reached through the name.
    WriteFile(pub.tmp / "content.htmt", "x(){ESCAPED}");
    // Both files exist where ".." and "../main" would lead if taken literally. Without them the
    // page would be empty for want of a file, and the test would prove nothing.
    WriteFile(pub.templates + "/../main/content.htmt", "x(){ESCAPED}");
    for (const char* name : {"..", "../main", ""}) {
        // The name is put into content.od directly, because a posted one is replaced by default
        // before it is stored (UnsafeTemplateNameCountsAsAbsent).
        pub.Doc("/a/b/c", {{"Template:", name}, {"Title:", "Gamma"}});
        harness::Result r = Post("gina", {{"EVENT", "109"}, {"ARTICLEPATH", "/a/b"}, {"ARTICLENAME", "c"}});
        EXPECT_EQ(Mask(Slurp(pub.File("/a/b/c", "index.html"))), Banner()) << name;
        // The Czech text is expected for both values of lang(), so this message is not compared
        // through Message.
        EXPECT_NE(r.out.find("Nalezena spatna sablona"), std::string::npos) << name;
    }
}

TEST_P(SaveStore, FailedWritesEndTheRequest) {
    struct Case {
        std::string blocked;  // made a directory, so that it cannot be written
        bool link;            // a link to a directory instead
    };
    for (const Case& c : {Case{"content.txt", false}, Case{"abstract.txt", false}, Case{"index.html", false},
                          Case{"index.html", true}}) {
        Publication fresh;
        std::filesystem::remove(fresh.File("/a", c.blocked));
        if (c.link) {
            harness::MakeDirs(fresh.tmp / "elsewhere");
            std::filesystem::create_directory_symlink(fresh.tmp / "elsewhere", fresh.File("/a", c.blocked));
        } else {
            harness::MakeDirs(fresh.File("/a", c.blocked) + "/x");
        }
        std::string before = Slurp(fresh.File("/a", "content.od"));
        harness::Result r = Save(lang(), fresh, "anna",
                                 Form({{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                       {"TITLE", "Changed"}, {"TEMPLATENAME", "main"}, {"CONTENT", "c"},
                                       {"ABSTRACT", "ab"}}));
        EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EISDIR)))) << c.blocked;
        if (c.blocked != "index.html") {
            // Nothing of the document is stored, and no page generated.
            if (c.blocked != "content.txt") {
                EXPECT_EQ(Slurp(fresh.File("/a", "content.txt")), "alpha text");
            }
            if (c.blocked != "abstract.txt") {
                EXPECT_EQ(Slurp(fresh.File("/a", "abstract.txt")), "alpha abstract");
            }
            EXPECT_EQ(Slurp(fresh.File("/a", "content.od")), before) << c.blocked;
            EXPECT_FALSE(Exists(fresh.File("/a", "index.html"))) << c.blocked;
        } else {
            // The page comes after the store.
            EXPECT_EQ(Slurp(fresh.File("/a", "content.txt")), "c");
            EXPECT_NE(Slurp(fresh.File("/a", "content.od")), before);
        }
        for (const std::string& name : harness::ListNames(fresh.Path("/a")))
            EXPECT_NE(name.rfind(".kw-tmp.", 0), 0u) << name;
    }
}

TEST_P(SaveStore, FailureAfterARenameFollowsTheNewName) {
    struct Case {
        std::string event, path, from, to, templateName;
        int state;
    };
    const std::vector<Case> cases = {
        {"105", "/a", "b", "b2", "nothere", 26},       // the page's template is missing
        {"111", "/locked", "d", "d2", "other", 29},    // the superior is locked
    };
    for (const Case& c : cases) {
        harness::Result r = Save(lang(), pub, c.event == "111" && c.path == "/locked" ? "eddie" : "anna",
                                 Form({{"EVENT", c.event}, {"ARTICLEPATH", c.path}, {"ARTICLENAME", c.from},
                                       {"NEW_ARTICLE_NAME", c.to}, {"TEMPLATENAME", c.templateName},
                                       {"CONTENT", "c"}}));
        EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), c.state), pub.Reload(c.path, c.to))) << c.to;
        EXPECT_TRUE(Exists(pub.File(c.path + "/" + c.to, "content.od"))) << c.to;
    }
}

// A save that cannot store the document renames nothing: message 3, the
// document and its list line under the old name, its files as they were.
TEST_P(SaveStore, AFailedSaveRenamesNothing) {
    pub.NewDocList("/a\n");
    std::filesystem::remove(pub.File("/a", "abstract.txt"));
    harness::MakeDirs(pub.File("/a", "abstract.txt") + "/x");
    const std::string props = Slurp(pub.File("/a", "content.od"));
    for (const char* event : {"105", "111"}) {
        harness::Result r = Post("anna", {{"EVENT", event}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                          {"NEW_ARTICLE_NAME", "alpha"}, {"TEMPLATENAME", "main"},
                                          {"TITLE", "New"}, {"CONTENT", "c"}, {"ABSTRACT", "ab"}});
        EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EISDIR)))) << event;
        EXPECT_FALSE(Exists(pub.Path("/alpha")));
        EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
        EXPECT_EQ(Slurp(pub.File("/a", "content.od")), props);
        EXPECT_EQ(Slurp(pub.File("/", "newsubdoc.od")), "/a\n");
        for (const std::string& name : harness::ListNames(pub.Path("/a")))
            EXPECT_NE(name.rfind(".kw-tmp.", 0), 0u) << name;
    }
}

TEST_P(SaveStore, FailedPropertyWriteEndsTheRequest) {
    std::filesystem::remove(pub.File("/a", "content.od"));
    harness::MakeDirs(pub.File("/a", "content.od") + "/x");
    harness::Result r = Post("eddie", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                       {"TEMPLATENAME", "main"}, {"CONTENT", "c"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EISDIR))));
    EXPECT_FALSE(Exists(pub.File("/a", "index.html")));
    // The texts written before the failure are not stored either, and no
    // new file of the request is left behind.
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
    for (const std::string& name : harness::ListNames(pub.Path("/a")))
        EXPECT_NE(name.rfind(".kw-tmp.", 0), 0u) << name;
}

TEST_P(SaveStore, FailedPageWriteStopsTheTree) {
    // The obstacle sits in the middle of the tree a, b, c, so there is one page before the failure
    // and one after it.
    std::filesystem::remove(pub.File("/a/b", "index.html"));
    harness::MakeDirs(pub.File("/a/b", "index.html") + "/x");
    harness::Result r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 3, std::strerror(EISDIR))));
    EXPECT_TRUE(Exists(pub.File("/a", "index.html")));
    // The tree is generated from the top down. The failure at b ends the request, and c below it
    // is not reached.
    EXPECT_FALSE(Exists(pub.File("/a/b/c", "index.html")));
}

TEST_P(SaveStore, NoPublicationOrUser) {
    harness::Request req = pub.Post("save", "anna", Form({{"EVENT", "105"}, {"ARTICLENAME", "a"}, {"CONTENT", "x"}}));
    req.pathInfo = "/nopub";
    harness::Result r = pub.Run("save", lang(), req);
    EXPECT_NE(Mask(r.out).find("FF0000"), std::string::npos);
    // The valid publication is put back first, so that the missing user is the only reason left
    // for the second refusal.
    req.pathInfo = "/pub";
    req.setRemoteUser = false;
    r = pub.Run("save", lang(), req);
    EXPECT_NE(Mask(r.out).find("Pristup k CGI skriptum neni chranen!"), std::string::npos);
    // One check after both requests is enough, as either of them would have replaced the text with
    // "x".
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
}

TEST_P(SaveStore, UnsafeLocationIsRefused) {
    // A path that climbs out of the publication is answered like a missing right, with message 0.
    // eddie sends it, so that the location decides and not the user.
    harness::Result r = Post("eddie", {{"EVENT", "105"}, {"ARTICLEPATH", "/../.."}, {"ARTICLENAME", "a"},
                                       {"CONTENT", "x"}});
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 0)));
    EXPECT_FALSE(Exists(pub.tmp / "content.txt"));
}

// Each value becomes GetParam() and so lang(), which picks both the save to run and the expected
// messages.
INSTANTIATE_TEST_SUITE_P(Builds, SaveStore, ::testing::Values("cs", "en"));

}  // namespace
