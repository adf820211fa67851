// UpdateNewDocList in its three modes, on the list file itself, and the
// lines of gone documents that every rewrite drops.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "save/new_doc_list.h"
#include "tests/support/harness.h"

namespace {

using harness::Exists;
using harness::Slurp;

// The mode lies in two fields: remove false adds the entry, remove true deletes it, and remove
// true with a replacement puts that text in the entry's place. The strings before and after are
// the whole list file, byte for byte.
struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no list file
    std::string path, name;
    bool remove;
    std::optional<std::string> replacement;
    std::optional<std::string> after;   // none: still no list file
};

class NewDocList : public ::testing::TestWithParam<Case> {};

// A document directory for every line of text, so that no line is gone.
void MakeDocuments(const harness::TempDir& root, const std::string& text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        harness::MakeDirs(root.path() + text.substr(from, end - from));
        from = end + 1;
    }
}

TEST_P(NewDocList, UpdatesTheWholeLineEntry) {
    const Case& c = GetParam();
    harness::TempDir root;
    const std::string list = root / "newsubdoc.od";
    if (c.before) {
        MakeDocuments(root, *c.before);
        harness::WriteFile(list, *c.before);
    }
    EXPECT_TRUE(UpdateNewDocList(root.path(), c.path, c.name, c.remove, c.replacement));
    if (c.after) {
        EXPECT_EQ(Slurp(list), *c.after);
    } else {
        EXPECT_FALSE(Exists(list));
    }
}

// With "/" before it and "/a" after it this makes an entry of 263 characters; as a replacement it
// has 261.
const std::string kLong(260, 'x');

// Matching is by whole line: "/ab" and "/a/b" both contain "/a", yet adding "/a" still appends it.
// Of two equal lines only the first is removed. A last line "/c" without its end first gets one,
// or the two entries would merge into "/c/a". Tests are named by index because the descriptions
// hold blanks, which a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Modes, NewDocList,
    ::testing::Values(
        Case{"add appends past partial matches", "/ab\n/a/b\n", "/", "a", false, {}, "/ab\n/a/b\n/a\n"},
        Case{"add of a listed entry changes nothing", "/b\n/a\n", "/", "a", false, {}, "/b\n/a\n"},
        Case{"add creates the file", std::nullopt, "/a", "b", false, {}, "/a/b\n"},
        Case{"the root document's entry is /", "/a\n", "/", "", false, {}, "/a\n/\n"},
        Case{"add after a line without its end", "/c", "/", "a", false, {}, "/c\n/a\n"},
        Case{"remove takes the first whole line", "/a/b\n/a\n/b\n/a\n", "/", "a", true, std::nullopt,
             "/a/b\n/b\n/a\n"},
        Case{"remove of a last line without its end", "/b\n/a", "/", "a", true, std::nullopt, "/b\n"},
        Case{"remove of an absent entry", "/ab\n", "/", "a", true, std::nullopt, "/ab\n"},
        Case{"remove without a file", std::nullopt, "/", "a", true, std::nullopt, std::nullopt},
        Case{"replace keeps the place", "/x\n/a/b\n/y\n", "/a", "b", true, std::string("/a/c"),
             "/x\n/a/c\n/y\n"},
        Case{"replace of an absent entry adds nothing", "/x\n", "/", "a", true, std::string("/z"), "/x\n"},
        Case{"an over-long entry is never written", "/x\n", "/" + kLong, "a", false, {}, "/x\n"},
        Case{"an over-long replacement is never written", "/a\n", "/", "a", true, "/" + kLong, "/a\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

// Runs update as a user whom the file modes bind: nobody when we are root.
bool UpdateUnprivileged(const std::function<bool()>& update) {
    // Root passes file mode checks, so a mode that forbids reading proves nothing until the
    // process has another user.
    if (geteuid() != 0) return update();
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) ADD_FAILURE() << "no login nobody to drop to";
    if (!nobody) return false;
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        bool dropped = setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
        _exit(dropped ? (update() ? 0 : 1) : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Exit status 2 is kept apart from 1, or a failed drop would look like the refusal that the
    // caller expects.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop to nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every rewrite drops the lines whose documents' status fails with ENOENT
// or ENOTDIR; any other failure, or a line that names no document, keeps
// the line. An update that changes nothing else rewrites the list for them
// too; the line that an update writes is kept.
TEST(NewDocListHealing, RewritesDropTheLinesOfGoneDocuments) {
    harness::TempDir root;
    const std::string list = root / "newsubdoc.od";
    harness::MakeDirs(root / "kept");
    harness::MakeDirs(root / "closed/doc");
    harness::WriteFile(root / "file", "x");
    // gone (ENOENT), below a file (ENOTDIR), unreadable (EACCES when not
    // privileged), no virtual path, the root document.
    const std::string before = "/kept\n/gone\n/file/doc\n/closed/doc\nno path\n/\n/kept/gone";
    struct Update {
        const char* what;
        std::string name;
        bool remove;
        std::optional<std::string> replacement;
        std::string after;
    };
    const std::string healed = "/kept\n/closed/doc\nno path\n/\n";
    const Update updates[] = {
        {"an add", "new", false, std::nullopt, healed + "/new\n"},
        {"an add of a listed line", "kept", false, std::nullopt, healed},
        {"a remove of an absent line", "absent", true, std::nullopt, healed},
        {"a remove", "kept", true, std::nullopt, "/closed/doc\nno path\n/\n"},
        {"a replace, its line kept though its document is missing", "gone", true, std::string("/moved"),
         "/kept\n/moved\n/closed/doc\nno path\n/\n"},
    };
    for (const Update& u : updates) {
        SCOPED_TRACE(u.what);
        harness::WriteFile(list, before);
        chmod(root.path().c_str(), 0777);
        chmod(list.c_str(), 0666);
        chmod((root / "closed").c_str(), 0);
        EXPECT_TRUE(UpdateUnprivileged(
            [&] { return UpdateNewDocList(root.path(), "/", u.name, u.remove, u.replacement); }));
        chmod((root / "closed").c_str(), 0755);
        EXPECT_EQ(Slurp(list), u.after);
    }
}

// A document found gone loses its line; one that is there again keeps it.
TEST(NewDocListHealing, AGoneDocumentIsForgotten) {
    harness::TempDir root;
    const std::string list = root / "newsubdoc.od";
    harness::MakeDirs(root / "a/b");
    harness::WriteFile(list, "/a\n/a/b\n/a/c\n");
    EXPECT_TRUE(ForgetGoneDocument(root.path(), "/a", "c"));
    EXPECT_EQ(Slurp(list), "/a\n/a/b\n");
    EXPECT_TRUE(ForgetGoneDocument(root.path(), "/a", "b"));
    EXPECT_EQ(Slurp(list), "/a\n/a/b\n");
    // No list: none is made.
    ASSERT_EQ(unlink(list.c_str()), 0);
    EXPECT_TRUE(ForgetGoneDocument(root.path(), "/a", "c"));
    EXPECT_FALSE(Exists(list));
}

TEST(NewDocListFailure, UnwritableListReportsFailure) {
    harness::TempDir root;
    harness::MakeDirs(root / "newsubdoc.od/x");  // a directory where the list belongs
    EXPECT_FALSE(UpdateNewDocList(root.path(), "/", "a", false, std::nullopt));
}

TEST(NewDocListFailure, UnreadableListIsNeverReplaced) {
    harness::TempDir root;
    const std::string list = root / "newsubdoc.od";
    harness::WriteFile(list, "/x\n/y\n");
    // The directory is open to everyone, so a refusal must come from the unreadable list and not
    // from a directory that nobody cannot write to.
    chmod(root.path().c_str(), 0777);
    chmod(list.c_str(), 0222);  // writable, but what it holds cannot be read
    for (bool remove : {false, true}) {
        EXPECT_FALSE(UpdateUnprivileged([&] { return UpdateNewDocList(root.path(), "/", "a", remove, std::nullopt); }));
        EXPECT_EQ(Slurp(list), "/x\n/y\n");
    }
}

// Many removes and adds at once: each update is applied to what the others
// wrote, so no removed line comes back and no added one is lost.
TEST(NewDocListConcurrency, NoUpdateIsLost) {
    harness::TempDir root;
    const std::string list = root / "newsubdoc.od";
    const int kEach = 20;
    std::string before;
    for (int i = 0; i < kEach; ++i) before += "/old" + std::to_string(i) + "\n";
    MakeDocuments(root, before + "/kept\n");
    for (int i = 0; i < kEach; ++i) harness::MakeDirs(root / ("new" + std::to_string(i)));
    harness::WriteFile(list, before + "/kept\n");
    std::vector<pid_t> children;
    for (int i = 0; i < 2 * kEach; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            bool remove = i % 2 == 0;
            std::string name = (remove ? "old" : "new") + std::to_string(i / 2);
            _exit(UpdateNewDocList(root.path(), "/", name, remove, std::nullopt) ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string after = Slurp(list);
    EXPECT_EQ(after.find("/old"), std::string::npos) << after;
    for (int i = 0; i < kEach; ++i)
        EXPECT_NE(after.find("\n/new" + std::to_string(i) + "\n"), std::string::npos) << after;
    EXPECT_EQ(after.substr(0, 6), "/kept\n");
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), kEach + 1);
}

TEST(NewDocListEntry, Format) {
    EXPECT_EQ(NewDocEntry("/", "a"), "/a");
    EXPECT_EQ(NewDocEntry("/a/b", "c"), "/a/b/c");
    EXPECT_EQ(NewDocEntry("/", ""), "/");
}

}  // namespace
