// Black-box tests of preferences in both builds: the form with the user's
// settings or their defaults, what a POST stores, and the scripts that load
// the toolbar and the workspace anew.
#include <gtest/gtest.h>
#include <cstdio>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/section_file.h"
#include "tests/support/publication.h"

using harness::Entries;
using harness::Form;
using harness::MaskTime;
using harness::Message;
using harness::Section;
using harness::Slurp;
using harness::StatusLine;

namespace {

// The stored setting of login, "<absent>" when there is none.
std::string Stored(const std::string& root, const std::string& login, const std::string& key) {
    // SectionFile is built again on each call, so the check reads what the last request left on
    // disk. value_or() replaces only a missing key: a setting stored as an empty string comes back
    // as "", not as "<absent>".
    return SectionFile(root + "/content.od").GetValue(login, key).value_or("<absent>");
}

const std::string kHead =
    "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">";
const std::string kTail = "</BODY></HTML>\n";

// The root file starts without a section for anna or petr, so the first GET of a test shows the
// defaults and the first POST finds nothing to compare with.
struct Pub : harness::Publication {
    Pub() : harness::Publication("news", "cgi") {
        Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
        // The same /res stands in front of toolbar.html in the script that Toolbar() expects.
        Root({{"ResourceURL:", "/res"}});
    }
};

// The nine fields as the form posts them, after the location.
Entries Settings(const std::string& hideAbstract = "", const std::string& longToolbar = "",
                 const std::string& contentWidth = "80") {
    // Answer() passes this same path and name, "/" and "a", to pub.Reload(), so the two must
    // change together.
    Entries e = {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}};
    // A browser does not send an unticked box, so an empty argument leaves the field out instead
    // of posting it empty. HIDE_FORM and LONG_HEAD are left out in every call.
    if (!hideAbstract.empty()) e.push_back({"HIDE_ABSTRACT", hideAbstract});
    if (!longToolbar.empty()) e.push_back({"LONG_TOOLBAR", longToolbar});
    // The five sizes are posted even when empty: Settings("", "", "") sends CONTENT_WIDTH with no
    // text, which is the case of a user clearing the field.
    e.insert(e.end(), {{"FORM_WIDTH", "40"}, {"ABSTRACT_WIDTH", "80"}, {"ABSTRACT_HEIGHT", "5"},
                       {"CONTENT_WIDTH", contentWidth}, {"CONTENT_HEIGHT", "20"}});
    return e;
}

// The parameter, "cs" or "en", picks both the build that is run and the language of the expected
// messages. Each test gets its own fixture and with it its own Pub, so settings are carried from
// one request to the next only within a test.
class PreferencesTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    bool Cs() const { return lang() == "cs"; }
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("preferences", lang(), r);
        // EXPECT_EQ and not ASSERT_EQ: the fatal form returns without a value and would not
        // compile in a function that returns a Result.
        EXPECT_EQ(result.status, 0);
        return result;
    }
    harness::Result Apply(const std::string& user, const Entries& fields) {
        return Send(pub.Post("preferences", user, Form(fields)));
    }
    // Only the address varies: toolbar.html?long for a ticked LONG_TOOLBAR, plain toolbar.html
    // otherwise. The runs of blanks are part of the expected output, because the answers are
    // compared whole.
    std::string Toolbar(bool longOne) const {
        return std::string("<SCRIPT LANGUAGE=\"JAVASCRIPT\">            var properties=null;"
                           "            function GetPropertiesWindowRef(){return properties;}"
                           "            if (top.TOOLBAR.GetPropertiesWindowRef)               "
                           "properties=top.TOOLBAR.GetPropertiesWindowRef();"
                           "            top.TOOLBAR.location='/res/toolbar.html") +
               (longOne ? "?long" : "") + "';            </SCRIPT>";
    }
    // The answer: toolbar script, status line, workspace reload.
    std::string Answer(int id, const std::string& toolbar, bool reload) const {
        // Messages 34 and 35 give false as the first argument of StatusLine, numbers up to 5 give
        // true. Message 3 needs a text of its own, so the tests that expect it build the line
        // themselves.
        return kHead + toolbar + StatusLine(id <= 5, Message(lang(), id)) + (reload ? pub.Reload("/", "a") : "") +
               kTail;
    }
    Pub pub;
};

// Each TEST_P runs twice, and the end of its name tells which build failed: /0 is "cs", /1 is
// "en".
INSTANTIATE_TEST_SUITE_P(Builds, PreferencesTest, ::testing::Values("cs", "en"));

TEST_P(PreferencesTest, TheFormShowsTheUsersSettingsOrTheirDefaults) {
    // The checked text is put in even when it is empty, so an unticked box has a blank before its
    // closing bracket.
    auto box = [](const std::string& name, const std::string& checked, const std::string& label) {
        return "<INPUT TYPE=\"CHECKBOX\" NAME=\"" + name + "\" VALUE=\"CHECKED\" " + checked +
               "> <FONT SIZE=\"-1\" COLOR=\"#000000\">" + label + "</FONT><BR>";
    };
    auto size = [](const std::string& name, const std::string& value) {
        return "<INPUT TYPE=\"TEXT\" SIZE=\"3\" NAME=\"" + name + "\" VALUE=\"" + value + "\">";
    };
    // The opening text differs by row: the first opens the table, the later ones close the row
    // before. The last row is closed at the end of page.
    auto row = [](const std::string& open, const std::string& label) {
        return open + "<TD BGCOLOR=\"#0000FF\">&nbsp;&nbsp;<FONT SIZE=\"-1\" COLOR=\"#FFFFFF\">" + label +
               "</FONT>&nbsp;&nbsp;</TD><TD>";
    };
    // Only the three values that the test changes are parameters; the other sizes stand at their
    // defaults. The two labels without a Cs() choice are the same in both builds.
    auto page = [&](const std::string& longToolbar, const std::string& contentWidth,
                    const std::string& abstractHeight) {
        return kHead +
               "<SCRIPT LANGUAGE=\"JavaScript\">\n"
               "            if (top.CHOOSER.button) top.CHOOSER.button.Enable();            function Apply(){"
               "            document.FORM.ARTICLEPATH.value=top.GetARTICLEPATH();"
               "            document.FORM.ARTICLENAME.value=top.GetARTICLENAME();"
               "            if (window.PossibleSubmit!=null)"
               "            {              if (window.PossibleSubmit()) document.FORM.submit();            }"
               "            else document.FORM.submit();}\n"
               "</SCRIPT><FORM NAME=\"FORM\" METHOD=\"POST\" ACTION=\"/cgi-bin/kw/preferences/news\"  "
               "TARGET=\"STATUS\" onSubmit=\"Apply()\"><INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"\">\n"
               "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">\n"
               "<P><TABLE><TR><TD WIDTH=\"50\"></TD><TD>\n" +
               box("HIDE_FORM", "", "Zobrazovat formular") +
               box("HIDE_ABSTRACT", "", Cs() ? "Zobrazovat textove pole abstraktu" : "Display the abstact text field") +
               box("LONG_TOOLBAR", longToolbar, Cs() ? "Zobrazovat dlouhy toolbar" : "Display full  toolbar") +
               box("LONG_HEAD", "",
                   Cs() ? "Zobrazovat dlouhou hlavicku pracovni plochy" : "Display full workspace headings") +
               row("<P><TABLE><TR>", "Rozmery formulare") + size("FORM_WIDTH", "40") +
               row("</TD></TR><TR>", Cs() ? "Rozmery textove plochy abstraktu" : "Dimensions of the abstract text area") +
               size("ABSTRACT_WIDTH", "80") + " x \n" + size("ABSTRACT_HEIGHT", abstractHeight) +
               row("</TD></TR><TR>", Cs() ? "Rozmery hlavni textove plochy" : "Dimensions of the main text area") +
               size("CONTENT_WIDTH", contentWidth) + " x \n" + size("CONTENT_HEIGHT", "20") +
               "</TD></TR></TABLE></TD></TR></TABLE></FORM>\n" + kTail;
    };
    // anna has no section yet, so every size here is a default and no box is ticked.
    EXPECT_EQ(Send(pub.Get("preferences", "anna", "")).out, page("", "80", "5"));

    // Stored values: a flag of any text ticks its box, never pasted in; a
    // size shows escaped; an empty size shows its default.
    pub.Root({{"ResourceURL:", "/res"}},
             Section("anna", {{"LongToolbar:", "autofocus onfocus=x"},
                              {"ContentWidth:", "\"><SCRIPT>"},
                              {"AbstractHeight:", ""}}));
    // The empty AbstractHeight: gives the same 5 as the missing key did above. As the whole page
    // is compared, the raw text of LongToolbar: cannot stand anywhere else in it either.
    EXPECT_EQ(Send(pub.Get("preferences", "anna", "")).out, page("CHECKED", "&quot;&gt;&lt;SCRIPT&gt;", "5"));
}

TEST_P(PreferencesTest, TheFirstPostStoresEverySettingAndLoadsBothFramesAnew) {
    // The order of the requests below matters: each answer depends on what the one before it
    // stored.
    auto r = Apply("anna", Settings("CHECKED"));
    // The toolbar script is expected although LONG_TOOLBAR was not ticked: a key that is missing
    // counts as different from the empty value now stored.
    EXPECT_EQ(MaskTime(r.out), Answer(34, Toolbar(false), true));
    // Field and key names do not always match: the 40 posted as FORM_WIDTH is stored under
    // InputWidth:. The flags that were not posted must be present and empty.
    const std::pair<const char*, const char*> stored[] = {
        {"HideAbstract:", "CHECKED"}, {"LongToolbar:", ""},   {"LongHead:", ""},
        {"HideInput:", ""},           {"ContentWidth:", "80"}, {"ContentHeight:", "20"},
        {"InputWidth:", "40"},        {"AbstractWidth:", "80"}, {"AbstractHeight:", "5"}};
    for (const auto& [key, value] : stored) EXPECT_EQ(Stored(pub.root, "anna", key), value) << key;

    // The same again: nothing changed, no scripts, the file still written.
    r = Apply("anna", Settings("CHECKED"));
    // Now LongToolbar: is stored as "" and posted as nothing, which counts as equal, so no toolbar
    // script is sent.
    EXPECT_EQ(MaskTime(r.out), Answer(35, "", false));

    // The toolbar alone: its script, no workspace reload; and back.
    EXPECT_EQ(MaskTime(Apply("anna", Settings("CHECKED", "CHECKED")).out), Answer(34, Toolbar(true), false));
    // LONG_TOOLBAR is missing from this request, and that alone turns the stored CHECKED back into
    // "".
    EXPECT_EQ(MaskTime(Apply("anna", Settings("CHECKED", "")).out), Answer(34, Toolbar(false), false));
    // A size alone: the workspace reload only.
    EXPECT_EQ(MaskTime(Apply("anna", Settings("CHECKED", "", "100")).out), Answer(34, "", true));
    EXPECT_EQ(Stored(pub.root, "anna", "ContentWidth:"), "100");
    // Another user's settings stay apart.
    Apply("petr", Settings("", "", "60"));
    // Both users post the same field to the same file; only the section named by the login keeps
    // 100 and 60 apart.
    EXPECT_EQ(Stored(pub.root, "anna", "ContentWidth:"), "100");
    EXPECT_EQ(Stored(pub.root, "petr", "ContentWidth:"), "60");
}

TEST_P(PreferencesTest, SizeFieldsKeepTheirFirstLineAndAnEmptyOneShowsTheDefault) {
    // The value is cut at the line break, so 99 is dropped. What is left is not a number and is
    // stored all the same.
    Apply("anna", Settings("", "", "<b>\r\n99"));
    EXPECT_EQ(Stored(pub.root, "anna", "ContentWidth:"), "<b>");
    // The file holds the raw <b>; the escaping is done when the form is written.
    EXPECT_NE(Send(pub.Get("preferences", "anna", "")).out.find("NAME=\"CONTENT_WIDTH\" VALUE=\"&lt;b&gt;\""),
              std::string::npos);
    // The same first line again counts as unchanged.
    EXPECT_EQ(MaskTime(Apply("anna", Settings("", "", "<b>\r\n77")).out), Answer(35, "", false));

    Apply("anna", Settings("", "", ""));
    // The empty text itself is stored, not the default. The 80 below is put in only when the form
    // is shown.
    EXPECT_EQ(Stored(pub.root, "anna", "ContentWidth:"), "");
    EXPECT_NE(Send(pub.Get("preferences", "anna", "")).out.find("NAME=\"CONTENT_WIDTH\" VALUE=\"80\""),
              std::string::npos);
}

TEST_P(PreferencesTest, AValueTheStoreRefusesIsNeverReportedAsRegistered) {
    Apply("anna", Settings("CHECKED"));
    const std::string before = Slurp(pub.root + "/content.od");
    // Braces that do not pair up cannot be stored: nothing of the request is.
    for (const char* width : {"8}", "{80", "}{"}) {
        auto r = Apply("anna", Settings("", "CHECKED", width));
        EXPECT_EQ(MaskTime(r.out), kHead + StatusLine(true, Message(lang(), 3, "CONTENT_WIDTH")) + kTail) << width;
        EXPECT_EQ(Slurp(pub.root + "/content.od"), before) << width;
    }
    // No section can be named by the login: the field refused is the login.
    for (const char* login : {"an{na", "anna}", "}{", "an\nna"}) {
        auto r = Apply(login, Settings("", "CHECKED", "90"));
        EXPECT_EQ(MaskTime(r.out), kHead + StatusLine(true, Message(lang(), 3, "REMOTE_USER")) + kTail) << login;
        EXPECT_EQ(Slurp(pub.root + "/content.od"), before) << login;
    }
    // Braces that pair are stored.
    EXPECT_EQ(MaskTime(Apply("anna", Settings("CHECKED", "", "{8}")).out), Answer(34, "", true));
    EXPECT_EQ(Stored(pub.root, "anna", "ContentWidth:"), "{8}");
}

TEST_P(PreferencesTest, ALoginNamingASectionOfTheRootFileStoresNothing) {
    const std::string before = Slurp(pub.root + "/content.od");
    // A user's settings are kept in a section named after the login, so these logins would write
    // into sections that serve another purpose.
    for (const char* login : {"GLOBAL", "PROPERTIES", "ENABLE-CHANGE", "INPUT"}) {
        // The answer is the same as for a request that changed nothing, although the user has no
        // settings stored.
        EXPECT_EQ(MaskTime(Apply(login, Settings("CHECKED", "CHECKED")).out), Answer(35, "", false)) << login;
        EXPECT_EQ(Slurp(pub.root + "/content.od"), before) << login;
    }
}

TEST_P(PreferencesTest, AFailedWriteLoadsNothingAnew) {
    // A directory stands where the root file should be.
    std::remove((pub.root + "/content.od").c_str());
    harness::MakeDirs(pub.root + "/content.od");
    auto r = Apply("anna", Settings("CHECKED", "CHECKED"));
    EXPECT_EQ(MaskTime(r.out), kHead + StatusLine(true, Message(lang(), 3, std::strerror(EISDIR))) + kTail);
}

}  // namespace
