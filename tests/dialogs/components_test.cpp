// Black-box tests of components in both builds: the form with its list and
// script, and deleting and renaming component files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "tests/dialogs/page_parts.h"

using namespace dialogs_test;
using harness::Exists;
using harness::Form;
using harness::ListNames;
using harness::MaskTime;
using harness::Message;
using harness::Response;
using harness::Slurp;
using harness::StatusPage;
using harness::WriteFile;

namespace {

// Expected in the answer to a successful delete or rename. Refusals and failures are compared with
// StatusPage instead, so they must not carry this script.
const std::string kToolbarScript = "<SCRIPT LANGUAGE=\"JavaScript\"> top.TOOLBAR.UpdateProperties();</SCRIPT>";

// Fixture for tests that run the components program as a CGI request and compare the whole answer.
// Document() builds the usual tree and sets dir, so tests that use dir call it first. Each test
// gets its own fixture object, so nothing carries over between tests.
class Components : public BuildTest {
protected:
    // Refused and failed requests must also exit with status 0, so tests tell the outcomes apart
    // by the page alone. EXPECT is used because ASSERT does not compile in a function that returns
    // a value.
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("components", lang(), r);
        EXPECT_EQ(result.status, 0);
        return result;
    }
    harness::Result Get(const std::string& user, const std::string& name = "a") {
        return Send(pub.Get("components", user, Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", name}})));
    }
    // The action is a string so that tests can send "" or "9" as well as the form's own 0 to 3.
    // NEWNAME is sent even when empty, as the text field of the form would be.
    harness::Result Post(const std::string& user, const std::string& action, const std::string& component,
                         const std::string& newName = "") {
        return Send(pub.Post("components", user,
                             Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"ACTION", action},
                                   {"NEWNAME", newName}, {"COMPONENTNAME", component}})));
    }
    // The page script is compared byte for byte, and just the alert text depends on the build.
    // ItemName strips the blank and the newline around an option's text. ComponentSegment turns "b
    // c.gif" into "b%20c.gif"; codes below 16 get a leading zero, so a tab gives "%09".
    // PossibleSubmit returns false for the two insert actions, which work through top.AddText
    // without a request, and true for delete and rename.
    std::string Script() const {
        return std::string("<SCRIPT LANGUAGE=\"JavaScript\">\n") +
               "function ItemName(opt){ var t=opt.textContent; if (t.charAt(0)==\" \") t=t.substring(1); "
               "if (t.charAt(t.length-1)==\"\\n\") t=t.substring(0,t.length-1); return t;}\n"
               "function ComponentSegment(name){ var s=\"\"; for (var i=0;i<name.length;i++){ "
               "var c=name.charAt(i); var n=name.charCodeAt(i); "
               "if (n<32 || n==127 || \" \\\"<>&%#?\".indexOf(c)>=0) s+=\"%\"+(n<16?\"0\":\"\")+n.toString(16).toUpperCase(); "
               "else s+=c;} return s;}\n"
               "function PossibleSubmit(){ var f=document.FORM; var sel=f.COMPONENTNAME; "
               "if (sel.selectedIndex>=0) sel.options[sel.selectedIndex].value=ItemName(sel.options[sel.selectedIndex]); "
               "if (f.ACTION[3].checked && f.NEWNAME.value==\"\") alert(\"" +
               (Cs() ? "Neni zadano jmeno nove komponenty" : "You must specify name for new component") +
               "\"); "
               "if (f.ACTION[0].checked || f.ACTION[1].checked){ "
               "if (sel.selectedIndex<0) return false; "
               "var component=ComponentSegment(sel.options[sel.selectedIndex].value); "
               "if (f.ACTION[0].checked) top.AddText(\"<A HREF=\\\"\"+component+\"\\\"> ?????? <\\/A>\"); "
               "else top.AddText(\"<IMG SRC=\\\"\"+component+\"\\\"> \"); return false;} "
               "return true;}\n"
               "function SelectComponent(sel){ if (sel.selectedIndex>=0) "
               "document.FORM.NEWNAME.value=ItemName(sel.options[sel.selectedIndex]);}\n"
               "document.FORM.onsubmit=function(){ Apply(); return false;};\n"
               "</SCRIPT>\n";
    }
    std::string Page(const std::vector<std::string>& items) const {
        const char* const cs[] = {"Vlozit odkaz na komponentu", "Vlozit komponentu jako obrazek", "Vymazat komponentu",
                                  "Prejmenovat komponentu"};
        const char* const en[] = {"Include link to component", "Include component as picture", "Delete component",
                                  "Rename component"};
        std::string s = kHead + FormHead("components", true, true) + Script() +
                        "<TABLE><TR><TD VALIGN=\"TOP\" ALIGN=\"LEFT\">";
        // The button values are the action numbers used everywhere else: the script indexes
        // f.ACTION with them, and the tests post "2" to delete and "3" to rename.
        for (int i = 0; i < 4; ++i)
            s += "<INPUT TYPE=\"RADIO\" NAME=\"ACTION\" VALUE=\"" + std::to_string(i) + "\"" + (i == 0 ? " CHECKED" : "") +
                 "> <FONT SIZE=\"-1\" COLOR=\"#000000\">" + (Cs() ? cs[i] : en[i]) + "</FONT> <BR>";
        s += "&nbsp;&nbsp;<INPUT TYPE=\"TEXT\" NAME=\"NEWNAME\" VALUE=\"\" SIZE=\"10\"></TD><TD VALIGN=\"TOP\">";
        // The items are passed on as given, so the test lists them in the escaped form and the
        // order the page should show.
        s += ListTable("COMPONENTNAME", Cs() ? "Komponenty" : "Components", "SelectComponent", items);
        return s + "</TD></TR></TABLE></CENTER></FORM>" + kTail;
    }
    // A document a by anna with its own files, components and a subdocument.
    void Document() {
        dir = pub.Doc("/a", {{"Author:", "anna"}});
        pub.Text("/a", "text", "abstract");
        // Each file holds its own name as content, so after a rename the content still tells which
        // file it was. The literal is split after \xE8 because the "e" that follows is a hex digit
        // and would be read as part of the escape.
        for (const char* f : {"index.html", ".htaccess", "b c.gif", "a.pdf", "x\"<&.txt", ".hidden", "\xE8" "erven\xFD.pdf"})
            WriteFile(dir + "/" + f, f);
        pub.Doc("/a/sub");
    }
    Pub pub;
    std::string dir;
};

INSTANTIATE_TEST_SUITE_P(Builds, Components, ::testing::Values("cs", "en"));

TEST_P(Components, TheFormListsTheComponentsEscapedAndSorted) {
    Document();
    // A link to an existing file counts as a component, while the dangling one below must stay out
    // of the list. The target is relative to the directory holding the link.
    ASSERT_EQ(symlink("a.pdf", (dir + "/link.pdf").c_str()), 0);
    ASSERT_EQ(symlink("gone", (dir + "/dangling").c_str()), 0);
    // A name whose path would pass the limit is no component.
    WriteFile(dir + "/" + std::string(250, 'l'), "long");
    // Also left out are content.od, index.html, the dot files and the subdocument. The name
    // starting with byte E8 comes after "x", so bytes above 127 sort last.
    const std::vector<std::string> items = {"a.pdf", "b c.gif", "link.pdf", "x&quot;&lt;&amp;.txt",
                                            "\xE8" "erven\xFD.pdf"};
    EXPECT_EQ(Get("ed").out, Page(items));
    EXPECT_EQ(Get("anna").out, Page(items));
}

TEST_P(Components, NoComponentsNoRightOrALockGetTheirBlocks) {
    pub.Doc("/a", {{"Author:", "anna"}});
    // A document without components still gets the normal form head, but a message replaces the
    // script, the buttons and the list.
    EXPECT_EQ(Get("anna").out,
              kHead + FormHead("components", true, true) +
                  "<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD><BR><BR><BR><CENTER><FONT COLOR=\"FF0000\">" +
                  (Cs() ? "<H1> Dokument neobsahuje zadne komponenty</H1>"
                        : "<H1> Document doesn't include any components</H1>") +
                  "</FONT></CENTER></TD></TR></TABLE></FORM>" + kTail);
    EXPECT_EQ(Get("guest").out, kHead + FormHead("components", false, true) + Refusal(lang(), false) + "</FORM>" + kTail);
    // Anna could open the form a moment ago, so the lock held by ed is the one thing that changes
    // her answer.
    pub.Lock("/a", "ed");
    EXPECT_EQ(Get("anna").out, kHead + FormHead("components", false, true) + Refusal(lang(), true) + "</FORM>" + kTail);
}

TEST_P(Components, DeletesAListedComponentOnly) {
    Document();
    auto r = Post("anna", "2", "b c.gif");
    EXPECT_EQ(MaskTime(r.out), Response(kToolbarScript, false, Message(lang(), 43, "b c.gif")));
    EXPECT_FALSE(Exists(dir + "/b c.gif"));

    // Taken after the successful delete, so the final comparison covers just the refused requests.
    const std::vector<std::string> before = ListNames(dir);
    // The name must match an entry of the list, not merely lead to a file: "../a/a.pdf" resolves
    // to the existing component a.pdf and is still refused.
    for (const std::string& name : std::vector<std::string>{"content.od", "index.html", ".htaccess", ".hidden", "sub", "missing", "",
                                   "../a/a.pdf", "sub/content.od", std::string(250, 'l')}) {
        SCOPED_TRACE(name.substr(0, 20));
        r = Post("anna", "2", name);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 45)));
    }
    // Insert actions and unknown ones never reach the files either.
    for (const char* action : {"0", "1", "", "9"}) {
        // The component a.pdf exists and z.pdf is free, so the action value alone can cause the
        // refusal.
        r = Post("anna", action, "a.pdf", "z.pdf");
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 45)));
    }
    EXPECT_EQ(ListNames(dir), before);
}

TEST_P(Components, RenamesOntoAFreeAllowedNameOnly) {
    Document();
    auto r = Post("ed", "3", "a.pdf", "new name.pdf");
    EXPECT_EQ(MaskTime(r.out), Response(kToolbarScript, false, Message(lang(), 44, "new name.pdf")));
    // The content is the old name written by Document(), which shows that the file was moved and
    // not created anew.
    EXPECT_EQ(Slurp(dir + "/new name.pdf"), "a.pdf");
    EXPECT_FALSE(Exists(dir + "/a.pdf"));

    // Taken names: a file, a subdocument, a link, a dangling link, itself.
    ASSERT_EQ(symlink("b c.gif", (dir + "/link").c_str()), 0);
    // A check that follows links would take this name for free, since the target does not exist,
    // yet rename() would replace the link.
    ASSERT_EQ(symlink("gone", (dir + "/dangling").c_str()), 0);
    // Refused names: reserved, a dot name, empty, not a single component.
    const std::vector<std::string> before = ListNames(dir);
    for (const std::string name : {"x\"<&.txt", "sub", "link", "dangling", "new name.pdf", "content.od",
                                    "index.html", "content.lock", ".secret", "", "..", "../b.pdf", "sub/b.pdf"}) {
        SCOPED_TRACE(name);
        // The source is the file renamed above and exists throughout, so each refusal is due to
        // the new name. The answer repeats that name, hence HtmlEscape in the expected message.
        r = Post("ed", "3", "new name.pdf", name);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 46, HtmlEscape(name))));
    }
    EXPECT_EQ(ListNames(dir), before);
    // rename() silently replaces an existing file, so the content of a taken name is checked as
    // well.
    EXPECT_EQ(Slurp(dir + "/x\"<&.txt"), "x\"<&.txt");

    // A name too long for a path is a failure, not a reserved name.
    r = Post("ed", "3", "new name.pdf", std::string(255, 'n'));
    // Message 3 carries the system's error text, here that of ENAMETOOLONG, where message 46 would
    // repeat the name.
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "File name too long")));
    EXPECT_EQ(ListNames(dir), before);
}

TEST_P(Components, RefusalsChangeNothing) {
    Document();
    pub.Lock("/a", "ed");
    harness::WriteFile(dir + "/.kw-tmp.a.pdf.1.0", "busy");
    const std::vector<std::string> before = ListNames(dir);
    EXPECT_EQ(MaskTime(Post("guest", "2", "a.pdf").out), StatusPage(true, Message(lang(), 45)));
    // Names holding NUL, CR or LF are refused whole.
    auto raw = [&](const std::string& data) {
        return MaskTime(Send(pub.Post("components", "ed", "ARTICLEPATH=/&ARTICLENAME=a&" + data)).out);
    };
    EXPECT_EQ(raw("ACTION=2&COMPONENTNAME=a.pdf%00x"), StatusPage(true, Message(lang(), 0)));
    EXPECT_EQ(raw("ACTION=3&NEWNAME=b%0Ac&COMPONENTNAME=a.pdf"), StatusPage(true, Message(lang(), 0)));
    // So are the editor's own entries.
    EXPECT_EQ(raw("ACTION=2&COMPONENTNAME=.kw-tmp.a.pdf.1.0"), StatusPage(true, Message(lang(), 0)));
    EXPECT_EQ(raw("ACTION=3&NEWNAME=.kw-lock.a.pdf&COMPONENTNAME=a.pdf"), StatusPage(true, Message(lang(), 0)));
    EXPECT_EQ(raw("ACTION=3&NEWNAME=x.pdf&COMPONENTNAME=.kw-tmp.a.pdf.1.0"), StatusPage(true, Message(lang(), 0)));
    EXPECT_EQ(MaskTime(Post("anna", "2", "a.pdf").out), StatusPage(true, Message(lang(), 5)));
    EXPECT_EQ(ListNames(dir), before);
}

TEST_P(Components, AFailedRemovalIsNoSuccess) {
    // Root bypasses permission bits, so the removal below would succeed.
    if (harness::RunningAsRoot()) GTEST_SKIP() << "root removes from any directory";
    Document();
    // Removing a file needs write permission on its directory, not on the file, so 0555 makes the
    // unlink fail.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    auto r = Post("anna", "2", "a.pdf");
    // Restored before the checks, so the directory can be cleaned up again whatever they find.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "Permission denied")));
    EXPECT_TRUE(Exists(dir + "/a.pdf"));
}

}  // namespace
