#pragma once
// Expected pieces of the dialog pages that pictures, duplicator, protect and
// components share: the page skeleton, the form head that the base prints,
// and the publication their tests use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/publication.h"

namespace dialogs_test {

inline const std::string kHead =
    "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">";
inline const std::string kTail = "</BODY></HTML>\n";

inline std::string Url(const std::string& program) { return "/cgi-bin/kw/" + program + "/news"; }

// "<SCRIPT...>" through the two hidden fields of form FORM.
inline std::string FormHead(const std::string& program, bool apply, bool update,
                            const std::string& attributes = "") {
    std::string s = "<SCRIPT LANGUAGE=\"JavaScript\">\n";
    if (update)
        s += "            function Update(){            document.location=\"" + Url(program) +
             "?\"+\"ARTICLEPATH=\"+top.GetARTICLEPATH().replace(/[%&+#]/g,encodeURIComponent)"
             "+\"&ARTICLENAME=\"+top.GetARTICLENAME().replace(/[%&+#]/g,encodeURIComponent);}            ";
    if (apply)
        s += "            if (top.CHOOSER.button) top.CHOOSER.button.Enable();            function Apply(){"
             "            document.FORM.ARTICLEPATH.value=top.GetARTICLEPATH();"
             "            document.FORM.ARTICLENAME.value=top.GetARTICLENAME();"
             "            if (window.PossibleSubmit!=null)"
             "            {              if (window.PossibleSubmit()) document.FORM.submit();            }"
             "            else document.FORM.submit();}\n";
    else
        s += "if (top.CHOOSER.button) top.CHOOSER.button.Disable();\n";
    return s + "</SCRIPT><FORM NAME=\"FORM\" METHOD=\"POST\" ACTION=\"" + Url(program) + "\" " + attributes +
           " TARGET=\"STATUS\" onSubmit=\"Apply()\">"
           "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"\">\n"
           "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">\n";
}

// The list widget as pictures and components set it up: white on blue, no
// buttons; items as printed (escaped), the one at selected marked.
inline std::string ListTable(const std::string& name, const std::string& title, const std::string& onChange,
                             const std::vector<std::string>& items, size_t selected = 0) {
    const std::string cell = "<TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#FFFFFF\" SIZE=\"-1\">";
    std::string s = "<TABLE><TR>" + cell + title + "</FONT></TD> \n" + cell + "</FONT></TD>\n" +
                    "<TR> \n<TD ALIGN=CENTER VALIGN=CENTER>";
    s += "<SELECT NAME=\"" + name + "\" SIZE=\"5\" onChange=\"" + onChange + "(this)\">\n";
    for (size_t i = 0; i < items.size(); ++i)
        s += std::string("<OPTION ") + (i == selected ? "SELECTED" : "") + "> " + items[i] + "\n";
    s += "</SELECT></TD>\n<TD ALIGN=CENTER VALIGN=CENTER></TR>";
    return s + "<TR> " + cell + std::to_string(items.size()) + "</FONT></TD> <TD> </TD></TR></TABLE>";
}

// The refusal block in its table: the lock text or the not-authorised one.
inline std::string Refusal(const std::string& lang, bool locked) {
    return std::string("<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>\n<BR><BR><BR><CENTER><FONT COLOR=\"FF0000\">") +
           (locked ? "<H1> Dokument zamknut jinym uzivatelem </H1>"
                   : lang == "cs" ? "<H1> Nemate pristupova prava </H1>" : "<H1> You are not authorised </H1>") +
           "\n</FONT></CENTER>\n</TD></TR></TABLE>\n";
}

// "news" run from <tmp>/cgi; the current login as UID:, editor "ed".
struct Pub : harness::Publication {
    explicit Pub(const harness::Entries& global = {{"ResourceURL:", "/res"}})
        : harness::Publication("news", "cgi") {
        Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
        Root(global);
    }
};

// A parameterised test over the two builds.
class BuildTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    bool Cs() const { return lang() == "cs"; }
};

}  // namespace dialogs_test
