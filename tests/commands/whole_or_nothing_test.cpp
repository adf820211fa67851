// A new document appears whole or not at all, a removed one vanishes at
// once: copy and the duplicator raced by removes, New, copy and the
// duplicator on a file-size limit, copy and remove killed half-way. Nothing
// partial is ever visible, and the next request cleans up what is left.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lock.h"
#include "core/util.h"
#include "tests/support/publication.h"

namespace {

using harness::Exists;
using harness::Form;
using harness::ListNames;
using harness::Slurp;
using harness::WriteFile;

constexpr int kSubdocuments = 24;
constexpr int kFilesEach = 12;

bool Says(const std::string& out, int id, const std::string& arg = "") {
    return out.find(harness::Message("en", id, arg)) != std::string::npos;
}

// Message 3, whatever the system's text.
bool SaysSystemError(const std::string& out) {
    const std::string message = harness::Message("en", 3, "\x01");
    return out.find(message.substr(0, message.find('\x01'))) != std::string::npos;
}

// Entries below dir (links not followed), counted by path; none when a
// directory of it cannot be read (it went meanwhile).
std::optional<int> CountEntries(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return std::nullopt;
    int count = 0;
    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        ++count;
        struct stat st {};
        const std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) != 0) return std::nullopt;
        if (S_ISDIR(st.st_mode)) {
            std::optional<int> below = CountEntries(path);
            if (!below) return std::nullopt;
            count += *below;
        }
    }
    return count;
}

// The names in dir but the root's lock files.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& name : ListNames(dir))
        if (name.rfind(".kw-lock.", 0) != 0) names.push_back(name);
    return names;
}

// Every name below dir beginning with ".kw-" but the root's lock files.
std::vector<std::string> Reserved(const std::string& dir, const std::string& rel = "") {
    std::vector<std::string> found;
    for (const std::string& name : ListNames(dir + rel)) {
        const std::string path = rel + "/" + name;
        if (name.rfind(".kw-", 0) == 0 && !(rel.empty() && name.rfind(".kw-lock.", 0) == 0)) found.push_back(path);
        struct stat st {};
        if (lstat((dir + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::vector<std::string> below = Reserved(dir, path);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

// Runs job in a process of its own; Wait() gives what it returned.
class Child {
public:
    explicit Child(const std::function<std::string()>& job) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string out = job();
            for (size_t done = 0; done < out.size();) {
                ssize_t n = write(fds[1], out.data() + done, out.size() - done);
                if (n <= 0) _exit(2);
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Child() { Wait(); }
    bool Done() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ < 0;
    }
    const std::string& Wait() {
        if (fd_ >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
            close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) waitpid(pid_, &status_, 0);
        pid_ = -1;
        return out_;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = 0;
    std::string out_;
};

class WholeOrNothing : public ::testing::Test {
protected:
    void SetUp() override {
        pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}, {"TemplatesPath:", pub.templates}});
        pub.Template("main", "t($Article.Title){<H1>%s</H1>}");
        pub.Root({{"URL:", "/pub"}}, harness::Section("PROPERTIES", {{"Template:", "main"}, {"Title:", "Root"}}));
    }

    // /src with its subdocuments, kFilesEach files in each: the entries below
    // /src.
    int Source() {
        pub.Doc("/src", {{"Template:", "main"}, {"Title:", "Source"}});
        pub.Text("/src", "source text", "source abstract");
        int entries = 3;
        for (int i = 0; i < kSubdocuments; ++i) {
            const std::string sub = "/src/s" + std::to_string(i);
            pub.Doc(sub, {{"Title:", "S"}});
            for (int k = 1; k < kFilesEach; ++k) pub.Put(sub, "f" + std::to_string(k), std::string(100, 'x'));
            entries += 1 + kFilesEach;
        }
        return entries;
    }

    harness::Request Post(const std::string& program, const std::string& data) const {
        return pub.Post(program, "ed", data);
    }
    std::string Run(const std::string& program, const harness::Request& r) const {
        return pub.Run(program, "en", r).out;
    }
    std::string CopyRequest() const { return Form({{"EVENT", "104"}, {"ARTICLEPATH", "/"}, {"SUBDOCUMENTNAME", "src"}}); }
    std::string DuplicatorRequest() const {
        return Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}, {"DESTINATION_ARTICLENAME", "dup"},
                     {"SOURCE_ARTICLENAME", "src"}, {"SOURCE_ARTICLEPATH", "/"}, {"COPY_TYPE", "0"}});
    }
    std::string Remove(const std::string& path, const std::string& name) const {
        return Run("remove", Post("remove", Form({{"ARTICLEPATH", path}, {"ARTICLENAME", name}})));
    }
    // A request that takes the exclusive lock of the document path/name.
    std::string SaveOf(const std::string& path, const std::string& name) const {
        return Run("save", Post("save", Form({{"EVENT", "104"}, {"ARTICLEPATH", path}, {"ARTICLENAME", name},
                                              {"TEMPLATENAME", "main"}})));
    }

    harness::Publication pub{"pub", "cgi"};
};

struct Race {
    std::string program;  // copy or duplicator
    bool removeSource;    // else the remove aims at the copy's name
};

// The copy's answer is a whole copy reported as copied, or message 3 with no
// copy to be seen; a visible copy is whole at every moment.
TEST_F(WholeOrNothing, ACopyRacedByRemovesIsWholeOrNotThere) {
    const Race races[] = {{"copy", false}, {"copy", true}, {"duplicator", false}, {"duplicator", true}};
    for (const Race& race : races) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(race.program + (race.removeSource ? " removing the source" : " removing the copy") +
                         " round " + std::to_string(round));
            SetUp();
            for (const std::string name : {"src", "copy--src", "dup"})
                ASSERT_EQ(RemoveTreeAt(AT_FDCWD, pub.Path("/" + name)), 0);
            const int entries = Source();
            const bool duplicator = race.program == "duplicator";
            const std::string copyName = duplicator ? "dup" : "copy--src";
            const std::string copy = pub.Path("/" + copyName);
            const std::string stop = pub.tmp / "stop";
            unlink(stop.c_str());

            Child copier([&] {
                return Run(race.program, Post(race.program, duplicator ? DuplicatorRequest() : CopyRequest()));
            });
            Child remover([&] {
                if (race.removeSource) {
                    // Once the copy is under way.
                    for (int i = 0; i < 2000 && Reserved(pub.root).empty() && !Exists(copy); ++i) usleep(1000);
                    return Remove("/", "src");
                }
                std::string out;
                while (!Exists(stop)) {
                    out = Remove("/", copyName);
                    if (Says(out, 13, copyName)) break;
                }
                return out;
            });
            int looks = 0;
            while (!copier.Done()) {
                struct stat before {}, after {};
                if (stat(copy.c_str(), &before) != 0) {
                    usleep(100);
                    continue;
                }
                std::optional<int> seen = CountEntries(copy);
                // Counted whole only when it was there all the while.
                if (!seen || stat(copy.c_str(), &after) != 0 || after.st_ino != before.st_ino) continue;
                ++looks;
                ASSERT_EQ(*seen, entries) << "a visible copy is whole";
            }
            // A copy now in place is still the remove's to take.
            for (int i = 0; i < 2000 && !remover.Done(); ++i) usleep(1000);
            WriteFile(stop, "");
            const std::string copied = copier.Wait();
            const std::string removed = remover.Wait();

            const int success = duplicator ? 36 : 12;
            ASSERT_TRUE(Says(copied, success, "src") || SaysSystemError(copied)) << copied;
            if (SaysSystemError(copied)) {
                EXPECT_FALSE(Exists(copy)) << copied;
            }
            if (race.removeSource) {
                EXPECT_TRUE(Says(removed, 13, "src")) << removed;
                EXPECT_FALSE(Exists(pub.Path("/src")));
            } else {
                // Before the copy was in place there was nothing by that name.
                EXPECT_TRUE(Says(removed, 13, copyName) || Says(removed, 3, "No such file or directory")) << removed;
            }
            if (Exists(copy)) {
                EXPECT_EQ(CountEntries(copy), entries);
            }
            EXPECT_EQ(Reserved(pub.root), std::vector<std::string>{}) << "nothing of ours is left";
            std::printf("%s: %d looks at a visible copy; the copy answered %s, the remove %s\n",
                        race.program.c_str(), looks, SaysSystemError(copied) ? "3" : "copied",
                        Says(removed, 13, race.removeSource ? "src" : copyName) ? "removed" : "found nothing");
        }
    }
}

// A write that fails: message 3, nothing new to be seen, the old files as
// they were, and nothing of ours left after the next request.
TEST_F(WholeOrNothing, AFailingWriteLeavesNothingBehind) {
    struct Case {
        std::string what, program, data;
        unsigned long limit;
    };
    // New writes content.od (about 120 bytes), then its page (over 8 KiB).
    pub.Template("level-1", "x(){" + std::string(8192, 'p') + "}");
    const Case cases[] = {
        {"New, its content.od", "save", Form({{"EVENT", "107"}, {"ARTICLEPATH", "/"}}), 64},
        {"New, its page", "save", Form({{"EVENT", "107"}, {"ARTICLEPATH", "/"}}), 4096},
        {"copy", "copy", CopyRequest(), 16384},
        {"duplicator", "duplicator", DuplicatorRequest(), 16384},
    };
    Source();
    pub.Put("/src/s3", "photo.jpg", std::string(65536, 'j'));
    const std::string sourceProps = Slurp(pub.Path("/src/content.od"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> rootBefore = Names(pub.root);
        const std::string rootProps = Slurp(pub.root + "/content.od");
        harness::Request r = Post(c.program, c.data);
        r.fileSizeLimit = c.limit;
        const std::string out = Run(c.program, r);
        EXPECT_TRUE(Says(out, 3, std::strerror(EFBIG))) << out;
        EXPECT_EQ(Names(pub.root), rootBefore);
        EXPECT_EQ(Slurp(pub.root + "/content.od"), rootProps);
        EXPECT_EQ(Slurp(pub.Path("/src/content.od")), sourceProps);
        EXPECT_EQ(Slurp(pub.Path("/src/s3/photo.jpg")), std::string(65536, 'j'));
        EXPECT_TRUE(Says(SaveOf("/", ""), 15, "")) << "the next request";
        EXPECT_EQ(Reserved(pub.root), std::vector<std::string>{});
    }
    // Without the limit each of them succeeds.
    EXPECT_TRUE(Says(Run("save", Post("save", cases[0].data)), 17));
    EXPECT_TRUE(Says(Run("copy", Post("copy", CopyRequest())), 12, "src"));
    EXPECT_TRUE(Says(Run("duplicator", Post("duplicator", DuplicatorRequest())), 36, "src"));
    EXPECT_EQ(Slurp(pub.Path("/dup/s3/photo.jpg")), std::string(65536, 'j'));
}

// The request holding this lock keeps the next one waiting there; its
// process id, once it waits.
pid_t WaiterOn(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return 0;
    return harness::WaitForLockWaiterPid(st.st_ino);
}

TEST_F(WholeOrNothing, ACopyKilledHalfWayLeavesNothingToBeSeen) {
    const int entries = Source();
    // The copy waits for this subdocument, with the ones before it copied.
    DocumentLock held;
    ASSERT_TRUE(held.Acquire(pub.Path("/src/s7"), LockMode::Exclusive));
    Child copier([&] { return Run("copy", Post("copy", CopyRequest())); });
    const pid_t pid = WaiterOn(pub.Path("/src/s7"));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    copier.Wait();
    held.Release();

    std::vector<std::string> left = Reserved(pub.root);
    ASSERT_EQ(left.size(), 1u) << "the killed copy's own directory";
    EXPECT_EQ(left[0].rfind("/.kw-new." + std::to_string(pid) + ".", 0), 0u) << left[0];
    EXPECT_EQ(Names(pub.root), (std::vector<std::string>{left[0].substr(1), "content.od", "src"}));
    // The next request that locks the directory sweeps it.
    EXPECT_TRUE(Says(SaveOf("/", ""), 15, ""));
    EXPECT_EQ(Reserved(pub.root), std::vector<std::string>{});
    EXPECT_TRUE(Says(Run("copy", Post("copy", CopyRequest())), 12, "src"));
    EXPECT_EQ(CountEntries(pub.Path("/copy--src")), entries);
}

TEST_F(WholeOrNothing, ARemoveKilledHalfWayLeavesNothingToBeSeen) {
    pub.Doc("/a", {{"Template:", "main"}, {"Title:", "A"}});
    pub.Doc("/a/b", {{"Template:", "main"}, {"Title:", "B"}});
    pub.Text("/a/b", "text");
    for (const std::string sub : {"c1", "c2", "c3"}) {
        pub.Doc("/a/b/" + sub, {{"Title:", sub}});
        pub.Put("/a/b/" + sub, "photo.jpg", "jpg");
    }
    pub.NewDocList("/a\n/a/b\n/a/b/c2\n");
    // The removal waits for this subdocument, some of the tree deleted.
    DocumentLock held;
    ASSERT_TRUE(held.Acquire(pub.Path("/a/b/c2"), LockMode::Exclusive));
    struct stat c2 {};
    ASSERT_EQ(stat(pub.Path("/a/b/c2").c_str(), &c2), 0);
    Child remover([&] { return Remove("/a", "b"); });
    const pid_t pid = harness::WaitForLockWaiterPid(c2.st_ino);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    remover.Wait();
    held.Release();

    // Gone at once, its line and those below it too; what is left of it is
    // out of sight.
    std::vector<std::string> left = Reserved(pub.root);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0].rfind("/a/.kw-gone." + std::to_string(pid) + ".", 0), 0u) << left[0];
    const std::string gone = left[0].substr(3);
    EXPECT_EQ(ListNames(pub.Path("/a")), (std::vector<std::string>{gone, "content.od"}));
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/a\n");
    EXPECT_TRUE(Says(Remove("/a", "b"), 3, "No such file or directory"));
    // The next request that locks the superior sweeps it.
    EXPECT_TRUE(Says(SaveOf("/", "a"), 15, "a"));
    EXPECT_EQ(Reserved(pub.root), std::vector<std::string>{});
    EXPECT_FALSE(Exists(pub.Path("/a/" + gone)));
}

}  // namespace
