// preferences: the user's own interface settings, in the section named by
// the login in the publication root's content.od; after a change, the
// toolbar and the workspace are loaded anew.

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/cgi.h"
#include "core/output.h"
#include "core/section_file.h"
#include "dialogs/dialog.h"
#include "dialogs/preferences_texts.h"
#include "workspace/user_settings.h"

namespace {

constexpr int kSystemError = 3;
constexpr int kChanged = 34;
constexpr int kUnchanged = 35;

// Czech in both builds.
constexpr const char* kFormLabel = "Zobrazovat formular";
constexpr const char* kFormRow = "Rozmery formulare";

class PreferencesKW : public Dialog {
public:
    void PrintStatus() override;
    bool NeedsWorkspaceReload() override { return otherChanged; }
    // The user's own setting, always enabled.
    void PrintCheckbox(std::string_view name, std::string_view label, std::string_view key, bool enabled) override;
    int PrintForm() override;
    int ApplyForm() override;
    // The settings are the user's, whichever document the window shows.
    bool InvolvesDocument() const override { return false; }

    void PrintSizeInput(std::string_view name, std::string_view key, std::string_view fallback);
    // Stores one posted setting; whether it changed.
    bool StoreUserSetting(std::string_view fieldPattern, std::string_view key);

    bool otherChanged = false;
    bool toolbarChanged = false;

private:
    // The login names a section of the root file's own (GLOBAL, ...): no
    // user settings are kept there.
    static bool IsReservedLogin(std::string_view login);
    // The store names no section by a text with a line break or with
    // braces that do not pair up: nothing would be kept for such a login.
    static bool CanNameSection(std::string_view login);
    // Writes the user's settings, now in rootProps, back to the root file.
    bool WriteUserSettings();
    // The first posted setting that the store would refuse (its braces do
    // not pair up): its field name; none when every one can be stored.
    std::optional<std::string> RefusedField() const;
};

// The nine settings: form field pattern and key.
constexpr std::pair<std::string_view, std::string_view> kSettings[] = {
    {"HIDE_FORM=", "HideInput:"},         {"HIDE_ABSTRACT=", "HideAbstract:"},
    {"LONG_TOOLBAR=", "LongToolbar:"},    {"LONG_HEAD=", "LongHead:"},
    {"FORM_WIDTH=", "InputWidth:"},       {"ABSTRACT_WIDTH=", "AbstractWidth:"},
    {"ABSTRACT_HEIGHT=", "AbstractHeight:"}, {"CONTENT_WIDTH=", "ContentWidth:"},
    {"CONTENT_HEIGHT=", "ContentHeight:"},
};

bool PreferencesKW::IsReservedLogin(std::string_view login) {
    return login == "GLOBAL" || login == "PROPERTIES" || login == "ENABLE-CHANGE" || login == "INPUT";
}

bool PreferencesKW::CanNameSection(std::string_view login) {
    return login.find_first_of("\r\n") == std::string_view::npos && SectionFile::CanStore(login);
}

void PreferencesKW::PrintCheckbox(std::string_view name, std::string_view label, std::string_view key, bool) {
    Out("<INPUT TYPE=\"CHECKBOX\" NAME=\"");
    Out(name);
    Out("\" VALUE=\"CHECKED\" ");
    Out(CheckedAttribute(GetUserSetting(*this, key)));
    Out("> <FONT SIZE=\"-1\" COLOR=\"#000000\">");
    Out(label);
    Out("</FONT><BR>");
}

void PreferencesKW::PrintSizeInput(std::string_view name, std::string_view key, std::string_view fallback) {
    std::string value = GetUserSetting(*this, key);
    if (value.empty()) value = fallback;
    Out("<INPUT TYPE=\"TEXT\" SIZE=\"3\" NAME=\"");
    Out(name);
    Out("\" VALUE=\"");
    Out(HtmlEscape(value));
    Out("\">");
}

int PreferencesKW::PrintForm() {
    PrintFormHeader("preferences", "", true, false);
    OutLine("<P><TABLE><TR><TD WIDTH=\"50\"></TD><TD>");
    PrintCheckbox("HIDE_FORM", kFormLabel, "HideInput:", true);
    PrintCheckbox("HIDE_ABSTRACT", kPreferencesTexts.hideAbstract, "HideAbstract:", true);
    PrintCheckbox("LONG_TOOLBAR", kPreferencesTexts.longToolbar, "LongToolbar:", true);
    PrintCheckbox("LONG_HEAD", kPreferencesTexts.longHead, "LongHead:", true);
    auto row = [](const char* open, const char* label) {
        Out(open);
        Out("<TD BGCOLOR=\"#0000FF\">&nbsp;&nbsp;<FONT SIZE=\"-1\" COLOR=\"#FFFFFF\">");
        Out(label);
        Out("</FONT>&nbsp;&nbsp;</TD><TD>");
    };
    row("<P><TABLE><TR>", kFormRow);
    PrintSizeInput("FORM_WIDTH", "InputWidth:", "40");
    row("</TD></TR><TR>", kPreferencesTexts.abstractRow);
    PrintSizeInput("ABSTRACT_WIDTH", "AbstractWidth:", "80");
    OutLine(" x ");
    PrintSizeInput("ABSTRACT_HEIGHT", "AbstractHeight:", "5");
    row("</TD></TR><TR>", kPreferencesTexts.contentRow);
    PrintSizeInput("CONTENT_WIDTH", "ContentWidth:", "80");
    OutLine(" x ");
    PrintSizeInput("CONTENT_HEIGHT", "ContentHeight:", "20");
    OutLine("</TD></TR></TABLE></TD></TR></TABLE></FORM>");
    return 1;
}

bool PreferencesKW::StoreUserSetting(std::string_view fieldPattern, std::string_view key) {
    const std::string login = cgi::REMOTE_USER.value_or("");
    if (IsReservedLogin(login)) return false;
    if (!rootProps) return true;
    std::string value = GetFormField(fieldPattern);
    // Only the first line is stored.
    value.resize(std::min(value.size(), value.find_first_of("\r\n")));
    std::optional<std::string> old = rootProps->GetValue(login, key);
    rootProps->SetValue(login, key, value);
    return !old || *old != value;
}

// Under the root file's lock, the settings changed here are applied to the
// file as it is now: another request's changes stay.
bool PreferencesKW::WriteUserSettings() { return rootProps->WriteShared(); }

std::optional<std::string> PreferencesKW::RefusedField() const {
    for (const auto& [field, key] : kSettings) {
        if (!SectionFile::CanStore(GetFormField(field))) return std::string(field.substr(0, field.size() - 1));
    }
    return std::nullopt;
}

int PreferencesKW::ApplyForm() {
    // A setting the store would drop is never reported as registered:
    // nothing of the request is stored.
    if (rootProps && !IsReservedLogin(cgi::REMOTE_USER.value_or(""))) {
        if (!CanNameSection(cgi::REMOTE_USER.value_or(""))) {
            state = kSystemError;
            SetMessageArg("REMOTE_USER");
            return 1;
        }
        if (std::optional<std::string> field = RefusedField()) {
            state = kSystemError;
            SetMessageArg(*field);
            return 1;
        }
    }
    otherChanged = StoreUserSetting("HIDE_ABSTRACT=", "HideAbstract:");
    toolbarChanged = StoreUserSetting("LONG_TOOLBAR=", "LongToolbar:");
    static constexpr std::pair<std::string_view, std::string_view> kOthers[] = {
        {"LONG_HEAD=", "LongHead:"},         {"HIDE_FORM=", "HideInput:"},
        {"CONTENT_WIDTH=", "ContentWidth:"}, {"CONTENT_HEIGHT=", "ContentHeight:"},
        {"FORM_WIDTH=", "InputWidth:"},      {"ABSTRACT_WIDTH=", "AbstractWidth:"},
        {"ABSTRACT_HEIGHT=", "AbstractHeight:"},
    };
    for (const auto& [field, key] : kOthers) otherChanged = StoreUserSetting(field, key) || otherChanged;
    state = toolbarChanged || otherChanged ? kChanged : kUnchanged;
    if (rootProps && !IsReservedLogin(cgi::REMOTE_USER.value_or(""))) {
        errno = 0;
        if (!WriteUserSettings()) {
            // Not stored: no success, and nothing is loaded anew.
            state = kSystemError;
            SetMessageArg(std::strerror(errno ? errno : EIO));
            toolbarChanged = otherChanged = false;
        }
    }
    return 1;
}

void PreferencesKW::PrintStatus() {
    if (toolbarChanged) {
        std::string longToolbar = GetUserSetting(*this, "LongToolbar:");
        Out("<SCRIPT LANGUAGE=\"JAVASCRIPT\">            var properties=null;"
            "            function GetPropertiesWindowRef(){return properties;}"
            "            if (top.TOOLBAR.GetPropertiesWindowRef)               properties=top.TOOLBAR.GetPropertiesWindowRef();"
            "            top.TOOLBAR.location='");
        Out(JsEscape(GetResourceUrl()));
        Out("/toolbar.html");
        Out(longToolbar.empty() ? "" : "?long");
        Out("';            </SCRIPT>");
    }
    WebObjectKW::PrintStatus();
}

}  // namespace

int main() { return RunEditorPage<PreferencesKW>(); }
