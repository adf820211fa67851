#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <string>
#include <vector>

#include "core/util.h"
#include "tests/support/harness.h"

namespace {

using harness::Exists;
using harness::MakeDirs;
using harness::Slurp;
using harness::TempDir;
using harness::WriteFile;

// Takes the year and month as people write them: tm_year counts from 1900 and tm_mon from 0, so
// 1999 and 1 are stored as 99 and 0. The fields not set here stay zero.
std::tm Time(int year, int month, int day, int hour, int min, int sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

// One moment with its three expected spellings, all made from the same tm.
struct TimeCase {
    std::tm t;
    const char* time;
    const char* date;
    const char* iso;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.time << ' ' << c.date; }

class DateTextTest : public testing::TestWithParam<TimeCase> {};

TEST_P(DateTextTest, Formats) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(TimeText(c.t), c.time);
    EXPECT_EQ(DateText(c.t), c.date);
    EXPECT_EQ(IsoDateText(c.t), c.iso);
}

// Hours below ten are padded with a blank in the time text but with a zero in the ISO form, which
// also drops the seconds. Day and month are not padded in the date text: January 5 gives "5.1.
// 1999".
INSTANTIATE_TEST_SUITE_P(Util, DateTextTest,
                         testing::Values(TimeCase{Time(1999, 1, 5, 9, 5, 7), " 9:05:07", "5.1. 1999", "1999.01.05T09:05"},
                                         TimeCase{Time(1999, 12, 31, 23, 59, 0), "23:59:00", "31.12. 1999",
                                                  "1999.12.31T23:59"},
                                         TimeCase{Time(2000, 1, 5, 0, 0, 10), " 0:00:10", "5.1. 2000",
                                                  "2000.01.05T00:00"},
                                         TimeCase{Time(1999, 10, 12, 14, 30, 9), "14:30:09", "12.10. 1999",
                                                  "1999.10.12T14:30"},
                                         TimeCase{Time(1999, 1, 5, 9, 7, 0), " 9:07:00", "5.1. 1999",
                                                  "1999.01.05T09:07"}));

// The clock is read before and after the call, so the result must lie between the two readings.
// Equality is allowed because all three may fall within the same second.
TEST(Util, LocalNowIsNow) {
    std::time_t before = std::time(nullptr);
    std::tm now = LocalNow();
    std::time_t after = std::time(nullptr);
    // mktime reads the fields as local time, so a LocalNow that gave UTC would fail here wherever
    // the zone has an offset.
    std::time_t back = std::mktime(&now);
    EXPECT_GE(back, before);
    EXPECT_LE(back, after);
}

// expected tells two outcomes apart: an empty string is a field without text, nullopt means that
// the text has no such field.
struct FieldCase {
    std::string text;
    int n;
    std::optional<std::string> expected;
};

// Cuts the text to ten characters, since one case is more than 1500 long.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.text.substr(0, 10) << ' ' << c.n; }

class NthFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(NthFieldTest, Splits) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(NthField(c.text, c.n, '|'), c.expected);
}

// Fields count from 1, and 0 or a negative number also gives the first. Two separators in a row
// enclose an empty field, a separator at the end opens one more, and an empty text still has one
// field. A field is cut to 1023 characters: 1500 z's come back as 1023, while exactly 1023 come
// back whole.
INSTANTIATE_TEST_SUITE_P(Util, NthFieldTest,
                         testing::Values(FieldCase{"a|b||c", 1, "a"}, FieldCase{"a|b||c", 2, "b"},
                                         FieldCase{"a|b||c", 3, ""}, FieldCase{"a|b||c", 4, "c"},
                                         FieldCase{"a|b||c", 5, std::nullopt}, FieldCase{"a|b||c", 0, "a"},
                                         FieldCase{"a|b||c", -3, "a"}, FieldCase{"", 1, ""},
                                         FieldCase{"x|", 2, ""},
                                         FieldCase{std::string(1500, 'z') + "|b", 1, std::string(1023, 'z')},
                                         FieldCase{std::string(1023, 'z'), 1, std::string(1023, 'z')}));

// In this text the blanks stand at 1 to 4 and at 6 and 7. A search from 1 therefore stops at the b
// in 5, and one from 6 runs out and gives npos. Starting at the end is different: it returns the
// size itself, so a caller has two values to tell from a hit.
TEST(Util, SkipBlanks) {
    const std::string text = "a \t\r\nb \n";
    EXPECT_EQ(SkipBlanks(text, 0), 0u);
    EXPECT_EQ(SkipBlanks(text, 1), 5u);
    EXPECT_EQ(SkipBlanks(text, 6), std::string::npos);  // a blank, a LF, the end
    EXPECT_EQ(SkipBlanks(text, text.size()), text.size());
    EXPECT_EQ(SkipBlanks("", 0), 0u);
}

// Returns the index of the last character that is no blank, at or before the start. From 5 it
// passes four blanks and stops at the b in 1. Text with nothing but blanks, or with no characters,
// gives npos.
TEST(Util, SkipBlanksBack) {
    const std::string text = "ab \t\r\n";
    EXPECT_EQ(SkipBlanksBack(text, 5), 1u);
    EXPECT_EQ(SkipBlanksBack(text, 1), 1u);
    EXPECT_EQ(SkipBlanksBack("  x", 2), 2u);
    EXPECT_EQ(SkipBlanksBack("   ", 2), std::string::npos);
    EXPECT_EQ(SkipBlanksBack("", 0), std::string::npos);
}

// Nesting is counted: in the first text the brackets open at 1 and 3, the one at 5 closes the
// inner pair and the one at 7 the outer. Closing brackets ahead of the first opening one do not
// count, and other kinds of bracket are ignored.
TEST(Util, MatchingBracket) {
    EXPECT_EQ(MatchingBracket('{', '}', "x{a{b}c}d}"), 7u);
    EXPECT_EQ(MatchingBracket('{', '}', "x{a{b}c"), std::string::npos);
    EXPECT_EQ(MatchingBracket('{', '}', "}}abc"), std::string::npos);
    EXPECT_EQ(MatchingBracket('[', ']', "}[]"), 2u);
    EXPECT_EQ(MatchingBracket('{', '}', ""), std::string::npos);
}

// The text ends at the first NUL byte, so five bytes with a NUL in the middle read as "ab". An
// empty file gives an empty string, and just the missing one gives nullopt.
TEST(Util, ReadFile) {
    TempDir dir;
    WriteFile(dir / "a", "abc\ndef");
    WriteFile(dir / "nul", std::string("ab") + '\0' + "cd");
    WriteFile(dir / "empty", "");
    EXPECT_EQ(ReadFile(dir / "a"), "abc\ndef");
    EXPECT_EQ(ReadFile(dir / "nul"), "ab");
    EXPECT_EQ(ReadFile(dir / "empty"), "");
    EXPECT_EQ(ReadFile(dir / "missing"), std::nullopt);
    // Files without a size (devices, pipes, /proc) give no text.
    EXPECT_EQ(ReadFile("/dev/null"), "");
    // A named pipe without a writer: the open must not wait for one.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(dir / "fifo"), "");
    // Not every system has /proc, so this check runs where the file is there.
    if (Exists("/proc/self/status")) {
        EXPECT_EQ(ReadFile("/proc/self/status"), "");
    }
}

// The two flags belong to two separate checks on the same text; no case passes both.
struct SafeCase {
    std::string text;
    bool name;
    bool path;
};

void PrintTo(const SafeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SafeNameTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeNameTest, Decides) {
    EXPECT_EQ(IsSafeName(GetParam().text), GetParam().name) << GetParam().text;
    EXPECT_EQ(IsSafeArticlePath(GetParam().text), GetParam().path) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Util, SafeNameTest,
                         testing::Values(SafeCase{"doc", true, false}, SafeCase{"/", false, true},
                                         SafeCase{"", false, false}, SafeCase{".", false, false},
                                         SafeCase{"..", false, false}, SafeCase{".hidden", true, false},
                                         SafeCase{"a b", true, false}, SafeCase{"/a", false, true},
                                         SafeCase{"/a/b.c", false, true}, SafeCase{"/a/", false, false},
                                         SafeCase{"//a", false, false}, SafeCase{"/a//b", false, false},
                                         SafeCase{"/a/../b", false, false}, SafeCase{"/.", false, false},
                                         SafeCase{"a/b", false, false}, SafeCase{"/..", false, false},
                                         SafeCase{std::string("a\0b", 3), false, false},
                                         SafeCase{"a\nb", false, false}, SafeCase{"a\r", false, false},
                                         SafeCase{"/a\n/b", false, false},
                                         // The editor's own entries.
                                         SafeCase{".kw-new.12.0", false, false}, SafeCase{".kw-", false, false},
                                         SafeCase{"/a/.kw-gone.1.2", false, false},
                                         SafeCase{"/.kw-x/b", false, false}, SafeCase{"a.kw-", true, false},
                                         SafeCase{".kw", true, false}, SafeCase{"/a/x.kw-y", false, true},
                                         SafeCase{std::string("/a/b\0", 5), false, false}));

std::vector<std::string> Names(const std::string& dir) { return harness::ListNames(dir); }

// The failure does not stop the work: the visible entries go, subdirectories included, and the dot
// file that stays keeps the directory itself from being removed.
TEST(RemoveTree, KeepsDotFilesAndFails) {
    TempDir dir;
    std::string tree = dir / "tree";
    WriteFile(tree + "/file", "x");
    WriteFile(tree + "/sub/a", "a");
    WriteFile(tree + "/sub/sub2/b", "b");
    WriteFile(tree + "/.lock", "l");
    EXPECT_EQ(RemoveTree(tree), -1);
    EXPECT_EQ(Names(tree), std::vector<std::string>{".lock"});
}

// Names starting with .kw-tmp. are the exception to the rule that dot files stay, at the top as
// well as in subdirectories. Without it, one file left by an interrupted save would keep a tree
// from being removed.
TEST(RemoveTree, RemovesTheEditorsReservedFiles) {
    TempDir dir;
    std::string tree = dir / "tree";
    WriteFile(tree + "/.kw-tmp.content.od.123.0", "left by a killed save");
    WriteFile(tree + "/sub/.kw-tmp.index.html.9.1", "x");
    EXPECT_EQ(RemoveTree(tree), 0);
    EXPECT_FALSE(Exists(tree));
}

// The link points nowhere, so a removal that looked at its target instead of the link would fail
// on it. A tree that does not exist counts as a failure, not as work already done.
TEST(RemoveTree, RemovesWholeTree) {
    TempDir dir;
    std::string tree = dir / "tree";
    WriteFile(tree + "/file", "x");
    WriteFile(tree + "/sub/a", "a");
    ASSERT_EQ(symlink("/nonexistent", (tree + "/dangling").c_str()), 0);
    EXPECT_EQ(RemoveTree(tree), 0);
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(RemoveTree(dir / "missing"), -1);
}

// Links inside the tree are removed as links, whether they lead to a directory or a file, and what
// they point to stays whole.
TEST(RemoveTree, NeverFollowsLinks) {
    TempDir dir;
    std::string tree = dir / "tree";
    WriteFile(dir / "other/keep", "k");
    WriteFile(dir / "otherfile", "f");
    MakeDirs(tree);
    ASSERT_EQ(symlink((dir / "other").c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "otherfile").c_str(), (tree + "/filelink").c_str()), 0);
    EXPECT_EQ(RemoveTree(tree), 0);
    EXPECT_EQ(Slurp(dir / "other/keep"), "k");
    EXPECT_EQ(Slurp(dir / "otherfile"), "f");
    // The tree itself given as a link: its target is not emptied.
    ASSERT_EQ(symlink((dir / "other").c_str(), (dir / "top").c_str()), 0);
    EXPECT_EQ(RemoveTree(dir / "top"), -1);
    EXPECT_EQ(Slurp(dir / "other/keep"), "k");
}

TEST(RemoveTree, SkipsOverlongPaths) {
    TempDir dir;
    // The entry path is the directory, "/" and the name: make it 256 long.
    std::string tree = dir / "tree";
    // The directory, the slash and this name come to kMaxEntryPath + 1 characters, one too many;
    // fitName below reaches the limit exactly and must still be removed.
    std::string longName(kMaxEntryPath + 1 - tree.size() - 1, 'n');
    std::string fitName(kMaxEntryPath - tree.size() - 1, 'f');
    WriteFile(tree + "/" + longName, "x");
    WriteFile(tree + "/" + fitName, "y");
    EXPECT_EQ(RemoveTree(tree), -1);
    EXPECT_EQ(Names(tree), std::vector<std::string>{longName});
}

// The target is rewritten, not replaced: it keeps its inode and its mode 0640. Its 9000 old bytes
// must also be cut to the 5003 of the source, or old text would follow the new.
TEST(CopyFile, CopiesAndRewritesInPlace) {
    TempDir dir;
    std::string big(5000, 'q');
    big += "end";
    WriteFile(dir / "src", big);
    WriteFile(dir / "dst", std::string(9000, 'o'));
    ASSERT_EQ(chmod((dir / "dst").c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat((dir / "dst").c_str(), &before), 0);
    EXPECT_TRUE(CopyFile(dir / "src", dir / "dst"));
    EXPECT_EQ(Slurp(dir / "dst"), big);
    struct stat after {};
    ASSERT_EQ(stat((dir / "dst").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    WriteFile(dir / "exact", std::string(1024, 'e'));
    CopyFile(dir / "exact", dir / "new");
    EXPECT_EQ(Slurp(dir / "new"), std::string(1024, 'e'));
}

// A source that cannot be opened must be noticed before the target is touched, so an old target
// keeps its text and a new one is not created.
TEST(CopyFile, MissingSourceLeavesTarget) {
    TempDir dir;
    WriteFile(dir / "dst", "old");
    EXPECT_FALSE(CopyFile(dir / "missing", dir / "dst"));
    EXPECT_EQ(Slurp(dir / "dst"), "old");
    EXPECT_FALSE(CopyFile(dir / "missing", dir / "none"));
    EXPECT_FALSE(Exists(dir / "none"));
}

std::string LinkText(const std::string& path) {
    char buf[512];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
}

// googletest builds a new fixture for each test, so every test gets its own source tree.
class CopyTreeTest : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "src/a", "A");
        WriteFile(dir / "src/.hidden", "H");
        WriteFile(dir / "src/sub/b", "B");
        WriteFile(dir / "src/sub/deep/c", "C");
        // The target is relative, so a copy of the link that keeps its text points into the copied
        // tree, not back to src.
        ASSERT_EQ(symlink("sub/b", (dir / "src/link").c_str()), 0);
    }
    TempDir dir;
};

// Leaving out the dot file and the subdirectory is not an error, so the result is 0. The link is
// copied as a link even though its target sub/b is not in dst.
TEST_F(CopyTreeTest, FlatCopiesFilesAndLinks) {
    EXPECT_EQ(CopyTree(dir / "src", dir / "dst", false), 0);
    EXPECT_EQ(Names(dir / "dst"), (std::vector<std::string>{"a", "link"}));
    EXPECT_EQ(Slurp(dir / "dst/a"), "A");
    EXPECT_EQ(LinkText(dir / "dst/link"), "sub/b");
}

TEST_F(CopyTreeTest, RecursiveCopiesSubdirectories) {
    // The mask belongs to the whole process; it is fixed here so that the modes can be foretold,
    // and put back right after the copy.
    mode_t mask = umask(022);
    EXPECT_EQ(CopyTree(dir / "src", dir / "dst", true), 0);
    umask(mask);
    EXPECT_EQ(Names(dir / "dst"), (std::vector<std::string>{"a", "link", "sub"}));
    EXPECT_EQ(Slurp(dir / "dst/sub/b"), "B");
    EXPECT_EQ(Slurp(dir / "dst/sub/deep/c"), "C");
    // Every bit requested, the mask applied: what a new document gets.
    for (const char* d : {"dst", "dst/sub", "dst/sub/deep"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir / d).c_str(), &st), 0) << d;
        // Mask 022 takes the write bits of group and others but leaves the sticky bit: 01777
        // becomes 01755.
        EXPECT_EQ(st.st_mode & 07777, 01755u) << d;
    }
}

// Copying into a directory that exists merges: files of the same name are overwritten, the others
// stay.
TEST_F(CopyTreeTest, IntoExistingTarget) {
    WriteFile(dir / "dst/a", "old");
    WriteFile(dir / "dst/keep", "K");
    EXPECT_EQ(CopyTree(dir / "src", dir / "dst", false), 0);
    EXPECT_EQ(Slurp(dir / "dst/a"), "A");
    EXPECT_EQ(Slurp(dir / "dst/keep"), "K");
}

TEST_F(CopyTreeTest, NeverWritesThroughLinks) {
    WriteFile(dir / "outside/a", "outside");
    MakeDirs(dir / "dst");
    // An existing link in the target is not written through...
    ASSERT_EQ(symlink((dir / "outside/a").c_str(), (dir / "dst/a").c_str()), 0);
    // ...nor is a target directory that is itself a link.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "dst/sub").c_str()), 0);
    // Both refusals are reported; the rest is still copied.
    EXPECT_EQ(CopyTree(dir / "src", dir / "dst", true), EEXIST);
    EXPECT_EQ(LinkText(dir / "dst/link"), "sub/b");
    EXPECT_EQ(Slurp(dir / "outside/a"), "outside");
    // Had the copy gone through dst/sub, b and deep would now stand beside a.
    EXPECT_EQ(Names(dir / "outside"), std::vector<std::string>{"a"});
}

// A target of 300 characters is reported and left out, not copied in a shortened form that would
// point elsewhere.
TEST_F(CopyTreeTest, SkipsOverlongLinkTargets) {
    std::string longTarget(300, 't');
    ASSERT_EQ(symlink(longTarget.c_str(), (dir / "src/longlink").c_str()), 0);
    EXPECT_EQ(CopyTree(dir / "src", dir / "dst", false), ENAMETOOLONG);
    EXPECT_FALSE(Exists(dir / "dst/longlink"));
    EXPECT_EQ(LinkText(dir / "dst/link"), "sub/b");
}

// The target directory is made even though the source is missing, so its existence does not prove
// that a copy succeeded.
TEST_F(CopyTreeTest, MissingSourceMakesEmptyTarget) {
    EXPECT_EQ(CopyTree(dir / "missing", dir / "dst", true), ENOENT);
    EXPECT_TRUE(Names(dir / "dst").empty());
    EXPECT_TRUE(Exists(dir / "dst"));
}

TEST_F(CopyTreeTest, ReportsEntriesItCouldNotCopyAndGoesOn) {
    // A file that cannot be read, and a path past the limit.
    WriteFile(dir / "src/z", "Z");
    ASSERT_EQ(chmod((dir / "src/a").c_str(), 0), 0);
    std::string deep = dir / "src/sub/deep";
    // Fills the target path up to 250 characters; the ten x's then make it 260. With a prefix of
    // 40 that is 210 n's and a name of 220. The lower bound of 1 keeps the count from going
    // negative under a long temporary path.
    std::string longName(std::max<long>(1, 250 - static_cast<long>((dir / "dst/sub/deep/").size())), 'n');
    WriteFile(deep + "/" + longName + "xxxxxxxxxx", "long");
    int result = CopyTree(dir / "src", dir / "dst", true);
    // The first failure in directory order decides; root reads any file.
    if (geteuid() == 0)
        EXPECT_EQ(result, ENAMETOOLONG);
    else
        EXPECT_TRUE(result == EACCES || result == ENAMETOOLONG) << result;
    EXPECT_EQ(Slurp(dir / "dst/z"), "Z");
    EXPECT_EQ(Slurp(dir / "dst/sub/deep/c"), "C");
    EXPECT_FALSE(Exists(dir / "dst/sub/deep/" + longName + "xxxxxxxxxx"));
}

TEST(RemoveTreeAt, RemovesEverythingRelativeToTheDescriptorAndNeverFollowsLinks) {
    TempDir dir;
    const std::string tree = dir / "tree";
    WriteFile(tree + "/.hidden", "h");
    WriteFile(tree + "/sub/.kw-tmp.x.1.0", "t");
    WriteFile(tree + "/sub/file", "f");
    WriteFile(dir / "other/keep", "k");
    ASSERT_EQ(symlink((dir / "other").c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(symlink("gone", (tree + "/sub/dangling").c_str()), 0);
    // Deeper than any path the programs build.
    std::string deep = tree;
    for (int i = 0; i < 4; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
    WriteFile(deep + "/f", "deep");
    Fd fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(fd.get(), 0);
    EXPECT_EQ(RemoveTreeAt(fd.get(), "tree"), 0);
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(Slurp(dir / "other/keep"), "k");
    EXPECT_EQ(RemoveTreeAt(fd.get(), "missing"), 0);
    // A link or a file as the name: only it goes.
    ASSERT_EQ(symlink((dir / "other").c_str(), (dir / "top").c_str()), 0);
    EXPECT_EQ(RemoveTreeAt(fd.get(), "top"), 0);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"other"});
}

TEST(RenameNoReplace, MovesOnlyToAFreeName) {
    TempDir dir;
    WriteFile(dir / "from/f", "x");
    WriteFile(dir / "file", "file");
    MakeDirs(dir / "empty");
    WriteFile(dir / "full/x", "x");
    ASSERT_EQ(symlink("gone", (dir / "dangling").c_str()), 0);
    for (const char* taken : {"file", "empty", "full", "dangling"}) {
        SCOPED_TRACE(taken);
        errno = 0;
        EXPECT_EQ(RenameNoReplace(dir / "from", dir / taken), EEXIST);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(Slurp(dir / "from/f"), "x");
    }
    EXPECT_EQ(Slurp(dir / "file"), "file");
    EXPECT_EQ(RenameNoReplace(dir / "from", dir / "to"), 0);
    EXPECT_EQ(Slurp(dir / "to/f"), "x");
    EXPECT_EQ(RenameNoReplace(dir / "from", dir / "again"), ENOENT);
    // A file, relative to descriptors.
    Fd fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(RenameNoReplace(fd.get(), "file", fd.get(), "dangling"), EEXIST);
    EXPECT_EQ(RenameNoReplace(fd.get(), "file", fd.get(), "renamed"), 0);
    EXPECT_EQ(Slurp(dir / "renamed"), "file");
}

TEST(StagedDocument, BuiltOutOfSightThenMovedIntoPlaceOrRemoved) {
    TempDir dir;
    const std::string doc = dir / "doc";
    MakeDirs(doc + "/taken");
    const std::string prefix = ".kw-new." + std::to_string(getpid()) + ".";
    {
        StagedDocument staged;
        ASSERT_TRUE(staged.Create(doc));
        ASSERT_EQ(staged.path().rfind(doc + "/" + prefix, 0), 0u) << staged.path();
        WriteFile(staged.path() + "/content.od", "props");
        WriteFile(staged.path() + "/sub/content.od", "sub");
        EXPECT_EQ(staged.MoveTo("taken"), EEXIST);
        EXPECT_EQ(staged.MoveTo("new"), 0);
        EXPECT_EQ(staged.path(), "");
    }
    EXPECT_EQ(Slurp(doc + "/new/sub/content.od"), "sub");
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"new", "taken"}));
    {
        StagedDocument staged;
        ASSERT_TRUE(staged.Create(doc));
        WriteFile(staged.path() + "/sub/content.od", "half");
        EXPECT_EQ(Names(doc).size(), 3u);
    }
    EXPECT_EQ(Names(doc), (std::vector<std::string>{"new", "taken"})) << "removed at the end of its scope";
    {
        // The destination renamed meanwhile, and another directory in its place.
        StagedDocument staged;
        ASSERT_TRUE(staged.Create(doc));
        WriteFile(staged.path() + "/content.od", "props");
        ASSERT_EQ(rename(doc.c_str(), (dir / "moved").c_str()), 0);
        EXPECT_EQ(staged.MoveTo("x"), ENOENT);
        MakeDirs(doc);
        EXPECT_EQ(staged.MoveTo("x"), ENOENT);
        EXPECT_FALSE(Exists(doc + "/x"));
    }
    EXPECT_EQ(Names(dir / "moved"), (std::vector<std::string>{"new", "taken"}));
    StagedDocument none;
    EXPECT_FALSE(none.Create(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
