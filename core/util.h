#pragma once
// Text, date, file and tree utilities shared by every program.
// White space is blank, tab, CR and LF throughout.

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A file descriptor closed at the end of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // The result of close(2); 0 when nothing was open.
    int Close() {
        int r = 0;
        if (fd_ >= 0) r = close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// " 9:05:07": hour padded with a blank, minutes and seconds with a zero.
std::string TimeText(const std::tm& t);
// "31.12. 1999"
std::string DateText(const std::tm& t);
// "1999.01.05T09:07"
std::string IsoDateText(const std::tm& t);
// The current local time, broken down.
std::tm LocalNow();

// The whole file, as long as it was when opened (a device or pipe gives "");
// it ends at its first NUL byte. None when it cannot be opened.
// With st, the file's status as it was opened is stored there (zeroed when
// it cannot be opened): one open, one status and one read per file.
std::optional<std::string> ReadFile(const std::string& path, struct stat* st = nullptr);
// The same for name relative to the directory open as dirFd (AT_FDCWD: the
// working directory): the directory's path is not resolved again.
std::optional<std::string> ReadFileAt(int dirFd, const std::string& name, struct stat* st = nullptr);

// How WriteWholeFile makes the new bytes last.
enum class WriteMode {
    // The new file is flushed to the disk before the rename, and the
    // directory after it: the change survives a power loss on return.
    kDurable,
    // The same, but the directory is flushed by SyncChangedDirectories,
    // once for all the files written into it: call it before the change is
    // reported as done.
    kDurableBatch,
    // A file the program generates again at will (a page): no flush at all,
    // and a file that already holds exactly these bytes is left untouched
    // (it keeps its modification time).
    kGenerated,
};

// Replaces path's contents with data as one step: a new file beside it (named
// with the reserved prefix ".kw-tmp.", the name, the process id and a count,
// created exclusively) is written, flushed and renamed
// over the old one, keeping the old permission bits and owner. Where the
// directory takes no new file, or the owner cannot be kept, the old file is
// rewritten in place. A file that may not be written is refused. A symbolic
// link is kept: the file it names is replaced. False on failure (also for a
// path that names no regular file); the old file is then unchanged (as far
// as the fallback allows).
bool WriteWholeFile(const std::string& path, std::string_view data, WriteMode mode = WriteMode::kDurable);
// The new file of a generated page, written and closed beside the old one,
// waiting to take its place. Moves, never copies; a new file neither
// committed nor dropped is removed at the end of its scope.
class PendingReplace {
public:
    PendingReplace() = default;
    // temp and target: names in the directory open as dir.
    PendingReplace(Fd dir, std::string temp, std::string target);
    ~PendingReplace();
    PendingReplace(PendingReplace&& other) noexcept;
    PendingReplace& operator=(PendingReplace&& other) noexcept;
    PendingReplace(const PendingReplace&) = delete;
    PendingReplace& operator=(const PendingReplace&) = delete;
    // Renames the new file over the old one (true when there is none). False,
    // with errno set, when it cannot: the new file is removed.
    bool Commit();
    // Removes the new file: the old one stays.
    void Drop();
    bool pending() const { return !temp_.empty(); }

private:
    Fd dir_;
    std::string temp_, target_;
};
// A kGenerated write that changes the old file only once mayReplace, asked
// right before, agrees (the pages of a tree replace theirs in the order of
// the walk): when it does not, nothing is changed and the result is false,
// with errno ECANCELED. With pending, a new file that would be renamed over
// the old one is left there instead, for the caller to commit or drop
// (mayReplace is then asked only before a change in place).
bool WriteGeneratedFile(const std::string& path, std::string_view data, const std::function<bool()>& mayReplace,
                        PendingReplace* pending = nullptr);
// The same with the contents of the open file source, copied from its start
// in blocks (memory stays bounded whatever its size).
bool WriteWholeFileFrom(const std::string& path, int source);

// Files replaced together or not at all, as far as the file system allows:
// each new file is written beside the one it replaces (as WriteWholeFile
// does) and left there until every one is written and flushed; then they
// take their places. Names are relative to a directory descriptor, so the
// new files move with a directory renamed meanwhile. Where a file can get no
// new one beside it, it is rewritten in place, after the others are
// replaced. Moves, never copies; new files not yet in place are removed at
// the end of its scope. One thread.
class StagedFiles {
public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Writes data as the new contents of name in the directory open as
    // dirFd (a symbolic link: of the file it names). With keepSame, a file
    // that holds exactly data already stays as it is (with its modification
    // time). False, with errno set, when the file may not or cannot be
    // written: no new file of it is left.
    bool Stage(int dirFd, const std::string& name, std::string_view data, bool keepSame = false);
    // Flushes the new files (and the kept ones) to the disk. False, with
    // errno set, when one cannot be: nothing has been replaced.
    bool Flush();
    // Flushes when that is not done yet (a failure then replaces nothing),
    // renames the new files over the old ones in the order staged, then
    // rewrites in place those that need it; each directory is then flushed
    // by SyncChangedDirectories. Where one fails, those before it are
    // replaced, the rest are not: false, with errno set. Nothing is left
    // staged afterwards.
    bool Commit();
    // Removes the new files: every old file stays as it was.
    void Drop();

private:
    struct Entry {
        Fd dir;                              // holds the file
        std::string name, temp;              // temp empty: no new file (kept, or in place)
        Fd file;                             // the new file (or the kept one) until flushed
        std::optional<std::string> inPlace;  // the bytes to rewrite it in place with
    };
    std::vector<Entry> entries_;
    bool flushed_ = false;
};

// Flushes each directory that a kDurableBatch write or a commit of staged
// files changed since the last call, once. False (errno set) when one of
// them could not be flushed.
bool SyncChangedDirectories();
// Records a directory that the program changed otherwise (an entry made,
// renamed or removed) for SyncChangedDirectories: by its path, or open as
// dirFd (it is flushed wherever it is by then).
void MarkDirectoryChanged(const std::string& dir);
void MarkDirectoryChanged(int dirFd);

// Field n (from 1; n <= 1 gives the first) of text split by sep; empty fields
// count. None when text has fewer fields. Fields over 1023 characters are cut
// to 1023, as the shared field buffer held.
std::optional<std::string> NthField(std::string_view text, int n, char sep);

bool IsBlank(char c);  // blank, tab, CR, LF
// First non-white position at or after pos; pos itself when pos is the end of
// text; npos when only white space follows.
size_t SkipBlanks(std::string_view text, size_t pos);
// Last non-white position at or before pos (npos when there is none).
size_t SkipBlanksBack(std::string_view text, size_t pos);
// From the first `open` in text, the position where the nesting depth returns
// to 0; npos when there is no `open` or it is never closed.
size_t MatchingBracket(char open, char close, std::string_view text);

// Removes dir with everything in it but names beginning with '.' (the
// editor's own reserved ".kw-" files are removed too); symbolic links are
// removed, never followed. 0 when dir itself is gone, else -1.
int RemoveTree(const std::string& dir);
// Copies in 1024-byte blocks, rewriting target in place (keeps its owner and
// mode). Nothing happens when source cannot be opened. False (errno set)
// when the file could not be copied whole.
bool CopyFile(const std::string& source, const std::string& target);
// Copies the entries of source (not names beginning with '.') into target,
// created first; subdirectories only when recursive. Links are recreated.
// An entry that fails does not stop the others. 0 when every entry was
// copied; else the error number of the first failure (ENAMETOOLONG for a
// path or link text over the limit, EEXIST for a target entry that is a
// link, never written through).
int CopyTree(const std::string& source, const std::string& target, bool recursive);
// CopyTree of a document with the documents below it, each source directory
// read under its shared document lock (core/lock.h) while its own entries
// are copied, one lock at a time, so that each copied document holds one
// request's files. Result as for CopyTree; a lock that cannot be had gives
// its error (EWOULDBLOCK, or ENOENT for a document gone meanwhile).
int CopyDocuments(const std::string& source, const std::string& target);
// An entry of a directory as its listing gives it: its name and whether it
// is a directory (links never followed).
struct TreeEntry {
    std::string name;
    bool dir;
};
// The entries of the directory open as fd but "." and ".."; false (errno
// set) when it cannot be read. fd stays open.
bool ListEntriesAt(int fd, std::vector<TreeEntry>& entries);
// Removes name, in the directory open as dirFd (AT_FDCWD: the working
// directory), with everything below it, dot names too: every step goes
// relative to a directory descriptor (no path is built, so there is no path
// limit), and symbolic links are removed, never followed. 0 when name is
// gone (or was not there), else the error number of the first failure.
int RemoveTreeAt(int dirFd, const std::string& name);
// Renames from (in the directory open as fromDir) to to (in toDir) unless
// to exists, as anything (a dangling link too). 0, or the error number, also
// left in errno: EEXIST when to is taken. Where the system has no
// no-replace rename, an exclusive create of to (a directory for a
// directory) claims the name first, and the rename replaces that claim.
int RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);
int RenameNoReplace(const std::string& from, const std::string& to);

// A new document built out of sight: a directory with a reserved name
// (".kw-new.PID.N", core/lock.h) in the destination directory, which no
// request can name and no listing shows, so that it needs no lock of its
// own while it is filled. Once whole, it is moved into place under a free
// name. Until then it is removed, with everything in it, at the end of its
// scope.
class StagedDocument {
public:
    StagedDocument() = default;
    ~StagedDocument();
    StagedDocument(const StagedDocument&) = delete;
    StagedDocument& operator=(const StagedDocument&) = delete;

    // Makes the directory in dir (all permission bits requested, as for any
    // new document; the umask applies). False, with errno set, when it
    // cannot. One made before is removed first.
    bool Create(const std::string& dir);
    // dir, "/" and the reserved name: where the document is built.
    const std::string& path() const { return path_; }
    // Moves it to name in dir, under dir's shared document lock, unless name
    // is taken. 0 when moved; EEXIST when name is taken (the next candidate
    // may be tried); ENOENT when dir no longer names the directory it was
    // made in (removed or renamed meanwhile); else the lock's or the
    // rename's error (errno is set too).
    int MoveTo(const std::string& name);
    // Removes it with everything in it; nothing once it was moved.
    void Remove();

private:
    Fd dirFd_;  // the destination, as it was when the directory was made
    std::string dir_, name_, path_;
};

// The longest path of an entry below dir, relative to it: "/a/b" is 4. Links
// are not followed. A copy to target passes kMaxEntryPath somewhere when
// target's length plus this does.
size_t LongestRelativePath(const std::string& dir);

// A NUL, CR or LF byte: never part of a name, wherever the name comes from
// (a form field, a multipart header, PATH_INFO).
bool HoldsNulOrLineBreak(std::string_view text);
// A name with a '/'-separated component that begins with the reserved
// prefix ".kw-": it would name one of the editor's own entries.
bool HoldsReservedComponent(std::string_view name);
// Request names that become paths: a single component (non-empty, no '/',
// not "." or "..", no NUL, CR or LF, not beginning with the reserved prefix
// ".kw-"), and an article path "/" or "/c1/c2...".
bool IsSafeName(std::string_view name);
bool IsSafeArticlePath(std::string_view path);

// The longest path RemoveTree and CopyTree build for an entry.
inline constexpr size_t kMaxEntryPath = 255;
