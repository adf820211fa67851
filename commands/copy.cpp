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
#include "core/lock.h"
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
    // anything is copied: it would lack files and still look whole. Its
    // entries must fit below the name it is built under and below its own.
    const size_t longest = LongestRelativePath(*source);
    auto candidateName = [&name](long i) {
        return std::string(kCommandTexts.copyPrefix) + (i == 0 ? "" : std::to_string(i)) + "-" + name;
    };
    long i = 0;
    std::optional<std::string> candidate;
    for (;; ++i) {
        candidate = MakePath(docDir, candidateName(i));
        if (!candidate || candidate->size() + longest > kMaxEntryPath) {
            Fail(ENAMETOOLONG);
            return 1;
        }
        if (stat(candidate->c_str(), &st) != 0) break;
    }
    CheckWritable(*candidate);
    if (state != 0) return 1;

    // Built out of sight, each source document read under its lock; an
    // entry that could not be copied is no success, and the half-built copy
    // goes again (as it does at the end of its scope on any failure).
    StagedDocument copy;
    if (!copy.Create(docDir)) {
        Fail(errno);
        return 1;
    }
    if (copy.path().size() + longest > kMaxEntryPath) {
        Fail(ENAMETOOLONG);
        return 1;
    }
    if (int error = CopyDocuments(*source, copy.path())) {
        Fail(error);
        return 1;
    }
    // Whole: in place under the first free name. A name another request took
    // meanwhile is no failure: the next one is tried.
    std::string newName;
    for (;; ++i) {
        newName = candidateName(i);
        candidate = MakePath(docDir, newName);
        if (!candidate || candidate->size() + longest > kMaxEntryPath) {
            Fail(ENAMETOOLONG);
            return 1;
        }
        int error = copy.MoveTo(newName);
        if (error == 0) break;
        if (error != EEXIST) {
            Fail(error);
            return 1;
        }
    }

    SetSelected(newName);
    state = kCopied;
    SetMessageArg(name);
    return 1;
}

}  // namespace

int main() { return RunEditorPage<CopyKW>(); }
