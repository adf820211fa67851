#include "workspace/workspace_kw.h"

#include <vector>

#include "core/cgi.h"
#include "core/output.h"
#include "core/section_file.h"
#include "core/util.h"
#include "workspace/select_html_object.h"
#include "workspace/texts.h"
#include "workspace/user_settings.h"

namespace {

// Same in both builds: the holder's login goes between the two parts.
constexpr const char* kLockTextStart = "Dokument je zamknut uzivatelem \"<FONT COLOR=\"BLUE\">";
constexpr const char* kLockTextEnd =
    "</FONT>\". Musite pockat az tento uzivatel dokonci upravy dokumentu a uvolni jej pro dalsi "
    "modifikaci.";

constexpr size_t kMaxLinkText = 50;

std::string Html(std::string_view text) { return HtmlEscape(text); }

std::optional<std::string> RequestField(std::string_view pattern) {
    return FormValue(pattern, cgi::RequestData);
}

// The pieces of a SELECT or RADIO item's Value: between '#' characters.
std::vector<std::string> Choices(std::string_view value) {
    std::vector<std::string> choices;
    size_t start = 0;
    for (;;) {
        size_t hash = value.find('#', start);
        choices.emplace_back(value.substr(start, hash == std::string_view::npos ? hash : hash - start));
        if (hash == std::string_view::npos) return choices;
        start = hash + 1;
    }
}

// A size setting, or the default when the user has stored none, escaped.
void OutSizeSetting(const WebObjectKW& page, std::string_view key, std::string_view fallback) {
    std::string value = GetUserSetting(page, key);
    OutHtml(value.empty() ? fallback : std::string_view(value));
}

}  // namespace

WorkspaceKW::WorkspaceKW() {
    bodyAttributes = "BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\"";
}

WorkspaceKW::~WorkspaceKW() = default;

int WorkspaceKW::PrintBody() {
    state = 0;
    WebObject::PrintBody();
    if (publication.empty()) {
        state = ERR_NO_PUBLICATION;
    } else if (ReadConfig()) {
        docPath = RequestField("ARTICLEPATH=").value_or("/");
        docName = RequestField("ARTICLENAME=").value_or("");
        subdocName = RequestField("SUBDOCUMENTNAME=");
        if (!ResolveLocation(event, docPath, docName, subdocName)) {
            // A location outside its safe form: nothing is read.
            PrintToolbarDisabled();
            PrintStatus();
            return 0;
        }
        TakeSelected();
        LoadDocument();
        ReadDocumentTexts();
        LoadTemplate();
        const bool longHead = !GetUserSetting(*this, "LongHead:").empty();
        const std::string title = GetDocProperty("Title:");

        OutLine("<CENTER><FORM NAME=\"EDIT\" METHOD=\"POST\">");
        PrintHiddenFields(longHead);
        OutLine("<TABLE><TR><TD ALIGN=LEFT>");
        PrintTitleField(rights, title);
        if (longHead) PrintNameField(rights);
        OutLine("</TD><TD ALIGN=CENTER>");
        if (longHead) PrintTemplateList(rights);
        OutLine("</TD><TD ALIGN=CENTER>");
        const int subdocCount = PrintSubdocumentList();
        OutLine("</TD></TR></TABLE>");
        PrintDocumentLink();
        PrintInputItems(rights);
        PrintAbstractArea(rights, abstract);
        PrintContentArea(rights, content);
        PrintWarning();
        OutLine("</FORM></CENTER>");
        PrintToolbarUpdate(subdocCount);
        return 1;
    }
    if (state > 200) {
        PrintStartPage();
    } else {
        // ReadConfig could not drop a privileged process's rights.
        PrintToolbarDisabled();
        PrintStatus();
    }
    return 1;
}

void WorkspaceKW::TakeSelected() {
    if (!selected.empty()) return;
    if (auto value = RequestField("SELECTED=")) SetSelected(*value);
}

int WorkspaceKW::ReadDocumentTexts() {
    auto read = [this](int fileId) {
        auto path = MakePath(docDir, MessageTable(fileId));
        return path ? ReadFile(*path).value_or("") : std::string();
    };
    content = read(MSG_CONTENT_TXT);
    abstract = read(MSG_ABSTRACT_TXT);
    return 1;
}

void WorkspaceKW::PrintHiddenFields(bool longHead) {
    Out("<INPUT TYPE=\"HIDDEN\" NAME=\"NEWS_NAME\" VALUE=\"");
    OutHtml(publication);
    Out("\">\n<INPUT TYPE=\"HIDDEN\" NAME=\"SCRIPT_PATH\" VALUE=\"");
    OutHtml(CgiDirectory());
    Out("\">\n<INPUT TYPE=\"HIDDEN\" NAME=\"EVENT\">\n<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"");
    OutHtml(docPath);
    Out("\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"");
    OutHtml(docName);
    Out("\">");
    if (!longHead) {
        Out("<INPUT TYPE=\"HIDDEN\" NAME=\"TEMPLATENAME\" VALUE=\"");
        OutHtml(GetDocProperty("Template:"));
        Out("\">");
    }
    if (auto url = GetConfig("TemplatesURL:")) {
        Out("<INPUT TYPE=\"HIDDEN\" NAME=\"TEMPLATESURL\" VALUE=\"");
        OutHtml(*url);
        Out("\">");
    }
}

namespace {

// The labelled one-line text field of the title and the name.
void PrintLabelledField(bool enabled, const char* label, const char* enabledName,
                        const char* disabledName, std::string_view value) {
    Out(enabled ? "<TABLE BORDER=\"0\"><TR><TD BGCOLOR=\"#0000FF\" ALIGN=\"CENTER\" WIDTH=\"100\">"
                  "<FONT COLOR=\"#FFFFFF\">"
                : "<TABLE BORDER=\"0\"><TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=\"CENTER\" WIDTH=\"100\">"
                  "<FONT COLOR=\"#000000\">");
    Out(label);
    Out("</FONT></TD><TD><INPUT TYPE=\"TEXT\" SIZE=\"30\" \n");
    OutLine(enabled ? enabledName : disabledName);
    Out("VALUE=\"");
    OutHtml(value);
    Out("\"></TD></TR></TABLE>");
}

}  // namespace

void WorkspaceKW::PrintTitleField(int rights, std::string_view title) {
    PrintLabelledField(CanDo(rights, RIGHT_TITLE), kWorkspaceTexts.titleLabel, "NAME=\"TITLE\" ",
                       "NAME=\"TITLE_DISABLED\" DISABLED ", title);
}

void WorkspaceKW::PrintNameField(int rights) {
    PrintLabelledField(CanDo(rights, RIGHT_AUTHOR) && !docName.empty(), kWorkspaceTexts.nameLabel,
                       "NAME=\"NEW_ARTICLE_NAME\" ", "DISABLED", docName);
}

int WorkspaceKW::PrintTemplateList(int rights) {
    std::optional<std::string> docTemplate;
    if (docProps) docTemplate = docProps->GetValue("PROPERTIES", "Template:");
    if (CanDo(rights, RIGHT_TEMPLATE)) {
        // The listing reads docDir: point it at the template directory.
        const std::string kept = docDir;
        auto templatesPath = GetConfig("TemplatesPath:");
        docDir = templatesPath && templatesPath->size() <= kMaxDocDir ? *templatesPath : std::string();
        {
            SelectHTMLObject list(docDir.empty() ? ItemLister() : ItemLister(ListSubdocuments));
            list.SetAddButton(std::nullopt);
            list.SetRemoveButton(std::nullopt);
            list.SetList("TEMPLATENAME", 1, kWorkspaceTexts.templatesCaption);
            list.SetSelected(docTemplate);
            list.SetColors("#0000FF", "#FFFFFF");
            list.Print();
        }
        docDir = kept;
    } else {
        Out("<TABLE><TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=\"CENTER\"><FONT COLOR=\"#000000\">");
        Out(kWorkspaceTexts.templatesCaption);
        Out("</FONT></TD></TR><TR><TD><SELECT DISABLED><OPTION>");
        if (docTemplate) OutHtml(*docTemplate);
        Out("\n</SELECT></TD></TR>"
            "<TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=CENTER><FONT COLOR=\"#000000\">-</FONT></TD></TR></TABLE>");
    }
    return 1;
}

void WorkspaceKW::PrintDocumentLink() {
    const char* separator = docPath.size() > 1 ? "/" : "";
    std::string base;
    if (rootProps) base = rootProps->GetValue("GLOBAL", "URL:").value_or("");
    const std::string full = base + docPath + separator + docName;
    const std::string shown =
        full.size() <= kMaxLinkText ? full : "..." + full.substr(full.size() - (kMaxLinkText - 3));
    Out("<FONT><CODE><A HREF=\"");
    OutHtml(base);
    OutHtml(UrlEncode(docPath));
    Out(separator);
    OutHtml(UrlEncode(docName));
    Out("\" TARGET=\"ArticleWindow\">");
    OutHtml(shown);
    Out("</A> </CODE></FONT><BR>");
}

void WorkspaceKW::PrintInputItems(int rights) {
    if (!CanDo(rights, RIGHT_INPUT) || GetUserSetting(*this, "HideInput:").empty()) return;
    OutLine("<TABLE BORDER=0 WIDTH=100%><TR><TD ALIGN=LEFT><TABLE BORDER=0 CELLPADDING=5>");
    for (int n = 1; templateProps; ++n) {
        std::string section = "ITEM";
        AppendInt(section, n);
        auto itemTitle = templateProps->GetValue(section, "Title:");
        if (!itemTitle) break;
        auto key = [&](std::string_view k) { return templateProps->GetValue(section, k).value_or(""); };
        const std::string type = key("Type:");
        const std::string name = key("Name:");
        const std::string size = key("Size:");
        const std::string parameters = key("Parameters:");
        const std::string value = key("Value:");
        std::optional<std::string> stored;
        if (docProps && name.size() + 1 <= kMaxPath) stored = docProps->GetValue("INPUT", name + ":");

        Out("<TR><TD BGCOLOR=\"#0000FF\"  VALIGN=\"TOP\"><FONT COLOR=\"#FFFFFF\">");
        Out(*itemTitle);
        Out("</FONT></TD><TD VALIGN=\"TOP\">");
        const std::string htmlName = Html(name);
        if (type.compare(0, 6, "SELECT") == 0) {
            Out("<");
            Out(type);
            Out(" NAME=\"");
            Out(htmlName);
            Out("\" SIZE=\"");
            Out(size);
            Out("\" ");
            Out(parameters);
            Out(">\n");
            for (const std::string& choice : Choices(value)) {
                Out(stored == choice ? "<OPTION SELECTED> " : "<OPTION> ");
                OutHtml(choice);
            }
            OutLine("</SELECT>\n");
        } else if (type == "RADIO") {
            for (const std::string& choice : Choices(value)) {
                const std::string htmlChoice = Html(choice);
                Out("<INPUT TYPE=\"");
                Out(type);
                Out("\" NAME=\"");
                Out(htmlName);
                Out("\" VALUE=\"");
                Out(htmlChoice);
                Out(stored == choice ? "\"  CHECKED " : "\"  ");
                Out(parameters);
                Out("> ");
                Out(htmlChoice);
                Out("<BR>");
            }
        } else {
            Out("<INPUT TYPE=\"");
            Out(type);
            Out("\" NAME=\"");
            Out(htmlName);
            Out("\" VALUE=\"");
            OutHtml(stored ? *stored : value);
            Out("\" SIZE=\"");
            Out(size);
            Out("\" ");
            Out(parameters);
            Out(">");
        }
        OutLine("</TD></TR>");
    }
    OutLine("</TABLE></TD></TR></TABLE>");
}

namespace {

// A browser drops one line end right after a TEXTAREA start tag: a text that
// begins with one gets an extra LF there, so it is posted back whole.
const char* TextAreaLead(std::string_view text) {
    return !text.empty() && (text[0] == '\n' || text[0] == '\r') ? "\n" : "";
}

}  // namespace

namespace {

// A text area sized by the user's settings (their defaults otherwise).
void OutTextArea(const WorkspaceKW& page, std::string_view name, std::string_view text, const char* heightKey,
                 const char* height, const char* widthKey) {
    Out("<TEXTAREA NAME=\"");
    Out(name);
    Out("\" ROWS=\"");
    OutSizeSetting(page, heightKey, height);
    Out("\" COLS=\"");
    OutSizeSetting(page, widthKey, "80");
    Out("\" WRAP=\"VIRTUAL\">");
    Out(TextAreaLead(text));
    OutHtml(text);
    Out("</TEXTAREA>");
}

}  // namespace

void WorkspaceKW::PrintAbstractArea(int rights, std::string_view abstractText) {
    if (!CanDo(rights, RIGHT_ABSTRACT) || GetUserSetting(*this, "HideAbstract:").empty()) return;
    OutTextArea(*this, "ABSTRACT", abstractText, "AbstractHeight:", "5", "AbstractWidth:");
    Out("<BR>");
}

void WorkspaceKW::PrintContentArea(int rights, std::string_view contentText) {
    if (!CanDo(rights, RIGHT_CONTENT)) return;
    OutTextArea(*this, "CONTENT", contentText, "ContentHeight:", "20", "ContentWidth:");
}

void WorkspaceKW::PrintWarning() {
    const bool owner = (rights & (RIGHT_EDITOR | RIGHT_AUTHOR)) != 0;
    const bool locked = (rights & LOCKED_BY_OTHER) != 0;
    if (owner && !locked) return;
    Out("<P><TABLE WIDTH=80%><TR><TD ALIGN=LEFT><FONT COLOR=\"FF0000\">");
    if (locked) {
        // messageArg holds the holder's login, already HTML-escaped.
        // The lock text ends without a line break, unlike the other text.
        Out(kLockTextStart);
        Out(messageArg);
        Out(kLockTextEnd);
    } else {
        OutLine(kWorkspaceTexts.notAuthorised);
    }
    Out("</FONT></TD></TR></TABLE>");
}
