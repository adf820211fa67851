// Black-box tests of copy in both builds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/lock.h"
#include "tests/commands/fixture.h"

using namespace commands_test;
using harness::Exists;
using harness::Form;
using harness::Slurp;
using harness::WriteFile;

namespace {

// The parameter is the language of the build under test, so each test below runs twice, once with
// "cs" and once with "en", and takes prefix and messages from it.
class CopyTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    // Ends in a dash, and the tests add another before the source's name: the first copy of x is
    // "copy--x". When that is taken a number goes between the dashes, giving "copy-1-x".
    std::string prefix() const { return lang() == "cs" ? "kopie-" : "copy-"; }
    // Refusals end with status 0 as well; they differ from a success in the page alone. So the
    // status is checked here for each run and the tests compare the page.
    harness::Result Send(const Publication& pub, const harness::Request& request) {
        auto r = pub.Run("copy", lang(), request);
        EXPECT_EQ(r.status, 0);  // also no sanitizer report
        return r;
    }
    harness::Result Copy(const Publication& pub, const std::string& user, const std::string& data) {
        return Send(pub, pub.Post("copy", user, data));
    }
};

INSTANTIATE_TEST_SUITE_P(Builds, CopyTest, ::testing::Values("cs", "en"));

// The source holds one of each kind of entry: properties, text, a page, a dot file, a plain file,
// a subdocument and a symbolic link. The current document is /a, so the copy must appear below /a
// and the reload must show /a with the copy selected.
TEST_P(CopyTest, CopiesTheWholeTreeBesideItselfAndReloadsWithTheCopySelected) {
    Publication pub;
    pub.Doc("/a", {{"Title:", "A"}});
    std::string x = pub.Doc("/a/x", {{"Title:", "X"}, {"Author:", "anna"}});
    pub.Text("/a/x", "text");
    WriteFile(x + "/index.html", "<html>page</html>");
    // The one entry here that is expected to stay behind: the copy must lack it and the source
    // must keep it.
    WriteFile(x + "/.htaccess", "deny");
    WriteFile(x + "/photo.jpg", "jpg");
    pub.Doc("/a/x/y", {{"Title:", "Y"}});
    pub.Text("/a/x/y", "deep");
    // The link's text is relative, so it works in the copy as well if it is carried over
    // unchanged.
    ASSERT_EQ(symlink("photo.jpg", (x + "/link").c_str()), 0);

    auto r = Copy(pub, "ed", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"SUBDOCUMENTNAME", "x"},
                                   {"EVENT", "104"}}));
    EXPECT_EQ(r.status, 0);
    std::string copyName = prefix() + "-x";
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 12, "x"), pub.Reload("/", "a", copyName)));

    std::string copy = pub.Path("/a/" + copyName);
    EXPECT_EQ(Slurp(copy + "/content.od"), Slurp(x + "/content.od"));
    EXPECT_EQ(Slurp(copy + "/content.txt"), "text");
    EXPECT_EQ(Slurp(copy + "/index.html"), "<html>page</html>");
    EXPECT_EQ(Slurp(copy + "/photo.jpg"), "jpg");
    EXPECT_EQ(Slurp(copy + "/y/content.txt"), "deep");
    // readlink adds no terminating zero. The array starts zeroed and its last byte is kept out of
    // reach, so target is a proper string for the comparison.
    char target[64] = {};
    ASSERT_GT(readlink((copy + "/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "photo.jpg");
    EXPECT_FALSE(Exists(copy + "/.htaccess"));
    // The copy's own directory gets the permission bits of those inside it.
    struct stat top {}, inner {};
    // Modes are compared with each other and not with a fixed number, so the test does not depend
    // on the umask it runs under.
    ASSERT_EQ(stat(copy.c_str(), &top), 0);
    ASSERT_EQ(stat((copy + "/y").c_str(), &inner), 0);
    EXPECT_EQ(top.st_mode, inner.st_mode);
    // The source is untouched and the list of new documents is not changed.
    EXPECT_EQ(Slurp(x + "/.htaccess"), "deny");
    EXPECT_FALSE(Exists(pub.root + "/newsubdoc.od"));
}

TEST_P(CopyTest, TakesTheFirstFreeName) {
    struct Case { std::vector<std::string> taken; std::string copy; };
    const std::string p = prefix();
    // The third case has a gap: with the plain name and number 2 taken, the copy gets number 1.
    // The search takes the lowest free number, not the one after the highest.
    const Case cases[] = {
        {{p + "-x"}, p + "1-x"},
        {{p + "-x", p + "1-x"}, p + "2-x"},
        {{p + "-x", p + "2-x"}, p + "1-x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        // A fresh publication for each case, as the copy made by the one before would take up a
        // name.
        Publication pub;
        pub.Doc("/x", {{"Title:", "X"}});
        for (const std::string& name : c.taken) pub.Doc("/" + name, {{"Title:", "taken"}});
        auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", "x"}}));
        EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 12, "x"), pub.Reload("/", "", c.copy)));
        EXPECT_EQ(Slurp(pub.Path("/" + c.copy + "/content.od")), Slurp(pub.Path("/x/content.od")));
        // A taken name must be passed over, not written into, so the documents holding those names
        // keep their own properties.
        for (const std::string& name : c.taken)
            EXPECT_EQ(Slurp(pub.Path("/" + name + "/content.od")), harness::Section("PROPERTIES", {{"Title:", "taken"}}));
    }
}

// A name counts as taken whatever kind of entry has it: a plain file pushes the copy on to number
// 1 and is left as it was.
TEST_P(CopyTest, AFileTakesTheNameToo) {
    Publication pub;
    pub.Doc("/x");
    WriteFile(pub.Path("/" + prefix() + "-x"), "a file");
    auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", "x"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 12, "x"), pub.Reload("/", "", prefix() + "1-x")));
    EXPECT_EQ(Slurp(pub.Path("/" + prefix() + "-x")), "a file");
}

// The prefix is put before the whole name without looking for one already there: "copy--x" becomes
// "copy--copy--x".
TEST_P(CopyTest, CopyOfACopyAddsThePrefixAgain) {
    Publication pub;
    std::string first = prefix() + "-x";
    pub.Doc("/" + first);
    auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", first}}));
    EXPECT_EQ(MaskTime(r.out),
              StatusPage(false, Message(lang(), 12, first), pub.Reload("/", "", prefix() + "-" + first)));
    EXPECT_TRUE(Exists(pub.Path("/" + prefix() + "-" + first + "/content.od")));
}

// The message appears in blue, as after a success, but there is no reload because there is no copy
// to select.
TEST_P(CopyTest, NothingToCopyIsMessage39InBlueWithoutReload) {
    Publication pub;
    pub.Doc("/x");
    WriteFile(pub.root + "/file.txt", "a file");
    const std::string cases[] = {
        "",                                   // no SUBDOCUMENTNAME
        "SUBDOCUMENTNAME=",                   // empty
        "SUBDOCUMENTNAME=..",                 // not a single component
        "SUBDOCUMENTNAME=x%2Fy",              // holds a slash
        "SUBDOCUMENTNAME=missing",            // names no subdocument
        "SUBDOCUMENTNAME=file.txt",           // names a file
    };
    // One publication serves all six requests, so whatever one of them created would still be
    // there for the checks after the loop.
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        auto r = Copy(pub, "ed", data);
        EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 39)));
    }
    // Only the root's own entries remain: nothing was created.
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-missing")));
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-file.txt")));
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-x")));
}

TEST_P(CopyTest, NeedsTheRightToCreateSubdocumentsInTheCurrentDocument) {
    Publication pub;
    // The grant is for Title: and stands in /a, the document that would receive the copy. Creating
    // a subdocument needs the NewSubdoc: grant, which the next test gives, so petr is refused
    // here.
    pub.Doc("/a", {{"Author:", "anna"}},
            harness::Section("ENABLE-CHANGE", {{"Title:", "yes"}}));
    pub.Doc("/a/x");
    std::string data = Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"SUBDOCUMENTNAME", "x"}});

    // A user with other grants only: refused in red, nothing created.
    auto r = Copy(pub, "petr", data);
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 38)));
    EXPECT_FALSE(Exists(pub.Path("/a/" + prefix() + "-x")));

    // The document's author may.
    r = Copy(pub, "anna", data);
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 12, "x"), pub.Reload("/", "a", prefix() + "-x")));
}

// petr is neither the editor nor the author of /a, so the grant alone lets this copy through.
TEST_P(CopyTest, GrantToCreateSubdocumentsAllowsTheCopy) {
    Publication pub;
    pub.Doc("/a", {}, harness::Section("ENABLE-CHANGE", {{"NewSubdoc:", "yes"}}));
    pub.Doc("/a/x");
    auto r = Copy(pub, "petr", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"SUBDOCUMENTNAME", "x"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 12, "x"), pub.Reload("/", "a", prefix() + "-x")));
    EXPECT_TRUE(Exists(pub.Path("/a/" + prefix() + "-x/content.od")));
}

TEST_P(CopyTest, AnotherUsersLockKeepsTheAuthorOut) {
    Publication pub;
    pub.Doc("/a", {{"Author:", "anna"}});
    // The lock is on /a, where the copy would be created, and not on the source /a/x. As the
    // author anna could otherwise copy here, so the lock is what stops her.
    pub.Lock("/a", "petr");
    pub.Doc("/a/x");
    auto r = Copy(pub, "anna", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"SUBDOCUMENTNAME", "x"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 5)));
    EXPECT_FALSE(Exists(pub.Path("/a/" + prefix() + "-x")));
}

TEST_P(CopyTest, MissingLoginAndUnknownPublication) {
    Publication pub;
    pub.Doc("/x");
    // An empty user stands for a request without a login. Both answers in this test are blue,
    // while remove shows the same two messages in red.
    auto request = pub.Post("copy", "", "SUBDOCUMENTNAME=x");
    auto r = Send(pub, request);
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 202)));

    request = pub.Post("copy", "ed", "SUBDOCUMENTNAME=x");
    // Names a publication other than the one configured, so the request must end before a document
    // is looked for.
    request.pathInfo = "/other";
    r = Send(pub, request);
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 201)));
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-x")));
}

TEST_P(CopyTest, UnsafeLocationIsRefusedWithMessage0) {
    Publication pub;
    pub.Doc("/x");
    // With ".." the current document would be the directory above the root, and a copy of "pub"
    // would land beside the publication. The last check looks for it in that very place.
    auto r = Copy(pub, "ed", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ".."}, {"SUBDOCUMENTNAME", "pub"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 0)));
    EXPECT_FALSE(Exists(pub.tmp / (prefix() + "-pub")));
}

TEST_P(CopyTest, UnwritableDocumentDirectoryCreatesNothing) {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs to switch to another user";
    // Everything belongs to root; the publication's user may read only.
    Publication pub("nobody");
    pub.Doc("/x");
    // Opens the way to the publication for the other user, so that what fails is creating the copy
    // and not reaching the source.
    chmod(pub.tmp.path().c_str(), 0755);
    chmod(pub.cwd.c_str(), 0755);
    auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", "x"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 2)));
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-x")));
}

TEST_P(CopyTest, CopyPathBeyondTheLimitIsRefused) {
    Publication pub;
    // The source path is 255 characters long, the copy's would be longer.
    std::string name(254 - pub.root.size(), 'n');
    pub.Doc("/" + name);
    auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", name}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-" + name)));
}

// A copy that would lack an entry is never reported as done.
TEST_P(CopyTest, ACopyThatCannotBeWholeIsNoSuccess) {
    Publication pub;
    // Fits below the source, but not below the longer name of its copy.
    const std::string source = pub.Path("/x");
    // "/sub/" has 5 characters, so the whole path is 250 long. Below the copy, "copy--x" in place
    // of "x" makes it 256 and "kopie--x" 257. The copy's own path is short, so the limit can be
    // noticed only by looking at the entries deep inside the source.
    std::string deep = source + "/sub/" + std::string(250 - source.size() - 5, 'd');
    harness::MakeDirs(deep);
    pub.Doc("/x", {{"Title:", "X"}});
    auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", "x"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-x"))) << "refused before anything is copied";

    // An entry that cannot be copied: a link whose text is past the limit.
    Publication other;
    other.Doc("/y", {{"Title:", "Y"}});
    // The file system accepts a link text of 300 characters, so the source itself is valid and the
    // trouble shows up only when the link has to be copied.
    ASSERT_EQ(symlink(std::string(300, 'l').c_str(), other.Path("/y/long").c_str()), 0);
    r = Copy(other, "ed", Form({{"SUBDOCUMENTNAME", "y"}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
}

// A source that is gone by the time its lock is had: message 3, no copy.
TEST_P(CopyTest, ASourceRemovedMeanwhileLeavesNoCopy) {
    Publication pub;
    pub.Doc("/x", {{"Title:", "X"}});
    DocumentLock remover;
    // Held from before the fork, so the copy cannot get past the source's lock until this process
    // lets go.
    ASSERT_TRUE(remover.Acquire(pub.Path("/x"), LockMode::Exclusive));
    pid_t child = fork();
    if (child == 0) {
        remover.Release();  // the parent's lock, not this process's
        auto r = pub.Run("copy", lang(), pub.Post("copy", "ed", Form({{"SUBDOCUMENTNAME", "x"}})));
        // A failed expectation in a child would not reach the parent's test result, so the child
        // passes its verdict on as an exit status.
        _exit(MaskTime(r.out) == StatusPage(true, Message(lang(), 3, "No such file or directory")) ? 0 : 1);
    }
    // The copy waits for the source's lock meanwhile.
    ASSERT_TRUE(harness::WaitForLockWaiter(pub.Path("/x")));
    // The rename makes the source's path vanish in one step, as a finished remove would. It must
    // come before the release, or the copy could still find its source.
    ASSERT_EQ(rename(pub.Path("/x").c_str(), pub.Path("/moved").c_str()), 0);
    remover.Release();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(Exists(pub.Path("/" + prefix() + "-x")));
}

// Copies at once: each takes a free name of its own, none fails for a name
// another one took first.
TEST_P(CopyTest, ConcurrentCopiesEachTakeAFreeName) {
    Publication pub;
    pub.Doc("/x", {{"Title:", "X"}});
    pub.Text("/x", "text");
    const int kCopies = 16;
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            auto r = pub.Run("copy", lang(), pub.Post("copy", "ed", Form({{"SUBDOCUMENTNAME", "x"}})));
            // Success means that the answer contains message 12. The rest of the page differs
            // between children, because each reload selects a different copy.
            _exit(MaskTime(r.out).find(Message(lang(), 12, "x")) != std::string::npos ? 0 : 1);
        }
        children.push_back(pid);
    }
    int copied = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status to look at, so WIFEXITED is asked first.
        copied += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(copied, kCopies);
    // Counts the entries that have the prefix and a complete text. Had two children shared a name,
    // there would be fewer than 16 although each reported success.
    int whole = 0;
    for (const std::string& name : harness::ListNames(pub.root))
        whole += name.rfind(prefix(), 0) == 0 && Slurp(pub.Path("/" + name + "/content.txt")) == "text";
    EXPECT_EQ(whole, kCopies);
}

TEST_P(CopyTest, MessageArgumentIsShownAsText) {
    Publication pub;
    // One name is expected in three forms: escaped for HTML in the message, percent-encoded in the
    // reload address, and unchanged as the directory's name.
    std::string name = "<b>&x";
    pub.Doc("/" + name);
    auto r = Copy(pub, "ed", Form({{"SUBDOCUMENTNAME", name}}));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 12, "&lt;b&gt;&amp;x"),
                                          pub.Reload("/", "", prefix() + "-%3Cb%3E%26x")));
    EXPECT_TRUE(Exists(pub.Path("/" + prefix() + "-" + name + "/content.od")));
}

}  // namespace
