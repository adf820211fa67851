// The script parts of the workspace page: the subdocument list written into
// frame SUBDOC, the toolbar switching, and the start and error page.

#include "core/cgi.h"
#include "core/output.h"
#include "workspace/texts.h"
#include "workspace/workspace_kw.h"

namespace {

constexpr const char* kBanner = "KorvaneWeb verze 3.6";
constexpr const char* kNoUserText =
    "Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
    "nakonfigurovani aplikace.";

// Opening of both UpdateToolbar scripts.
void PrintToolbarScriptStart() {
    OutLine("<SCRIPT LANGUAGE=\"javascript\">");
    OutLine("function UpdateToolbar()\n{\n");
    OutLine("\nif (top.TOOLBAR.buttons!=null){");
}

void PrintButton(int n, bool enabled) {
    if (enabled) PrintEnableButton(n);
    else PrintDisableButton(n);
}

}  // namespace

void PrintEnableButton(int n) {
    if (n >= 0) Outf("top.TOOLBAR.EnableButton(%d);", n);
}

void PrintDisableButton(int n) {
    if (n >= 0) Outf("top.TOOLBAR.DisableButton(%d);", n);
}

void PrintToolbarDisabled() {
    PrintToolbarScriptStart();
    for (int n = 0; n <= 10; ++n) PrintDisableButton(n);
    OutLine("}\n}\nUpdateToolbar();</SCRIPT>");
}

void WorkspaceKW::PrintToolbarUpdate(int subdocCount) {
    const int owner = RIGHT_EDITOR | RIGHT_AUTHOR;
    PrintToolbarScriptStart();
    PrintButton(7, subdocCount > 0);
    PrintButton(8, subdocCount > 0);
    PrintButton(6, (rights & (owner | RIGHT_NEW_SUBDOC)) != 0);
    const bool edit = CanDo(rights, RIGHT_TITLE | RIGHT_CONTENT | RIGHT_ABSTRACT | RIGHT_TEMPLATE |
                                        RIGHT_SHOW_SUBDOC_LIST | RIGHT_IN_SUBDOC_LIST);
    PrintButton(2, edit);
    PrintButton(3, edit);
    PrintButton(4, (rights & (owner | RIGHT_PREVIEW)) != 0);
    OutLine("}}\nUpdateToolbar();if (top.TOOLBAR.UpdateProperties!=null) top.TOOLBAR.UpdateProperties();</SCRIPT>");
}

int WorkspaceKW::PrintSubdocumentList() {
    ItemList names;
    const int count = ListSubdocuments(names);
    const std::string resource = GetResourceUrl();
    const std::string scriptName = cgi::SCRIPT_NAME.value_or("");

    // Each layer a value passes is escaped in turn, innermost first: a name
    // in a script string of a javascript: URL in an unquoted attribute of
    // the HTML that document.write gets from a double-quoted script string.
    const std::string resourceJs = JsEscape(resource);
    const std::string resourceAttr = JsEscape(HtmlEscape(resource));
    const std::string scriptUrl = UrlEncode(scriptName);
    const std::string publicationUrl = UrlEncode(publication);

    OutLine("<INPUT TYPE=HIDDEN NAME=SUBDOCUMENTNAME VALUE=\"\">");
    OutLine("<SCRIPT LANGUAGE=\"JavaScript\">");
    OutLine("var selImageIndex=-1;");
    Outf("function SelectArticle(subdocName,imageIndex)    {      if (selImageIndex!=-1)        "
         "top.SUBDOC.document.images[selImageIndex].src='%s/doc.gif';      "
         "top.WORKSPACE.document.EDIT.SUBDOCUMENTNAME.value=subdocName;      "
         "selImageIndex=imageIndex;      "
         "top.SUBDOC.document.images[selImageIndex].src='%s/docH.gif';    return;}",
         resourceJs.c_str(), resourceJs.c_str());
    Outf("function GoToArticle(subdocName,event)    {    "
         "top.WORKSPACE.document.EDIT.action='%s/%s';    "
         "top.WORKSPACE.document.EDIT.target=\"WORKSPACE\";    "
         "top.WORKSPACE.document.EDIT.EVENT.value=event;    "
         "top.WORKSPACE.document.EDIT.SUBDOCUMENTNAME.value=subdocName;    "
         "top.WORKSPACE.document.EDIT.submit();    return;}",
         JsEscape(scriptUrl).c_str(), JsEscape(publicationUrl).c_str());
    OutLine("top.SUBDOC.document.open();");
    OutLine("top.SUBDOC.document.write('<HTML><BODY ALINK=\"BLACK\" VLINK=\"BLACK\" LINK=\"BLACK\" "
            "BGCOLOR=\"WHITE\"><FONT SIZE=-1>');");

    int imageBase;
    if (!docName.empty()) {
        Outf("top.SUBDOC.document.write(\"<A HREF=javascript:GoToArticle('',%d) TARGET=WORKSPACE>"
             "<IMG SRC=%s/docUp.gif BORDER=0></A>&nbsp;&nbsp;&nbsp;\");",
             EVENT_GO_UP, resourceAttr.c_str());
        Outf("top.SUBDOC.document.write(\"<A HREF=%s/%s TARGET=WORKSPACE><IMG SRC=%s/docRoot.gif "
             "BORDER=0></A><BR><BR>\");",
             JsEscape(HtmlEscape(scriptUrl)).c_str(), JsEscape(HtmlEscape(publicationUrl)).c_str(),
             resourceAttr.c_str());
        imageBase = 2;
    } else {
        Outf("top.SUBDOC.document.write(\"<IMG SRC=%s/docEmpty.gif><BR><BR>\");", resourceAttr.c_str());
        imageBase = 1;
    }

    if (names) {
        SortNames(*names);
        size_t preselected = 0;
        if (!selected.empty()) {
            for (size_t i = 0; i < names->size(); ++i) {
                if ((*names)[i] == selected) {
                    preselected = i;
                    break;
                }
            }
        }
        const std::string enter = std::to_string(EVENT_ENTER_SUBDOC);
        std::string line;
        for (size_t i = 0; i < names->size(); ++i) {
            const std::string& name = (*names)[i];
            const std::string linkArg = JsEscape(ScriptUrlAttrEscape(name));
            line = "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.SelectArticle('";
            line += linkArg;
            line += "',";
            line += std::to_string(imageBase + static_cast<int>(i));
            line += ")><IMG SRC=";
            line += resourceAttr;
            line += "/doc.gif BORDER=0></A>&nbsp;&nbsp;\");"
                    "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.GoToArticle('";
            line += linkArg;
            line += "',";
            line += enter;
            line += ") TARGET=WORKSPACE>";
            line += JsEscape(HtmlEscape(name));
            line += "</A><BR>\");";
            Out(line);
        }
        if (!names->empty())
            Outf("SelectArticle('%s',%d);", JsEscape((*names)[preselected]).c_str(),
                 imageBase + static_cast<int>(preselected));
    }

    OutLine("top.SUBDOC.document.write('</FONT></BODY></HTML>');");
    OutLine("top.SUBDOC.document.close();");
    OutLine("</SCRIPT>");
    return count;
}

void WorkspaceKW::PrintStartPage() {
    PrintToolbarDisabled();
    Outf("<BR><BR><BR><BR><BR><BR> <CENTER><CODE><FONT COLOR=\"#0000FF\" SIZE=\"+4\">%s</FONT><P>"
         "<FONT COLOR=\"#0000FF\" SIZE=\"+1\">%s</FONT><P>",
         kBanner, state == ERR_NO_PUBLICATION ? kWorkspaceTexts.noPublication : kNoUserText);
    if (state != ERR_NO_PUBLICATION) return;
    const std::string given =
        cgi::PATH_INFO && !cgi::PATH_INFO->empty() ? cgi::PATH_INFO->substr(1) : std::string();
    Outf("<FORM NAME=\"WORKSPACE\" METHOD=\"POST\" onSubmit=\"Go();\"><INPUT TYPE=\"TEXT\" "
         "NAME=\"NEWSNAME\" VALUE=\"%s\"><INPUT TYPE=\"SUBMIT\" VALUE=\"OK\"></FORM>"
         "<SCRIPT LANGUAGE=\"JAVASCRIPT\">function Go(){ top.location= '%s/%s/'+ "
         "document.WORKSPACE.NEWSNAME.value;}document.WORKSPACE.NEWSNAME.focus();"
         "document.WORKSPACE.NEWSNAME.select();</SCRIPT>",
         HtmlEscape(given).c_str(), JsEscape(UrlEncode(CgiDirectory())).c_str(), "run");
}
