/*
 * Builds the editing page of one document as a single form, with the scripts that fill the
 * neighbouring frames. PrintBody drives it in a fixed order: configuration, location, document,
 * texts and template are read first, and the print methods then work from the fields those steps
 * left. The rights word, partly together with the user's settings, decides whether an input is
 * active, greyed or left out. When the publication cannot be opened or the location is refused,
 * the toolbar is disabled and a start page or status text takes the form's place.
 */
#include "workspace/workspace_kw.h"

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

std::optional<std::string> RequestField(std::string_view pattern) {
    return FormValue(pattern, cgi::RequestData);
}

// Calls each with the pieces of a SELECT or RADIO item's Value, in order:
// the texts between '#' characters.
template <typename Each>
void ForEachChoice(std::string_view value, Each each) {
    // The piece is delivered before the end is tested, so an empty value still gives one empty
    // choice, and a##b gives three: a, an empty one and b. For the last piece hash is npos, and
    // substr then takes all the rest.
    for (;;) {
        size_t hash = value.find('#');
        each(value.substr(0, hash));
        if (hash == std::string_view::npos) return;
        value.remove_prefix(hash + 1);
    }
}

// A size setting, or the default when the user has stored none, escaped.
void OutSizeSetting(const UserSettings& settings, std::string_view key, std::string_view fallback) {
    std::string_view value = settings.Get(key);
    OutHtml(value.empty() ? fallback : value);
}

// The document's PROPERTIES value of key, as GetDocProperty gives it.
std::string_view DocProperty(const WebObjectKW& page, std::string_view key) {
    // The result is a view into docProps, so it must not be kept across a reload of the document.
    if (!page.docProps) return {};
    return page.docProps->GetValueView("PROPERTIES", key).value_or(std::string_view());
}

}  // namespace

WorkspaceKW::WorkspaceKW() {
    bodyAttributes = "BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\"";
    // The document's texts and its subdocument list are read after it.
    holdDocumentDir = true;
}

WorkspaceKW::~WorkspaceKW() = default;

int WorkspaceKW::PrintBody() {
    state = 0;
    // The class is named so that its own version runs; an unqualified call would enter this method
    // again without end.
    WebObject::PrintBody();
    if (publication.empty()) {
        state = ERR_NO_PUBLICATION;
    } else if (ReadConfig()) {
        // Has to follow ReadConfig, because the constructor looks the user up in rootProps at once
        // and would not notice a file loaded later.
        userSettings = UserSettings(*this);
        // A request without these fields means the root: path / and an empty name. subdocName
        // keeps the difference between a field that is absent and one that is empty.
        docPath = RequestField("ARTICLEPATH=").value_or("/");
        docName = RequestField("ARTICLENAME=").value_or("");
        subdocName = RequestField("SUBDOCUMENTNAME=");
        if (!ResolveLocation(event, docPath, docName, subdocName)) {
            // A location outside its safe form: nothing is read.
            PrintToolbarDisabled();
            PrintStatus();
            return 0;
        }
        // Comes after ResolveLocation, so that a selection made by navigation wins over the one in
        // the request.
        TakeSelected();
        LoadDocument();
        ReadDocumentTexts();
        LoadTemplate();
        // One switch moves the template between two places: off, it travels in a hidden field; on,
        // PrintTemplateList shows it. TEMPLATENAME is therefore never printed twice in the form.
        const bool longHead = userSettings.IsSet("LongHead:");
        const std::string_view title = DocProperty(*this, "Title:");

        OutLine("<CENTER><FORM NAME=\"EDIT\" METHOD=\"POST\">");
        PrintHiddenFields(longHead);
        OutLine("<TABLE><TR><TD ALIGN=LEFT>");
        PrintTitleField(rights, title);
        if (longHead) PrintNameField(rights);
        OutLine("</TD><TD ALIGN=CENTER>");
        if (longHead) PrintTemplateList(rights);
        OutLine("</TD><TD ALIGN=CENTER>");
        // The count is kept for PrintToolbarUpdate, which runs after the form is closed and
        // enables two buttons only if there are subdocuments.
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
    // Both start page states are above 200; PrintStartPage disables the toolbar itself, so only
    // the other branch has to do it here.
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
    auto read = [this](int fileId) { return ReadInDocumentDir(MessageTable(fileId)).value_or(""); };
    content = read(MSG_CONTENT_TXT);
    abstract = read(MSG_ABSTRACT_TXT);
    return 1;
}

void WorkspaceKW::PrintHiddenFields(bool longHead) {
    Out("<INPUT TYPE=\"HIDDEN\" NAME=\"NEWS_NAME\" VALUE=\"");
    OutHtml(publication);
    Out("\">\n<INPUT TYPE=\"HIDDEN\" NAME=\"SCRIPT_PATH\" VALUE=\"");
    OutHtml(CgiDirectory());
    // EVENT is printed without a value; GoToArticle fills it in just before it submits the form.
    Out("\">\n<INPUT TYPE=\"HIDDEN\" NAME=\"EVENT\">\n<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"");
    OutHtml(docPath);
    Out("\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"");
    OutHtml(docName);
    Out("\">");
    if (!longHead) {
        Out("<INPUT TYPE=\"HIDDEN\" NAME=\"TEMPLATENAME\" VALUE=\"");
        OutHtml(DocProperty(*this, "Template:"));
        Out("\">");
    }
    // The field is left out when the key is not configured, but a key with an empty value still
    // prints it.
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
    // Blue marks a field that can be edited, grey one that cannot.
    Out(enabled ? "<TABLE BORDER=\"0\"><TR><TD BGCOLOR=\"#0000FF\" ALIGN=\"CENTER\" WIDTH=\"100\">"
                  "<FONT COLOR=\"#FFFFFF\">"
                : "<TABLE BORDER=\"0\"><TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=\"CENTER\" WIDTH=\"100\">"
                  "<FONT COLOR=\"#000000\">");
    Out(label);
    Out("</FONT></TD><TD><INPUT TYPE=\"TEXT\" SIZE=\"30\" \n");
    // These arguments are ready attribute text, not bare names. The disabled variant carries
    // DISABLED, and a browser does not post a disabled field, so the value is only shown.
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
    // The right alone is not enough: at the root docName is empty, there is no name to change, and
    // the field stays disabled.
    PrintLabelledField(CanDo(rights, RIGHT_AUTHOR) && !docName.empty(), kWorkspaceTexts.nameLabel,
                       "NAME=\"NEW_ARTICLE_NAME\" ", "DISABLED", docName);
}

int WorkspaceKW::PrintTemplateList(int rights) {
    // Stays unset without document properties. The list then marks its first item, whereas a
    // template name that is not in the list marks none.
    std::optional<std::string> docTemplate;
    if (docProps) docTemplate = docProps->GetValue("PROPERTIES", "Template:");
    if (CanDo(rights, RIGHT_TEMPLATE)) {
        // The listing reads docDir: point it at the template directory.
        std::string kept = std::move(docDir);
        auto templatesPath = GetConfig("TemplatesPath:");
        // A path that is not configured or is longer than kMaxDocDir leaves docDir empty. The list
        // is then built without a lister, so it is printed with no entries instead of showing some
        // other directory.
        if (templatesPath && templatesPath->size() <= kMaxDocDir) docDir = std::move(*templatesPath);
        else docDir.clear();
        {
            // The constructor already reads and sorts the names, so docDir has to point at the
            // templates before this line.
            SelectHTMLObject list(docDir.empty() ? ItemLister() : ItemLister(ListSubdocuments));
            // Both buttons are on by default, so a list meant only for choosing has to switch them
            // off.
            list.SetAddButton(std::nullopt);
            list.SetRemoveButton(std::nullopt);
            list.SetList("TEMPLATENAME", 1, kWorkspaceTexts.templatesCaption);
            list.SetSelected(docTemplate);
            list.SetColors("#0000FF", "#FFFFFF");
            list.Print();
        }
        // PrintBody calls PrintSubdocumentList soon after this, and it reads docDir too. Without
        // the restore it would list the templates as subdocuments.
        docDir = std::move(kept);
    } else {
        Out("<TABLE><TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=\"CENTER\"><FONT COLOR=\"#000000\">");
        Out(kWorkspaceTexts.templatesCaption);
        // Shows just the current template. The SELECT is disabled and has no NAME, so nothing is
        // posted for it.
        Out("</FONT></TD></TR><TR><TD><SELECT DISABLED><OPTION>");
        if (docTemplate) OutHtml(*docTemplate);
        Out("\n</SELECT></TD></TR>"
            "<TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=CENTER><FONT COLOR=\"#000000\">-</FONT></TD></TR></TABLE>");
    }
    return 1;
}

void WorkspaceKW::PrintDocumentLink() {
    // The root path already ends in a slash: / and a give /a, while /x and a need the separator to
    // give /x/a.
    const std::string_view separator = docPath.size() > 1 ? "/" : "";
    std::string_view base;
    if (rootProps) base = rootProps->GetValueView("GLOBAL", "URL:").value_or(std::string_view());
    Out("<FONT><CODE><A HREF=\"");
    // The base is a URL already and is only escaped for the attribute; path and name are raw
    // names, so they are URL-encoded.
    OutHtml(base);
    OutUrlEncoded(docPath);
    Out(separator);
    OutUrlEncoded(docName);
    Out("\" TARGET=\"ArticleWindow\">");
    // The link text is base, path, separator and name; a long one is shown
    // by its end.
    const size_t fullSize = base.size() + docPath.size() + separator.size() + docName.size();
    // Lengths are counted in bytes before escaping. A text of exactly 50 is still shown whole, and
    // the usual short one is printed without being joined first.
    if (fullSize <= kMaxLinkText) {
        OutHtml(base);
        OutHtml(docPath);
        OutHtml(separator);
        OutHtml(docName);
    } else {
        std::string full;
        full.reserve(fullSize);
        full += base;
        full += docPath;
        full += separator;
        full += docName;
        Out("...");
        // The three dots and the last 47 bytes make 50 again; of 60 bytes the first 13 are
        // dropped. The cut comes before the escaping, so it cannot split an entity.
        OutHtml(std::string_view(full).substr(full.size() - (kMaxLinkText - 3)));
    }
    Out("</A> </CODE></FONT><BR>");
}

void WorkspaceKW::PrintInputItems(int rights) {
    // The items appear only when HideInput: has a value, and any text counts as one, even 0.
    // Without it, or without the right, not even the outer table is printed.
    if (!CanDo(rights, RIGHT_INPUT) || !userSettings.IsSet("HideInput:")) return;
    OutLine("<TABLE BORDER=0 WIDTH=100%><TR><TD ALIGN=LEFT><TABLE BORDER=0 CELLPADDING=5>");
    // Items must be numbered from 1 without a gap, because the first section that is absent or has
    // no Title: ends the list: with ITEM1, ITEM2 and ITEM4 only two are shown. Without a template
    // the table stays empty.
    for (int n = 1; templateProps; ++n) {
        std::string section = "ITEM";
        AppendInt(section, n);
        // The item's keys are all looked up in its one block.
        const std::optional<SectionFile::Block> item = templateProps->FindBlock(section);
        if (!item) break;
        const std::optional<std::string_view> itemTitle = templateProps->GetValueView(*item, "Title:");
        if (!itemTitle) break;
        auto key = [&](std::string_view k) {
            return templateProps->GetValueView(*item, k).value_or(std::string_view());
        };
        const std::string_view type = key("Type:");
        const std::string_view name = key("Name:");
        const std::string_view size = key("Size:");
        const std::string_view parameters = key("Parameters:");
        const std::string_view value = key("Value:");
        // Unset means the document has no value for this item, which differs from a stored empty
        // one. A name too long for a key of kMaxPath bytes, colon included, counts as unset.
        std::optional<std::string_view> stored;
        if (docProps && name.size() + 1 <= kMaxPath) {
            std::string inputKey;
            inputKey.reserve(name.size() + 1);
            inputKey += name;
            inputKey += ':';
            stored = docProps->GetValueView("INPUT", inputKey);
        }

        Out("<TR><TD BGCOLOR=\"#0000FF\"  VALIGN=\"TOP\"><FONT COLOR=\"#FFFFFF\">");
        Out(*itemTitle);
        Out("</FONT></TD><TD VALIGN=\"TOP\">");
        // Only the first six characters are compared, so Type: may carry attributes as well, as in
        // SELECT MULTIPLE; the whole text becomes the tag. RADIO has to match exactly.
        if (type.substr(0, 6) == "SELECT") {
            Out("<");
            Out(type);
            Out(" NAME=\"");
            OutHtml(name);
            Out("\" SIZE=\"");
            Out(size);
            Out("\" ");
            Out(parameters);
            Out(">\n");
            ForEachChoice(value, [&](std::string_view choice) {
                // An unset value equals no choice, not even an empty one, so nothing is marked
                // until the document has stored something.
                Out(stored == choice ? "<OPTION SELECTED> " : "<OPTION> ");
                OutHtml(choice);
            });
            OutLine("</SELECT>\n");
        } else if (type == "RADIO") {
            // Prints one input per choice; the shared NAME makes them a group in which the browser
            // allows a single mark.
            ForEachChoice(value, [&](std::string_view choice) {
                Out("<INPUT TYPE=\"");
                Out(type);
                Out("\" NAME=\"");
                OutHtml(name);
                Out("\" VALUE=\"");
                OutHtml(choice);
                Out(stored == choice ? "\"  CHECKED " : "\"  ");
                Out(parameters);
                Out("> ");
                OutHtml(choice);
                Out("<BR>");
            });
        } else {
            Out("<INPUT TYPE=\"");
            Out(type);
            Out("\" NAME=\"");
            OutHtml(name);
            Out("\" VALUE=\"");
            // A stored value wins even when it is empty, so a field the user has cleared does not
            // fall back to the template's default.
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
    // CR is tested too, because a text may start with CR LF, which the browser drops as one line
    // end. The text LF abc is thus sent with two LFs and keeps one.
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
    OutSizeSetting(page.userSettings, heightKey, height);
    Out("\" COLS=\"");
    OutSizeSetting(page.userSettings, widthKey, "80");
    Out("\" WRAP=\"VIRTUAL\">");
    // Nothing may be printed between the start tag and this lead, or the browser would keep the
    // extra line end as part of the text.
    Out(TextAreaLead(text));
    OutHtml(text);
    Out("</TEXTAREA>");
}

}  // namespace

void WorkspaceKW::PrintAbstractArea(int rights, std::string_view abstractText) {
    // As with the input items, the area is shown only when HideAbstract: has a value.
    if (!CanDo(rights, RIGHT_ABSTRACT) || !userSettings.IsSet("HideAbstract:")) return;
    OutTextArea(*this, "ABSTRACT", abstractText, "AbstractHeight:", "5", "AbstractWidth:");
    Out("<BR>");
}

void WorkspaceKW::PrintContentArea(int rights, std::string_view contentText) {
    // No user setting takes part here: the right alone decides, and the settings only change the
    // size.
    if (!CanDo(rights, RIGHT_CONTENT)) return;
    OutTextArea(*this, "CONTENT", contentText, "ContentHeight:", "20", "ContentWidth:");
}

void WorkspaceKW::PrintWarning() {
    const bool owner = (rights & (RIGHT_EDITOR | RIGHT_AUTHOR)) != 0;
    const bool locked = (rights & LOCKED_BY_OTHER) != 0;
    // An owner of an unlocked document sees no warning. A lock outranks the missing right: a user
    // who is no owner and finds the document locked gets the lock text alone.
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
