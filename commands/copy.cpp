// copy: duplicates a subdocument of the current document, with its files and
// its own subdocuments, beside itself under the first free name built from
// the build's prefix: "copy--X", then "copy-1-X", "copy-2-X", ...

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "commands/texts.h"
#include "core/cgi.h"
#include "core/util.h"
#include "framework/web_object_kw.h"

namespace {

constexpr int kCopied = 12;
constexpr int kNoRightToCreate = 38;
constexpr int kNothingToCopy = 39;
constexpr int kLocked = 5;
constexpr int kSystemError = 3;

class CopyKW : public WebObjectKW {
public:
    CopyKW() { bodyAttributes = "BGCOLOR=\"#FFFFFF\""; }

    int PrintBody() override;
    bool IsError() override { return state == kNoRightToCreate || WebObjectKW::IsError(); }
    bool NeedsWorkspaceReload() override { return state == kCopied; }

    // The copy itself; the outcome is in state.
    int CopySubdocument();

private:
    void Fail(int error) {
        state = kSystemError;
        SetMessageArg(std::strerror(error));
    }

    std::optional<std::string> subdocumentName;
};

int CopyKW::PrintBody() {
    WebObject::PrintBody();
    // Only save acts on a new document (EVENT 107): refused, message 0.
    if (MayChangeFiles() && event != EVENT_NEW_SUBDOC && ReadConfig()) {
        subdocumentName = GetFormName("SUBDOCUMENTNAME=");
        if (ResolveRequestLocation(subdocumentName)) {
            // The copy is a new subdocument of the current document and
            // carries its generated page: it needs the same right as
            // creating one.
            LoadDocument();
            CopySubdocument();
        }
    }
    PrintStatus();
    subdocumentName.reset();
    return 1;
}

int CopyKW::CopySubdocument() {
    if (!CanDo(rights, RIGHT_NEW_SUBDOC)) {
        state = IsLockedForOwner(rights) ? kLocked : kNoRightToCreate;
        return 1;
    }
    if (!subdocumentName || !IsSafeName(*subdocumentName)) {
        state = kNothingToCopy;
        return 1;
    }
    const std::string& name = *subdocumentName;
    std::optional<std::string> source = MakePath(docDir, name);
    struct stat st;
    // Only an existing subdocument is copied, never a file or nothing.
    if (!source || stat(source->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        state = kNothingToCopy;
        return 1;
    }

    // A copy that would pass the path limit somewhere is refused before
    // anything is copied: it would lack files and still look whole.
    const size_t longest = LongestRelativePath(*source);
    std::string newName;
    std::string target;
    for (long i = 0;; ++i) {
        newName = std::string(kCommandTexts.copyPrefix) + (i == 0 ? "" : std::to_string(i)) + "-" + name;
        std::optional<std::string> candidate = MakePath(docDir, newName);
        if (!candidate || candidate->size() + longest > kMaxEntryPath) {
            Fail(ENAMETOOLONG);
            return 1;
        }
        if (stat(candidate->c_str(), &st) == 0) continue;
        if (target.empty()) {
            CheckWritable(*candidate);
            if (state != 0) return 1;
        }
        target = *candidate;
        // Created here rather than inside CopyTree, which would take an
        // existing directory. All permission bits, as CopyTree asks. A name
        // another request took meanwhile is no failure: the next one is tried.
        if (mkdir(target.c_str(), 0xFFFF) == 0) break;
        if (errno != EEXIST) {
            Fail(errno);
            return 1;
        }
    }
    // Each source document is read under its lock; an entry that could not
    // be copied is no success.
    if (int error = CopyDocuments(*source, target)) {
        // A source removed or renamed meanwhile leaves nothing behind: the
        // directory made for its copy goes again.
        if (error == ENOENT && stat(source->c_str(), &st) != 0) RemoveTree(target);
        Fail(error);
        return 1;
    }

    SetSelected(newName);
    state = kCopied;
    SetMessageArg(name);
    return 1;
}

}  // namespace

int main() { return RunEditorPage<CopyKW>(); }
