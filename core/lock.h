#pragma once
// Advisory locks between concurrent requests (flock), one scheme for every
// program, so that no request loses another's changes and no document ever
// holds files written by two requests.
//
// Document locks. A document's lock is its directory's own descriptor: no
// lock file is ever created for a document. Take it
//   - exclusive around every write of the document's own files (content.od,
//     content.txt, abstract.txt, components), a rename or a removal;
//   - shared while reading the document to copy it or to generate its page.
// Take it before the first read of the document: what was read before the
// lock may already be stale. Once held, a request that finds the directory
// gone (Acquire fails with ENOENT: removed or renamed while we waited)
// reports message 3 and creates nothing.
//
// Shared-file locks. Each shared file of the publication root (newsubdoc.od,
// the root content.od) has a lock file of its own in the root, named
// ".kw-lock." and the file's name. A shared file is changed only under its
// lock, from a fresh read to the atomic rename: UpdateSectionFile below,
// SectionFile::WriteShared, or UpdateNewDocList (save/new_doc_list.h).
//
// Rules that keep two requests from waiting on each other:
//   1. a request holds at most one document lock at a time (flock locks of
//      one process on two descriptors of one directory also exclude each
//      other). The one exception is a tree regeneration, which holds a
//      bounded number of shared locks while its pages are under way and
//      takes no other kind: shared locks never wait for each other, and a
//      writer it waits for holds no other document lock;
//   2. it takes a document lock only while it holds no shared-file lock;
//   3. it takes a shared-file lock only while it holds no other one (holding
//      a document lock is fine).
// Generated pages need no lock of their own: they are replaced whole by
// rename. Readers of a shared file need none either, for the same reason.
//
// Every wait lasts at most kLockWait. A lock that cannot be had is a failure
// (errno EWOULDBLOCK): the caller ends the request with message 3, never with
// a silent loss.
//
// Reserved names. The prefix kReservedPrefix (".kw-") is the editor's own:
// temporary files (".kw-tmp."), lock files (".kw-lock."), new documents
// being built out of sight (".kw-new.PID.N", StagedDocument in core/util.h)
// and removed documents being deleted (".kw-gone.PID.N"). No request may
// name one, and no listing shows one; remove deletes reserved files with
// the document, and a holder of a directory's exclusive lock removes the
// temporaries and reserved directories it finds there that no running
// writer owns (RemoveStaleTemporaries).
//
// Editor programs have both steps ready in WebObjectKW: LockDocument (the
// current document, message 3 when not had, temporaries swept) and
// WriteDocProps (the root document's content.od through WriteShared).
//
// Example: a dialog writing a document's properties
//     DocumentLock lock;
//     if (!lock.Acquire(docDir, LockMode::Exclusive)) { state = 3; SetMessageArg(strerror(errno)); return; }
//     // reload docProps now, under the lock, then change and Write() it
// and preferences changing user settings in the root content.od
//     rootProps->SetValue(login, "LongHead:", value);   // records the change
//     if (!rootProps->WriteShared()) ... message 3 ...  // re-read, replay, write

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class SectionFile;

inline constexpr char kReservedPrefix[] = ".kw-";
inline constexpr char kTemporaryPrefix[] = ".kw-tmp.";
inline constexpr char kLockFilePrefix[] = ".kw-lock.";
inline constexpr char kNewDocumentPrefix[] = ".kw-new.";
inline constexpr char kGoneDocumentPrefix[] = ".kw-gone.";
inline constexpr std::chrono::milliseconds kLockWait{5000};

// True for names that begin with the reserved prefix.
bool IsReservedName(std::string_view name);
// A fresh reserved name of this process: prefix, the process id, ".", and a
// count of its own ("PREFIX.PID.N" for prefix "PREFIX.").
std::string MakeReservedName(std::string_view prefix);
// A new or gone document's directory name (".kw-new.", ".kw-gone.") whose
// writer is neither running nor this process: a killed request's leftover.
bool IsLeftoverDirectory(std::string_view name);

enum class LockMode { Shared, Exclusive };

// The lock of one document directory. Moves, never copies; released at the
// end of its scope.
class DocumentLock {
public:
    DocumentLock() = default;
    ~DocumentLock();
    DocumentLock(DocumentLock&& other) noexcept;
    DocumentLock& operator=(DocumentLock&& other) noexcept;
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

    // Opens dir (following links), locks it in mode, waiting at most wait,
    // then checks that dir still names the locked directory. True when held.
    // False, with nothing held and errno set: ENOENT when dir is missing or
    // no longer names the directory that was locked; EWOULDBLOCK when the
    // lock was not had in time; the open's error otherwise (ENOTDIR, ...).
    // A lock already held by this object is released first. With self, the
    // locked directory's status is stored there.
    bool Acquire(const std::string& dir, LockMode mode, std::chrono::milliseconds wait = kLockWait,
                 struct stat* self = nullptr);
    // The same for the directory name in the directory open as dirFd, never
    // through a symbolic link (ENOTDIR or ELOOP for one).
    bool AcquireAt(int dirFd, const std::string& name, LockMode mode, std::chrono::milliseconds wait = kLockWait);
    // The locked directory is still the one that path names (after our own
    // rename, ask with the new path).
    bool StillAt(const std::string& path) const;
    // Exclusive holders only: removes the reserved temporary files in the
    // locked directory whose writer is no longer running (a killed request
    // leaves its temporary behind), and the new and gone documents' reserved
    // directories that IsLeftoverDirectory finds there; those, which may be
    // whole trees, are deleted once the lock is let go. Lock files are never
    // touched.
    void RemoveStaleTemporaries();
    // Lets the lock go, then deletes the leftovers found under it.
    void Release();
    bool held() const { return fd_ >= 0; }
    // The locked directory's descriptor, -1 when nothing is held.
    int fd() const { return fd_; }

private:
    bool StillAt(const std::string& path, struct stat& locked) const;
    bool Lock(int fd, LockMode mode, std::chrono::milliseconds wait);

    int fd_ = -1;
    // The leftovers to delete after the release, in the directory open as
    // leftoversDir_ (an open of its own, which holds no lock).
    int leftoversDir_ = -1;
    std::vector<std::string> leftovers_;
};

// The lock of one shared file of the publication root, exclusive, through
// its lock file dir/".kw-lock."name (created when missing). Where the
// directory takes no new file, the shared file itself is locked (it is then
// rewritten in place, so its inode stays).
class SharedFileLock {
public:
    SharedFileLock() = default;
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

    // Locks the shared file at path, waiting at most wait. False, with errno
    // set (EWOULDBLOCK when not had in time), when not held.
    bool Acquire(const std::string& path, std::chrono::milliseconds wait = kLockWait);
    void Release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The lock file of the shared file at path: its directory, "/", ".kw-lock."
// and its name.
std::string LockFileFor(const std::string& path);

// Read-modify-write of a shared section file (the root content.od): under
// the file's lock, reads it fresh, lets change apply the caller's own key
// changes to what is there now, and, when change returns true, writes it
// whole (atomic rename). Two requests that change different keys both keep
// their change; of two that change the same key, the later wins. True when
// done (also when change asked for no write); false with errno set when the
// lock could not be had or the file could not be written (it then keeps its
// old bytes). The file given to change is only valid during the call.
bool UpdateSectionFile(const std::string& path, const std::function<bool(SectionFile&)>& change);
