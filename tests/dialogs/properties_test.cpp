// Black-box tests of properties in both builds: the form by rights, storing
// the flags, the new-documents list, the lock and failed writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/section_file.h"
#include "tests/support/publication.h"

using harness::Form;
using harness::MaskTime;
using harness::Message;
using harness::Section;
using harness::Slurp;
using harness::StatusPage;

namespace {

// The stored PROPERTIES value of key in file, "<absent>" when there is none.
std::string Stored(const std::string& file, const std::string& key) {
    // The tests rely on the difference between "" for a flag that was cleared and "<absent>" for
    // one that was never written.
    return SectionFile(file).GetValue("PROPERTIES", key).value_or("<absent>");
}

const std::string kHead =
    "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">";

// Three users cover the rights: ed is the editor, anna the author of /a, and eva has nothing but
// the InSubdocList: grant on /g.
struct Pub : harness::Publication {
    Pub() : harness::Publication("news", "cgi") {
        Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
        Root({});
        // ShowSubdocList: and GenParagraphTag: are left out on purpose: finding them later, even
        // empty, proves that a request wrote them.
        Doc("/a", {{"Author:", "anna"}, {"IsNewDocument:", "CHECKED"}, {"InSubdocList:", ""}});
        Doc("/g", {{"ShowSubdocList:", "CHECKED"}}, Section("ENABLE-CHANGE", {{"InSubdocList:", "Y"}}));
    }
};

class PropertiesTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    bool Cs() const { return lang() == "cs"; }
    // The row number, 0 to 3, also indexes the field names in Box(), so both must keep the same
    // order. The texts are compared letter for letter with the page, and the last one is the same
    // in both builds.
    std::string Label(int row) const {
        static const char* cs[] = {"Zahrnout do prehledu novych dokumentu", "Zobrazovat seznam poddokumentu",
                                   "Zobrazovat v seznamu poddokumentu", "Akceptovat tvrde konce radku"};
        static const char* en[] = {"Include to the new document survay", "Display the subdocument list",
                                   "Display in the subdocument list", "Akceptovat tvrde konce radku"};
        return Cs() ? cs[row] : en[row];
    }
    std::string Box(int row, const std::string& checked, bool enabled) const {
        static const char* names[] = {"IS_NEWDOCUMENT", "SHOW_SUBDOC_LIST", "IN_SUBDOC_LIST", "GEN_PARAGRAPH_TAG"};
        // A grey box has no NAME, so a browser does not send it, but it still shows whether the
        // flag is set.
        if (!enabled)
            return "<INPUT TYPE=\"CHECKBOX\" " + checked + "> <FONT SIZE=\"-1\" COLOR=\"#CCCCCC\">" + Label(row) +
                   "</FONT><BR>";
        return std::string("<INPUT TYPE=\"CHECKBOX\" NAME=\"") + names[row] + "\" VALUE=\"CHECKED\" " + checked +
               "> <FONT SIZE=\"-1\" COLOR=\"#000000\">" + Label(row) + "</FONT><BR>";
    }
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("properties", lang(), r);
        EXPECT_EQ(result.status, 0);
        return result;
    }
    harness::Result Apply(const std::string& user, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& flags) {
        // The document always lies directly under "/". A flag left out of the list stands for an
        // unticked box, so an empty list asks to clear all four.
        std::vector<std::pair<std::string, std::string>> fields = {{"ARTICLEPATH", "/"}, {"ARTICLENAME", name}};
        fields.insert(fields.end(), flags.begin(), flags.end());
        return Send(pub.Post("properties", user, Form(fields)));
    }
    std::string Page(int id, const std::string& arg = "") const {
        // 32 is the only number here that means everything was stored; 3, 5 and 33 are shown as
        // errors.
        return StatusPage(id != 32, Message(lang(), id, arg));
    }
    Pub pub;
};

INSTANTIATE_TEST_SUITE_P(Builds, PropertiesTest, ::testing::Values("cs", "en"));

TEST_P(PropertiesTest, TheFormShowsEachFlagEnabledByItsRight) {
    // The page is split because the form for a user with rights has more script between enable and
    // form, which this test leaves open. The replace() keeps a name in one piece: a&b is sent as
    // a%26b, so its & does not start a new parameter.
    const std::string script =
        "<SCRIPT LANGUAGE=\"JavaScript\">\n            function Update(){            document.location=\""
        "/cgi-bin/kw/properties/news?\"+\"ARTICLEPATH=\"+top.GetARTICLEPATH().replace(/[%&+#]/g,encodeURIComponent)"
        "+\"&ARTICLENAME=\"+top.GetARTICLENAME().replace(/[%&+#]/g,encodeURIComponent);}            ";
    const std::string form =
        "</SCRIPT><FORM NAME=\"FORM\" METHOD=\"POST\" ACTION=\"/cgi-bin/kw/properties/news\"  TARGET=\"STATUS\" "
        "onSubmit=\"Apply()\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"\">\n"
        "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">\n<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>\n";
    const std::string tail = "</TD></TR></TABLE></CENTER></FORM>\n</BODY></HTML>\n";
    const std::string enable = "            if (top.CHOOSER.button) top.CHOOSER.button.Enable();";
    const std::string disable = "if (top.CHOOSER.button) top.CHOOSER.button.Disable();\n";

    auto r = Send(pub.Get("properties", "anna", "ARTICLEPATH=/&ARTICLENAME=a"));
    // Position 0 means that the page begins with this text; finding it further on would fail.
    ASSERT_EQ(r.out.find(kHead + script + enable), 0u) << r.out;
    EXPECT_NE(r.out.find(form + Box(0, "CHECKED", true) + Box(1, "", true) + Box(2, "", true) + Box(3, "", true) +
                         tail),
              std::string::npos)
        << r.out;

    // The InSubdocList: grant alone: one box to change, three grey ones.
    r = Send(pub.Get("properties", "eva", "ARTICLEPATH=/&ARTICLENAME=g"));
    // One grant is enough to enable the apply control, though three of the four boxes stay grey.
    EXPECT_EQ(r.out.find(kHead + script + enable), 0u) << r.out;
    // Row 1 is grey and still ticked: a user who may not change a flag sees its stored state.
    EXPECT_NE(r.out.find(form + Box(0, "", false) + Box(1, "CHECKED", false) + Box(2, "", true) +
                         Box(3, "", false) + tail),
              std::string::npos)
        << r.out;

    // No grant: four grey boxes and the apply control disabled.
    r = Send(pub.Get("properties", "eva", "ARTICLEPATH=/&ARTICLENAME=a"));
    // Without rights nothing stands between disable and form, so here the page can be compared
    // whole.
    EXPECT_EQ(r.out, kHead + script + disable + form + Box(0, "CHECKED", false) + Box(1, "", false) +
                         Box(2, "", false) + Box(3, "", false) + tail);
}

TEST_P(PropertiesTest, StoresTheFlagsAndKeepsTheNewDocumentsListInStep) {
    pub.Doc("/ab");
    pub.Doc("/a/b");
    pub.NewDocList("/ab\n/a/b\n");
    const std::string list = pub.root + "/newsubdoc.od";
    auto r = Apply("ed", "a", {{"IS_NEWDOCUMENT", "CHECKED"}, {"GEN_PARAGRAPH_TAG", "CHECKED"}});
    EXPECT_EQ(MaskTime(r.out), Page(32));
    EXPECT_EQ(Slurp(list), "/ab\n/a/b\n/a\n");
    const std::string od = pub.File("/a", "content.od");
    EXPECT_EQ(Stored(od, "IsNewDocument:"), "CHECKED");
    EXPECT_EQ(Stored(od, "GenParagraphTag:"), "CHECKED");
    EXPECT_EQ(Stored(od, "ShowSubdocList:"), "");

    // Ticked again: no second line. Cleared: the line goes.
    Apply("ed", "a", {{"IS_NEWDOCUMENT", "CHECKED"}});
    EXPECT_EQ(Slurp(list), "/ab\n/a/b\n/a\n");
    EXPECT_EQ(MaskTime(Apply("anna", "a", {}).out), Page(32));
    EXPECT_EQ(Slurp(list), "/ab\n/a/b\n");
    EXPECT_EQ(Stored(od, "IsNewDocument:"), "");
}

// The list follows content.od: a flag that could not be stored changes no
// line.
TEST_P(PropertiesTest, TheListChangesOnlyAfterTheDocumentIsStored) {
    pub.NewDocList("/g\n");
    const std::string od = pub.File("/a", "content.od");
    ASSERT_EQ(unlink(od.c_str()), 0);
    harness::MakeDirs(od);  // content.od cannot be written
    auto r = Apply("ed", "a", {{"IS_NEWDOCUMENT", "CHECKED"}});
    EXPECT_EQ(MaskTime(r.out).find(kHead + "<CENTER> <FONT COLOR=\"#FF0000\" SIZE=\"-1\">" +
                                   Message(lang(), 3, "").substr(0, 10)),
              0u)
        << r.out;
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/g\n");
}

// A document that is gone answers message 3, and its line leaves the list.
TEST_P(PropertiesTest, AGoneDocumentLosesItsLine) {
    pub.NewDocList("/g\n/gone\n/a\n");
    auto r = Apply("ed", "gone", {{"IS_NEWDOCUMENT", ""}});
    EXPECT_EQ(MaskTime(r.out), Page(3, std::strerror(ENOENT)));
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/g\n/a\n");
    EXPECT_FALSE(harness::Exists(pub.Path("/gone")));
}

TEST_P(PropertiesTest, AGrantCoversItsOwnFlagOnly) {
    pub.NewDocList("/x\n");
    // eva posts all four fields, though her form offers only one of them by name. The empty
    // SHOW_SUBDOC_LIST would clear a stored CHECKED if it were obeyed.
    auto r = Apply("eva", "g", {{"IS_NEWDOCUMENT", "CHECKED"}, {"SHOW_SUBDOC_LIST", ""},
                                {"IN_SUBDOC_LIST", "CHECKED"}, {"GEN_PARAGRAPH_TAG", "CHECKED"}});
    // 33 is the answer even though one flag was stored: it tells that some part was refused, not
    // that nothing was written.
    EXPECT_EQ(MaskTime(r.out), Page(33));
    const std::string od = pub.File("/g", "content.od");
    EXPECT_EQ(Stored(od, "InSubdocList:"), "CHECKED");
    EXPECT_EQ(Stored(od, "ShowSubdocList:"), "CHECKED");
    // A flag outside the grant is not touched at all; "" here would mean that it had been written
    // as cleared.
    EXPECT_EQ(Stored(od, "IsNewDocument:"), "<absent>");
    EXPECT_EQ(Stored(od, "GenParagraphTag:"), "<absent>");
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/x\n");

    // No grant at all: nothing written.
    const std::string before = Slurp(pub.File("/a", "content.od"));
    EXPECT_EQ(MaskTime(Apply("eva", "a", {{"IN_SUBDOC_LIST", "CHECKED"}}).out), Page(33));
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")), before);
    EXPECT_EQ(Slurp(pub.root + "/newsubdoc.od"), "/x\n");
}

TEST_P(PropertiesTest, AnOwnerKeptOutByTheLockChangesNothing) {
    // The lock is petr's, so anna is kept out although she is the author and otherwise has every
    // right.
    pub.Lock("/a", "petr");
    const std::string before = Slurp(pub.File("/a", "content.od"));
    EXPECT_EQ(MaskTime(Apply("anna", "a", {{"IN_SUBDOC_LIST", "CHECKED"}}).out), Page(5));
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")), before);
    // No test list was made here, so the file would exist only if the request had created it.
    EXPECT_FALSE(harness::Exists(pub.root + "/newsubdoc.od"));
}

TEST_P(PropertiesTest, AFailedWriteIsNeverReportedAsStored) {
    // A posted value that the store refuses (braces that do not pair up):
    // nothing of the request is stored, the list included.
    const std::string od = Slurp(pub.File("/a", "content.od"));
    // The refused value comes after a good one. Had IS_NEWDOCUMENT been handled first and on its
    // own, /a would already be on the list.
    auto refused = Apply("ed", "a", {{"IS_NEWDOCUMENT", "CHECKED"}, {"SHOW_SUBDOC_LIST", "}"}});
    EXPECT_EQ(MaskTime(refused.out), Page(3, "SHOW_SUBDOC_LIST"));
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")), od);
    EXPECT_FALSE(harness::Exists(pub.root + "/newsubdoc.od"));

    // The list cannot be written (a directory stands in its place).
    harness::MakeDirs(pub.root + "/newsubdoc.od");
    auto r = Apply("ed", "a", {{"IS_NEWDOCUMENT", "CHECKED"}});
    // Only the start is compared: the red font and the first ten characters of message 3. The
    // reason that follows is left open.
    EXPECT_EQ(MaskTime(r.out).find(kHead + "<CENTER> <FONT COLOR=\"#FF0000\" SIZE=\"-1\">" +
                                   Message(lang(), 3, "").substr(0, 10)),
              0u)
        << r.out;

    // Root may write whatever the permission bits say, so this part would fail for root.
    if (!harness::RunningAsRoot()) {
        // The directory from the step above has to go, or the list could still be the cause of the
        // failure.
        rmdir((pub.root + "/newsubdoc.od").c_str());
        // The read-only directory prevents creating or renaming a file in it, the read-only file
        // prevents writing in place, so the write fails whichever way it is done.
        chmod(pub.Dir("/a").c_str(), 0555);
        chmod(pub.File("/a", "content.od").c_str(), 0444);
        r = Apply("ed", "a", {{"SHOW_SUBDOC_LIST", "CHECKED"}});
        // Entries can be removed from a directory only while it is writable, so the mode is put
        // back for the cleanup.
        chmod(pub.Dir("/a").c_str(), 0755);
        EXPECT_EQ(MaskTime(r.out), Page(3, std::strerror(EACCES)));
        // This also covers the request before: when the list could not be written, the flags were
        // not stored either, or the key would be here as "".
        EXPECT_EQ(Stored(pub.File("/a", "content.od"), "ShowSubdocList:"), "<absent>");
    }
}

}  // namespace
