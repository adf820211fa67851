// Black-box tests of protect in both builds: the form for those who may and
// may not change the rights, and what a POST stores in content.od.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/section_file.h"
#include "tests/dialogs/page_parts.h"

using namespace dialogs_test;
using harness::Form;
using harness::MaskTime;
using harness::Message;
using harness::Section;
using harness::Slurp;
using harness::StatusPage;

namespace {

// The fields, the keys and both label lists are tied together by index alone. Index 2, for
// example, is the field FORM, the key Input: and the third label, so an entry must be added or
// moved in all four.
const char* const kFields[] = {"PREVIEW", "CONTENT", "FORM", "ABSTRACT", "TEMPLATE", "TITLE",
                               "PICTURE", "SHOWSUBDOC_LIST", "INSUBDOC_LIST", "NEWSUBDOC", "ISNEWDOC"};
const char* const kKeys[] = {"Preview:", "Content:", "Input:", "Abstract:", "Template:", "Title:",
                             "Picture:", "ShowSubdocList:", "InSubdocList:", "NewSubdoc:", "IsNewDocument:"};
// Some labels run over two lines; this breaks the line and indents the second one by six blanks.
const std::string kIndent = "<BR>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
const std::vector<std::string> kCsLabels = {
    "Povoleno zobrazeni nahledu", "Povolena editace hlavniho textu", "Povolena zmena udaju ve formulari",
    "Povolena editace abstraktu", "Povolena zmena sablony", "Povolena editace titulku", "Povolena zmena obrazku",
    "Povolena zmena zobrazovani" + kIndent + "seznamu poddokumentu",
    "Povolena zmena umisteni" + kIndent + "dokumentu v seznamu poddokumentu",
    "Povoleno vytvoreni noveho dokumentu", "Povoleno zahrnuti dokumentu" + kIndent + "do seznamu novych dokumentu"};
// Three labels are copied from kCsLabels. Objects in one file are initialised in the order they
// are written, so this list must stay below that one.
const std::vector<std::string> kEnLabels = {
    "Preview is allowed", "The main text area editing is allowed", kCsLabels[2],
    "The abstract editing is allowed", "Template modification is allowed", "Heading editing is allowed",
    "Picture modification  is allowed", kCsLabels[7],
    "Modification of document placement in the subdocument list is allowed",
    "A new document creation is allowed", kCsLabels[10]};

// Each test writes its own documents with pub.Doc(), because the authors and grants in them are
// what decides the outcome.
class Protect : public BuildTest {
protected:
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("protect", lang(), r);
        EXPECT_EQ(result.status, 0);
        return result;
    }
    harness::Result Get(const std::string& user, const std::string& path, const std::string& name) {
        return Send(pub.Get("protect", user, Form({{"ARTICLEPATH", path}, {"ARTICLENAME", name}})));
    }
    harness::Result Post(const std::string& user, const std::string& name, const harness::Entries& fields) {
        // The document is always directly under "/", unlike in Get(), which takes the path as
        // well.
        harness::Entries all = {{"ARTICLEPATH", "/"}, {"ARTICLENAME", name}};
        all.insert(all.end(), fields.begin(), fields.end());
        return Send(pub.Post("protect", user, Form(all)));
    }
    // The whole page; checked[i] ticks box i.
    std::string Page(bool allowed, const std::string& authors, const std::vector<bool>& checked) const {
        const auto& labels = Cs() ? kCsLabels : kEnLabels;
        // The authors go into the page as they are given, so a caller must pass the text already
        // escaped. A form that may not be used has DISABLED in place of the field's NAME.
        std::string s = kHead + FormHead("protect", allowed, true) + "<P><TABLE><TR><TD WIDTH=\"50\"></TD><TD>" +
                        "<TABLE><TR><TD ALIGN=\"CENTER\" WIDTH=\"100\" BGCOLOR=\"" +
                        (allowed ? "#0000FF" : "#CCCCCC") + "\"><FONT SIZE=\"-1\" COLOR=\"" +
                        (allowed ? "#FFFFFF" : "#000000") + "\">" + (Cs() ? "Autor" : "Author") +
                        "</FONT></TD><TD><INPUT TYPE=\"TEXT\"" + (allowed ? "NAME=\"AUTHOR\"" : "DISABLED") +
                        "\nVALUE=\"" + authors + "\" SIZE=\"25\"></TD></TR></TABLE><BR>";
        // checked must have eleven elements, since the index is not tested against its size.
        for (int i = 0; i < 11; ++i) {
            std::string mark = checked[i] ? "CHECKED" : "";
            if (allowed)
                s += std::string("<INPUT TYPE=\"CHECKBOX\" NAME=\"") + kFields[i] + "\" VALUE=\"CHECKED\" " + mark +
                     "> " + labels[i] + "<BR>";
            else
                s += "<INPUT TYPE=\"CHECKBOX\" " + mark + "> <FONT SIZE=\"-1\" COLOR=\"#CCCCCC\">" + labels[i] +
                     "</FONT><BR>";
        }
        return s + "</TD></TR></TABLE></FORM>" + kTail;
    }
    // The section is a parameter because authors are kept under PROPERTIES and grants under
    // ENABLE-CHANGE.
    std::string Stored(const std::string& name, const std::string& section, const std::string& key) const {
        SectionFile file(pub.File("/" + name, "content.od"));
        return file.GetValue(section, key).value_or("<absent>");
    }
    Pub pub;
};

INSTANTIATE_TEST_SUITE_P(Builds, Protect, ::testing::Values("cs", "en"));

TEST_P(Protect, AnEditorOrAuthorGetsTheActiveFormWithTheStoredAuthorsAndGrants) {
    pub.Doc("/a", {{"Author:", "anna, petr"}},
            Section("ENABLE-CHANGE", {{"Title:", "CHECKED"}, {"Preview:", "yes"}, {"Content:", ""}}));
    std::vector<bool> checked(11, false);
    // Preview: is 0 and Title: is 5. The stored "yes" ticks its box just as CHECKED does, while
    // the empty Content: leaves box 1 clear.
    checked[0] = checked[5] = true;
    EXPECT_EQ(Get("ed", "/", "a").out, Page(true, "anna, petr", checked));
    // petr is second in the list, so the blank after the comma must not keep him from being
    // recognised.
    EXPECT_EQ(Get("petr", "/", "a").out, Page(true, "anna, petr", checked));
}

TEST_P(Protect, OthersAndALockedAuthorSeeTheSameFormDisabled) {
    // A stored grant is shown ticked, never pasted into the tag.
    pub.Doc("/a", {{"Author:", "anna"}},
            Section("ENABLE-CHANGE", {{"Input:", "autofocus onfocus=alert(1)"}}));
    std::vector<bool> checked(11, false);
    // Input: has index 2, and any text stored there counts as granted.
    checked[2] = true;
    EXPECT_EQ(Get("guest", "/", "a").out, Page(false, "anna", checked));
    // The same user and document as an author's active form would need; the lock of another user
    // is what disables it.
    pub.Lock("/a", "ed");
    EXPECT_EQ(Get("anna", "/", "a").out, Page(false, "anna", checked));
}

TEST_P(Protect, TheAuthorListIsEscapedAndShownWholeAtAnyLength) {
    std::string longList;
    for (int i = 0; i < 60; ++i) longList += "user" + std::to_string(i) + ",";
    longList += "a\"><b>&c";
    pub.Doc("/a", {{"Author:", longList}});
    // The last eight characters are a"><b>&c. They are cut off and put back escaped; the 410
    // characters before them contain nothing to escape.
    std::string shown = longList.substr(0, longList.size() - 8) + "a&quot;&gt;&lt;b&gt;&amp;c";
    EXPECT_EQ(Get("ed", "/", "a").out, Page(true, shown, std::vector<bool>(11, false)));
}

TEST_P(Protect, AnAuthorStaysOnTheListAnEditorMayEmptyIt) {
    struct Case {
        std::string user, posted, stored;
    };
    std::string longList(300, 'x');
    // The first column is who posts. An author who leaves out her login gets it added at the end:
    // "petr" becomes "petr,anna", and "petr," does not get a second comma. A blank separates
    // logins too, so "petr anna" stays as it is, but "annabel" does not count as anna. The
    // editor's list is stored as posted, even empty.
    const Case cases[] = {
        {"anna", "petr", "petr,anna"},
        {"anna", "", "anna"},
        {"anna", "petr,", "petr,anna"},
        {"anna", "petr anna", "petr anna"},
        {"anna", "annabel", "annabel,anna"},
        {"anna", "petr\nanna2", "petr,anna"},     // the line break would cut the login off
        {"anna", longList, longList + ",anna"},  // any length, stored whole
        {"ed", "", ""},
        {"ed", "petr", "petr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " posts " + c.posted);
        // The document is written again for each case, so that anna is its author whatever the
        // case before has stored.
        pub.Doc("/a", {{"Author:", "anna"}});
        auto r = Post(c.user, "a", {{"AUTHOR", c.posted}});
        // Adding the login is not reported: the answer is the same whether or not the list was
        // changed.
        EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 30)));
        EXPECT_EQ(Stored("a", "PROPERTIES", "Author:"), c.stored);
    }
}

TEST_P(Protect, APostStoresAllElevenGrantsInItsOwnOrder) {
    // Title: starts as granted and is not posted below, so the loop also shows that a missing box
    // takes a grant away.
    pub.Doc("/a", {{"Author:", "anna"}}, Section("ENABLE-CHANGE", {{"Title:", "CHECKED"}}));
    auto r = Post("anna", "a", {{"AUTHOR", "anna"}, {"FORM", "CHECKED"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 30)));
    // Only index 2, posted as FORM, is set. The other ten keys must exist and be empty, not be
    // missing.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(Stored("a", "ENABLE-CHANGE", kKeys[i]), i == 2 ? "CHECKED" : "") << kKeys[i];

    // A new section: each key goes first, so the last stored stands on top.
    pub.Doc("/b", {{"Author:", "anna"}});
    // /b has no ENABLE-CHANGE section yet, so the file shows the order of storing from the bottom
    // up. Abstract: is stored before Input:, the reverse of their order in kKeys.
    Post("ed", "b", {{"AUTHOR", "anna"}, {"PREVIEW", "CHECKED"}, {"ISNEWDOC", "CHECKED"}});
    // The file ends with a zero byte. It is added as a character because a string made from a
    // literal stops at the first zero.
    EXPECT_EQ(Slurp(pub.File("/b", "content.od")),
              std::string("@PROPERTIES\n{\nAuthor: anna\n}\n\n@ENABLE-CHANGE\n{\nIsNewDocument:CHECKED\n"
                          "NewSubdoc:\nInSubdocList:\nShowSubdocList:\nPicture:\nTitle:\nTemplate:\nInput:\n"
                          "Abstract:\nContent:\nPreview:CHECKED\n}\n") +
                  '\0');
}

TEST_P(Protect, RefusalsStoreNothing) {
    const std::string before = Section("PROPERTIES", {{"Author:", "anna"}});
    pub.Doc("/a", {{"Author:", "anna"}});
    // guest tries to become the author by the same request; the rights are judged by the stored
    // list, not by the posted one.
    auto r = Post("guest", "a", {{"AUTHOR", "guest"}, {"TITLE", "CHECKED"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 31)));
    pub.Lock("/a", "ed");
    r = Post("anna", "a", {{"AUTHOR", "anna"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 5)));
    // One comparison at the end covers both refusals, since nothing writes the document again in
    // between.
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")), before);
}

TEST_P(Protect, AValueTheStoreRefusesOrAFailedWriteIsNoSuccess) {
    const std::string before = Section("PROPERTIES", {{"Author:", "anna"}});
    pub.Doc("/a", {{"Author:", "anna"}});
    // The brace is never closed, so AUTHOR is refused, and the valid TITLE must not be stored
    // without it.
    auto r = Post("anna", "a", {{"AUTHOR", "anna {x"}, {"TITLE", "CHECKED"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "AUTHOR")));
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")), before);

    // content.od a dangling link: it cannot be written.
    std::string dir = pub.Dir("/b");
    // pub.Doc() is not used for /b, because the name content.od must be free for the link.
    harness::MakeDirs(dir);
    // The link points into a directory that does not exist, so even creating the file fails.
    // Without the link the request could succeed, hence ASSERT_EQ.
    ASSERT_EQ(symlink("missing/content.od", (dir + "/content.od").c_str()), 0);
    // No author can be read for /b, so the editor posts; otherwise the rights would be refused
    // before any write.
    r = Post("ed", "b", {{"AUTHOR", "anna"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "No such file or directory")));
}

}  // namespace
