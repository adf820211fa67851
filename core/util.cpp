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

// Writes a file's new contents from the start of fd on; false (errno set) on
// failure. May be called more than once.
using ContentWriter = std::function<bool(int fd)>;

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

// Directories changed since the last SyncChangedDirectories, to be flushed
// once each: named by a path, or open (one that may be renamed meanwhile);
// used under ChangedDirectoriesMutex (pages may be written on several threads).
struct ChangedDirectory {
    std::string path;  // empty: the directory open as fd
    Fd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    int error = 0;     // it could not be kept open: the flush failed at once
};

std::vector<ChangedDirectory>& ChangedDirectories() {
    static std::vector<ChangedDirectory> dirs;
    return dirs;
}
std::mutex& ChangedDirectoriesMutex() {
    static std::mutex mutex;
    return mutex;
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

// The file that a replacement is for: the directory that holds it, open,
// and its name there.
struct Target {
    Fd dir;
    std::string name;
    struct stat st {};
    bool exists = false;
};

// The directory open as dirFd, opened anew: a duplicate would share, and
// so keep held while it stays open, a lock taken on dirFd.
Fd ReopenDirectory(int dirFd) { return Fd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Follows t.name through symbolic links to the file they name, one link at
// a time, each link's text taken relative to the directory that holds the
// link; the file itself may be missing (it is then made), the target of a
// link may not. False, with errno set, for what is no regular file.
bool Locate(Target& t) {
    constexpr int kMaxLinks = 40;
    for (int hop = 0;; ++hop) {
        if (t.name.empty()) t.name = ".";
        if (fstatat(t.dir.get(), t.name.c_str(), &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || hop > 0) return false;
            t.exists = false;
            return true;
        }
        if (!S_ISLNK(t.st.st_mode)) {
            if (S_ISREG(t.st.st_mode)) {
                t.exists = true;
                return true;
            }
            errno = S_ISDIR(t.st.st_mode) ? EISDIR : EIO;
            return false;
        }
        if (hop == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        std::string text(PATH_MAX, '\0');
        ssize_t n = readlinkat(t.dir.get(), t.name.c_str(), text.data(), text.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) >= text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        text.resize(static_cast<size_t>(n));
        size_t slash = text.rfind('/');
        if (slash != std::string::npos) {
            std::string up = slash == 0 ? std::string("/") : text.substr(0, slash);
            Fd next(openat(t.dir.get(), up.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (next.get() < 0) return false;
            t.dir = std::move(next);
            text.erase(0, slash + 1);
        }
        t.name = std::move(text);
    }
}

// path's directory, open, and path's last component as the name in it.
bool LocatePath(const std::string& path, Target& t) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    t.name = slash == std::string::npos ? path : path.substr(slash + 1);
    t.dir.Reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return t.dir.get() >= 0 && Locate(t);
}

// Fallback where no new file can be made beside the old one: overwrite the
// existing file, then cut it to the new size.
bool RewriteInPlace(const Target& t, const ContentWriter& write) {
    Fd fd(openat(t.dir.get(), t.name.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    if (!write(fd.get())) return false;
    off_t size = lseek(fd.get(), 0, SEEK_CUR);
    if (size < 0 || ftruncate(fd.get(), size) != 0) return false;
    if (fsync(fd.get()) != 0 && errno != EINVAL) return false;
    return fd.Close() == 0;
}

// How a located file gets its new contents.
enum class Made {
    kNew,      // a new file beside it, written: temp, still open as fd
    kSame,     // it holds the bytes already and stays: fd, the old file
    kInPlace,  // no new file can take its place (the directory takes none,
               // or the old file's owner cannot be given to one): nothing
               // written yet
};

// Writes the new contents of t beside it, under a reserved temporary name
// (".kw-tmp.", the name, the process id and a count, created exclusively),
// with the old file's permission bits and owner. With same, an old file
// that holds exactly these bytes is kept. False, with errno set and nothing
// left behind, when the file may not or cannot be written.
bool MakeReplacement(const Target& t, const ContentWriter& write, std::optional<std::string_view> same,
                     Made& made, std::string& temp, Fd& fd) {
    bool mayWrite = false;
    if (t.exists) {
        if (same && static_cast<size_t>(t.st.st_size) == same->size()) {
            // Opened for writing, it is also known to be writable.
            Fd old(openat(t.dir.get(), t.name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
            if (old.get() >= 0) {
                if (HoldsBytes(old.get(), *same)) {
                    made = Made::kSame;
                    fd = std::move(old);
                    return true;
                }
                mayWrite = true;
            }
        }
        // A file we may not write stays refused, as an open for writing would.
        if (!mayWrite && faccessat(t.dir.get(), t.name.c_str(), W_OK, AT_EACCESS) != 0) return false;
    }

    std::string base = t.name;
    if (base.size() > 200) base.resize(200);
    const std::string prefix = std::string(kTemporaryPrefix) + base + ".";
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + Format("%ld.%u", static_cast<long>(getpid()), counter.fetch_add(1, std::memory_order_relaxed));
        // 0666: the umask applies, as for any new file.
        fd.Reset(openat(t.dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() >= 0) break;
        if (errno == EEXIST) continue;
        temp.clear();
        if (t.exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            made = Made::kInPlace;
            return true;
        }
        return false;
    }
    if (fd.get() < 0) {
        temp.clear();
        return false;
    }
    auto discard = [&t, &temp, &fd] {
        const int saved = errno;
        fd.Close();
        unlinkat(t.dir.get(), temp.c_str(), 0);
        temp.clear();
        errno = saved;
    };

    struct stat st {};
    if (t.exists) {
        // The old file's owner must stay; where we cannot give it, the new
        // file would change it, so rewrite in place instead.
        bool ownerKept = fstat(fd.get(), &st) == 0 && ((st.st_uid == t.st.st_uid && st.st_gid == t.st.st_gid) ||
                                                        fchown(fd.get(), t.st.st_uid, t.st.st_gid) == 0);
        if (!ownerKept) {
            discard();
            made = Made::kInPlace;
            return true;
        }
    }
    bool modeKept = !t.exists || (st.st_mode & 07777) == (t.st.st_mode & 07777) ||
                    fchmod(fd.get(), t.st.st_mode & 07777) == 0;
    if (!modeKept || !write(fd.get())) {
        discard();
        return false;
    }
    made = Made::kNew;
    return true;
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
    Target t;
    if (!LocatePath(path, t)) return false;
    Made made = Made::kNew;
    std::string temp;
    Fd fd;
    if (!MakeReplacement(t, write, mode == WriteMode::kGenerated ? same : std::nullopt, made, temp, fd))
        return false;
    if (made == Made::kSame) return true;
    if (made == Made::kInPlace) return agreed() && RewriteInPlace(t, write);

    const bool durable = mode != WriteMode::kGenerated;
    bool ok = !durable || fsync(fd.get()) == 0;
    ok = fd.Close() == 0 && ok;
    if (ok && defer) {
        *defer = PendingReplace(std::move(t.dir), std::move(temp), std::move(t.name));
        return true;
    }
    if (ok && !agreed()) ok = false;
    if (ok && renameat(t.dir.get(), temp.c_str(), t.dir.get(), t.name.c_str()) == 0) {
        if (mode == WriteMode::kDurable)
            fsync(t.dir.get());
        else if (mode == WriteMode::kDurableBatch)
            MarkDirectoryChanged(t.dir.get());
        return true;
    }
    const int saved = errno;
    unlinkat(t.dir.get(), temp.c_str(), 0);
    errno = saved;
    return false;
}

}  // namespace

void MarkDirectoryChanged(const std::string& dir) {
    std::lock_guard<std::mutex> hold(ChangedDirectoriesMutex());
    std::vector<ChangedDirectory>& dirs = ChangedDirectories();
    for (const ChangedDirectory& d : dirs)
        if (d.path == dir) return;
    dirs.push_back({dir, Fd(), 0, 0, 0});
}

void MarkDirectoryChanged(int dirFd) {
    struct stat st {};
    const int known = fstat(dirFd, &st) == 0 ? 0 : (errno != 0 ? errno : EIO);
    std::lock_guard<std::mutex> hold(ChangedDirectoriesMutex());
    std::vector<ChangedDirectory>& dirs = ChangedDirectories();
    if (known == 0) {
        for (const ChangedDirectory& d : dirs)
            if (d.path.empty() && d.error == 0 && d.dev == st.st_dev && d.ino == st.st_ino) return;
    }
    ChangedDirectory changed{std::string(), Fd(), st.st_dev, st.st_ino, known};
    if (known == 0) {
        changed.fd = ReopenDirectory(dirFd);
        if (changed.fd.get() < 0) changed.error = errno != 0 ? errno : EIO;
    }
    dirs.push_back(std::move(changed));
}

bool SyncChangedDirectories() {
    std::lock_guard<std::mutex> hold(ChangedDirectoriesMutex());
    int failure = 0;
    for (ChangedDirectory& d : ChangedDirectories()) {
        Fd opened;
        if (!d.path.empty()) opened.Reset(open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int fd = d.path.empty() ? d.fd.get() : opened.get();
        // EINVAL: a file system that cannot flush a directory (nor needs to).
        int error = d.error;
        if (error == 0 && (fd < 0 || (fsync(fd) != 0 && errno != EINVAL))) error = errno != 0 ? errno : EIO;
        if (failure == 0) failure = error;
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

PendingReplace::PendingReplace(Fd dir, std::string temp, std::string target)
    : dir_(std::move(dir)), temp_(std::move(temp)), target_(std::move(target)) {}

PendingReplace::~PendingReplace() { Drop(); }

PendingReplace::PendingReplace(PendingReplace&& other) noexcept
    : dir_(std::move(other.dir_)), temp_(std::exchange(other.temp_, {})), target_(std::exchange(other.target_, {})) {}

PendingReplace& PendingReplace::operator=(PendingReplace&& other) noexcept {
    if (this != &other) {
        Drop();
        dir_ = std::move(other.dir_);
        temp_ = std::exchange(other.temp_, {});
        target_ = std::exchange(other.target_, {});
    }
    return *this;
}

bool PendingReplace::Commit() {
    if (temp_.empty()) return true;
    if (renameat(dir_.get(), temp_.c_str(), dir_.get(), target_.c_str()) == 0) {
        temp_.clear();
        dir_.Close();
        return true;
    }
    const int saved = errno;
    Drop();
    errno = saved;
    return false;
}

void PendingReplace::Drop() {
    if (!temp_.empty()) unlinkat(dir_.get(), temp_.c_str(), 0);
    temp_.clear();
    dir_.Close();
}

StagedFiles::~StagedFiles() { Drop(); }

bool StagedFiles::Stage(int dirFd, const std::string& name, std::string_view data, bool keepSame) {
    Target t;
    t.dir = ReopenDirectory(dirFd);
    t.name = name;
    if (t.dir.get() < 0 || !Locate(t)) return false;
    const ContentWriter write = [data](int fd) { return WriteAll(fd, data); };
    Made made = Made::kNew;
    std::string temp;
    Fd fd;
    if (!MakeReplacement(t, write, keepSame ? std::optional<std::string_view>(data) : std::nullopt, made, temp, fd))
        return false;
    // The disk starts on this file now; Flush then waits for all at once.
    if (made == Made::kNew) sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    Entry entry{std::move(t.dir), std::move(t.name), std::move(temp), std::move(fd), std::nullopt};
    if (made == Made::kInPlace) entry.inPlace = std::string(data);
    entries_.push_back(std::move(entry));
    flushed_ = false;
    return true;
}

bool StagedFiles::Flush() {
    for (Entry& e : entries_) {
        if (e.file.get() < 0) continue;
        errno = 0;
        if (fsync(e.file.get()) != 0 || e.file.Close() != 0) {
            if (errno == 0) errno = EIO;
            return false;
        }
    }
    flushed_ = true;
    return true;
}

bool StagedFiles::Commit() {
    if (!flushed_ && !Flush()) {
        Drop();
        return false;
    }
    int failure = 0;
    for (Entry& e : entries_) {
        if (e.inPlace) continue;
        if (!e.temp.empty()) {
            if (renameat(e.dir.get(), e.temp.c_str(), e.dir.get(), e.name.c_str()) != 0) {
                failure = errno != 0 ? errno : EIO;
                break;
            }
            e.temp.clear();
        }
        // A kept file's name may not be on the disk yet either.
        MarkDirectoryChanged(e.dir.get());
    }
    for (Entry& e : entries_) {
        if (failure != 0) break;
        if (!e.inPlace) continue;
        const std::string& data = *e.inPlace;
        Target t;
        t.dir = std::move(e.dir);
        t.name = e.name;
        errno = 0;
        if (!RewriteInPlace(t, [&data](int fd) { return WriteAll(fd, data); })) failure = errno != 0 ? errno : EIO;
        e.dir = std::move(t.dir);
        e.inPlace.reset();
    }
    Drop();
    if (failure == 0) return true;
    errno = failure;
    return false;
}

void StagedFiles::Drop() {
    const int saved = errno;
    for (Entry& e : entries_) {
        e.file.Close();
        if (!e.temp.empty()) unlinkat(e.dir.get(), e.temp.c_str(), 0);
    }
    entries_.clear();
    flushed_ = false;
    errno = saved;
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

bool ListEntriesAt(int fd, std::vector<TreeEntry>& entries) {
    int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    std::unique_ptr<DIR, DirCloser> d(fdopendir(listFd));
    if (!d) {
        close(listFd);
        return false;
    }
    errno = 0;
    while (dirent* e = readdir(d.get())) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        bool dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            dir = fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({n, dir});
        errno = 0;
    }
    return errno == 0;
}

int RemoveTreeAt(int dirFd, const std::string& name) {
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    int failure = 0;
    {
        Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) return errno == ENOENT ? 0 : errno;
        std::vector<TreeEntry> entries;
        if (!ListEntriesAt(fd.get(), entries)) failure = errno != 0 ? errno : EIO;
        for (const TreeEntry& entry : entries) {
            int error = entry.dir ? RemoveTreeAt(fd.get(), entry.name)
                        : unlinkat(fd.get(), entry.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
            if (failure == 0) failure = error;
        }
    }
    if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return failure != 0 ? failure : errno;
    return 0;
}

int RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // Each of these says that something has the name already.
    auto result = [](int error) {
        errno = error == ENOTEMPTY || error == ENOTDIR ? EEXIST : error;
        return errno;
    };
    if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return result(errno);
    // A file system without the no-replace flag. The claim is exclusive, and
    // a rename may replace an empty directory or a file of its own kind.
    struct stat st {};
    if (fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return result(errno);
    const bool dir = S_ISDIR(st.st_mode);
    if (dir) {
        if (mkdirat(toDir, to.c_str(), 0700) != 0) return result(errno);
    } else {
        Fd claim(openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (claim.get() < 0) return result(errno);
    }
    if (renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return 0;
    const int error = errno;
    unlinkat(toDir, to.c_str(), dir ? AT_REMOVEDIR : 0);
    return result(error);
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    return RenameNoReplace(AT_FDCWD, from, AT_FDCWD, to);
}

StagedDocument::~StagedDocument() { Remove(); }

bool StagedDocument::Create(const std::string& dir) {
    Remove();
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = MakeReservedName(kNewDocumentPrefix);
        // All bits requested, as for any new document: the umask applies.
        if (mkdirat(dirFd.get(), name.c_str(), 0xFFFF) == 0) {
            dirFd_ = std::move(dirFd);
            dir_ = dir;
            path_ = (dir == "/" ? std::string() : dir) + "/" + name;
            name_ = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

int StagedDocument::MoveTo(const std::string& name) {
    if (name_.empty()) return errno = ENOENT;
    DocumentLock lock;
    if (!lock.Acquire(dir_, LockMode::Shared)) return errno != 0 ? errno : EIO;
    // The destination as it is at its path now must be the one it was built in.
    struct stat locked {}, made {};
    if (fstat(lock.fd(), &locked) != 0 || fstat(dirFd_.get(), &made) != 0 || locked.st_dev != made.st_dev ||
        locked.st_ino != made.st_ino)
        return errno = ENOENT;
    if (int error = RenameNoReplace(lock.fd(), name_, lock.fd(), name)) return error;
    name_.clear();
    path_.clear();
    dirFd_.Close();
    return 0;
}

void StagedDocument::Remove() {
    if (!name_.empty()) RemoveTreeAt(dirFd_.get(), name_);
    name_.clear();
    path_.clear();
    dirFd_.Close();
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

bool HoldsReservedComponent(std::string_view name) {
    for (size_t pos = 0;;) {
        if (IsReservedName(name.substr(pos))) return true;
        size_t slash = name.find('/', pos);
        if (slash == std::string_view::npos) return false;
        pos = slash + 1;
    }
}

bool IsSafeName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != ".." &&
           !HoldsNulOrLineBreak(name) && !IsReservedName(name);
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
