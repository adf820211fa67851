// remove: deletes a document directory with everything below it, takes the
// document out of the new-documents list and moves to the superior.

#include <dirent.h>
#include <sys/stat.h>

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
    bool NeedsWorkspaceReload() override { return state == kDeleted || goneButListed; }

    // The deletion; the outcome is in state.
    int RemoveDocument();

private:
    std::unique_ptr<SectionFile> documentProps;
    bool goneButListed = false;  // deleted, but its line stays in the list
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

// Subdirectories of dir (links are never followed, and reserved names are
// ours, no documents).
std::vector<std::string> Subdirectories(const std::string& dir) {
    std::vector<std::string> dirs;
    std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
    if (!handle) return dirs;
    while (const dirent* entry = readdir(handle.get())) {
        if (entry->d_name[0] == '.') continue;
        std::string path = dir + "/" + entry->d_name;
        struct stat st;
        if (path.size() <= kMaxEntryPath && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            dirs.push_back(std::move(path));
    }
    return dirs;
}

// Removes the document dir with the documents below it, deepest first, each
// under its own exclusive lock (one at a time), so that no other request
// writes into a document while it goes. 0, or the error of the first
// failure; a document already gone counts as removed.
int RemoveDocumentsBelow(const std::string& dir) {
    int first = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& sub : Subdirectories(dir)) {
            int error = RemoveDocumentsBelow(sub);
            if (first == 0) first = error;
        }
        DocumentLock lock;
        if (!lock.Acquire(dir, LockMode::Exclusive)) return errno == ENOENT ? first : errno;
        // A subdocument created while the others went is removed first too.
        if (round < 2 && !Subdirectories(dir).empty()) continue;
        errno = 0;
        if (RemoveTree(dir) != 0 && first == 0) first = errno != 0 ? errno : ENOTEMPTY;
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
        const bool acted = state == 0 && LockDocument(lock, LockMode::Exclusive);
        if (acted) {
            documentProps = std::make_unique<SectionFile>(*propsPath);
            SetMessageArg(articleName);
            int r = ComputeRights(*documentProps);
            lock.Release();
            if ((r & (RIGHT_EDITOR | RIGHT_AUTHOR)) && !(r & LOCKED_BY_OTHER)) {
                int error = RemoveDocumentsBelow(docDir);
                struct stat st;
                const bool stays = lstat(docDir.c_str(), &st) == 0;
                // The files are gone even when the directory stays.
                errno = 0;
                const bool listed = UpdateNewDocList(*this, true, std::nullopt);
                const int listError = errno != 0 ? errno : EIO;
                if (stays) {
                    // A name beginning with "." kept it, or a removal failed.
                    state = kSystemError;
                    SetMessageArg(std::strerror(error != 0 ? error : ENOTEMPTY));
                } else if (!listed) {
                    // Gone, but still listed as new: no success, though the
                    // workspace must leave it all the same.
                    state = kSystemError;
                    SetMessageArg(std::strerror(listError));
                    goneButListed = true;
                } else {
                    state = kDeleted;
                }
            } else {
                state = IsLockedForOwner(r) ? kLocked : kNotOwner;
            }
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

}  // namespace

int main() { return RunEditorPage<RemoveKW>(); }
