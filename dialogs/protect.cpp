// protect: edits Author: (PROPERTIES) and the eleven grants of section
// ENABLE-CHANGE of the document's content.od. A user without the right sees
// the same form, disabled.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/cgi.h"
#include "core/lock.h"
#include "core/output.h"
#include "dialogs/dialog.h"
#include "dialogs/protect_texts.h"
#include "dialogs/stored_value.h"

class ProtectKW : public Dialog {
public:
    bool IsError() override;
    void PrintCheckbox(std::string_view name, std::string_view label, std::string_view key, bool enabled) override;
    int PrintForm() override;
    int ApplyForm() override;

    // The key's value in ENABLE-CHANGE of the document; "" when absent.
    std::string GetEnableChange(std::string_view key) const;
    // The posted field (pattern with its "=") as the key's ENABLE-CHANGE
    // value, in memory; false when the store refuses it.
    bool StoreEnableChange(std::string_view fieldPattern, std::string_view key);
};

namespace {

constexpr int kStored = 30;
constexpr int kNoRight = 31;
constexpr int kLocked = 5;
constexpr int kSystemError = 3;

struct Grant {
    const char* field;  // form field name
    const char* key;    // ENABLE-CHANGE key
};

// In the order the form prints them (the order of the build's labels).
constexpr Grant kGrants[11] = {
    {"PREVIEW", "Preview:"},
    {"CONTENT", "Content:"},
    {"FORM", "Input:"},
    {"ABSTRACT", "Abstract:"},
    {"TEMPLATE", "Template:"},
    {"TITLE", "Title:"},
    {"PICTURE", "Picture:"},
    {"SHOWSUBDOC_LIST", "ShowSubdocList:"},
    {"INSUBDOC_LIST", "InSubdocList:"},
    {"NEWSUBDOC", "NewSubdoc:"},
    {"ISNEWDOC", "IsNewDocument:"},
};

// The order in which they are stored: ABSTRACT before FORM. A new key goes
// first into its section, so this fixes the layout of a new section.
constexpr int kStoredOrder[11] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10};

}  // namespace

bool ProtectKW::IsError() { return state == kNoRight || WebObjectKW::IsError(); }

std::string ProtectKW::GetEnableChange(std::string_view key) const {
    if (!docProps) return "";
    return docProps->GetValue("ENABLE-CHANGE", key).value_or("");
}

bool ProtectKW::StoreEnableChange(std::string_view fieldPattern, std::string_view key) {
    return SetValueChecked(*docProps, "ENABLE-CHANGE", key, GetFormField(fieldPattern));
}

void ProtectKW::PrintCheckbox(std::string_view name, std::string_view label, std::string_view key, bool enabled) {
    // Any stored grant ticks the box; the stored text itself never reaches the tag.
    const std::string value = GetEnableChange(key);
    if (!enabled) {
        PrintDisabledCheckbox(value, label);
        return;
    }
    Outf("<INPUT TYPE=\"CHECKBOX\" NAME=\"%s\" VALUE=\"CHECKED\" %s> %s<BR>", std::string(name).c_str(),
         CheckedAttribute(value), std::string(label).c_str());
}

int ProtectKW::PrintForm() {
    const std::string authors = GetDocProperty("Author:");
    const bool allowed = CanDo(rights, RIGHT_AUTHOR);
    PrintFormHeader("protect", "", allowed, true);
    Out("<P><TABLE><TR><TD WIDTH=\"50\"></TD><TD>");
    Outf("<TABLE><TR><TD ALIGN=\"CENTER\" WIDTH=\"100\" BGCOLOR=\"%s\"><FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT></TD>"
         "<TD><INPUT TYPE=\"TEXT\"",
         allowed ? "#0000FF" : "#CCCCCC", allowed ? "#FFFFFF" : "#000000", kProtectTexts.authorLabel);
    OutLine(allowed ? "NAME=\"AUTHOR\"" : "DISABLED");
    Outf("VALUE=\"%s\" SIZE=\"25\"></TD></TR></TABLE><BR>", HtmlEscape(authors).c_str());
    for (int i = 0; i < 11; ++i) PrintCheckbox(kGrants[i].field, kProtectTexts.grantLabels[i], kGrants[i].key, allowed);
    Out("</TD></TR></TABLE></FORM>");
    return 1;
}

int ProtectKW::ApplyForm() {
    state = kNoRight;
    DocumentLock lock;
    if (CanDo(rights, RIGHT_AUTHOR)) {
        // Read again under the document's lock: what is changed and written
        // is the file as it is now, with the rights it gives now.
        if (!LockDocument(lock, LockMode::Exclusive)) return 1;
        LoadDocument();
    }
    if (CanDo(rights, RIGHT_AUTHOR)) {
        std::string list = GetFormField("AUTHOR=");
        // The store keeps a value up to its first line break: test and extend
        // what will be kept, so the author's own login is never cut off.
        list.resize(std::min(list.size(), list.find_first_of("\r\n")));
        if (!(rights & RIGHT_EDITOR) && !IsUserInList(list)) {
            // An author cannot take himself off the list.
            if (!list.empty() && list.back() != ',') list += ',';
            list += cgi::REMOTE_USER.value_or("");
        }
        state = kStored;
        if (!SetValueChecked(*docProps, "PROPERTIES", "Author:", list)) {
            state = kSystemError;
            SetMessageArg("AUTHOR");
        }
        for (int i : kStoredOrder) {
            if (state != kStored) break;
            const std::string pattern = std::string(kGrants[i].field) + "=";
            if (!StoreEnableChange(pattern, kGrants[i].key)) {
                state = kSystemError;
                SetMessageArg(kGrants[i].field);
            }
        }
        if (state == kStored) {
            errno = 0;
            if (!WriteDocProps()) {  // the root's under its shared-file lock
                state = kSystemError;
                SetMessageArg(std::strerror(errno ? errno : EIO));
            }
        }
    }
    if (IsLockedForOwner(rights)) state = kLocked;
    return 1;
}

int main() { return RunEditorPage<ProtectKW>(); }
