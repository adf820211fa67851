#include "core/util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/lock.h"
#include "core/output.h"

std::string TimeText(const std::tm& t) {
    return Format(t.tm_hour > 9 ? "%d:" : " %d:", t.tm_hour) +
           Format(t.tm_min > 9 ? "%d:" : "0%d:", t.tm_min) +
           Format(t.tm_sec > 9 ? "%d" : "0%d", t.tm_sec);
}

std::string DateText(const std::tm& t) {
    return Format("%d.%d. %d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

std::string IsoDateText(const std::tm& t) {
    int month = t.tm_mon + 1;
    return Format("%d.%s%d.%s%dT%s%d:%s%d", t.tm_year + 1900, month <= 9 ? "0" : "", month,
                  t.tm_mday <= 9 ? "0" : "", t.tm_mday, t.tm_hour <= 9 ? "0" : "", t.tm_hour,
                  t.tm_min <= 9 ? "0" : "", t.tm_min);
}

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Fallback where no new file can be made beside the old one: overwrite the
// existing file, then cut it to the new size.
// Writes a file's new contents from the start of fd on; false (errno set) on
// failure. May be called more than once.
using ContentWriter = std::function<bool(int fd)>;

bool RewriteInPlace(const std::string& path, const ContentWriter& write) {
    Fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    if (!write(fd.get())) return false;
    off_t size = lseek(fd.get(), 0, SEEK_CUR);
    if (size < 0 || ftruncate(fd.get(), size) != 0) return false;
    if (fsync(fd.get()) != 0 && errno != EINVAL) return false;
    return fd.Close() == 0;
}

// Names entries of dir, without "." names (but with the reserved ones when
// reserved is set). False when dir cannot be listed (or is a symbolic link:
// a tree is never left through one).
bool ListEntries(const std::string& dir, std::vector<std::string>& names, bool reserved = false) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<DIR, DirCloser> d(fdopendir(fd));
    if (!d) {
        close(fd);
        return false;
    }
    while (dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.' && !(reserved && IsReservedName(e->d_name))) continue;
        names.emplace_back(e->d_name);
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path, struct stat* st) {
    return ReadFileAt(AT_FDCWD, path, st);
}

std::optional<std::string> ReadFileAt(int dirFd, const std::string& name, struct stat* st) {
    // Not blocking: a named pipe would otherwise hold the open until some
    // writer comes. Reads of a regular file are not affected.
    Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat local {};
    struct stat& status = st ? *st : local;
    if (fd.get() < 0 || fstat(fd.get(), &status) != 0) {
        status = {};
        return std::nullopt;
    }
    // The size at opening bounds the read: a device or a pipe, which has no
    // size, gives the empty text instead of input without end.
    size_t size = S_ISREG(status.st_mode) && status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
    std::string text(size, '\0');
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd.get(), text.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

namespace {

// Copies source from its start into fd, in blocks.
bool CopyFromStart(int source, int fd) {
    // In the kernel where it can; the blocks below otherwise.
    off_t from = 0;
    for (;;) {
        ssize_t n = copy_file_range(source, &from, fd, nullptr, 1 << 20, 0);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (from != 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                          errno != EBADF))
            return false;
        break;
    }
    if (lseek(source, 0, SEEK_SET) != 0) return false;
    std::vector<char> block(64 * 1024);
    for (;;) {
        ssize_t n = read(source, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(fd, std::string_view(block.data(), static_cast<size_t>(n)))) return false;
    }
}

// Directories that kDurableBatch writes changed, to be flushed once each;
// used under ChangedDirectoriesMutex (pages may be written on several threads).
std::vector<std::string>& ChangedDirectories() {
    static std::vector<std::string> dirs;
    return dirs;
}
std::mutex& ChangedDirectoriesMutex() {
    static std::mutex mutex;
    return mutex;
}

// A kDeferred write: its new file, still open, and where it goes. Without
// a temporary name, the old file itself, kept as it holds the bytes.
struct DeferredWrite {
    Fd fd;
    std::string temp, target, dir;
};

std::vector<DeferredWrite>& DeferredWrites() {
    static std::vector<DeferredWrite> writes;
    return writes;
}

// True when the regular file open as fd holds exactly data.
bool HoldsBytes(int fd, std::string_view data) {
    std::string now(data.size() + 1, '\0');
    size_t got = 0;
    // One byte more than expected tells a longer file apart.
    while (got < now.size()) {
        ssize_t n = read(fd, now.data() + got, now.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got == data.size() && std::string_view(now.data(), got) == data;
}

// same: with kGenerated, the bytes that make a rewrite unnecessary.
// mayReplace: asked (when given) right before the old file is changed in
// place or renamed over; with defer, the rename is left to it.
bool ReplaceWholeFile(const std::string& path, const ContentWriter& write, WriteMode mode = WriteMode::kDurable,
                      std::optional<std::string_view> same = std::nullopt,
                      const std::function<bool()>* mayReplace = nullptr, PendingReplace* defer = nullptr) {
    auto agreed = [mayReplace] {
        if (!mayReplace || (*mayReplace)()) return true;
        errno = ECANCELED;
        return false;
    };
    std::string target = path;
    struct stat st {};
    bool exists = false;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Replace the file the link names, not the link.
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) == nullptr) return false;
            target = resolved;
            if (stat(target.c_str(), &st) != 0) return false;
        }
        if (!S_ISREG(st.st_mode)) return false;
        bool mayWrite = false;
        const bool keepSame = mode == WriteMode::kGenerated || mode == WriteMode::kDeferredUnlessSame;
        if (keepSame && same && static_cast<size_t>(st.st_size) == same->size()) {
            // Opened for writing, it is also known to be writable.
            Fd old(open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
            if (old.get() >= 0) {
                if (HoldsBytes(old.get(), *same)) {
                    if (mode == WriteMode::kGenerated) return true;
                    // Its bytes may not be on the disk yet, nor its name:
                    // the commit flushes it, and then its directory.
                    size_t slash = target.rfind('/');
                    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
                    DeferredWrites().push_back({std::move(old), std::string(), std::move(target), std::move(dir)});
                    return true;
                }
                mayWrite = true;
            }
        }
        // A file we may not write stays refused, as an open for writing would.
        if (!mayWrite && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
        exists = true;
    }

    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > 200) base.resize(200);
    std::string prefix = (dir == "/" ? "" : dir) + "/" + kTemporaryPrefix + base + ".";

    std::string temp;
    Fd fd;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + Format("%ld.%u", static_cast<long>(getpid()), counter.fetch_add(1, std::memory_order_relaxed));
        // 0666: the umask applies, as for any new file.
        fd.Reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() >= 0) break;
        if (errno == EEXIST) continue;
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return exists && agreed() && RewriteInPlace(target, write);
        return false;
    }
    if (fd.get() < 0) return false;

    struct stat made {};
    if (exists) {
        // The old file's owner must stay; where we cannot give it, the new
        // file would change it, so rewrite in place instead.
        bool ownerKept = fstat(fd.get(), &made) == 0 &&
                         ((made.st_uid == st.st_uid && made.st_gid == st.st_gid) ||
                          fchown(fd.get(), st.st_uid, st.st_gid) == 0);
        if (!ownerKept) {
            fd.Close();
            unlink(temp.c_str());
            return agreed() && RewriteInPlace(target, write);
        }
    }
    const bool durable = mode != WriteMode::kGenerated;
    bool modeKept = !exists || (made.st_mode & 07777) == (st.st_mode & 07777) ||
                    fchmod(fd.get(), st.st_mode & 07777) == 0;
    if (mode == WriteMode::kDeferred || mode == WriteMode::kDeferredUnlessSame) {
        if (!modeKept || !write(fd.get())) {
            const int saved = errno;
            fd.Close();
            unlink(temp.c_str());
            errno = saved;
            return false;
        }
        // The disk starts on this file now; the commit's flushes of all the
        // deferred files then wait for writes already under way together.
        sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        DeferredWrites().push_back({std::move(fd), std::move(temp), std::move(target), std::move(dir)});
        return true;
    }
    bool ok = modeKept && write(fd.get()) && (!durable || fsync(fd.get()) == 0);
    ok = fd.Close() == 0 && ok;
    if (ok && defer) {
        *defer = PendingReplace(std::move(temp), std::move(target));
        return true;
    }
    if (ok && !agreed()) ok = false;
    if (ok && rename(temp.c_str(), target.c_str()) == 0) {
        if (mode == WriteMode::kDurable) {
            Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dirFd.get() >= 0) fsync(dirFd.get());
        } else if (mode == WriteMode::kDurableBatch) {
            MarkDirectoryChanged(dir);
        }
        return true;
    }
    unlink(temp.c_str());
    return false;
}

}  // namespace

void MarkDirectoryChanged(const std::string& dir) {
    std::lock_guard<std::mutex> hold(ChangedDirectoriesMutex());
    std::vector<std::string>& dirs = ChangedDirectories();
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
}

bool CommitDeferredWrites() {
    std::vector<DeferredWrite> writes = std::move(DeferredWrites());
    DeferredWrites().clear();
    // Every new file is on the disk before any takes its name: a rename in
    // between would make the next flush write the directory again.
    size_t flushed = 0;
    int failure = 0;
    for (; flushed < writes.size(); ++flushed) {
        DeferredWrite& w = writes[flushed];
        if (fsync(w.fd.get()) != 0 || w.fd.Close() != 0) {
            failure = errno != 0 ? errno : EIO;
            break;
        }
    }
    size_t renamed = 0;
    for (; renamed < flushed; ++renamed) {
        DeferredWrite& w = writes[renamed];
        if (!w.temp.empty() && rename(w.temp.c_str(), w.target.c_str()) != 0) {
            failure = errno != 0 ? errno : EIO;
            break;
        }
        MarkDirectoryChanged(w.dir);
    }
    for (size_t i = renamed; i < writes.size(); ++i) {
        writes[i].fd.Close();
        if (!writes[i].temp.empty()) unlink(writes[i].temp.c_str());
    }
    if (failure == 0) return true;
    errno = failure;
    return false;
}

bool SyncChangedDirectories() {
    std::lock_guard<std::mutex> hold(ChangedDirectoriesMutex());
    int failure = 0;
    for (const std::string& dir : ChangedDirectories()) {
        Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // EINVAL: a file system that cannot flush a directory (nor needs to).
        if ((dirFd.get() < 0 || (fsync(dirFd.get()) != 0 && errno != EINVAL)) && failure == 0)
            failure = errno != 0 ? errno : EIO;
    }
    ChangedDirectories().clear();
    if (failure == 0) return true;
    errno = failure;
    return false;
}

bool WriteWholeFile(const std::string& path, std::string_view data, WriteMode mode) {
    return ReplaceWholeFile(path, [data](int fd) { return WriteAll(fd, data); }, mode, data);
}

bool WriteGeneratedFile(const std::string& path, std::string_view data, const std::function<bool()>& mayReplace,
                        PendingReplace* pending) {
    return ReplaceWholeFile(path, [data](int fd) { return WriteAll(fd, data); }, WriteMode::kGenerated, data,
                            &mayReplace, pending);
}

PendingReplace::PendingReplace(std::string temp, std::string target)
    : temp_(std::move(temp)), target_(std::move(target)) {}

PendingReplace::~PendingReplace() { Drop(); }

PendingReplace::PendingReplace(PendingReplace&& other) noexcept
    : temp_(std::exchange(other.temp_, {})), target_(std::exchange(other.target_, {})) {}

PendingReplace& PendingReplace::operator=(PendingReplace&& other) noexcept {
    if (this != &other) {
        Drop();
        temp_ = std::exchange(other.temp_, {});
        target_ = std::exchange(other.target_, {});
    }
    return *this;
}

bool PendingReplace::Commit() {
    if (temp_.empty()) return true;
    if (rename(temp_.c_str(), target_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    const int saved = errno;
    Drop();
    errno = saved;
    return false;
}

void PendingReplace::Drop() {
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool WriteWholeFileFrom(const std::string& path, int source) {
    return ReplaceWholeFile(path, [source](int fd) { return CopyFromStart(source, fd); });
}

std::optional<std::string> NthField(std::string_view text, int n, char sep) {
    size_t pos = 0;
    for (int i = 1; i < n; ++i) {
        size_t next = text.find(sep, pos);
        if (next == std::string_view::npos) return std::nullopt;
        pos = next + 1;
    }
    size_t end = text.find(sep, pos);
    if (end == std::string_view::npos) end = text.size();
    return std::string(text.substr(pos, std::min<size_t>(end - pos, 1023)));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipBlanks(std::string_view text, size_t pos) {
    if (pos == text.size()) return pos;
    for (size_t i = pos; i < text.size(); ++i)
        if (!IsBlank(text[i])) return i;
    return std::string_view::npos;
}

size_t SkipBlanksBack(std::string_view text, size_t pos) {
    if (text.empty()) return std::string_view::npos;
    if (pos >= text.size()) pos = text.size() - 1;
    for (size_t i = pos + 1; i-- > 0;)
        if (!IsBlank(text[i])) return i;
    return std::string_view::npos;
}

size_t MatchingBracket(char open, char close, std::string_view text) {
    size_t start = text.find(open);
    if (start == std::string_view::npos) return start;
    int depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == open)
            ++depth;
        else if (text[i] == close && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

int RemoveTree(const std::string& dir) {
    std::vector<std::string> names;
    if (!ListEntries(dir, names, true)) return -1;
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        if (path.size() > kMaxEntryPath) continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        // Our own temporaries and locks are files; a reserved directory is no
        // document of ours and stays.
        if (IsReservedName(name) && S_ISDIR(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode))
            RemoveTree(path);
        else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            unlink(path.c_str());
    }
    return rmdir(dir.c_str()) == 0 ? 0 : -1;
}

bool CopyFile(const std::string& source, const std::string& target) {
    File in(std::fopen(source.c_str(), "r"));
    if (!in) return false;
    File out(std::fopen(target.c_str(), "w"));
    if (!out) return false;
    char block[1024];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(block, 1, sizeof block, in.get());
        if (n > 0 && std::fwrite(block, 1, n, out.get()) != n) ok = false;
        if (n < sizeof block) break;
    }
    if (std::ferror(in.get())) ok = false;
    int saved = errno;
    // The last block may only reach the file when it is closed.
    if (std::fclose(out.release()) != 0) ok = false;
    else if (!ok) errno = saved ? saved : EIO;
    return ok;
}

int CopyTree(const std::string& source, const std::string& target, bool recursive) {
    // The first entry that could not be copied decides the result; the
    // others are still tried.
    int failure = 0;
    auto failed = [&failure](int error) {
        if (failure == 0) failure = error ? error : EIO;
    };
    // All bits requested, as for a new document; the umask applies.
    if (mkdir(target.c_str(), 0xFFFF) != 0 && errno != EEXIST) failed(errno);
    struct stat targetStat {};
    // Entries go into a real directory only, never through a link.
    if (lstat(target.c_str(), &targetStat) != 0 || !S_ISDIR(targetStat.st_mode)) {
        failed(errno ? errno : ENOTDIR);
        return failure;
    }
    std::vector<std::string> names;
    if (!ListEntries(source, names)) {
        failed(errno);
        return failure;
    }
    for (const std::string& name : names) {
        std::string from = source + "/" + name;
        std::string to = target + "/" + name;
        if (from.size() > kMaxEntryPath || to.size() > kMaxEntryPath) {
            failed(ENAMETOOLONG);
            continue;
        }
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0) {
            failed(errno);
            continue;
        }
        struct stat existing {};
        bool toIsLink = lstat(to.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode);
        if (S_ISDIR(st.st_mode)) {
            if (recursive) {
                if (int e = CopyTree(from, to, true)) failed(e);
            }
        } else if (S_ISREG(st.st_mode)) {
            if (toIsLink) failed(EEXIST);
            else if (!CopyFile(from, to)) failed(errno);
        } else if (S_ISLNK(st.st_mode)) {
            char link[kMaxEntryPath + 1];
            ssize_t n = readlink(from.c_str(), link, sizeof link);
            // A target text longer than 255 bytes would be cut: skip it.
            if (n < 1) failed(errno);
            else if (static_cast<size_t>(n) > kMaxEntryPath) failed(ENAMETOOLONG);
            else if (symlink(std::string(link, static_cast<size_t>(n)).c_str(), to.c_str()) != 0) failed(errno);
        }
    }
    return failure;
}

int CopyDocuments(const std::string& source, const std::string& target) {
    int failure = 0;
    auto failed = [&failure](int error) {
        if (failure == 0) failure = error ? error : EIO;
    };
    std::vector<std::string> subdocuments;
    {
        // This document's own entries as one request left them.
        DocumentLock lock;
        if (!lock.Acquire(source, LockMode::Shared)) return errno ? errno : EIO;
        if (int e = CopyTree(source, target, false)) failed(e);
        std::vector<std::string> names;
        ListEntries(source, names);
        for (const std::string& name : names) {
            std::string from = source + "/" + name;
            struct stat st {};
            if (from.size() <= kMaxEntryPath && lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                subdocuments.push_back(name);
        }
    }
    // One lock at a time: the subdocuments after their superior's is let go.
    for (const std::string& name : subdocuments) {
        std::string to = target + "/" + name;
        if (to.size() > kMaxEntryPath) {
            failed(ENAMETOOLONG);
            continue;
        }
        if (int e = CopyDocuments(source + "/" + name, to)) failed(e);
    }
    return failure;
}

size_t LongestRelativePath(const std::string& dir) {
    std::vector<std::string> names;
    if (!ListEntries(dir, names)) return 0;
    size_t longest = 0;
    for (const std::string& name : names) {
        size_t here = name.size() + 1;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) here += LongestRelativePath(path);
        longest = std::max(longest, here);
    }
    return longest;
}

bool HoldsNulOrLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

bool IsSafeName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != ".." &&
           !HoldsNulOrLineBreak(name);
}

bool IsSafeArticlePath(std::string_view path) {
    if (path == "/") return true;
    if (path.empty() || path[0] != '/') return false;
    size_t pos = 1;
    for (;;) {
        size_t next = path.find('/', pos);
        std::string_view part = path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (!IsSafeName(part)) return false;
        if (next == std::string_view::npos) return true;
        pos = next + 1;
    }
}
