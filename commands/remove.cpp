// remove: deletes a document directory with everything below it, takes the
// document out of the new-documents list and moves to the superior.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cgi.h"
#include "core/lock.h"
#include "core/section_file.h"
#include "core/util.h"
#include "framework/web_object_kw.h"
#include "save/new_doc_list.h"

namespace {

constexpr int kSystemError = 3;
constexpr int kLocked = 5;
constexpr int kDeleted = 13;
constexpr int kNotOwner = 14;

class RemoveKW : public WebObjectKW {
public:
    RemoveKW() { bodyAttributes = "BGCOLOR=\"#FFFFFF\""; }

    int PrintBody() override;
    bool IsError() override { return state > kDeleted || WebObjectKW::IsError(); }
    bool NeedsWorkspaceReload() override { return state == kDeleted || gone_; }

    // The deletion; the outcome is in state.
    int RemoveDocument();

private:
    // Removes the document locked by lock (released on the way), with the
    // documents below it.
    void RemoveLocked(DocumentLock& lock);

    std::unique_ptr<SectionFile> documentProps;
    bool gone_ = false;  // out of sight, even where the request then failed
};

int RemoveKW::PrintBody() {
    WebObject::PrintBody();
    // Only save acts on a new document (EVENT 107): refused, message 0.
    if (MayChangeFiles() && event != EVENT_NEW_SUBDOC && ReadConfig()) {
        std::optional<std::string> sub = GetFormName("SUBDOCUMENTNAME=");
        // Asked to delete a subdocument without naming one: nothing is deleted,
        // and never the current document in its place (message 0).
        const bool noneNamed =
            (event == EVENT_ENTER_SUBDOC || event == EVENT_ENTER_SUBDOC_2) && sub && sub->empty();
        if (ResolveRequestLocation(sub) && !noneNamed) RemoveDocument();
    }
    PrintStatus();
    return 1;
}

// A tree's removal keeps the names beginning with ".", but for the editor's
// own temporary files and the reserved directories of requests that no
// longer run (a directory of one still running is its own, not ours).
bool KeptByRemoval(const TreeEntry& entry) {
    return entry.name[0] == '.' && !(IsReservedName(entry.name) && (!entry.dir || IsLeftoverDirectory(entry.name)));
}

// 0 when the tree below the directory open as fd holds nothing its removal
// would keep; ENOTEMPTY when it does; the error when a directory of it
// cannot be read.
int FindKeptEntry(int fd) {
    std::vector<TreeEntry> entries;
    if (!ListEntriesAt(fd, entries)) return errno != 0 ? errno : EIO;
    for (const TreeEntry& entry : entries) {
        if (KeptByRemoval(entry)) return ENOTEMPTY;
        if (!entry.dir || entry.name[0] == '.') continue;
        Fd sub(openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0) return errno;
        if (int error = FindKeptEntry(sub.get())) return error;
    }
    return 0;
}

// Removes the document name, in the directory open as parentFd, with the
// documents below it, deepest first, each under its own exclusive lock (one
// at a time), so that no other request writes into a document while it
// goes. Everything goes relative to descriptors. 0, or the error of the
// first failure; a document already gone counts as removed.
int RemoveDocumentAt(int parentFd, const std::string& name) {
    int first = 0;
    auto failed = [&first](int error) {
        if (first == 0) first = error != 0 ? error : EIO;
    };
    for (int round = 0; round < 3; ++round) {
        {
            Fd dir(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (dir.get() < 0) return errno == ENOENT ? first : errno;
            std::vector<TreeEntry> entries;
            if (!ListEntriesAt(dir.get(), entries)) failed(errno);
            for (const TreeEntry& entry : entries)
                if (entry.dir && entry.name[0] != '.')
                    if (int error = RemoveDocumentAt(dir.get(), entry.name)) failed(error);
        }
        DocumentLock lock;
        if (!lock.AcquireAt(parentFd, name, LockMode::Exclusive)) return errno == ENOENT ? first : errno;
        std::vector<TreeEntry> entries;
        if (!ListEntriesAt(lock.fd(), entries)) {
            failed(errno);
            return first;
        }
        bool documentsLeft = false;
        for (const TreeEntry& entry : entries) {
            if (KeptByRemoval(entry)) continue;
            if (entry.dir && entry.name[0] != '.') {
                documentsLeft = true;
                continue;
            }
            // A file, a link, or a leftover of a killed request.
            if (int error = RemoveTreeAt(lock.fd(), entry.name)) failed(error);
        }
        // A subdocument created while the others went is removed first too.
        if (documentsLeft && round < 2) continue;
        if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) failed(errno);
        return first;
    }
    return first;
}

int RemoveKW::RemoveDocument() {
    std::optional<std::string> propsPath = MakePath(docDir, MessageTable(MSG_CONTENT_OD));
    if (!propsPath) return 1;  // no valid location: message 0

    // The publication root (no name) is never removed: message 0.
    if (!articleName.empty()) {
        CheckWritable(docDir);
        DocumentLock lock;
        // Rights are read under the document's lock; a document that is gone
        // ends with message 3, and nothing is created.
        // Like a failed writability check, a document found gone keeps its
        // name for the superior's preselection.
        bool acted = false;
        if (state == 0) {
            acted = LockDocument(lock, LockMode::Exclusive);
            // A document that is gone keeps no line in the list: it goes all
            // the same (the answer stays the document's).
            struct stat st;
            if (!acted && stat(docDir.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
                ForgetGoneDocument(*this);
        }
        if (acted) {
            documentProps = std::make_unique<SectionFile>(*propsPath);
            SetMessageArg(articleName);
            int r = ComputeRights(*documentProps);
            if ((r & (RIGHT_EDITOR | RIGHT_AUTHOR)) && !(r & LOCKED_BY_OTHER)) {
                RemoveLocked(lock);
            } else {
                state = IsLockedForOwner(r) ? kLocked : kNotOwner;
            }
            lock.Release();
        }
        if (acted) {
            if (size_t slash = docDir.rfind('/'); slash != std::string::npos) docDir.erase(slash);
            articleName.clear();
        }
    }
    documentProps.reset();
    GoToSuperior(articlePath, articleName);
    return 1;
}

void RemoveKW::RemoveLocked(DocumentLock& lock) {
    auto failed = [this](int error) {
        state = kSystemError;
        SetMessageArg(std::strerror(error != 0 ? error : EIO));
    };
    // What the removal would keep keeps the whole document: nothing is
    // renamed or removed.
    if (int error = FindKeptEntry(lock.fd())) return failed(error);
    // Out of sight at once: renamed in its superior to a reserved name, which
    // no request can name, then deleted.
    const size_t slash = docDir.rfind('/');
    const std::string own = docDir.substr(slash + 1);
    Fd superior(open(docDir.substr(0, slash == 0 ? 1 : slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (superior.get() < 0) return failed(errno);
    std::string gone;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        gone = MakeReservedName(kGoneDocumentPrefix);
        error = RenameNoReplace(superior.get(), own, superior.get(), gone);
    }
    if (error != 0) return failed(error);
    // The name must have led to the document locked and checked.
    struct stat locked {}, renamed {};
    if (fstat(lock.fd(), &locked) != 0 || fstatat(superior.get(), gone.c_str(), &renamed, AT_SYMLINK_NOFOLLOW) != 0 ||
        locked.st_dev != renamed.st_dev || locked.st_ino != renamed.st_ino) {
        RenameNoReplace(superior.get(), gone, superior.get(), own);
        return failed(ENOENT);
    }
    errno = 0;
    const bool listed = UpdateNewDocList(*this, true, std::nullopt);
    const int listError = errno;
    // A list that cannot be rewritten removes nothing: the document goes back
    // under its name, still locked. Only where that name was taken meanwhile
    // does it stay out of sight and go.
    if (!listed && RenameNoReplace(superior.get(), gone, superior.get(), own) == 0)
        return failed(listError);
    // Gone from here on, whatever follows: the workspace leaves it.
    gone_ = true;
    // Each document of the tree is deleted under its own lock, one at a time.
    lock.Release();
    if (int error = RemoveDocumentAt(superior.get(), gone)) return failed(error);
    if (!listed) return failed(listError);
    state = kDeleted;
}

}  // namespace

int main() { return RunEditorPage<RemoveKW>(); }
