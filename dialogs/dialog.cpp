#include "dialogs/dialog.h"

#include <cerrno>
#include <cstring>

#include "core/cgi.h"
#include "core/output.h"
#include "dialogs/dialog_texts.h"

// Set during construction because PrintHead writes the BODY tag before PrintBody runs; a derived
// constructor can still replace it.
Dialog::Dialog() { bodyAttributes = "BGCOLOR=\"#FFFFFF\""; }

bool Dialog::MayApply() const { return MayChangeFiles(); }

bool Dialog::RefuseNewDocument() {
    if (cgi::REQUEST_METHOD == "GET" || event != EVENT_NEW_SUBDOC) return false;
    state = 0;
    PrintStatus();
    return true;
}

void Dialog::PathTooLong() {
    state = 3;
    SetMessageArg(std::strerror(ENAMETOOLONG));
}

const char* Dialog::CheckedAttribute(std::string_view value) { return value.empty() ? "" : "CHECKED"; }

int Dialog::PrintBody() {
    WebObject::PrintBody();
    if (RefuseNewDocument()) return 0;
    if (!ReadConfig()) {
        PrintStatus();
        return 0;
    }
    // An unsafe location reaches neither the form nor the action (state 0).
    if (!ResolveRequestLocation(std::nullopt)) {
        PrintStatus();
        return 0;
    }
    const bool loaded = LoadDocument();
    if (cgi::REQUEST_METHOD == "GET") {
        PrintForm();
        return 1;
    }
    // Anything else is the apply path; only a same-origin POST may store.
    if (!MayApply()) {
        state = 0;
    } else if (!loaded && InvolvesDocument()) {
        // No right is missing.
        PathTooLong();
    } else {
        ApplyForm();
    }
    PrintStatus();
    return 1;
}

void Dialog::PrintCheckbox(std::string_view name, std::string_view label, std::string_view key,
                           bool enabled) {
    std::string value = GetDocProperty(key);
    if (!enabled) {
        PrintDisabledCheckbox(value, label);
        return;
    }
    // A ticked box posts CHECKED and an unticked one posts nothing, which StoreCheckbox turns into
    // an empty value, shown unticked next time.
    Out("<INPUT TYPE=\"CHECKBOX\" NAME=\"");
    Out(name);
    Out("\" VALUE=\"CHECKED\" ");
    Out(CheckedAttribute(value));
    Out("> <FONT SIZE=\"-1\" COLOR=\"#000000\">");
    Out(label);
    Out("</FONT><BR>");
}

void Dialog::PrintDisabledCheckbox(std::string_view value, std::string_view label) {
    Out("<INPUT TYPE=\"CHECKBOX\" ");
    Out(CheckedAttribute(value));
    Out("> <FONT SIZE=\"-1\" COLOR=\"#CCCCCC\">");
    Out(label);
    Out("</FONT><BR>");
}

void Dialog::StoreCheckbox(std::string_view fieldPattern, std::string_view key) {
    // Without loaded properties nothing is stored. Calling this for a disabled checkbox would
    // blank its value, since a nameless field is never posted.
    if (docProps) docProps->SetValue("PROPERTIES", key, GetFormField(fieldPattern));
}

void Dialog::PrintApplyLink() {
    Out("<A HREF=\"javascript:Apply()\"> ");
    Out(kDialogTexts.execute);
    Out(" </A><P>");
}

void Dialog::PrintFormHeader(std::string_view program, std::string_view formAttributes,
                             bool applyEnabled, bool withUpdate) {
    // PATH_INFO arrives decoded: the publication is encoded again so that
    // the URLs name the same publication.
    std::string url = CgiDirectory() + "/" + std::string(program) + "/" + UrlEncode(publication);
    OutLine("<SCRIPT LANGUAGE=\"JavaScript\">");
    if (withUpdate) {
        // The names go into the query: the delimiters among their bytes are
        // encoded so that they arrive whole.
        Out("            function Update(){            document.location=\"");
        Out(JsEscape(url));
        // For example, a document named a&b is sent as a%26b, so the & does not start a new
        // parameter.
        Out("?\"+\"ARTICLEPATH=\"+top.GetARTICLEPATH().replace(/[%&+#]/g,encodeURIComponent)"
            "+\"&ARTICLENAME=\"+top.GetARTICLENAME().replace(/[%&+#]/g,encodeURIComponent);}            ");
    }
    if (applyEnabled) {
        // document.FORM and PossibleSubmit are looked up when Apply() runs, so both may be defined
        // further down the page. A PossibleSubmit that returns false stops the post.
        OutLine("            if (top.CHOOSER.button) top.CHOOSER.button.Enable();"
                "            function Apply(){"
                "            document.FORM.ARTICLEPATH.value=top.GetARTICLEPATH();"
                "            document.FORM.ARTICLENAME.value=top.GetARTICLENAME();"
                "            if (window.PossibleSubmit!=null)"
                "            {              if (window.PossibleSubmit()) document.FORM.submit();            }"
                "            else document.FORM.submit();}");
    } else {
        OutLine("if (top.CHOOSER.button) top.CHOOSER.button.Disable();");
    }
    Out("</SCRIPT><FORM NAME=\"FORM\" METHOD=\"POST\" ACTION=\"");
    Out(HtmlEscape(url));
    Out("\" ");
    Out(formAttributes);
    // Calling submit() from script raises no submit event, so Apply() does not call itself again
    // through this handler.
    Out(" TARGET=\"STATUS\" onSubmit=\"Apply()\">");
    OutLine("<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"\">");
    OutLine("<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">");
}

void Dialog::PrintNotAuthorised(bool withTable) {
    if (withTable) OutLine("<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>");
    Out("<BR><BR><BR><CENTER><FONT COLOR=\"FF0000\">");
    // The lock text is Czech in both builds.
    OutLine(IsLockedForOwner(rights) ? "<H1> Dokument zamknut jinym uzivatelem </H1>"
                                     : kDialogTexts.notAuthorised);
    OutLine("</FONT></CENTER>");
    if (withTable) OutLine("</TD></TR></TABLE>");
}
