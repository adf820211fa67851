#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "core/section_file.h"
#include "core/util.h"
#include "tests/support/harness.h"

namespace {

using harness::Exists;
using harness::MakeDirs;
using harness::Slurp;
using harness::TempDir;
using harness::WriteFile;

// Names in dir, dot names included.
std::vector<std::string> AllNames(const std::string& dir) { return harness::ListNames(dir); }

// Follows links and gives 0 when the path cannot be examined, so a missing file fails a comparison
// with any expected mode used here.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs body in a child without the superuser's override of permissions;
// returns its exit status (body's result: 1 true, 0 false).
int InChild(const std::function<bool()>& body, bool unprivileged) {
    // The fork keeps limits, ignored signals and a changed user out of the test process. The body
    // reports through its result, because a failed expectation in the child would not reach the
    // parent.
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group has to change first: once the user is no longer root, setgid would be refused.
        // Status 99 marks a failed switch, so it is not mistaken for a result of body.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        // _exit skips the exit handlers and the buffered output inherited from the parent, which
        // would otherwise run or appear twice.
        _exit(body() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches neither result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mode 0755 lets the child enter the directory but not create files in it; tests where it must be
// able to do so widen the mode to 0777.
class WriteWholeFileTest : public testing::Test {
protected:
    void SetUp() override {
        // Reachable by the unprivileged child.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    TempDir dir;
};

// A new file asks for 0666, which mask 022 turns into 0644. The data holds a NUL and has its
// length given, so all four bytes must arrive.
TEST_F(WriteWholeFileTest, NewFileGetsDefaultMode) {
    mode_t mask = umask(022);
    EXPECT_TRUE(WriteWholeFile(dir / "new", std::string("ab\0c", 4)));
    umask(mask);
    EXPECT_EQ(Slurp(dir / "new"), std::string("ab\0c", 4));
    EXPECT_EQ(Mode(dir / "new"), 0644u);
    EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"new"});
}

TEST_F(WriteWholeFileTest, ReplacesKeepingModeWithoutLeftovers) {
    for (mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        WriteFile(dir / "f", std::string(5000, 'o'));
        ASSERT_EQ(chmod((dir / "f").c_str(), mode), 0);
        // The new file is made while the old one still exists, so the two cannot have the same
        // inode number.
        ino_t before = Inode(dir / "f");
        EXPECT_TRUE(WriteWholeFile(dir / "f", "short"));
        EXPECT_EQ(Slurp(dir / "f"), "short");
        EXPECT_EQ(Mode(dir / "f"), mode);
        EXPECT_NE(Inode(dir / "f"), before);  // a new file took the name
        EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"f"});
    }
}

// Empty data is a valid content, not an error: the file stays and has length zero.
TEST_F(WriteWholeFileTest, EmptyData) {
    WriteFile(dir / "f", "old");
    EXPECT_TRUE(WriteWholeFile(dir / "f", ""));
    EXPECT_EQ(Slurp(dir / "f"), "");
}

// The listing shows that no temporary file is left beside the directory after the refusal.
TEST_F(WriteWholeFileTest, DirectoryTargetFails) {
    WriteFile(dir / "d/inside", "x");
    EXPECT_FALSE(WriteWholeFile(dir / "d", "data"));
    EXPECT_EQ(Slurp(dir / "d/inside"), "x");
    EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"d"});
}

TEST_F(WriteWholeFileTest, MissingDirectoryFails) {
    EXPECT_FALSE(WriteWholeFile(dir / "none/f", "data"));
    EXPECT_FALSE(Exists(dir / "none"));
}

TEST_F(WriteWholeFileTest, FailedWriteKeepsOldFile) {
    WriteFile(dir / "f", "old contents");
    // A file-size limit makes the write itself fail half way.
    int result = InChild(
        [&] {
            // Going past the limit raises SIGXFSZ, which would kill the child. Ignored, it lets
            // the write return an error instead, so the result is 0 and not -1.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
            return WriteWholeFile(dir / "f", std::string(10000, 'n'));
        },
        false);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Slurp(dir / "f"), "old contents");
    EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"f"});
}

// With mode 0555 no new file can be made beside the old one, so the write falls back to the file
// itself. The new text is shorter, which shows that the rest of the old one is cut off. The child
// must not be root, for whom these modes would not count.
TEST_F(WriteWholeFileTest, ReadOnlyDirectoryRewritesInPlace) {
    std::string sub = dir / "ro";
    WriteFile(sub + "/f", "a much longer old text");
    ASSERT_EQ(chmod((sub + "/f").c_str(), 0666), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    ino_t before = Inode(sub + "/f");
    EXPECT_EQ(InChild([&] { return WriteWholeFile(sub + "/f", "new"); }, true), 1);
    EXPECT_EQ(Slurp(sub + "/f"), "new");
    EXPECT_EQ(Inode(sub + "/f"), before);
    EXPECT_EQ(AllNames(sub), std::vector<std::string>{"f"});
}

// Neither way is open here: f may not be written, and g may not be created.
TEST_F(WriteWholeFileTest, ReadOnlyDirectoryAndFileFail) {
    std::string sub = dir / "ro";
    WriteFile(sub + "/f", "old");
    ASSERT_EQ(chmod((sub + "/f").c_str(), 0444), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    EXPECT_EQ(InChild([&] { return WriteWholeFile(sub + "/f", "new"); }, true), 0);
    EXPECT_EQ(InChild([&] { return WriteWholeFile(sub + "/g", "new"); }, true), 0);
    EXPECT_EQ(Slurp(sub + "/f"), "old");
    EXPECT_EQ(AllNames(sub), std::vector<std::string>{"f"});
}

// The directory would allow a replacement by rename, which does not ask for the file's own
// permission. The write has to respect the file's mode 0444 by itself.
TEST_F(WriteWholeFileTest, ReadOnlyFileRefused) {
    WriteFile(dir / "f", "old");
    ASSERT_EQ(chmod((dir / "f").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EQ(InChild([&] { return WriteWholeFile(dir / "f", "new"); }, true), 0);
    EXPECT_EQ(Slurp(dir / "f"), "old");
    EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"f"});
}

// Writes that keep a file holding the bytes already: a generated page, or a
// staged file committed at once.
enum class Keeping { kGenerated, kStaged };

bool WriteKeepingSame(const std::string& path, std::string_view data, Keeping how) {
    if (how == Keeping::kGenerated) return WriteWholeFile(path, data, WriteMode::kGenerated);
    const size_t slash = path.rfind('/');
    Fd dir(open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY));
    StagedFiles files;
    return dir.get() >= 0 && files.Stage(dir.get(), path.substr(slash + 1), data, true) && files.Commit();
}

// A generated page, or a user's text, that already holds the bytes keeps its
// file and its modification time; one that differs in bytes or length is
// replaced whole.
TEST_F(WriteWholeFileTest, UnchangedFileKept) {
    for (Keeping how : {Keeping::kGenerated, Keeping::kStaged}) {
        for (const std::string& name : AllNames(dir.path())) ASSERT_EQ(unlink((dir / name).c_str()), 0);
        WriteFile(dir / "page", "same bytes");
        ASSERT_EQ(chmod((dir / "page").c_str(), 0640), 0);
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "page").c_str(), old, 0), 0);
        ino_t before = Inode(dir / "page");
        EXPECT_TRUE(WriteKeepingSame(dir / "page", "same bytes", how));
        struct stat st {};
        ASSERT_EQ(stat((dir / "page").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000);
        EXPECT_EQ(Inode(dir / "page"), before);

        for (const char* changed : {"same bytez", "same bytes and more", "same"}) {
            EXPECT_TRUE(WriteKeepingSame(dir / "page", changed, how));
            EXPECT_EQ(Slurp(dir / "page"), changed);
            EXPECT_EQ(Mode(dir / "page"), 0640u);
            EXPECT_NE(Inode(dir / "page"), before);
            before = Inode(dir / "page");
        }
        EXPECT_TRUE(WriteKeepingSame(dir / "new", "x", how));
        EXPECT_EQ(Slurp(dir / "new"), "x");
        EXPECT_EQ(AllNames(dir.path()), (std::vector<std::string>{"new", "page"}));
    }
    EXPECT_TRUE(SyncChangedDirectories());
}

// Unchanged bytes do not make a file that may not be written writable.
TEST_F(WriteWholeFileTest, ReadOnlyFileRefusedEvenUnchanged) {
    WriteFile(dir / "page", "old");
    ASSERT_EQ(chmod((dir / "page").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (Keeping how : {Keeping::kGenerated, Keeping::kStaged}) {
        for (const char* data : {"old", "new"})
            EXPECT_EQ(InChild([&] { return WriteKeepingSame(dir / "page", data, how); }, true), 0);
    }
    EXPECT_EQ(Slurp(dir / "page"), "old");
    EXPECT_EQ(AllNames(dir.path()), std::vector<std::string>{"page"});
}

// Batched writes replace the files at once; their directory is flushed by
// the one call, which then has nothing left to do.
TEST_F(WriteWholeFileTest, BatchedWritesAndDirectorySync) {
    EXPECT_TRUE(WriteWholeFile(dir / "a", "1", WriteMode::kDurableBatch));
    EXPECT_TRUE(WriteWholeFile(dir / "b", "2", WriteMode::kDurableBatch));
    EXPECT_EQ(Slurp(dir / "a"), "1");
    EXPECT_EQ(Slurp(dir / "b"), "2");
    // Notes a directory that cannot be opened, so that the next flush has something to fail on.
    MarkDirectoryChanged(dir / "missing");
    EXPECT_FALSE(SyncChangedDirectories());  // one directory is gone
    // The failed call has cleared its list as well, so the missing directory is not tried again.
    EXPECT_TRUE(SyncChangedDirectories());
    EXPECT_EQ(AllNames(dir.path()), (std::vector<std::string>{"a", "b"}));
}

// The directory of the staged files, open.
Fd OpenDir(const std::string& path) { return Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY)); }

// Staged files leave the old ones until the commit, which replaces them in
// their order; where one cannot be renamed, those before it are replaced, it
// and the later ones are not, and none of their new files is left.
TEST_F(WriteWholeFileTest, StagedFilesReplaceOnCommitInOrder) {
    for (const char* name : {"a", "b", "c"}) WriteFile(dir / name, std::string("old ") + name);
    Fd d = OpenDir(dir.path());
    StagedFiles files;
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(files.Stage(d.get(), name, std::string("new ") + name));
    EXPECT_TRUE(files.Flush());
    EXPECT_EQ(Slurp(dir / "a"), "old a");
    EXPECT_EQ(AllNames(dir.path()).size(), 6u);  // three new files beside the old ones
    EXPECT_TRUE(files.Commit());
    EXPECT_EQ(Slurp(dir / "a"), "new a");
    EXPECT_EQ(Slurp(dir / "c"), "new c");
    EXPECT_EQ(AllNames(dir.path()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(files.Commit());  // nothing left to do
    EXPECT_TRUE(SyncChangedDirectories());

    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(files.Stage(d.get(), name, std::string("newer ") + name));
    // b's new file goes away before the commit: its rename fails.
    for (const std::string& name : AllNames(dir.path())) {
        if (name.rfind(".kw-tmp.b.", 0) == 0) {
            ASSERT_EQ(unlink((dir / name).c_str()), 0);
        }
    }
    errno = 0;
    EXPECT_FALSE(files.Commit());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Slurp(dir / "a"), "newer a");
    EXPECT_EQ(Slurp(dir / "b"), "new b");
    EXPECT_EQ(Slurp(dir / "c"), "new c");
    EXPECT_EQ(AllNames(dir.path()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SyncChangedDirectories());
}

// The new files are named relative to their directory: they take their
// places in it wherever it was renamed to meanwhile.
TEST_F(WriteWholeFileTest, StagedFilesMoveWithTheirDirectory) {
    WriteFile(dir / "before/f", "old");
    Fd d = OpenDir(dir / "before");
    StagedFiles files;
    EXPECT_TRUE(files.Stage(d.get(), "f", "new"));
    EXPECT_TRUE(files.Stage(d.get(), "g", "made"));
    EXPECT_TRUE(files.Flush());
    ASSERT_EQ(rename((dir / "before").c_str(), (dir / "after").c_str()), 0);
    EXPECT_TRUE(files.Commit());
    EXPECT_EQ(Slurp(dir / "after/f"), "new");
    EXPECT_EQ(Slurp(dir / "after/g"), "made");
    EXPECT_EQ(AllNames(dir / "after"), (std::vector<std::string>{"f", "g"}));
    EXPECT_TRUE(SyncChangedDirectories());
}

// A file that cannot be written leaves the others to be dropped: every old
// file stays, and no new one is left.
TEST_F(WriteWholeFileTest, AFailedStageDropsThemAll) {
    WriteFile(dir / "f", "old contents");
    WriteFile(dir / "g", "old g");
    WriteFile(dir / "d/inside", "x");
    int result = InChild(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
            Fd d = OpenDir(dir.path());
            StagedFiles files;
            bool staged = files.Stage(d.get(), "g", "new g");
            errno = 0;
            bool refused = !files.Stage(d.get(), "f", std::string(10000, 'n')) && errno == EFBIG &&
                           !files.Stage(d.get(), "d", "data") && errno == EISDIR;
            files.Drop();
            return staged && refused && files.Commit();
        },
        false);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Slurp(dir / "f"), "old contents");
    EXPECT_EQ(Slurp(dir / "g"), "old g");
    EXPECT_EQ(AllNames(dir.path()), (std::vector<std::string>{"d", "f", "g"}));
}

// Where the directory takes no new file, the old one is rewritten in place,
// after the others have taken their places.
TEST_F(WriteWholeFileTest, StagedInPlaceRewritesComeLast) {
    std::string sub = dir / "ro";
    WriteFile(sub + "/f", "a much longer old text");
    ASSERT_EQ(chmod((sub + "/f").c_str(), 0666), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    WriteFile(dir / "g", "old g");
    ASSERT_EQ(chmod((dir / "g").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ino_t before = Inode(sub + "/f");
    EXPECT_EQ(InChild(
                  [&] {
                      Fd ro = OpenDir(sub), d = OpenDir(dir.path());
                      StagedFiles files;
                      // Staged first, but written only at the commit.
                      bool ok = files.Stage(ro.get(), "f", "new") && files.Stage(d.get(), "g", "new g") &&
                                files.Flush() && Slurp(sub + "/f") == "a much longer old text";
                      return ok && files.Commit();
                  },
                  true),
              1);
    EXPECT_EQ(Slurp(sub + "/f"), "new");
    EXPECT_EQ(Inode(sub + "/f"), before);
    EXPECT_EQ(Slurp(dir / "g"), "new g");
    EXPECT_EQ(AllNames(sub), std::vector<std::string>{"f"});
}

TEST_F(WriteWholeFileTest, OwnerKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
    WriteFile(dir / "theirs", "old");
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(WriteWholeFile(dir / "theirs", "new"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);

    // Writable by all but owned by another: only an in-place rewrite keeps it.
    WriteFile(dir / "root", "a longer old text");
    ASSERT_EQ(chmod((dir / "root").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // The directory is open to the child, so it could replace the file, but the new one would then
    // belong to the child. The unchanged inode shows that the write gave up the replacement to
    // keep the owner.
    ino_t before = Inode(dir / "root");
    EXPECT_EQ(InChild([&] { return WriteWholeFile(dir / "root", "new"); }, true), 1);
    EXPECT_EQ(Slurp(dir / "root"), "new");
    EXPECT_EQ(Inode(dir / "root"), before);
    ASSERT_EQ(stat((dir / "root").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(AllNames(dir.path()).size(), 2u);
}

// The write reaches the file behind the link, and the link remains one. Its target "real" is
// relative and has to be resolved from the link's directory, not from the current one.
TEST_F(WriteWholeFileTest, ThroughSymbolicLink) {
    WriteFile(dir / "real", "old");
    ASSERT_EQ(chmod((dir / "real").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    EXPECT_TRUE(WriteWholeFile(dir / "link", "new"));
    EXPECT_EQ(Slurp(dir / "real"), "new");
    EXPECT_EQ(Mode(dir / "real"), 0640u);
    struct stat st {};
    // lstat looks at the link itself, where stat would describe the file behind it.
    ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A name without a slash has no directory part, so the temporary file has to go to the current
// directory. That is shared by the whole process and is restored before the result is checked.
TEST_F(WriteWholeFileTest, RelativePath) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    bool ok = WriteWholeFile("plain", "x");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Slurp(dir / "plain"), "x");
}

// SetValue changes the text in memory, and Write brings it to disk. When Write fails, the file
// still holds the old value.
TEST_F(WriteWholeFileTest, SectionFileWriteKeepsModeAndOldOnFailure) {
    std::string sub = dir / "ro";
    WriteFile(sub + "/c.od", "@S\n{\nA: 1\n}\n");
    ASSERT_EQ(chmod((sub + "/c.od").c_str(), 0444), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
    EXPECT_EQ(InChild(
                  [&] {
                      SectionFile file(sub + "/c.od");
                      file.SetValue("S", "A:", "2");
                      return file.Write();
                  },
                  true),
              0);
    EXPECT_EQ(Slurp(sub + "/c.od"), "@S\n{\nA: 1\n}\n");

    WriteFile(dir / "c.od", "@S\n{\nA: 1\n}\n");
    ASSERT_EQ(chmod((dir / "c.od").c_str(), 0604), 0);
    SectionFile file(dir / "c.od");
    file.SetValue("S", "A:", "22");
    EXPECT_TRUE(file.Write());
    // Write puts a NUL after the text, which belongs to the expected bytes.
    EXPECT_EQ(Slurp(dir / "c.od"), std::string("@S\n{\nA: 22\n}\n") + '\0');
    EXPECT_EQ(Mode(dir / "c.od"), 0604u);
}

}  // namespace

TEST(WriteWholeFileFrom, CopiesTheOpenFileFromItsStartAndKeepsTheMode) {
    TempDir dir;
    const std::string source = dir / "source";
    std::string bytes(200000, '\0');
    // The values wrap around at 256 and, 7 being odd, run through all byte values, NUL and line
    // feed included. A copy that began at offset 1234 would differ in its bytes as well as in its
    // length.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    WriteFile(source, bytes);
    const std::string target = dir / "target";
    WriteFile(target, "old");
    chmod(target.c_str(), 0640);

    int fd = open(source.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Wherever the descriptor stands, the whole file is copied.
    ASSERT_EQ(lseek(fd, 1234, SEEK_SET), 1234);
    EXPECT_TRUE(WriteWholeFileFrom(target, fd));
    EXPECT_EQ(Slurp(target), bytes);
    EXPECT_EQ(Mode(target), 0640u);
    // A new file is made as well; no temporary stays beside it.
    EXPECT_TRUE(WriteWholeFileFrom(dir / "new", fd));
    // The same descriptor serves a second time, though the first copy has already read it to the
    // end.
    EXPECT_EQ(Slurp(dir / "new"), bytes);
    EXPECT_EQ(AllNames(dir.path()), (std::vector<std::string>{"new", "source", "target"}));
    // What is no regular file is refused and left alone.
    MakeDirs(dir / "sub");
    EXPECT_FALSE(WriteWholeFileFrom(dir / "sub", fd));
    // The descriptor stays the caller's: the calls above leave it open, and it is closed here.
    close(fd);
}
