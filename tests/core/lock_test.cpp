// Document and shared-file locks between processes, and the locked
// read-modify-write of a shared section file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/lock.h"
#include "core/section_file.h"
#include "tests/support/harness.h"

namespace {

using namespace std::chrono_literals;
using harness::Exists;
using harness::MakeDirs;
using harness::Slurp;
using harness::TempDir;
using harness::WriteFile;

// A child process that runs hold() once it starts, tells the parent that it
// holds what it took, and exits after release() returns.
class Holder {
public:
    // The child reports through the pipe whether take succeeded, and the constructor waits for
    // that byte, so a test goes on knowing the outcome. The hold time counts from the report, also
    // when take failed. The child leaves by _exit, so neither destructors of objects copied from
    // the parent nor the test runner's exit handlers run in it.
    Holder(const std::function<bool()>& take, std::chrono::milliseconds hold,
           const std::function<void()>& beforeRelease = [] {}) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            char ok = take() ? '1' : '0';
            if (write(ready[1], &ok, 1) != 1) _exit(3);
            usleep(static_cast<useconds_t>(hold.count() * 1000));
            beforeRelease();
            _exit(0);
        }
        // With its own copy of the writing end open, the parent would hang in read if the child
        // ended before writing; closed, read returns 0 and took_ becomes false.
        close(ready[1]);
        char ok = '0';
        took_ = read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
    }
    ~Holder() { Wait(); }
    bool took() const { return took_; }
    void Wait() {
        // Setting pid_ to -1 makes a second call do nothing, so an explicit Wait and the
        // destructor do not both reap.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool took_ = false;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(DocumentLock, SharedHoldersExcludeOnlyWriters) {
    TempDir dir;
    const std::string doc = dir / "doc";
    MakeDirs(doc);
    DocumentLock held;
    Holder sharer(
        [&] {
            // Static, so the lock object outlives this lambda and is held through the child's
            // sleep; a plain local would be destroyed when take returns, before the hold time
            // begins.
            static DocumentLock mine;
            return mine.Acquire(doc, LockMode::Shared);
        },
        600ms);
    ASSERT_TRUE(sharer.took());
    EXPECT_TRUE(held.Acquire(doc, LockMode::Shared, 0ms)) << "two readers at once";
    held.Release();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(held.Acquire(doc, LockMode::Exclusive, 150ms));
    EXPECT_EQ(errno, EWOULDBLOCK);
    // The refusal must come after the wait of 150 ms, not at once; 0.14 leaves a little room for
    // rounding.
    EXPECT_GE(Seconds(start), 0.14);
    EXPECT_FALSE(held.held());
    // Waiting long enough gets it as soon as the reader lets go.
    EXPECT_TRUE(held.Acquire(doc, LockMode::Exclusive, 3000ms));
    // Measured from the same start: the child's 600 ms have to pass, yet a wait that slept out its
    // full 3000 ms would exceed this bound.
    EXPECT_LT(Seconds(start), 2.0);
}

TEST(DocumentLock, WriterExcludesEveryone) {
    TempDir dir;
    const std::string doc = dir / "doc";
    MakeDirs(doc);
    Holder writer(
        [&] {
            static DocumentLock mine;
            return mine.Acquire(doc, LockMode::Exclusive);
        },
        400ms);
    ASSERT_TRUE(writer.took());
    DocumentLock lock;
    EXPECT_FALSE(lock.Acquire(doc, LockMode::Shared, 0ms));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(lock.Acquire(doc, LockMode::Shared, 3000ms));
}

TEST(DocumentLock, AMissingDocumentIsGone) {
    TempDir dir;
    DocumentLock lock;
    EXPECT_FALSE(lock.Acquire(dir / "missing", LockMode::Exclusive));
    EXPECT_EQ(errno, ENOENT);
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(lock.Acquire(dir / "file", LockMode::Exclusive));
    EXPECT_EQ(errno, ENOTDIR);
}

// A request that waited for a document removed or renamed meanwhile (and
// replaced by another directory of the same name) must not write into it.
TEST(DocumentLock, ADocumentReplacedWhileWaitingIsGone) {
    TempDir dir;
    const std::string doc = dir / "doc";
    MakeDirs(doc);
    Holder remover(
        [&] {
            static DocumentLock mine;
            return mine.Acquire(doc, LockMode::Exclusive);
        },
        200ms, [&] {
            // Runs while the child still holds the lock, so the waiter wakes when the old
            // directory is already at `moved` and a new, empty one has its name.
            if (rename(doc.c_str(), (dir / "moved").c_str()) != 0 || mkdir(doc.c_str(), 0755) != 0) _exit(4);
        });
    ASSERT_TRUE(remover.took());
    DocumentLock lock;
    EXPECT_FALSE(lock.Acquire(doc, LockMode::Exclusive, 3000ms));
    // ENOENT although the path exists again, because the directory the wait began on is no longer
    // there; the lock must be let go too, not kept on the moved one.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(lock.held());
    // The directory now at the path is a document like any other.
    EXPECT_TRUE(lock.Acquire(doc, LockMode::Exclusive, 0ms));
}

TEST(DocumentLock, StillAtFollowsOurOwnRename) {
    TempDir dir;
    MakeDirs(dir / "a");
    DocumentLock lock;
    ASSERT_TRUE(lock.Acquire(dir / "a", LockMode::Exclusive));
    EXPECT_TRUE(lock.StillAt(dir / "a"));
    ASSERT_EQ(rename((dir / "a").c_str(), (dir / "b").c_str()), 0);
    // The lock belongs to the directory, not to its name, so after the rename the old path fails
    // and the new one matches.
    EXPECT_FALSE(lock.StillAt(dir / "a"));
    EXPECT_TRUE(lock.StillAt(dir / "b"));
    // A second process waiting at the new name gets the same lock.
    Holder other([&] { return DocumentLock().Acquire(dir / "b", LockMode::Shared, 0ms); }, 0ms);
    EXPECT_FALSE(other.took());
}

TEST(DocumentLock, RemovesOnlyTemporariesNoRunningWriterOwns) {
    TempDir dir;
    const std::string doc = dir / "doc";
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    // Until it is reaped, an ended child still occupies its pid as a zombie; after waitpid the
    // number belongs to no process, short of being reused.
    waitpid(dead, nullptr, 0);
    // The writer's pid stands between the last two dots of a temporary's name.
    const std::string stale = ".kw-tmp.content.od." + std::to_string(dead) + ".0";
    const std::string mine = ".kw-tmp.content.txt." + std::to_string(getpid()) + ".3";
    const std::string running = ".kw-tmp.index.html.1.0";  // pid 1 always runs
    for (const std::string& name : {stale, mine, running, std::string(".kw-lock.newsubdoc.od"),
                                    std::string(".htaccess"), std::string("content.od")})
        WriteFile(doc + "/" + name, "x");
    DocumentLock lock;
    ASSERT_TRUE(lock.Acquire(doc, LockMode::Exclusive));
    lock.RemoveStaleTemporaries();
    // Our own leftover goes along with the dead process's, though this process runs; the file of
    // pid 1, the lock file and the ordinary names stay.
    EXPECT_EQ(harness::ListNames(doc),
              (std::vector<std::string>{".htaccess", ".kw-lock.newsubdoc.od", running, "content.od"}));
}

// The directories of new and removed documents that a killed request left:
// found under the exclusive lock, deleted once it is let go.
TEST(DocumentLock, RemovesLeftoverDirectoriesOfRequestsNoLongerRunning) {
    TempDir dir;
    const std::string doc = dir / "doc";
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string newLeft = ".kw-new." + std::to_string(dead) + ".0";
    const std::string goneLeft = ".kw-gone." + std::to_string(dead) + ".4";
    const std::string mine = ".kw-new." + std::to_string(getpid()) + ".1";  // still being built
    const std::string running = ".kw-gone.1.0";                               // pid 1 always runs
    for (const std::string& name : {newLeft, goneLeft, mine, running}) {
        WriteFile(doc + "/" + name + "/content.od", "x");
        WriteFile(doc + "/" + name + "/sub/.hidden", "x");
    }
    WriteFile(doc + "/content.od", "x");
    EXPECT_TRUE(IsLeftoverDirectory(newLeft));
    EXPECT_TRUE(IsLeftoverDirectory(goneLeft));
    EXPECT_FALSE(IsLeftoverDirectory(mine));
    EXPECT_FALSE(IsLeftoverDirectory(running));
    EXPECT_FALSE(IsLeftoverDirectory(".kw-tmp.content.od." + std::to_string(dead) + ".0"));

    DocumentLock lock;
    ASSERT_TRUE(lock.Acquire(doc, LockMode::Exclusive));
    lock.RemoveStaleTemporaries();
    EXPECT_TRUE(Exists(doc + "/" + newLeft + "/sub/.hidden")) << "not while the lock is held";
    // Another request may take the lock meanwhile.
    lock.Release();
    EXPECT_EQ(harness::ListNames(doc), (std::vector<std::string>{running, mine, "content.od"}));
    EXPECT_TRUE(Exists(doc + "/" + mine + "/sub/.hidden"));
}

TEST(SharedFileLock, OneHolderAtATimeThroughAReservedLockFile) {
    TempDir dir;
    const std::string list = dir / "newsubdoc.od";
    EXPECT_EQ(LockFileFor(list), dir / ".kw-lock.newsubdoc.od");
    Holder holder(
        [&] {
            static SharedFileLock mine;
            return mine.Acquire(list);
        },
        300ms);
    ASSERT_TRUE(holder.took());
    EXPECT_TRUE(Exists(dir / ".kw-lock.newsubdoc.od"));
    EXPECT_FALSE(Exists(list)) << "the shared file itself is not created";
    SharedFileLock lock;
    EXPECT_FALSE(lock.Acquire(list, 0ms));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(lock.Acquire(list, 3000ms));
}

TEST(SectionFileShared, ConcurrentWritersKeepEachOthersKeys) {
    TempDir dir;
    const std::string path = dir / "content.od";
    WriteFile(path, std::string("@GLOBAL\n{\nURL:/x\n}\n") + '\0');
    // Both loaded before either writes: a plain Write would lose one.
    SectionFile first(path), second(path);
    first.SetValue("alice", "LongHead:", "CHECKED");
    second.SetValue("bob", "LongToolbar:", "CHECKED");
    second.SetValue("GLOBAL", "URL:", "/y");
    ASSERT_TRUE(first.WriteShared());
    // second was loaded without alice's key, so WriteShared has to take in the file as it is now
    // and lay just its own changes, bob's key and the new URL, over what first wrote.
    ASSERT_TRUE(second.WriteShared());
    SectionFile result(path);
    EXPECT_EQ(result.GetValue("alice", "LongHead:").value_or("-"), "CHECKED");
    EXPECT_EQ(result.GetValue("bob", "LongToolbar:").value_or("-"), "CHECKED");
    EXPECT_EQ(result.GetValue("GLOBAL", "URL:").value_or("-"), "/y");
    EXPECT_EQ(second.text(), result.text()) << "the writer holds what it wrote";
    EXPECT_EQ(harness::ListNames(dir.path()), (std::vector<std::string>{".kw-lock.content.od", "content.od"}));

    const int kWriters = 24;
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child loads the file itself, at whatever stage the others have brought it to,
            // and reports its write in the exit status; _exit keeps it from going on with the
            // parent's loop and checks.
            SectionFile mine(path);
            mine.SetValue("user" + std::to_string(i), "ContentWidth:", std::to_string(i));
            _exit(mine.WriteShared() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SectionFile all(path);
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(all.GetValue("user" + std::to_string(i), "ContentWidth:").value_or("-"), std::to_string(i));
    EXPECT_EQ(all.GetValue("alice", "LongHead:").value_or("-"), "CHECKED");
}

TEST(SectionFileShared, UpdateSeesTheFreshFileAndMayWriteNothing) {
    TempDir dir;
    const std::string path = dir / "content.od";
    WriteFile(path, std::string("@GLOBAL\n{\nA:1\n}\n") + '\0');
    std::string seen;
    // Returning false from the callback asks for no write, and the call still succeeds; true below
    // has the changed text written.
    EXPECT_TRUE(UpdateSectionFile(path, [&](SectionFile& f) {
        seen = f.GetValue("GLOBAL", "A:").value_or("-");
        return false;
    }));
    EXPECT_EQ(seen, "1");
    EXPECT_TRUE(UpdateSectionFile(path, [](SectionFile& f) {
        f.SetValue("GLOBAL", "B:", "2");
        return true;
    }));
    // A new key is put right below the opening brace, without a blank after the colon, so B stands
    // before A.
    EXPECT_EQ(Slurp(path), std::string("@GLOBAL\n{\nB:2\nA:1\n}\n") + '\0');
    // A file that cannot be written is reported, and keeps its bytes.
    MakeDirs(dir / "dir.od");
    EXPECT_FALSE(UpdateSectionFile(dir / "dir.od", [](SectionFile& f) {
        f.SetValue("GLOBAL", "B:", "2");
        return true;
    }));
}

// The end of a block is found by counting braces, so a stored value must not shift the count:
// `Smile :-}` closes one too many, `Open {` leaves one open, and `}{` has equal numbers but closes
// before it opens.
TEST(SectionFileShared, CanStoreOnlyValuesWhoseBracesPair) {
    EXPECT_TRUE(SectionFile::CanStore("plain"));
    EXPECT_TRUE(SectionFile::CanStore("a {b} c"));
    EXPECT_TRUE(SectionFile::CanStore("ok\n}"));  // only the first line is stored
    EXPECT_FALSE(SectionFile::CanStore("Smile :-}"));
    EXPECT_FALSE(SectionFile::CanStore("Open {"));
    EXPECT_FALSE(SectionFile::CanStore("}{"));
}

}  // namespace
