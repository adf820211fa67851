// Black-box tests of run in both builds.

#include <gtest/gtest.h>

#include <string>

#include "tests/commands/fixture.h"

using namespace commands_test;
using harness::Form;

namespace {

// The frameset with the given toolbar URL, workspace URL and resource URL.
std::string Frameset(const std::string& res, const std::string& toolbar, const std::string& workspace) {
    // The expected page is compared byte for byte, so the tabs, line feeds and long runs of blanks
    // are part of the test. The toolbar URL is an argument of its own, although it starts with the
    // resource URL, because it may end in "?long" while blank.html and status.html take res alone.
    return "Content-type: text/html\n\n"
           "<HTML>\t<HEAD><TITLE>KorvaneWeb verze 3.6</TITLE>\t<SCRIPT LANGUAGE=\"JavaScript\">"
           "\tself.name=\"EditWindow\";\tvar properties=null;\tvar preview=null;\tvar help=null;"
           "\tfunction SetRefToPropertiesWindow(prop){properties=prop;}"
           "\tfunction SetRefToHelpWindow(hlp){help=hlp;}"
           "\tfunction SetRefToPreviewWindow(prev){preview=prev;}"
           "\tfunction UnloadFrame()\t{"
           "          if ((properties!=null)&&(properties.CHOOSER!=null))             properties.close();"
           "          if ((help!=null)&&(help.MENU!=null))             help.close();"
           "          if ((preview!=null)&&(preview.MENU!=null))             preview.close();"
           "\t}\t</SCRIPT></HEAD>"
           "\t<FRAMESET ROWS=\"50,*\" BORDER=0 FRAMESPACING=0 FRAMEBORDER=no onUnload=\"UnloadFrame()\">"
           "\t<FRAME SRC=" + toolbar + " NAME=\"TOOLBAR\"            MARGINWIDTH=\"0\"            MARGINHEIGHT=\"0\""
           "            SCROLLING=\"no\"            NORESIZE>"
           "<FRAMESET ROWS=\"*,20\" BORDER=0 FRAMESPACING=0 FRAMEBORDER=no>\n"
           "<FRAMESET COLS=\"100,*\">\n"
           "<FRAME SRC=" + res + "/blank.html NAME=\"SUBDOC\"            SCROLLING=\"auto\">"
           "<FRAME SRC=\"" + workspace + "\" NAME=\"WORKSPACE\" MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\""
           " SCROLLING=\"auto\" NORESIZE>\n"
           "</FRAMESET>\n"
           "<FRAME SRC=" + res + "/status.html NAME=\"STATUS\"            MARGINWIDTH=\"0\""
           "            MARGINHEIGHT=\"0\"            SCROLLING=\"no\"            NORESIZE>"
           "\t</FRAMESET></FRAMESET></HTML>";
}

// The page old browsers get, in the wording of the given build: accented Czech in a one-byte
// encoding for "cs", the same sentences without accents otherwise.
std::string Refusal(const std::string& lang) {
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: written in one piece, "\x9A" and "eho" would be read as the escape \x9Ae.
    std::string large = lang == "cs"
        ? "Vlastnosti Va\x9A" "eho prohl\xED\x9E" "e\xE8" "e nejsou dostate\xE8n\xE9 pro aktivovaci aplikace"
        : "Vlastnosti Vaseho prohlizece nejsou dostatecne pro aktivovaci aplikace";
    std::string small = lang == "cs"
        ? "Je nutno pou\x9E\xEDt  Netscape Navigator od verze 3 nebo MSIE od verze 4"
        : "Je nutno pouzit  Netscape Navigator od verze 3 nebo MSIE od verze 4";
    return "Content-type: text/html\n\n"
           "<HTML>\t<HEAD><TITLE>KorvaneWeb verze 3.6</TITLE><BODY BGCOLOR=WHITE>"
           "\t<BR><BR><BR><BR><BR><BR> <CENTER><CODE><FONT COLOR=\"#0000FF\" SIZE=\"+4\">" + large +
           "</FONT>\t<P><FONT COLOR=\"#0000FF\" SIZE=\"+1\">" + small + "</FONT></BODY></HTML>";
}

// Expected workspace URL for the publication the fixture's requests name. Tests that change
// pathInfo to another publication spell out their own URL.
const std::string kWorkspace = "/cgi-bin/kw/workspace/news";

// The parameter is the build, "cs" or "en". It selects the program to run and, for the refusal
// page, the expected text.
class RunTest : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    // An empty user stands for a request without a login.
    harness::Request Get(const std::string& user, const std::string& query) const {
        return pub.Get("run", user, query);
    }
    // Runs in the publication's working directory. A test that needs another directory, such as
    // one without korvane.conf, calls the overload below.
    harness::Result Run(const harness::Request& r) { return Run(pub.cwd, r); }
    // The status check is an EXPECT, so after a failure the result is still returned and the
    // caller's comparison also shows what was printed.
    harness::Result Run(const std::string& cwd, const harness::Request& r) {
        auto result = harness::RunCgi(harness::Program("run", lang()), r, cwd);
        EXPECT_EQ(result.status, 0);  // also no sanitizer report
        return result;
    }
    // googletest builds a new RunTest object for each test and parameter, so a test may rewrite
    // the root document or the configuration without changing what the next one starts from.
    Publication pub;
};

// Each TEST_P here runs once per build. Frameset takes no language, so both builds have to print
// the same frameset bytes.
INSTANTIATE_TEST_SUITE_P(Builds, RunTest, ::testing::Values("cs", "en"));

TEST_P(RunTest, FramesetWithoutALocation) {
    auto r = Run(Get("anna", ""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Frameset("/res", "/res/toolbar.html", kWorkspace));
}

TEST_P(RunTest, WorkspaceUrlCarriesTheLocationOnlyWhenBothFieldsAreGiven) {
    struct Case { std::string query, workspace; };
    // A field counts as given even when its value is empty: "ARTICLENAME=" in the first case still
    // puts the location into the URL. In the second, %2Fa is decoded to /a and the slash is
    // written back as it is, not encoded again.
    const Case cases[] = {
        {"ARTICLEPATH=/&ARTICLENAME=", kWorkspace + "?ARTICLEPATH=/&ARTICLENAME="},
        {"ARTICLEPATH=%2Fa&ARTICLENAME=b", kWorkspace + "?ARTICLEPATH=/a&ARTICLENAME=b"},
        {"ARTICLEPATH=/a", kWorkspace},
        {"ARTICLENAME=b", kWorkspace},
        // Values are URL-encoded, so no name can end the attribute or the URL.
        {Form({{"ARTICLEPATH", "/a b"}, {"ARTICLENAME", "x\"&y=<z>"}}),
         kWorkspace + "?ARTICLEPATH=/a%20b&ARTICLENAME=x%22%26y%3D%3Cz%3E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(Run(Get("anna", c.query)).out, Frameset("/res", "/res/toolbar.html", c.workspace));
    }
}

TEST_P(RunTest, LongToolbarFollowsTheUsersOwnSetting) {
    // Three kinds of user: anna has the setting switched on, petr has it present but empty, and ed
    // has no section at all. The last two must get the same short toolbar.
    pub.Root({{"ResourceURL:", "/res"}}, harness::Section("anna", {{"LongToolbar:", "CHECKED"}}) +
                                             harness::Section("petr", {{"LongToolbar:", ""}}));
    EXPECT_EQ(Run(Get("anna", "")).out, Frameset("/res", "/res/toolbar.html?long", kWorkspace));
    EXPECT_EQ(Run(Get("petr", "")).out, Frameset("/res", "/res/toolbar.html", kWorkspace));
    EXPECT_EQ(Run(Get("ed", "")).out, Frameset("/res", "/res/toolbar.html", kWorkspace));
    // No login: no setting, but the frameset all the same.
    EXPECT_EQ(Run(Get("", "")).out, Frameset("/res", "/res/toolbar.html", kWorkspace));
}

TEST_P(RunTest, ResourceUrlFallsBackToTheConfigurationThenTheDefault) {
    // The root document now has a title but no ResourceURL, so the value has to come from the
    // configuration.
    pub.Od("/", harness::Section("PROPERTIES", {{"Title:", "Root"}}));
    pub.Config({{"ResourceURL:", "/conf-res"}});
    EXPECT_EQ(Run(Get("anna", "")).out, Frameset("/conf-res", "/conf-res/toolbar.html", kWorkspace));

    // With the configuration emptied as well, what remains is the default built into the program.
    pub.Config({});
    EXPECT_EQ(Run(Get("anna", "")).out,
              Frameset("/KorvaneResource", "/KorvaneResource/toolbar.html", kWorkspace));
}

TEST_P(RunTest, UnknownPublicationStillGetsTheFrameset) {
    auto request = Get("anna", "");
    // The request names a publication other than news, so the /res set for news must not show up.
    // The name itself comes from the request: the workspace URL still ends in "other", without the
    // trailing slash.
    request.pathInfo = "/other/";
    EXPECT_EQ(Run(request).out,
              Frameset("/KorvaneResource", "/KorvaneResource/toolbar.html", "/cgi-bin/kw/workspace/other"));

    // The decoded name is encoded again: markup stays inside the attribute, and
    // "?", "%", "#" and blanks name the same publication in the frame's URL.
    struct Case { std::string pathInfo, workspace; };
    // pathInfo is already decoded, so "%41" here is three plain characters. Its percent sign
    // becomes %25, giving "%2541"; left as "%41", the browser's next request would name "A"
    // instead.
    const Case cases[] = {
        {"/a\"b<c>&", "/cgi-bin/kw/workspace/a%22b%3Cc%3E%26"},
        {"/a?b%41 c#d", "/cgi-bin/kw/workspace/a%3Fb%2541%20c%23d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathInfo);
        request.pathInfo = c.pathInfo;
        EXPECT_EQ(Run(request).out,
                  Frameset("/KorvaneResource", "/KorvaneResource/toolbar.html", c.workspace));
    }

    // Nor is a korvane.conf needed (the working directory has none).
    harness::TempDir empty;
    // The workspace URL still names news, as it is built from the request and not from anything on
    // disk.
    EXPECT_EQ(Run(empty.path(), Get("", "")).out, Frameset("/KorvaneResource", "/KorvaneResource/toolbar.html", kWorkspace));
}

TEST_P(RunTest, EachReadingOfThePublicationDropsOneTrailingSlash) {
    auto request = Get("anna", "");
    // Three trailing slashes must give the same page as a plain request for news: its /res is
    // found, and no slash is left at the end of the workspace URL.
    request.pathInfo = "/news///";
    EXPECT_EQ(Run(request).out, Frameset("/res", "/res/toolbar.html", kWorkspace));
}

TEST_P(RunTest, OldInternetExplorerGetsTheRefusal) {
    struct Case { std::string agent; bool refused; };
    // The version after "MSIE " decides: 2 and 3 are refused, 4 and 5 pass. The number after
    // "Mozilla/" does not count, as the Linux case with 3.0 shows. An agent that ends before any
    // version, with or without the blank, gets the frameset.
    const Case cases[] = {
        {"Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)", true},
        {"Mozilla/2.0 (compatible; MSIE 2.0; Windows 3.1)", true},
        {"MSIE 3", true},
        {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)", false},
        {"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT)", false},
        {"Mozilla/3.0 (X11; I; Linux 2.0.36 i686)", false},
        {"MSIE ", false},
        {"MSIE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        auto request = Get("anna", "");
        request.extra["HTTP_USER_AGENT"] = c.agent;
        EXPECT_EQ(Run(request).out,
                  c.refused ? Refusal(lang()) : Frameset("/res", "/res/toolbar.html", kWorkspace));
    }
}

}  // namespace
