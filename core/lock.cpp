#include "core/lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/section_file.h"
#include "core/util.h"

namespace {

// Has to be a real handler, though empty: an ignored SIGALRM would not interrupt flock, and the
// default action would end the process.
void OnTick(int) {}

// flock with a bounded wait. The blocking call is woken by a ticking timer
// (a handler without SA_RESTART makes it return EINTR), so the wait ends in
// time and a lock released meanwhile is had at once. The process's timer,
// handler and signal mask are restored afterwards.
bool FlockWithin(int fd, int operation, std::chrono::milliseconds wait) {
    // A free lock is had here without touching the process's signals or timer.
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    if (wait.count() <= 0) {
        errno = EWOULDBLOCK;
        return false;
    }

    struct sigaction tick {}, oldAction {};
    tick.sa_handler = OnTick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;
    sigaction(SIGALRM, &tick, &oldAction);
    sigset_t alarmOnly, oldMask;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    // If the caller had SIGALRM blocked, ticks would stay pending and flock would not wake.
    sigprocmask(SIG_UNBLOCK, &alarmOnly, &oldMask);
    // The timer repeats every 20 ms because a single tick could fall between the deadline check
    // and the next flock and be lost. With a wait of 50 ms, the tick at about 60 ms ends the loop.
    itimerval every{{0, 20000}, {0, 20000}}, oldTimer{};
    setitimer(ITIMER_REAL, &every, &oldTimer);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool held = false;
    int error = EWOULDBLOCK;
    for (;;) {
        if (flock(fd, operation) == 0) {
            held = true;
            break;
        }
        if (errno != EINTR) {
            error = errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last try: the holder may have let go just now.
            held = flock(fd, operation | LOCK_NB) == 0;
            break;
        }
    }

    itimerval off{};
    // The timer stops before the old action is back; otherwise a late tick would reach the
    // caller's handler or the default action.
    setitimer(ITIMER_REAL, &off, nullptr);
    // Ignoring drops a tick still pending before the old handler returns.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGALRM, &ignore, nullptr);
    sigaction(SIGALRM, &oldAction, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    // A timer that was running goes on with the time it had left on entry; the wait is not
    // deducted.
    if (oldTimer.it_value.tv_sec != 0 || oldTimer.it_value.tv_usec != 0) setitimer(ITIMER_REAL, &oldTimer, nullptr);

    // The restoring calls above may have changed errno.
    if (!held) errno = error;
    return held;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The writer's process id in a temporary's name (".kw-tmp.NAME.PID.N"), or 0.
pid_t TemporaryOwner(const std::string& name) {
    // Read from the end, since NAME may contain dots itself: ".kw-tmp.a.html.123.4" gives 123. At
    // most nine digits are accepted, which fit a 32-bit pid_t.
    size_t last = name.rfind('.');
    if (last == std::string::npos || last == 0) return 0;
    size_t before = name.rfind('.', last - 1);
    if (before == std::string::npos) return 0;
    std::string digits = name.substr(before + 1, last - before - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return 0;
    return static_cast<pid_t>(std::atol(digits.c_str()));
}

// Signal 0 only tests for existence, and EPERM means the process exists under another user. Zero
// is excluded because kill would take it for the caller's own process group.
bool IsRunning(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

bool IsReservedName(std::string_view name) { return name.substr(0, sizeof kReservedPrefix - 1) == kReservedPrefix; }

std::string MakeReservedName(std::string_view prefix) {
    static std::atomic<unsigned> counter{0};
    std::string name(prefix);
    name += std::to_string(static_cast<long>(getpid()));
    name += '.';
    name += std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    return name;
}

bool IsLeftoverDirectory(std::string_view name) {
    if (!name.starts_with(kNewDocumentPrefix) && !name.starts_with(kGoneDocumentPrefix)) return false;
    const pid_t owner = TemporaryOwner(std::string(name));
    return owner != getpid() && !IsRunning(owner);
}

DocumentLock::~DocumentLock() { Release(); }

DocumentLock::DocumentLock(DocumentLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      leftoversDir_(std::exchange(other.leftoversDir_, -1)),
      leftovers_(std::move(other.leftovers_)) {
    other.leftovers_.clear();
}

DocumentLock& DocumentLock::operator=(DocumentLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        leftoversDir_ = std::exchange(other.leftoversDir_, -1);
        leftovers_ = std::move(other.leftovers_);
        other.leftovers_.clear();
    }
    return *this;
}

bool DocumentLock::Lock(int fd, LockMode mode, std::chrono::milliseconds wait) {
    if (fd < 0) return false;
    if (!FlockWithin(fd, mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH, wait)) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

bool DocumentLock::AcquireAt(int dirFd, const std::string& name, LockMode mode, std::chrono::milliseconds wait) {
    Release();
    if (!Lock(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), mode, wait))
        return false;
    struct stat locked {}, named {};
    if (fstat(fd_, &locked) != 0 || fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(locked, named) || locked.st_nlink == 0) {
        Release();
        errno = ENOENT;
        return false;
    }
    return true;
}

bool DocumentLock::Acquire(const std::string& dir, LockMode mode, std::chrono::milliseconds wait,
                           struct stat* self) {
    Release();
    if (!Lock(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), mode, wait)) return false;
    struct stat locked {};
    if (!StillAt(dir, locked)) {
        Release();
        errno = ENOENT;
        return false;
    }
    if (self) *self = locked;
    return true;
}

bool DocumentLock::StillAt(const std::string& path) const {
    struct stat locked {};
    return StillAt(path, locked);
}

bool DocumentLock::StillAt(const std::string& path, struct stat& locked) const {
    struct stat named {};
    return fd_ >= 0 && fstat(fd_, &locked) == 0 && stat(path.c_str(), &named) == 0 && SameFile(locked, named) &&
           locked.st_nlink > 0;
}

void DocumentLock::RemoveStaleTemporaries() {
    if (fd_ < 0) return;
    int listFd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listFd), closedir);
    if (!dir) {
        close(listFd);
        return;
    }
    std::vector<std::string> stale;
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (IsLeftoverDirectory(name)) {
            leftovers.push_back(std::move(name));
            continue;
        }
        if (name.compare(0, sizeof kTemporaryPrefix - 1, kTemporaryPrefix) != 0) continue;
        pid_t owner = TemporaryOwner(name);
        // A running writer of the page (which needs no lock) still owns it.
        if (owner != getpid() && IsRunning(owner)) continue;
        stale.push_back(std::move(name));
    }
    for (const std::string& name : stale) {
        struct stat st {};
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(fd_, name.c_str(), 0);
    }
    for (std::string& name : leftovers) {
        struct stat st {};
        if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (std::find(leftovers_.begin(), leftovers_.end(), name) == leftovers_.end())
            leftovers_.push_back(std::move(name));
    }
    // A descriptor of its own: the lock's would keep the lock while it lasts.
    if (!leftovers_.empty() && leftoversDir_ < 0) leftoversDir_ = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void DocumentLock::Release() {
    if (fd_ >= 0) close(fd_);  // closing the only descriptor lets the lock go
    fd_ = -1;
    if (leftoversDir_ >= 0) {
        // Nobody writes a leftover: it goes without any lock.
        for (const std::string& name : leftovers_) RemoveTreeAt(leftoversDir_, name);
        close(leftoversDir_);
        leftoversDir_ = -1;
    }
    leftovers_.clear();
}

std::string LockFileFor(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + kLockFilePrefix + name;
}

SharedFileLock::~SharedFileLock() { Release(); }

bool SharedFileLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
    Release();
    // 0666: the umask applies, as for any new file of the publication.
    int fd = open(LockFileFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Where the lock file may not be opened or created, the file itself is locked; flock needs no
    // write access for that. If this fails too, the first error is reported.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int error = errno;
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            errno = error;
            return false;
        }
    }
    if (fd < 0) return false;
    if (!FlockWithin(fd, LOCK_EX, wait)) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

void SharedFileLock::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool UpdateSectionFile(const std::string& path, const std::function<bool(SectionFile&)>& change) {
    SharedFileLock lock;
    if (!lock.Acquire(path)) return false;
    // A file that exists but cannot be read is never replaced by our keys alone.
    errno = 0;
    if (!ReadFile(path) && errno != ENOENT) return false;
    // Parsed under the lock, so that change works on what the previous holder wrote and its keys
    // are not lost.
    SectionFile fresh(path);
    // False from change means there is nothing to write, which is still a success.
    if (!change(fresh)) return true;
    errno = 0;
    if (fresh.Write()) return true;
    if (errno == 0) errno = EIO;
    return false;
}
