// The script parts of the workspace page: the subdocument list written into
// frame SUBDOC, the toolbar switching, and the start and error page.

#include <cassert>
#include <cstring>

#include "core/cgi.h"
#include "core/output.h"
#include "workspace/texts.h"
#include "workspace/workspace_kw.h"

namespace {

// The banner and the user text are plain ASCII literals that PrintStartPage writes without
// escaping, so anything added to them must already be valid HTML.
constexpr const char* kBanner = "KorvaneWeb verze 3.6";
constexpr const char* kNoUserText =
    "Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
    "nakonfigurovani aplikace.";

// Opening of both UpdateToolbar scripts.
void PrintToolbarScriptStart() {
    // Two blocks are left open here, the function and its test that the toolbar frame has its
    // buttons. Both callers must close them and then call UpdateToolbar(), or the script does not
    // parse.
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
    if (n < 0) return;
    Out("top.TOOLBAR.EnableButton(");
    OutInt(n);
    Out(");");
}

void PrintDisableButton(int n) {
    if (n < 0) return;
    Out("top.TOOLBAR.DisableButton(");
    OutInt(n);
    Out(");");
}

void PrintToolbarDisabled() {
    PrintToolbarScriptStart();
    for (int n = 0; n <= 10; ++n) PrintDisableButton(n);
    OutLine("}\n}\nUpdateToolbar();</SCRIPT>");
}

void WorkspaceKW::PrintToolbarUpdate(int subdocCount) {
    const int owner = RIGHT_EDITOR | RIGHT_AUTHOR;
    PrintToolbarScriptStart();
    // Buttons 7 and 8 depend on the list alone: with a count of 0 they are disabled whatever the
    // rights are.
    PrintButton(7, subdocCount > 0);
    PrintButton(8, subdocCount > 0);
    // A plain bit test, so one of these rights is enough. Button 4 below is decided the same way
    // with RIGHT_PREVIEW in place of RIGHT_NEW_SUBDOC.
    PrintButton(6, (rights & (owner | RIGHT_NEW_SUBDOC)) != 0);
    const bool edit = CanDo(rights, RIGHT_TITLE | RIGHT_CONTENT | RIGHT_ABSTRACT | RIGHT_TEMPLATE |
                                        RIGHT_SHOW_SUBDOC_LIST | RIGHT_IN_SUBDOC_LIST);
    PrintButton(2, edit);
    PrintButton(3, edit);
    PrintButton(4, (rights & (owner | RIGHT_PREVIEW)) != 0);
    // The two braces close what PrintToolbarScriptStart opened. UpdateProperties is called outside
    // the function, and only if the toolbar frame defines it.
    OutLine("}}\nUpdateToolbar();if (top.TOOLBAR.UpdateProperties!=null) top.TOOLBAR.UpdateProperties();</SCRIPT>");
}

// The script runs in frame WORKSPACE and fills frame SUBDOC with document.write, so its functions
// live in WORKSPACE. Links in the list reach them as top.WORKSPACE, while the up link relies on
// its TARGET. The hidden field belongs to form EDIT, so the call must come while that form is
// open.
int WorkspaceKW::PrintSubdocumentList() {
    ItemList names;
    const int count = ListSubdocuments(names);
    const std::string resource = GetResourceUrl();
    const std::string_view scriptName = cgi::SCRIPT_NAME ? std::string_view(*cgi::SCRIPT_NAME) : "";

    // Each layer a value passes is escaped in turn, innermost first: a name
    // in a script string of a javascript: URL in an unquoted attribute of
    // the HTML that document.write gets from a double-quoted script string.
    // What UrlEncode gives passes JsEscape and HtmlEscape unchanged, and so
    // does a plain resource URL: such texts are written as they are.
    std::string resourceJsCopy, resourceAttrCopy;
    // Both views start on resource and move to a copy only when escaping changes something. The
    // copies are declared outside the branch because the views are read until the end of the list.
    // The first form is for a script string, the second for an attribute inside written HTML.
    std::string_view resourceJs = resource, resourceAttr = resource;
    if (!ScriptAndHtmlEscapesKeep(resource)) {
        resourceJs = resourceJsCopy = JsEscape(resource);
        resourceAttr = resourceAttrCopy = JsEscape(HtmlEscape(resource));
    }

    OutLine("<INPUT TYPE=HIDDEN NAME=SUBDOCUMENTNAME VALUE=\"\">");
    OutLine("<SCRIPT LANGUAGE=\"JavaScript\">");
    // -1 means that no icon is highlighted yet. SelectArticle first puts the previous icon back
    // and then highlights the new one, so one entry at most looks selected.
    OutLine("var selImageIndex=-1;");
    Out("function SelectArticle(subdocName,imageIndex)    {      if (selImageIndex!=-1)        "
        "top.SUBDOC.document.images[selImageIndex].src='");
    Out(resourceJs);
    Out("/doc.gif';      "
        "top.WORKSPACE.document.EDIT.SUBDOCUMENTNAME.value=subdocName;      "
        "selImageIndex=imageIndex;      "
        "top.SUBDOC.document.images[selImageIndex].src='");
    Out(resourceJs);
    // Unlike SelectArticle, which only notes the name in the form, this function submits form EDIT
    // with the given event, so the edited fields are posted along with the move.
    Out("/docH.gif';    return;}"
        "function GoToArticle(subdocName,event)    {    "
        "top.WORKSPACE.document.EDIT.action='");
    OutUrlEncoded(scriptName);
    Out("/");
    OutUrlEncoded(publication);
    Out("';    "
        "top.WORKSPACE.document.EDIT.target=\"WORKSPACE\";    "
        "top.WORKSPACE.document.EDIT.EVENT.value=event;    "
        "top.WORKSPACE.document.EDIT.SUBDOCUMENTNAME.value=subdocName;    "
        "top.WORKSPACE.document.EDIT.submit();    return;}");
    OutLine("top.SUBDOC.document.open();");
    OutLine("top.SUBDOC.document.write('<HTML><BODY ALINK=\"BLACK\" VLINK=\"BLACK\" LINK=\"BLACK\" "
            "BGCOLOR=\"WHITE\"><FONT SIZE=-1>');");

    // The number of images written before the first list line, because document.images counts from
    // 0. With the up and root icons it is 2, so the third name has image 2 + 2 = 4; with
    // docEmpty.gif alone it is 1. An image added to the header or to a line must be counted here,
    // or the wrong icon changes.
    int imageBase;
    if (!docName.empty()) {
        Out("top.SUBDOC.document.write(\"<A HREF=javascript:GoToArticle('',");
        OutInt(EVENT_GO_UP);
        Out(") TARGET=WORKSPACE><IMG SRC=");
        Out(resourceAttr);
        Out("/docUp.gif BORDER=0></A>&nbsp;&nbsp;&nbsp;\");"
            "top.SUBDOC.document.write(\"<A HREF=");
        OutUrlEncoded(scriptName);
        Out("/");
        OutUrlEncoded(publication);
        Out(" TARGET=WORKSPACE><IMG SRC=");
        Out(resourceAttr);
        Out("/docRoot.gif BORDER=0></A><BR><BR>\");");
        imageBase = 2;
    } else {
        Out("top.SUBDOC.document.write(\"<IMG SRC=");
        Out(resourceAttr);
        Out("/docEmpty.gif><BR><BR>\");");
        imageBase = 1;
    }

    // The listing can leave names unset. The frame then still gets its header icons and its
    // closing tags.
    if (names) {
        // Sorting comes before the search below, because the position found there also becomes an
        // image number.
        SortNames(*names);
        // Stays 0, the first name, when nothing is selected or the selected name is no longer in
        // the list.
        size_t preselected = 0;
        if (!selected.empty()) {
            for (size_t i = 0; i < names->size(); ++i) {
                if ((*names)[i] == selected) {
                    preselected = i;
                    break;
                }
            }
        }
        // Between the names stand texts that are the same on every line.
        constexpr std::string_view lineStart =
            "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.SelectArticle('";
        constexpr std::string_view afterLink = "',";
        constexpr std::string_view afterIndex = ")><IMG SRC=";
        constexpr std::string_view afterImages =
            "/doc.gif BORDER=0></A>&nbsp;&nbsp;\");"
            "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.GoToArticle('";
        constexpr std::string_view beforeEvent = "',";
        const Decimal event(EVENT_ENTER_SUBDOC);
        constexpr std::string_view afterEvent = ") TARGET=WORKSPACE>";
        constexpr std::string_view lineEnd = "</A><BR>\");";
        // Everything in a line that does not depend on the name. It must list the same pieces as
        // the put calls below, since the space is reserved from this sum before anything is
        // copied.
        const size_t fixedSize = lineStart.size() + afterLink.size() + afterIndex.size() + resourceAttr.size() +
                                 afterImages.size() + beforeEvent.size() + event.text.size() + afterEvent.size() +
                                 lineEnd.size();
        // Each line is put together where the response is kept (in line
        // when it is longer than that): its pieces are many and most short.
        std::string line;
        // Returns the position just past the copied text, so that each call continues where the
        // last one ended. It does no bounds check and relies on the computed size.
        auto put = [](char* to, std::string_view text) {
            std::memcpy(to, text.data(), text.size());
            return to + text.size();
        };

        std::string layer, linkArg, shown;
        for (size_t i = 0; i < names->size(); ++i) {
            const std::string& name = (*names)[i];
            // An ordinary name passes every layer unchanged.
            const bool plain = ScriptAndHtmlEscapesKeep(name);
            // The link argument and the visible text sit in different inner layers, so each is
            // escaped in its own way first and for the script string last. The buffers are cleared
            // because the Append functions add to what is there, and they are kept between rounds
            // to reuse their memory.
            if (!plain) {
                layer.clear();
                AppendScriptUrlAttrEscape(layer, name);
                linkArg.clear();
                AppendJsEscape(linkArg, layer);
                layer.clear();
                AppendHtmlEscape(layer, name);
                shown.clear();
                AppendJsEscape(shown, layer);
            }
            const std::string_view link = plain ? std::string_view(name) : linkArg;
            const std::string_view text = plain ? std::string_view(name) : shown;
            const Decimal index(imageBase + static_cast<long>(i));
            // The link counts twice because both anchors carry it. For the plain name abc with
            // image number 2 this is fixedSize + 6 + 1 + 3.
            const size_t size = fixedSize + 2 * link.size() + index.text.size() + text.size();
            char* const start = OutSpace(size);
            // The fallback buffer only grows, so it can be longer than the current line; that is
            // why the final Out names the size explicitly.
            if (!start && line.size() < size) line.resize(size);
            char* to = start ? start : line.data();
            to = put(to, lineStart);
            to = put(to, link);
            to = put(to, afterLink);
            to = put(to, index.text);
            to = put(to, afterIndex);
            to = put(to, resourceAttr);
            to = put(to, afterImages);
            to = put(to, link);
            to = put(to, beforeEvent);
            to = put(to, event.text);
            to = put(to, afterEvent);
            to = put(to, text);
            to = put(to, lineEnd);
            assert(to == (start ? start : line.data()) + size);
            if (!start) Out(std::string_view(line.data(), size));
        }
        // Highlights the initial entry and fills SUBDOCUMENTNAME with its name. This call stands
        // directly in the script, not in written HTML, so one layer of escaping is enough. With an
        // empty list the field keeps its empty value.
        if (!names->empty()) {
            Out("SelectArticle('");
            Out(JsEscape((*names)[preselected]));
            Out("',");
            OutInt(imageBase + static_cast<long>(preselected));
            Out(");");
        }
    }

    OutLine("top.SUBDOC.document.write('</FONT></BODY></HTML>');");
    OutLine("top.SUBDOC.document.close();");
    OutLine("</SCRIPT>");
    return count;
}

void WorkspaceKW::PrintStartPage() {
    PrintToolbarDisabled();
    Out("<BR><BR><BR><BR><BR><BR> <CENTER><CODE><FONT COLOR=\"#0000FF\" SIZE=\"+4\">");
    Out(kBanner);
    Out("</FONT><P><FONT COLOR=\"#0000FF\" SIZE=\"+1\">");
    Out(state == ERR_NO_PUBLICATION ? kWorkspaceTexts.noPublication : kNoUserText);
    Out("</FONT><P>");
    // Only a wrong publication can be corrected by typing another name, so the other state ends
    // with its text.
    if (state != ERR_NO_PUBLICATION) return;
    // Drops the leading slash, so /news is offered for correction as news. The test for an empty
    // text matters, because substr(1) throws on one.
    const std::string given =
        cgi::PATH_INFO && !cgi::PATH_INFO->empty() ? cgi::PATH_INFO->substr(1) : std::string();
    Out("<FORM NAME=\"WORKSPACE\" METHOD=\"POST\" onSubmit=\"Go();\"><INPUT TYPE=\"TEXT\" "
        "NAME=\"NEWSNAME\" VALUE=\"");
    OutHtml(given);
    Out("\"><INPUT TYPE=\"SUBMIT\" VALUE=\"OK\"></FORM>"
        "<SCRIPT LANGUAGE=\"JAVASCRIPT\">function Go(){ top.location= '");
    Out(JsEscape(UrlEncode(CgiDirectory())));
    Out("/run/'+ "
        "document.WORKSPACE.NEWSNAME.value;}document.WORKSPACE.NEWSNAME.focus();"
        "document.WORKSPACE.NEWSNAME.select();</SCRIPT>");
}
