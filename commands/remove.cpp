// remove: deletes a document directory with everything below it, takes the
// document out of the new-documents list and moves to the superior.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/cgi.h"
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
    bool NeedsWorkspaceReload() override { return state == kDeleted; }

    // The deletion; the outcome is in state.
    int RemoveDocument();

private:
    std::unique_ptr<SectionFile> documentProps;
};

int RemoveKW::PrintBody() {
    WebObject::PrintBody();
    if (MayChangeFiles() && ReadConfig()) {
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

int RemoveKW::RemoveDocument() {
    std::optional<std::string> propsPath = MakePath(docDir, MessageTable(MSG_CONTENT_OD));
    if (!propsPath) return 1;  // no valid location: message 0
    documentProps = std::make_unique<SectionFile>(*propsPath);

    // The publication root (no name) is never removed: message 0.
    if (!articleName.empty()) {
        CheckWritable(docDir);
        if (state == 0) {
            SetMessageArg(articleName);
            int r = ComputeRights(*documentProps);
            if ((r & (RIGHT_EDITOR | RIGHT_AUTHOR)) && !(r & LOCKED_BY_OTHER)) {
                errno = 0;
                RemoveTree(docDir);
                int error = errno;
                // The files are gone even when the directory stays.
                UpdateNewDocList(*this, true, std::nullopt);
                struct stat st;
                if (lstat(docDir.c_str(), &st) == 0) {
                    // A name beginning with "." kept it, or a removal failed.
                    state = kSystemError;
                    SetMessageArg(std::strerror(error != 0 ? error : ENOTEMPTY));
                } else {
                    state = kDeleted;
                }
            } else {
                state = IsLockedForOwner(r) ? kLocked : kNotOwner;
            }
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
