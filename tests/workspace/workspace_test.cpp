// Black-box tests of the workspace program: the editing form, the SUBDOC
// frame script, the toolbar switching and the start and error pages, run as
// a web server runs it, in both builds.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/publication.h"

namespace {

using harness::Message;
using harness::Section;

// Every helper below spells its output byte for byte, because the tests compare either whole pages
// or long joined pieces. A changed blank or line end in the program's output therefore fails them.
// The header line and its blank line are part of the expected output as well.
const std::string kHead =
    "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD>"
    "<BODY BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\">";
// The line end after the closing tag counts too: the comparisons that append this text run to the
// very last byte of the output.
const std::string kTail = "</BODY></HTML>\n";

// The \x84 is one raw byte. A hex escape takes in all the hex digits that follow it, so the
// escaped quote after it matters: without it, the first four letters of "Access" would be read as
// part of the number.
const char* kEnNotAuthorised =
    "You are not authorised for this document, therefore you cannot fully modify it. <BR> You fill "
    "find a list of actions that you are authorised for in the dialog panel \x84\"Settings\" <br> in "
    "the \x84\"Access rights\" file.";
// This is not a mirror of the English text: it has plain quotes on both sides and different blanks
// around the <BR> tags. Each language needs its own exact string.
const char* kCsNotAuthorised =
    "Nejste vlastnikem tohoto dokumentu a proto nemate moznost jeho plne modifikace.<BR> Seznam akci, "
    "ktere mate povoleny naleznete v dialogovem panelu \"Nastaveni\"<BR>v zalozce \"Pristupova prava\"";

// Writes one call for each pair, in the order given, so {{7, true}, {8, false}} gives
// top.TOOLBAR.EnableButton(7);top.TOOLBAR.DisableButton(8);. The order of the pairs is thus part
// of what a test checks.
std::string ToolbarScript(const std::vector<std::pair<int, bool>>& buttons, bool editingPage) {
    std::string s = "<SCRIPT LANGUAGE=\"javascript\">\nfunction UpdateToolbar()\n{\n\n\nif (top.TOOLBAR.buttons!=null){\n";
    for (auto [n, on] : buttons)
        s += std::string("top.TOOLBAR.") + (on ? "EnableButton(" : "DisableButton(") + std::to_string(n) + ");";
    // The two endings differ in more than the extra UpdateProperties call: the editing page closes
    // both braces on one line, the other pages on two.
    if (editingPage)
        s += "}}\nUpdateToolbar();if (top.TOOLBAR.UpdateProperties!=null) top.TOOLBAR.UpdateProperties();</SCRIPT>\n";
    else
        s += "}\n}\nUpdateToolbar();</SCRIPT>\n";
    return s;
}

// The start and error pages switch off buttons 0 to 10, both ends included, in rising order. The
// editing page names just six buttons, and in another order.
std::string AllDisabled() {
    std::vector<std::pair<int, bool>> b;
    for (int n = 0; n <= 10; ++n) b.emplace_back(n, false);
    return ToolbarScript(b, false);
}

// Buttons 7, 8, 6, 2, 3, 4 in the order the page switches them.
std::string EditToolbar(bool sub, bool b6, bool b23, bool b4) {
    // Buttons 7 and 8 share one flag, and so do 2 and 3. In the tests below, sub is true when the
    // document has subdocuments, b6 follows the right to add one, b23 the right to change the
    // content, and b4 the right to preview. Another user's lock turns off b23 alone for the
    // author.
    return ToolbarScript({{7, sub}, {8, sub}, {6, b6}, {2, b23}, {3, b23}, {4, b4}}, true);
}

// The last FONT tag is left open on purpose. The caller adds the message and then "</FONT><P>",
// and after that the form, if the page has one.
const std::string kBanner =
    "<BR><BR><BR><BR><BR><BR> <CENTER><CODE><FONT COLOR=\"#0000FF\" SIZE=\"+4\">KorvaneWeb verze 3.6</FONT><P>"
    "<FONT COLOR=\"#0000FF\" SIZE=\"+1\">";

// Both arguments go in unchanged, so the caller passes the value already escaped, as it should
// stand in the attribute.
std::string StartForm(const std::string& value, const std::string& cgiDir) {
    return "<FORM NAME=\"WORKSPACE\" METHOD=\"POST\" onSubmit=\"Go();\"><INPUT TYPE=\"TEXT\" NAME=\"NEWSNAME\" VALUE=\"" +
           value +
           "\"><INPUT TYPE=\"SUBMIT\" VALUE=\"OK\"></FORM><SCRIPT LANGUAGE=\"JAVASCRIPT\">function Go(){ top.location= '" +
           cgiDir +
           "/run/'+ document.WORKSPACE.NEWSNAME.value;}document.WORKSPACE.NEWSNAME.focus();"
           "document.WORKSPACE.NEWSNAME.select();</SCRIPT>";
}

// The SUBDOC script; `entries` are the written lines after the head icons.
std::string SubdocScript(const std::string& icons, const std::string& entries) {
    // The resource URL /res, the publication name news and the directory /cgi-bin/kw are fixed in
    // this text. Tests that configure something else can't use it and look for single lines
    // instead. When the document has subdocuments, `entries` must end with the SelectArticle call
    // that marks one of them; without any, it is an empty string.
    return "<INPUT TYPE=HIDDEN NAME=SUBDOCUMENTNAME VALUE=\"\">\n<SCRIPT LANGUAGE=\"JavaScript\">\nvar selImageIndex=-1;\n"
           "function SelectArticle(subdocName,imageIndex)    {      if (selImageIndex!=-1)        "
           "top.SUBDOC.document.images[selImageIndex].src='/res/doc.gif';      "
           "top.WORKSPACE.document.EDIT.SUBDOCUMENTNAME.value=subdocName;      selImageIndex=imageIndex;      "
           "top.SUBDOC.document.images[selImageIndex].src='/res/docH.gif';    return;}"
           "function GoToArticle(subdocName,event)    {    "
           "top.WORKSPACE.document.EDIT.action='/cgi-bin/kw/workspace/news';    "
           "top.WORKSPACE.document.EDIT.target=\"WORKSPACE\";    "
           "top.WORKSPACE.document.EDIT.EVENT.value=event;    "
           "top.WORKSPACE.document.EDIT.SUBDOCUMENTNAME.value=subdocName;    "
           "top.WORKSPACE.document.EDIT.submit();    return;}"
           "top.SUBDOC.document.open();\n"
           "top.SUBDOC.document.write('<HTML><BODY ALINK=\"BLACK\" VLINK=\"BLACK\" LINK=\"BLACK\" BGCOLOR=\"WHITE\">"
           "<FONT SIZE=-1>');\n" +
           icons + entries +
           "top.SUBDOC.document.write('</FONT></BODY></HTML>');\ntop.SUBDOC.document.close();\n</SCRIPT>\n";
}

// The root has nothing above it, so the head holds one placeholder image. That image has index 0
// in the frame, which makes 1 the index of the first subdocument.
const std::string kRootIcons = "top.SUBDOC.document.write(\"<IMG SRC=/res/docEmpty.gif><BR><BR>\");";
// Below the root there are two head images, up (event 103) and root, with indexes 0 and 1. The
// subdocuments therefore count from 2 here.
const std::string kBelowIcons =
    "top.SUBDOC.document.write(\"<A HREF=javascript:GoToArticle('',103) TARGET=WORKSPACE>"
    "<IMG SRC=/res/docUp.gif BORDER=0></A>&nbsp;&nbsp;&nbsp;\");"
    "top.SUBDOC.document.write(\"<A HREF=/cgi-bin/kw/workspace/news TARGET=WORKSPACE>"
    "<IMG SRC=/res/docRoot.gif BORDER=0></A><BR><BR>\");";

// The abstract and content areas at their default sizes, both showing text.
std::string BothTextAreas(const std::string& text) {
    return "<TEXTAREA NAME=\"ABSTRACT\" ROWS=\"5\" COLS=\"80\" WRAP=\"VIRTUAL\">" + text +
           "</TEXTAREA><BR><TEXTAREA NAME=\"CONTENT\" ROWS=\"20\" COLS=\"80\" WRAP=\"VIRTUAL\">" + text +
           "</TEXTAREA>";
}

// The index is the place of this entry's icon in the frame's document.images, head icons included,
// and SelectArticle uses it to swap the picture. The name is inserted without any escaping, so
// this suits plain names only; the test with quotes and brackets in a name spells its lines out.
std::string Entry(const std::string& name, int index) {
    return "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.SelectArticle('" + name + "'," +
           std::to_string(index) + ")><IMG SRC=/res/doc.gif BORDER=0></A>&nbsp;&nbsp;\");" +
           "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.GoToArticle('" + name +
           "',100) TARGET=WORKSPACE>" + name + "</A><BR>\");";
}

// The disabled field is renamed to TITLE_DISABLED as well as being marked DISABLED, and its label
// changes from white on blue to black on grey.
std::string TitleField(const char* label, bool enabled, const std::string& value) {
    return std::string("<TABLE BORDER=\"0\"><TR><TD BGCOLOR=\"") + (enabled ? "#0000FF" : "#CCCCCC") +
           "\" ALIGN=\"CENTER\" WIDTH=\"100\"><FONT COLOR=\"" + (enabled ? "#FFFFFF" : "#000000") + "\">" +
           label + "</FONT></TD><TD><INPUT TYPE=\"TEXT\" SIZE=\"30\" \n" +
           (enabled ? "NAME=\"TITLE\" \n" : "NAME=\"TITLE_DISABLED\" DISABLED \n") + "VALUE=\"" + value +
           "\"></TD></TR></TABLE>";
}

// Unlike the title field, the disabled form of this one has no NAME attribute at all, so the two
// helpers can't be merged without a special case.
std::string NameField(const char* label, bool enabled, const std::string& value) {
    return std::string("<TABLE BORDER=\"0\"><TR><TD BGCOLOR=\"") + (enabled ? "#0000FF" : "#CCCCCC") +
           "\" ALIGN=\"CENTER\" WIDTH=\"100\"><FONT COLOR=\"" + (enabled ? "#FFFFFF" : "#000000") + "\">" +
           label + "</FONT></TD><TD><INPUT TYPE=\"TEXT\" SIZE=\"30\" \n" +
           (enabled ? "NAME=\"NEW_ARTICLE_NAME\" \n" : "DISABLED\n") + "VALUE=\"" + value +
           "\"></TD></TR></TABLE>";
}

// Stands in for the template list when the user may not change the template: a single option with
// the current name, no field name, and a dash where the enabled list shows the number of
// templates.
std::string DisabledTemplateBox(const char* caption, const std::string& tmpl) {
    return std::string("<TABLE><TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=\"CENTER\"><FONT COLOR=\"#000000\">") + caption +
           "</FONT></TD></TR><TR><TD><SELECT DISABLED><OPTION>" + tmpl +
           "\n</SELECT></TD></TR><TR><TD BGCOLOR=\"#CCCCCC\" ALIGN=CENTER><FONT COLOR=\"#000000\">-</FONT></TD></TR></TABLE>";
}

// The not-authorised text is followed by a line end, the lock text is not.
std::string Warning(const std::string& text, bool lineEnd = true) {
    return "<P><TABLE WIDTH=80%><TR><TD ALIGN=LEFT><FONT COLOR=\"FF0000\">" + text + (lineEnd ? "\n" : "") +
           "</FONT></TD></TR></TABLE>";
}

// The text is Czech in both builds, and the lock test expects it for "en" too. The holder is
// inserted as given, so a name with markup characters must be passed already escaped.
std::string LockText(const std::string& holder) {
    return "Dokument je zamknut uzivatelem \"<FONT COLOR=\"BLUE\">" + holder +
           "</FONT>\". Musite pockat az tento uzivatel dokonci upravy dokumentu a uvolni jej pro dalsi modifikaci.";
}

// Target and visible text are separate because they are encoded differently: the first is
// %-encoded for a URL, the second is HTML-escaped and may be shortened.
std::string Link(const std::string& href, const std::string& shown) {
    return "<FONT><CODE><A HREF=\"" + href + "\" TARGET=\"ArticleWindow\">" + shown + "</A> </CODE></FONT><BR>";
}

// Finds the part anywhere in the page and says nothing about its place. Tests that care about
// order or about nothing standing in between join the neighbouring pieces into one string first.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture object for each test, so each starts with its own Publication
// and the setup below. Loops inside one test share that publication, and what one round writes is
// still there in the next unless it is written again.
class Workspace : public ::testing::Test {
protected:
    harness::Publication pub{"news"};

    // The expected strings contain /res, so this setting has to be in place before a page is
    // compared. Tests that need another resource URL call Config again themselves.
    void SetUp() override {
        pub.Config({{"ResourceURL:", "/res"}});
        WriteRoot("");
        harness::MakeDirs(pub.templates);
    }

    // The root content.od: GLOBAL, then the given sections.
    void WriteRoot(const std::string& more, const harness::Entries& globalExtra = {}) {
        // These entries give each test an editor named "ed", the base of the document links and
        // the template directory. The extra entries are added behind them. Tests call WriteRoot
        // again after SetUp to change the user sections, and expect the earlier sections to be
        // gone.
        harness::Entries global = {{"UID:", harness::CurrentLogin()},
                                   {"Editor:", "ed"},
                                   {"URL:", "http://www.example.org"},
                                   {"TemplatesPath:", pub.templates}};
        global.insert(global.end(), globalExtra.begin(), globalExtra.end());
        pub.Root(global, more);
    }

    // Runs the program once as the given user. Method and path info are set after Get has built
    // the request, so the arguments here win. The status check is not fatal: on a failure the test
    // is marked as failed but still compares the page, which usually tells more.
    harness::Result Call(const std::string& lang, const std::string& user, const std::string& data = "",
                         const std::string& method = "GET", const std::string& pathInfo = "/news") {
        harness::Request r = pub.Get("workspace", user, data);
        r.method = method;
        r.pathInfo = pathInfo;
        harness::Result res = pub.Run("workspace", lang, r);
        EXPECT_EQ(res.status, 0);
        return res;
    }
};

// ---- Start and error pages ----

TEST_F(Workspace, NoPathInfoShowsTheStartPageInEachBuild) {
    // An empty path info names no publication, so the page shows message 201 and a form with an
    // empty field. The whole output is compared, which also proves that nothing else is printed.
    for (const char* lang : {"en", "cs"}) {
        harness::Result r = Call(lang, "ed", "", "GET", "");
        EXPECT_EQ(r.out, kHead + AllDisabled() + kBanner + Message(lang, 201) + "</FONT><P>" +
                             StartForm("", "/cgi-bin/kw") + kTail)
            << lang;
    }
}

TEST_F(Workspace, UnknownPublicationKeepsTheGivenNameEscaped) {
    // The slashes around the name are dropped and the rest is escaped for the attribute:
    // /no"<such>/ comes back as no&quot;&lt;such&gt;, so the user can correct the name instead of
    // typing it anew.
    harness::Result r = Call("en", "ed", "", "GET", "/no\"<such>/");
    EXPECT_EQ(r.out, kHead + AllDisabled() + kBanner + Message("en", 201) + "</FONT><P>" +
                         StartForm("no&quot;&lt;such&gt;", "/cgi-bin/kw") + kTail);
}

TEST_F(Workspace, NoRemoteUserShowsTheErrorPageWithoutForm) {
    for (const char* lang : {"en", "cs"}) {
        harness::Result r = Call(lang, "");
        // Without a user the message is 202 instead of 201, and the page end follows directly,
        // with no form in between.
        EXPECT_EQ(r.out, kHead + AllDisabled() + kBanner + Message(lang, 202) + "</FONT><P>" + kTail) << lang;
    }
}

TEST_F(Workspace, LocationOutsideItsSafeFormIsRefused) {
    harness::MakeDirs(pub.root + "/a");
    // Three different ways to name a place outside: dots in the path, an encoded slash that turns
    // the name into ../x, and dots in the subdocument to enter. The last one matters because event
    // 100 builds the new location from that field.
    for (const std::string& data : {std::string("ARTICLEPATH=/..&ARTICLENAME=a"),
                                    std::string("ARTICLENAME=..%2Fx"),
                                    std::string("EVENT=100&SUBDOCUMENTNAME=..")}) {
        harness::Result r = Call("en", "ed", data);
        EXPECT_FALSE(Has(r.out, "<FORM")) << data;
        EXPECT_TRUE(Has(r.out, AllDisabled() + "<CENTER> <FONT COLOR=\"#FF0000\" SIZE=\"-1\">A bug in application!"))
            << data;
    }
}

// ---- The whole editing page ----

TEST_F(Workspace, RootPageForAnEditorWithShortHead) {
    WriteRoot(Section("PROPERTIES", {{"Title:", "Front page"}, {"Template:", "main"}}));
    // The directories are made in reverse order on purpose: the expected list is a, then b, which
    // shows that the page sorts them.
    harness::MakeDirs(pub.root + "/b");
    harness::MakeDirs(pub.root + "/a");
    pub.Text("/", "Hello");
    harness::Result r = Call("en", "ed");
    // The short head has the title field only, and the template travels in a hidden field. No user
    // section exists, so there is neither an abstract area nor a name field, and the first
    // subdocument is preselected with index 1.
    const std::string expected =
        kHead + "<CENTER><FORM NAME=\"EDIT\" METHOD=\"POST\">\n" +
        "<INPUT TYPE=\"HIDDEN\" NAME=\"NEWS_NAME\" VALUE=\"news\">\n"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"SCRIPT_PATH\" VALUE=\"/cgi-bin/kw\">\n"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"EVENT\">\n"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"/\">"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"TEMPLATENAME\" VALUE=\"main\">"
        "<TABLE><TR><TD ALIGN=LEFT>\n" +
        TitleField("Heading", true, "Front page") + "</TD><TD ALIGN=CENTER>\n</TD><TD ALIGN=CENTER>\n" +
        SubdocScript(kRootIcons, Entry("a", 1) + Entry("b", 2) + "SelectArticle('a',1);") +
        "</TD></TR></TABLE>\n" + Link("http://www.example.org/", "http://www.example.org/") +
        "<TEXTAREA NAME=\"CONTENT\" ROWS=\"20\" COLS=\"80\" WRAP=\"VIRTUAL\">Hello</TEXTAREA>" +
        "</FORM></CENTER>\n" + EditToolbar(true, true, true, true) + kTail;
    EXPECT_EQ(r.out, expected);
}

TEST_F(Workspace, TopLevelDocumentWithLongHeadForAnAuthor) {
    // Personal settings stand in a section named after the login. LongHead adds the name field and
    // the template list, and TemplatesURL appears as a hidden field with its & escaped.
    WriteRoot(Section("au", {{"LongHead:", "CHECKED"}}), {{"TemplatesURL:", "http://t.example.org/?a=1&b=2"}});
    pub.Doc("/d", {{"Title:", "D"}, {"Template:", "t2"}, {"Author:", "au"}});
    for (const char* t : {"t2", "t1", "T3"}) pub.Template(t);
    harness::Result r = Call("en", "au", "ARTICLEPATH=/&ARTICLENAME=d");
    // T3 comes before t1 and t2 because capital letters sort first in byte order. The 3 under the
    // list is the number of templates. The document has no subdocuments, so the script has no
    // entries and buttons 7 and 8 are off.
    const std::string head =
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"/\">"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"d\">"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"TEMPLATESURL\" VALUE=\"http://t.example.org/?a=1&amp;b=2\">"
        "<TABLE><TR><TD ALIGN=LEFT>\n" +
        TitleField("Heading", true, "D") + NameField("Name", true, "d") + "</TD><TD ALIGN=CENTER>\n" +
        "<TABLE><TR><TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#FFFFFF\" >Templates</FONT></TD> \n"
        "<TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#FFFFFF\" ></FONT></TD>\n"
        "<TR> \n<TD ALIGN=CENTER VALIGN=CENTER><SELECT NAME=\"TEMPLATENAME\" SIZE=\"1\" >\n"
        "<OPTION > T3\n<OPTION > t1\n<OPTION SELECTED> t2\n</SELECT></TD>\n<TD ALIGN=CENTER VALIGN=CENTER></TR>"
        "<TR> <TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#FFFFFF\" >3</FONT></TD> <TD> </TD></TR></TABLE>"
        "</TD><TD ALIGN=CENTER>\n" +
        SubdocScript(kBelowIcons, "") + "</TD></TR></TABLE>\n" +
        Link("http://www.example.org/d", "http://www.example.org/d") +
        "<TEXTAREA NAME=\"CONTENT\" ROWS=\"20\" COLS=\"80\" WRAP=\"VIRTUAL\"></TEXTAREA></FORM></CENTER>\n" +
        EditToolbar(false, true, true, true) + kTail;
    // Fatal, so that a page without the form ends the test here. The next line would otherwise
    // call substr with npos, which throws std::out_of_range.
    ASSERT_TRUE(Has(r.out, "<INPUT TYPE=\"HIDDEN\" NAME=\"EVENT\">\n"));
    EXPECT_EQ(r.out.substr(r.out.find("<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\"")), head);
    // With the long head the list itself carries the name TEMPLATENAME. A hidden field of the same
    // name would post a second, competing value.
    EXPECT_FALSE(Has(r.out, "NAME=\"TEMPLATENAME\" VALUE="));
}

TEST_F(Workspace, ThirdLevelDocumentAndItsSubdocuments) {
    pub.Doc("/a/b/c", {{"Title:", "C"}});
    for (const char* s : {"z", "y", "x"}) harness::MakeDirs(pub.root + "/a/b/c/" + s);
    // Only directories are subdocuments. This plain file must not appear, nor take an index: x, y
    // and z get 2, 3 and 4.
    harness::WriteFile(pub.root + "/a/b/c/file.txt", "not a subdocument");
    harness::Result r = Call("en", "ed", "ARTICLEPATH=/a/b&ARTICLENAME=c&SELECTED=y");
    EXPECT_TRUE(Has(r.out, "NAME=\"ARTICLEPATH\" VALUE=\"/a/b\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"c\">"));
    // SELECTED=y moves the mark to the entry with index 3. Without it the first one, x with index
    // 2, would be marked.
    EXPECT_TRUE(Has(r.out, SubdocScript(kBelowIcons, Entry("x", 2) + Entry("y", 3) + Entry("z", 4) +
                                                         "SelectArticle('y',3);")));
    EXPECT_TRUE(Has(r.out, Link("http://www.example.org/a/b/c", "http://www.example.org/a/b/c")));
    EXPECT_TRUE(Has(r.out, EditToolbar(true, true, true, true)));
}

// ---- Navigation ----

TEST_F(Workspace, NavigationEntersAndLeavesSubdocuments) {
    for (const char* s : {"d/e", "d/f", "d/g"}) harness::MakeDirs(pub.root + "/" + s);
    pub.Doc("/d", {{"Title:", "Dee"}});
    // path and name are the location the page must show after the event, and entries is what the
    // SUBDOC script must list there.
    struct Case {
        std::string data;
        std::string path, name, entries;
    };
    // Going up splits the path: from path /d and name f, the new name is d, the new path is /, and
    // f stays marked. Entering does the reverse and joins the old name to the path. In the last
    // case e has no subdocuments, so there is no entry and no SelectArticle call either.
    const Case cases[] = {
        // Up from /d/f: d, with f preselected.
        {"EVENT=103&ARTICLEPATH=/d&ARTICLENAME=f&SUBDOCUMENTNAME=", "/", "d",
         Entry("e", 2) + Entry("f", 3) + Entry("g", 4) + "SelectArticle('f',3);"},
        // Into d from the root.
        {"EVENT=100&ARTICLEPATH=/&ARTICLENAME=&SUBDOCUMENTNAME=d", "/", "d",
         Entry("e", 2) + Entry("f", 3) + Entry("g", 4) + "SelectArticle('e',2);"},
        // A SELECTED name that no longer exists: the first one.
        {"ARTICLEPATH=/&ARTICLENAME=d&SELECTED=gone", "/", "d",
         Entry("e", 2) + Entry("f", 3) + Entry("g", 4) + "SelectArticle('e',2);"},
        // 100 without a name stays.
        {"EVENT=100&ARTICLEPATH=/d&ARTICLENAME=e", "/d", "e", ""},
    };
    for (const Case& c : cases) {
        harness::Result r = Call("en", "ed", c.data, "POST");
        EXPECT_TRUE(Has(r.out, "NAME=\"ARTICLEPATH\" VALUE=\"" + c.path +
                                   "\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"" + c.name + "\">"))
            << c.data;
        EXPECT_TRUE(Has(r.out, SubdocScript(kBelowIcons, c.entries))) << c.data;
    }
    // Leaving a top-level document ends at the root. The head then has one image instead of two,
    // so d has index 1 here, not 2.
    harness::Result up = Call("en", "ed", "EVENT=103&ARTICLEPATH=/&ARTICLENAME=d", "POST");
    EXPECT_TRUE(Has(up.out, SubdocScript(kRootIcons, Entry("d", 1) + "SelectArticle('d',1);")));
}

// ---- Rights and lock ----

TEST_F(Workspace, AuthorOfALockedDocumentSeesEverythingDisabled) {
    // All the settings that add fields are switched on, so what is missing from the page is
    // missing because of the lock. Despite their names, HideInput and HideAbstract make the input
    // items and the abstract appear when they are set.
    WriteRoot(Section("au", {{"LongHead:", "CHECKED"}, {"HideInput:", "CHECKED"}, {"HideAbstract:", "CHECKED"}}));
    pub.Doc("/d", {{"Title:", "T"}, {"Template:", "t1"}, {"Author:", "au"}});
    pub.Template("t1", "", {{{"Title:", "Item"}, {"Name:", "i"}}});
    // The holder's name contains markup, so the test also shows that it is escaped inside the lock
    // text.
    pub.Lock("/d", "<b>other");
    harness::MakeDirs(pub.root + "/d/sub");
    for (const char* lang : {"en", "cs"}) {
        harness::Result r = Call(lang, "au", "ARTICLEPATH=/&ARTICLENAME=d");
        const bool en = std::string(lang) == "en";
        EXPECT_TRUE(Has(r.out, TitleField(en ? "Heading" : "Nadpis", false, "T") +
                                   NameField(en ? "Name" : "Jmeno", false, "d") + "</TD><TD ALIGN=CENTER>\n" +
                                   DisabledTemplateBox(en ? "Templates" : "Sablony", "t1")))
            << lang;
        // The lock takes away both text areas and the template's input item, while title, name and
        // template stay visible but disabled. Buttons 2 and 3 go off; the author can still use 6
        // and 4, and 7 and 8 stay on because of the subdocument.
        EXPECT_FALSE(Has(r.out, "TEXTAREA")) << lang;
        EXPECT_FALSE(Has(r.out, "NAME=\"i\"")) << lang;
        EXPECT_TRUE(Has(r.out, Warning(LockText("&lt;b&gt;other"), false) + "</FORM></CENTER>\n" +
                                   EditToolbar(true, true, false, true)))
            << lang;
    }
}

TEST_F(Workspace, ExpiredOrOwnLockDoesNotCount) {
    pub.Doc("/d", {{"Author:", "au"}});
    // A lock dated 200 seconds back is already treated as expired, so the author gets the normal
    // editing page although someone else holds it.
    pub.Lock("/d", "other", time(nullptr) - 200);
    harness::Result expired = Call("en", "au", "ARTICLEPATH=/&ARTICLENAME=d");
    EXPECT_FALSE(Has(expired.out, "<P><TABLE WIDTH=80%>"));
    EXPECT_TRUE(Has(expired.out, "NAME=\"CONTENT\""));

    // A fresh lock held by the user who asks must not lock him out of his own document: no warning
    // is shown, and buttons 2 and 3 stay on.
    pub.Lock("/d", "au");
    harness::Result own = Call("en", "au", "ARTICLEPATH=/&ARTICLENAME=d");
    EXPECT_FALSE(Has(own.out, "<P><TABLE WIDTH=80%>"));
    EXPECT_TRUE(Has(own.out, EditToolbar(false, true, true, true)));
}

TEST_F(Workspace, GrantsOnlyUsers) {
    // content says whether the content area appears. The other flags are the button states
    // expected from a single grant: Content turns on 2 and 3, Preview turns on 4, and NewSubdoc
    // turns on 6.
    struct Case {
        std::string grant;
        bool content, b23, b4, b6;
    };
    const Case cases[] = {
        {"Content:", true, true, false, false},
        {"Preview:", false, false, true, false},
        {"NewSubdoc:", false, false, false, true},
    };
    // The lock stays in place through all the cases. It must have no effect here, so a guest with
    // the Content grant still gets the content area.
    pub.Lock("/d", "other");
    for (const Case& c : cases) {
        // Written again for each case, so that exactly one grant is in force at a time.
        pub.Doc("/d", {{"Title:", "T"}, {"Author:", "au"}}, Section("ENABLE-CHANGE", {{c.grant, "1"}}));
        for (const char* lang : {"en", "cs"}) {
            harness::Result r = Call(lang, "guest", "ARTICLEPATH=/&ARTICLENAME=d");
            const bool en = std::string(lang) == "en";
            EXPECT_TRUE(Has(r.out, TitleField(en ? "Heading" : "Nadpis", false, "T"))) << c.grant;
            EXPECT_EQ(Has(r.out, "<TEXTAREA NAME=\"CONTENT\""), c.content) << c.grant;
            EXPECT_FALSE(Has(r.out, "NAME=\"ABSTRACT\"")) << c.grant;
            // A grants-only user never sees the lock, only the not-authorised text.
            EXPECT_TRUE(Has(r.out, Warning(en ? kEnNotAuthorised : kCsNotAuthorised) + "</FORM></CENTER>\n" +
                                       EditToolbar(false, c.b6, c.b23, c.b4)))
                << c.grant << lang;
        }
    }
}

// ---- User settings ----

TEST_F(Workspace, UserSettingsShapeTheTextAreas) {
    pub.Doc("/d", {{"Author:", "au"}});
    pub.Text("/d", "Body", "Abs");
    struct Case {
        std::string section;
        std::string expected;
    };
    // An empty width falls back to the default of 80, while "9x" is printed just as it is stored,
    // with no check for a number. InputWidth has no effect on these two areas. HideAbstract shows
    // the abstract with the value "yes" as well as with "CHECKED".
    const Case cases[] = {
        {"", "<TEXTAREA NAME=\"CONTENT\" ROWS=\"20\" COLS=\"80\" WRAP=\"VIRTUAL\">Body</TEXTAREA>"},
        {Section("au", {{"HideAbstract:", "CHECKED"}, {"ContentWidth:", ""}, {"ContentHeight:", "9x"},
                        {"InputWidth:", "3"}}),
         "<TEXTAREA NAME=\"ABSTRACT\" ROWS=\"5\" COLS=\"80\" WRAP=\"VIRTUAL\">Abs</TEXTAREA><BR>"
         "<TEXTAREA NAME=\"CONTENT\" ROWS=\"9x\" COLS=\"80\" WRAP=\"VIRTUAL\">Body</TEXTAREA>"},
        {Section("au", {{"HideAbstract:", "yes"}, {"AbstractWidth:", "60"}, {"AbstractHeight:", "3"},
                        {"ContentWidth:", "100"}, {"ContentHeight:", "30"}}),
         "<TEXTAREA NAME=\"ABSTRACT\" ROWS=\"3\" COLS=\"60\" WRAP=\"VIRTUAL\">Abs</TEXTAREA><BR>"
         "<TEXTAREA NAME=\"CONTENT\" ROWS=\"30\" COLS=\"100\" WRAP=\"VIRTUAL\">Body</TEXTAREA>"},
        // Another user's settings do not apply.
        {Section("other", {{"HideAbstract:", "CHECKED"}, {"ContentWidth:", "5"}}),
         "<TEXTAREA NAME=\"CONTENT\" ROWS=\"20\" COLS=\"80\" WRAP=\"VIRTUAL\">Body</TEXTAREA>"},
    };
    for (const Case& c : cases) {
        WriteRoot(c.section);
        harness::Result r = Call("en", "au", "ARTICLEPATH=/&ARTICLENAME=d");
        // The expected areas are joined to the link before them and to the end of the form after
        // them. An abstract that should not be there would break the string, so no separate check
        // is needed.
        EXPECT_TRUE(Has(r.out, "</TD></TR></TABLE>\n" + Link("http://www.example.org/d", "http://www.example.org/d") +
                                   c.expected + "</FORM></CENTER>\n"))
            << c.section;
    }
}

// A text that begins with a line end gets one more, which the browser drops,
// so the text is posted back as stored.
TEST_F(Workspace, TextAreasKeepALeadingLineEnd) {
    pub.Doc("/d", {{"Author:", "au"}});
    WriteRoot(Section("au", {{"HideAbstract:", "CHECKED"}}));
    // shown is the text as it stands in the page, before the browser drops one line end right
    // after the opening tag.
    struct Case {
        std::string text;
        std::string shown;
    };
    // Only a line end at the very start counts. "\r\nBody" also gets a single "\n" in front, and a
    // text that starts with a blank or merely ends with a line end is left alone.
    const Case cases[] = {
        {"\nBody", "\n\nBody"}, {"\r\nBody", "\n\r\nBody"}, {"\n", "\n\n"}, {"Body\n", "Body\n"}, {" \nBody", " \nBody"},
    };
    for (const Case& c : cases) {
        pub.Text("/d", c.text, c.text);
        harness::Result r = Call("en", "au", "ARTICLEPATH=/&ARTICLENAME=d");
        EXPECT_TRUE(Has(r.out, BothTextAreas(c.shown)))
            << c.text;
    }
}

// ---- The document's directory and its files ----

// A document reached through a link shows what its target holds: texts,
// rights, lock and subdocuments, exactly as the same document in place.
TEST_F(Workspace, DocumentThroughALinkShowsItsTarget) {
    WriteRoot(Section("au", {{"HideAbstract:", "CHECKED"}}));
    // Both documents get the same properties, texts and subdocuments, so any difference between
    // the pages can come only from the link. The second one lies beside the publication's root,
    // not below it.
    for (const std::string& vpath : {std::string("/realdoc"), std::string("/../outside/target")}) {
        pub.Doc(vpath, {{"Title:", "T"}, {"Author:", "au"}});
        pub.Text(vpath, "Body", "Short");
        for (const char* s : {"c", "a", "b"}) harness::MakeDirs(pub.Path(vpath) + "/" + s);
    }
    // The target is relative to the directory that holds the link, which is the root. The check is
    // fatal because nothing after it means anything without the link.
    ASSERT_EQ(symlink("../outside/target", (pub.root + "/linkdoc").c_str()), 0);
    // Takes the page of the document in place, renames it to the linked one and expects the two to
    // be identical. Both names have seven letters, so the rule that shortens long link texts
    // treats them alike. The loop ends because the new name does not contain the old one.
    auto same = [&](const std::string& user) {
        std::string real = Call("en", user, "ARTICLEPATH=/&ARTICLENAME=realdoc").out;
        for (size_t at; (at = real.find("realdoc")) != std::string::npos;) real.replace(at, 7, "linkdoc");
        harness::Result link = Call("en", user, "ARTICLEPATH=/&ARTICLENAME=linkdoc");
        EXPECT_EQ(link.out, real) << user;
        return link.out;
    };
    const std::string author = same("au");
    EXPECT_TRUE(Has(author, ">Short</TEXTAREA>") && Has(author, ">Body</TEXTAREA>"));
    EXPECT_TRUE(Has(author, Entry("a", 2) + Entry("b", 3) + Entry("c", 4)));
    // zoe has no settings and no rights here, so this compares the page of a user who is neither
    // editor nor author.
    same("zoe");
    // Each copy needs its own lock with the same holder, or the two pages would differ in the lock
    // text alone.
    pub.Lock("/realdoc", "other");
    pub.Lock("/../outside/target", "other");
    EXPECT_TRUE(Has(same("au"), LockText("other")));
}

// content.txt or abstract.txt that is a link is read through it; one that
// is a directory, a dangling link or missing shows as an empty text.
TEST_F(Workspace, OddTextFilesShowAsBefore) {
    WriteRoot(Section("au", {{"HideAbstract:", "CHECKED"}}));
    pub.Doc("/d", {{"Author:", "au"}});
    harness::WriteFile(pub.tmp / "elsewhere.txt", "Linked text");
    // make creates the odd file at the given path, and shown is the text expected in both areas.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::string shown;
    };
    // An ASSERT inside a lambda leaves only that lambda. A failed symlink marks the test as
    // failed, but the loop goes on. It also requires the lambda to return nothing.
    const Case cases[] = {
        {"a file", [](const std::string& p) { harness::WriteFile(p, "Own text"); }, "Own text"},
        {"a link", [&](const std::string& p) { ASSERT_EQ(symlink((pub.tmp / "elsewhere.txt").c_str(), p.c_str()), 0); },
         "Linked text"},
        {"a directory", [](const std::string& p) { harness::MakeDirs(p + "/x"); }, ""},
        {"a dangling link", [](const std::string& p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); }, ""},
        {"missing", [](const std::string&) {}, ""},
    };
    for (const Case& c : cases) {
        for (const char* file : {"content.txt", "abstract.txt"}) {
            // Clears what the previous case left, whether file, link or directory tree. remove_all
            // deletes a link itself and not its target, so elsewhere.txt survives.
            std::filesystem::remove_all(pub.File("/d", file));
            c.make(pub.File("/d", file));
        }
        harness::Result r = Call("en", "au", "ARTICLEPATH=/&ARTICLENAME=d");
        EXPECT_TRUE(Has(r.out, BothTextAreas(c.shown)))
            << c.what;
    }
}

// Many subdocuments, made in no particular order, among the document's own
// files: after its texts the list is read whole (in several blocks) and
// sorted.
TEST_F(Workspace, LongSubdocumentListIsCompleteAndSorted) {
    pub.Doc("/d", {{"Title:", "Many"}});
    pub.Text("/d", "Body", "Short");
    pub.Put("/d", "photo.jpg", "not a subdocument");
    std::vector<std::string> names;
    // 7919 and 1200 have no common factor, so the products modulo 1200 hit each number from 0 to
    // 1199 exactly once, in a scattered order: 0, 719, 238 and so on. The largest product is below
    // ten million and fits an int.
    for (int i = 0; i < 1200; ++i) names.push_back("subdocument-" + std::to_string((i * 7919) % 1200));
    for (const std::string& n : names) harness::MakeDirs(pub.Path("/d/" + n));
    // The numbers have no leading zeros and are sorted as text, so subdocument-10 comes before
    // subdocument-2. The page must use the same order.
    std::sort(names.begin(), names.end());
    std::string entries;
    // The two head icons shift the indexes: the first name in sorted order has index 2, the last
    // one 1201.
    for (size_t i = 0; i < names.size(); ++i) entries += Entry(names[i], static_cast<int>(i) + 2);
    harness::Result r = Call("en", "ed", "ARTICLEPATH=/&ARTICLENAME=d");
    EXPECT_TRUE(Has(r.out, ">Body</TEXTAREA>"));
    EXPECT_TRUE(Has(r.out, SubdocScript(kBelowIcons, entries + "SelectArticle('" + names[0] + "',2);")));
}

// A subdocument line longer than the response's output block (here by a
// long resource URL) arrives whole, between its neighbours.
TEST_F(Workspace, SubdocumentLineLongerThanTheOutputBlock) {
    const std::string resource = "/r" + std::string(70000, 'x');
    pub.Config({{"ResourceURL:", resource}});
    pub.Doc("/d", {{"Title:", "Long"}});
    for (const char* n : {"a", "b", "c"}) harness::MakeDirs(pub.Path(std::string("/d/") + n));
    // Swaps the first four characters of the icon path, "/res", for the long URL and keeps
    // "/doc.gif". Each line then has more than 70000 characters. The text must really occur in the
    // entry, since replace throws when the position is npos.
    auto line = [&](const std::string& entry) {
        std::string text = entry;
        text.replace(text.find("/res/doc.gif"), 4, resource);
        return text;
    };
    harness::Result r = Call("en", "ed", "ARTICLEPATH=/&ARTICLENAME=d");
    // The three lines are checked as one string, so a part that is lost, repeated or written out
    // of turn at the border of an output block would show.
    EXPECT_TRUE(Has(r.out, line(Entry("a", 2)) + line(Entry("b", 3)) + line(Entry("c", 4)) + "SelectArticle('a',2);"));
}

// ---- Template list ----

TEST_F(Workspace, TemplateListMarking) {
    WriteRoot(Section("ed", {{"LongHead:", "CHECKED"}}));
    for (const char* t : {"b", "a"}) pub.Template(t);
    struct Case {
        std::string props;
        std::string options;
    };
    // With no template stored, the first in sorted order is marked. With a stored name that no
    // longer exists nothing is marked, so the page does not claim a template the document doesn't
    // have.
    const Case cases[] = {
        {"", "<OPTION SELECTED> a\n<OPTION > b\n"},
        {Section("PROPERTIES", {{"Template:", "b"}}), "<OPTION > a\n<OPTION SELECTED> b\n"},
        {Section("PROPERTIES", {{"Template:", "gone"}}), "<OPTION > a\n<OPTION > b\n"},
    };
    for (const Case& c : cases) {
        pub.Od("/d", c.props);
        harness::Result r = Call("en", "ed", "ARTICLEPATH=/&ARTICLENAME=d");
        EXPECT_TRUE(Has(r.out, "<SELECT NAME=\"TEMPLATENAME\" SIZE=\"1\" >\n" + c.options + "</SELECT>")) << c.props;
    }
}

TEST_F(Workspace, TemplateListWithoutTemplatesPathIsEmpty) {
    pub.Config({});
    // Calls Root directly, because WriteRoot would add the URL and TemplatesPath that this test
    // must leave out. Without a URL the link of the root document shrinks to "/".
    pub.Root({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}}, Section("ed", {{"LongHead:", "CHECKED"}}));
    harness::Result r = Call("cs", "ed");
    // There is no SELECT element at all when there are no templates, just the empty cell and the
    // count 0.
    EXPECT_TRUE(Has(r.out, "<TR> \n<TD ALIGN=CENTER VALIGN=CENTER></TD>\n<TD ALIGN=CENTER VALIGN=CENTER></TR>"
                           "<TR> <TD ALIGN=CENTER BGCOLOR=\"#0000FF\"><FONT COLOR=\"#FFFFFF\" >0</FONT></TD>"));
    // Without ResourceURL: the default resource URL; at the root the name field is disabled.
    EXPECT_TRUE(Has(r.out, "top.SUBDOC.document.write(\"<IMG SRC=/KorvaneResource/docEmpty.gif><BR><BR>\");"));
    EXPECT_TRUE(Has(r.out, NameField("Jmeno", false, "")));
    EXPECT_TRUE(Has(r.out, Link("/", "/")));
}

// ---- Input items ----

TEST_F(Workspace, InputItemsByType) {
    // The root document's own sections share the root content.od.
    WriteRoot(Section("ed", {{"HideInput:", "CHECKED"}}) + Section("PROPERTIES", {{"Template:", "form"}}) +
              Section("INPUT", {{"col:", "blue"}, {"sz:", "b"}, {"note:", ""}}));
    // The items are numbered from 1. The text in Value is split at each "#", and the pieces become
    // the options or radio buttons; in "red#blue#" the last "#" leaves an empty third option.
    harness::WriteFile(pub.templates + "/form/content.od",
                       Section("ITEM1", {{"Title:", "<B>Colour</B>"}, {"Type:", "SELECT MULTIPLE"}, {"Name:", "col"},
                                         {"Size:", "2"}, {"Parameters:", "onChange=\"f()\""}, {"Value:", "red#blue#"}}) +
                           Section("ITEM2", {{"Title:", "Size"}, {"Type:", "RADIO"}, {"Name:", "sz"}, {"Value:", "a#b"}}) +
                           Section("ITEM3", {{"Title:", "Note"}, {"Type:", "TEXT"}, {"Name:", "note"}, {"Size:", "20"},
                                             {"Value:", "default"}}) +
                           Section("ITEM4", {{"Title:", "Kept"}, {"Type:", "TEXT"}, {"Name:", "kept"}, {"Value:", "dflt"}}) +
                           Section("ITEM6", {{"Title:", "Never"}, {"Name:", "never"}}));
    // ITEM5 is missing, so ITEM6 is never reached.
    harness::Result r = Call("en", "ed");
    // The document's INPUT section decides what is shown. "note" is stored as empty and stays
    // empty although the template has a default, while "kept" is not stored at all and gets
    // "dflt". The title of an item is printed as markup, and a missing Size gives an empty
    // attribute.
    const std::string items =
        "<TABLE BORDER=0 WIDTH=100%><TR><TD ALIGN=LEFT><TABLE BORDER=0 CELLPADDING=5>\n"
        "<TR><TD BGCOLOR=\"#0000FF\"  VALIGN=\"TOP\"><FONT COLOR=\"#FFFFFF\"><B>Colour</B></FONT></TD><TD VALIGN=\"TOP\">"
        "<SELECT MULTIPLE NAME=\"col\" SIZE=\"2\" onChange=\"f()\">\n"
        "<OPTION> red<OPTION SELECTED> blue<OPTION> </SELECT>\n\n</TD></TR>\n"
        "<TR><TD BGCOLOR=\"#0000FF\"  VALIGN=\"TOP\"><FONT COLOR=\"#FFFFFF\">Size</FONT></TD><TD VALIGN=\"TOP\">"
        "<INPUT TYPE=\"RADIO\" NAME=\"sz\" VALUE=\"a\"  > a<BR>"
        "<INPUT TYPE=\"RADIO\" NAME=\"sz\" VALUE=\"b\"  CHECKED > b<BR></TD></TR>\n"
        "<TR><TD BGCOLOR=\"#0000FF\"  VALIGN=\"TOP\"><FONT COLOR=\"#FFFFFF\">Note</FONT></TD><TD VALIGN=\"TOP\">"
        "<INPUT TYPE=\"TEXT\" NAME=\"note\" VALUE=\"\" SIZE=\"20\" ></TD></TR>\n"
        "<TR><TD BGCOLOR=\"#0000FF\"  VALIGN=\"TOP\"><FONT COLOR=\"#FFFFFF\">Kept</FONT></TD><TD VALIGN=\"TOP\">"
        "<INPUT TYPE=\"TEXT\" NAME=\"kept\" VALUE=\"dflt\" SIZE=\"\" ></TD></TR>\n"
        "</TABLE></TD></TR></TABLE>\n";
    // Joined to the link and to the content area, which fixes the place of the items between the
    // two.
    EXPECT_TRUE(Has(r.out, "</A> </CODE></FONT><BR>" + items + "<TEXTAREA NAME=\"CONTENT\"")) << r.out;
    EXPECT_FALSE(Has(r.out, "never"));

    // Without HideInput: no items at all.
    WriteRoot(Section("PROPERTIES", {{"Template:", "form"}}));
    // The template still has its items here; only the user's setting is gone.
    EXPECT_FALSE(Has(Call("en", "ed").out, "CELLPADDING=5"));
}

// ---- The document link ----

TEST_F(Workspace, LinkTextOfMoreThanFiftyCharactersIsShortened) {
    // "http://www.example.org" is 22 characters; "/" + name makes the rest.
    const std::string name50(27, 'n');
    // One character more than name50: 22 + 1 + 28 makes 51, the first length that is shortened,
    // against 22 + 1 + 27 = 50 above.
    const std::string name51(28, 'm');
    for (const std::string& name : {name50, name51}) harness::MakeDirs(pub.root + "/" + name);
    harness::Result r50 = Call("en", "ed", "ARTICLENAME=" + name50);
    EXPECT_TRUE(Has(r50.out, Link("http://www.example.org/" + name50, "http://www.example.org/" + name50)));
    harness::Result r51 = Call("en", "ed", "ARTICLENAME=" + name51);
    const std::string full = "http://www.example.org/" + name51;
    // The short text is three dots and the last 47 characters, 50 in all. Here the leading "http"
    // is cut off. Only the visible text is shortened; the link target stays whole.
    EXPECT_TRUE(Has(r51.out, Link(full, "..." + full.substr(full.size() - 47))));
}

// Names of letters, digits and ordinary punctuation print as they are in
// every place: hidden fields, the link, the SUBDOC script and its URLs.
TEST_F(Workspace, PlainNamesPrintUnchanged) {
    const std::string publication = "news-2.x_y";
    pub.Config({{"ResourceURL:", "/res"}}, {{publication + ":", pub.root}});
    const std::string path = "/p-1.x/q~(a),b";
    const std::string name = "r!s*t:u@v$w;3";
    // Blanks, quotes, brackets of the <> kind, "&", "%" and the backslash are missing on purpose,
    // since those do get encoded in some of the places.
    const std::string sub = "S-1.(x),y!z*:@$;~_";
    harness::MakeDirs(pub.root + path + "/" + name + "/" + sub);
    harness::Result r =
        Call("en", "ed", harness::Form({{"ARTICLEPATH", path}, {"ARTICLENAME", name}}), "GET", "/" + publication);
    EXPECT_TRUE(Has(r.out, "NAME=\"NEWS_NAME\" VALUE=\"" + publication + "\">"));
    EXPECT_TRUE(Has(r.out, "NAME=\"ARTICLEPATH\" VALUE=\"" + path + "\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"" +
                               name + "\">"));
    // The link text has exactly 50 characters: 22 for the host, 14 for the path, a slash and 13
    // for the name. One more character in the path or the name would shorten it and fail the next
    // check.
    const std::string full = "http://www.example.org" + path + "/" + name;
    EXPECT_TRUE(Has(r.out, Link(full, full)));
    EXPECT_TRUE(Has(r.out, "EDIT.action='/cgi-bin/kw/workspace/" + publication + "';"));
    EXPECT_TRUE(Has(r.out, "<A HREF=/cgi-bin/kw/workspace/" + publication + " TARGET=WORKSPACE>"));
    EXPECT_TRUE(Has(r.out, Entry(sub, 2) + "SelectArticle('" + sub + "',2);"));
}

// ---- Escaping ----

TEST_F(Workspace, StoredValuesComeBackExactlyAsStored) {
    WriteRoot(Section("ed", {{"HideAbstract:", "CHECKED"}, {"HideInput:", "CHECKED"}, {"LongHead:", "CHECKED"}}));
    pub.Template("f\"x", "",
                 {{{"Title:", "T"}, {"Type:", "TEXT"}, {"Name:", "n"}},
                  {{"Title:", "S"}, {"Type:", "SELECT"}, {"Name:", "s"}, {"Value:", "<a>#&b"}}});
    // The directory name needs escaping as a field value and as a link text, and %-encoding as a
    // link target. The template's name gets a quote of its own for the option list.
    const std::string dir = "q\"<x>&";
    pub.Doc("/" + dir, {{"Title:", "Say \"hi\" <b>"}, {"Template:", "f\"x"}},
            Section("INPUT", {{"n:", "\"><script>x</script>"}, {"s:", "&b"}}));
    // The abstract "&amp;" must come out as "&amp;amp;". Text that already looks escaped is
    // escaped again, or the browser would post back a plain "&" and change the stored text.
    pub.Text("/" + dir, "a</TEXTAREA><b>&lt;c&gt;", "&amp;");
    harness::Result r = Call("en", "ed", harness::Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", dir}}));
    EXPECT_TRUE(Has(r.out, "NAME=\"ARTICLENAME\" VALUE=\"q&quot;&lt;x&gt;&amp;\">"));
    EXPECT_TRUE(Has(r.out, "VALUE=\"Say &quot;hi&quot; &lt;b&gt;\"></TD></TR></TABLE>"));
    EXPECT_TRUE(Has(r.out, "NAME=\"NEW_ARTICLE_NAME\" \nVALUE=\"q&quot;&lt;x&gt;&amp;\">"));
    EXPECT_TRUE(Has(r.out, "<OPTION SELECTED> f&quot;x\n"));
    EXPECT_TRUE(Has(r.out, "NAME=\"n\" VALUE=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\" SIZE=\"\" >"));
    // The stored value "&b" is matched against the raw option, and both are escaped only when
    // printed. Comparing an escaped text with a raw one would leave nothing selected.
    EXPECT_TRUE(Has(r.out, "<OPTION> &lt;a&gt;<OPTION SELECTED> &amp;b</SELECT>"));
    EXPECT_TRUE(Has(r.out, "WRAP=\"VIRTUAL\">&amp;amp;</TEXTAREA><BR>"));
    EXPECT_TRUE(Has(r.out, "WRAP=\"VIRTUAL\">a&lt;/TEXTAREA&gt;&lt;b&gt;&amp;lt;c&amp;gt;</TEXTAREA></FORM>"));
    EXPECT_TRUE(Has(r.out, Link("http://www.example.org/q%22%3Cx%3E%26", "http://www.example.org/q&quot;&lt;x&gt;&amp;")));
    // The search is case-sensitive, and the page writes its own tags in capitals. The lower-case
    // tag could come only from the stored value.
    EXPECT_FALSE(Has(r.out, "<script>"));
}

TEST_F(Workspace, SubdocumentNamesPassEveryScriptLayerIntact) {
    // A quote, a double quote, angle brackets, an ampersand, a percent sign,
    // a blank and a backslash.
    harness::MakeDirs(pub.root + "/d/it's \"<b>\"&%41\\");
    // A plain neighbour, to show that the difficult name before it does not damage the lines that
    // follow. It sorts after "it's", so it gets index 3.
    harness::MakeDirs(pub.root + "/d/plain-name_1.x");
    harness::Result r = Call("en", "ed", "ARTICLEPATH=/&ARTICLENAME=d");
    // Script string, then %-encoding of '%' and blanks for the javascript:
    // URL, then HTML entities for the attribute, then the string of the
    // workspace's own document.write call.
    const std::string linkArg = "it\\\\&#39;s%20\\\\&quot;\\\\x3Cb&gt;\\\\&quot;&amp;%2541\\\\\\\\";
    // The visible text skips the script string and the URL. It is escaped for HTML and then for
    // the document.write string, so the backslash is doubled only once and the percent sign stays.
    const std::string text = "it&#39;s &quot;&lt;b&gt;&quot;&amp;%41\\\\";
    // The closing SelectArticle call stands directly in the workspace's script, so the name passes
    // one layer only: quotes and backslash are escaped, "<" becomes \x3C, and "%", "&" and the
    // blank stay as they are.
    EXPECT_TRUE(Has(r.out,
                    "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.SelectArticle('" + linkArg +
                        "',2)><IMG SRC=/res/doc.gif BORDER=0></A>&nbsp;&nbsp;\");"
                        "top.SUBDOC.document.write(\"<A HREF=javascript:top.WORKSPACE.GoToArticle('" +
                        linkArg + "',100) TARGET=WORKSPACE>" + text + "</A><BR>\");" + Entry("plain-name_1.x", 3) +
                        "SelectArticle('it\\'s \\\"\\x3Cb>\\\"&%41\\\\',2);"))
        << r.out;
}

TEST_F(Workspace, PublicationNameInScriptsAndFields) {
    // A publication name that needs escaping in every place it is printed.
    const std::string publication = "n&w'\"";
    // Maps the odd name to the same directory as the usual publication, so the document tree stays
    // the same and only the printed name differs.
    pub.Config({{"ResourceURL:", "/res"}}, {{publication + ":", pub.root}});
    harness::MakeDirs(pub.root + "/d");
    harness::Result r = Call("en", "ed", "ARTICLENAME=d", "GET", "/" + publication);
    EXPECT_TRUE(Has(r.out, "NAME=\"NEWS_NAME\" VALUE=\"n&amp;w&#39;&quot;\">"));
    // In the two URLs the name is %-encoded, not escaped as a script string or as HTML. The
    // encoded form holds no quote or "&" any more, so the same text fits both the script string
    // here and the unquoted HREF below.
    EXPECT_TRUE(Has(r.out, "EDIT.action='/cgi-bin/kw/workspace/n%26w%27%22';"));
    EXPECT_TRUE(Has(r.out, "<A HREF=/cgi-bin/kw/workspace/n%26w%27%22 TARGET=WORKSPACE>"));
}

}  // namespace
