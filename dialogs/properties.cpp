// properties: four display flags of the current document in the PROPERTIES
// section of its content.od, each guarded by its own right, and the
// publication's new-documents list kept in step with the first.

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/lock.h"
#include "core/output.h"
#include "core/section_file.h"
#include "dialogs/dialog.h"
#include "dialogs/properties_texts.h"
#include "save/new_doc_list.h"

namespace {

constexpr int kSystemError = 3;
constexpr int kLocked = 5;
constexpr int kStored = 32;
constexpr int kPartlyStored = 33;

// Any grant at all, or editor or author.
constexpr int kAnyRight = 0xeffc;

// The GEN_PARAGRAPH_TAG label is Czech in both builds.
constexpr const char* kParagraphLabel = "Akceptovat tvrde konce radku";

class PropertiesKW : public Dialog {
public:
    bool IsError() override { return state > kStored || WebObjectKW::IsError(); }
    int PrintForm() override;
    int ApplyForm() override;

private:
    void Failed(int error) {
        state = kSystemError;
        SetMessageArg(std::strerror(error ? error : EIO));
    }
};

int PropertiesKW::PrintForm() {
    bool isNew = CanDo(rights, RIGHT_IS_NEW_DOCUMENT);
    bool showList = CanDo(rights, RIGHT_SHOW_SUBDOC_LIST);
    bool inList = CanDo(rights, RIGHT_IN_SUBDOC_LIST);
    bool paragraphs = CanDo(rights, RIGHT_AUTHOR);
    PrintFormHeader("properties", "", isNew || showList || inList, true);
    OutLine("<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>");
    PrintCheckbox("IS_NEWDOCUMENT", kPropertiesTexts.isNewDocument, "IsNewDocument:", isNew);
    PrintCheckbox("SHOW_SUBDOC_LIST", kPropertiesTexts.showSubdocList, "ShowSubdocList:", showList);
    PrintCheckbox("IN_SUBDOC_LIST", kPropertiesTexts.inSubdocList, "InSubdocList:", inList);
    PrintCheckbox("GEN_PARAGRAPH_TAG", kParagraphLabel, "GenParagraphTag:", paragraphs);
    OutLine("</TD></TR></TABLE></CENTER></FORM>");
    return 1;
}

int PropertiesKW::ApplyForm() {
    DocumentLock lock;
    if (CanDo(rights, kAnyRight)) {
        // The document is read again under its lock: what was read before
        // may be stale by now.
        if (!LockDocument(lock, LockMode::Exclusive)) {
            // A document that is gone keeps no line in the list (message 3
            // all the same).
            if (errno == ENOENT || errno == ENOTDIR) ForgetGoneDocument(*this);
            return 1;
        }
        LoadDocument();
    }
    // A posted value that the store would drop is never reported as stored:
    // nothing of the request is, the list included.
    const std::pair<int, const char*> flags[] = {{RIGHT_IS_NEW_DOCUMENT, "IS_NEWDOCUMENT="},
                                                 {RIGHT_SHOW_SUBDOC_LIST, "SHOW_SUBDOC_LIST="},
                                                 {RIGHT_IN_SUBDOC_LIST, "IN_SUBDOC_LIST="},
                                                 {RIGHT_AUTHOR, "GEN_PARAGRAPH_TAG="}};
    for (const auto& [right, field] : flags) {
        if (CanDo(rights, right) && !SectionFile::CanStore(GetFormField(field))) {
            state = kSystemError;
            SetMessageArg(std::string_view(field, std::strlen(field) - 1));
            return 1;
        }
    }
    state = kStored;
    const bool listed = CanDo(rights, RIGHT_IS_NEW_DOCUMENT);
    if (listed) StoreCheckbox("IS_NEWDOCUMENT=", "IsNewDocument:");
    else state = kPartlyStored;
    if (CanDo(rights, RIGHT_SHOW_SUBDOC_LIST)) StoreCheckbox("SHOW_SUBDOC_LIST=", "ShowSubdocList:");
    else state = kPartlyStored;
    if (CanDo(rights, RIGHT_IN_SUBDOC_LIST)) StoreCheckbox("IN_SUBDOC_LIST=", "InSubdocList:");
    else state = kPartlyStored;
    if (CanDo(rights, RIGHT_AUTHOR)) StoreCheckbox("GEN_PARAGRAPH_TAG=", "GenParagraphTag:");
    else state = kPartlyStored;
    // content.od first, then the list that follows its flag: a request that
    // stops between the two leaves a flag that a new apply puts in step,
    // and a list never ahead of the document.
    std::optional<int> failure;
    if (CanDo(rights, kAnyRight)) {
        errno = 0;
        if (!WriteDocProps()) failure = errno;  // the root's under its shared-file lock
    }
    if (listed && !failure) {
        errno = 0;
        if (!UpdateNewDocList(*this, GetDocProperty("IsNewDocument:").empty(), std::nullopt)) failure = errno;
    }
    // What could not be written is never reported as stored.
    if (failure) Failed(*failure);
    if (IsLockedForOwner(rights)) state = kLocked;
    return 1;
}

}  // namespace

int main() { return RunEditorPage<PropertiesKW>(); }
