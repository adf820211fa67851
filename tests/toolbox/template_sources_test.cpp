// The toolbox's seven variable sources and the content-file list, on a page
// object over a small toolbox tree.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/cgi.h"
#include "tests/support/harness.h"
#include "toolbox/list_iterator.h"
#include "toolbox/quor_template.h"
#include "toolbox/quor_web_object.h"
#include "toolbox/template_sources.h"

namespace {

using harness::Section;
using harness::TempDir;
using harness::WriteFile;

// Opens the status member to the tests, so a case can put the page in status 7 without a request
// that would lead there.
class TestPage : public QuorWebObject {
public:
    using QuorWebObject::QuorWebObject;
    void SetStatus(int s) { status = s; }
};

class TemplateSourcesTest : public ::testing::Test {
protected:
    // Builds the whole tree and sets the request globals before the page is constructed and
    // initialised, so a new file or setting that Init depends on belongs above the page lines. The
    // working directory is kept for TearDown to restore.
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        tree = dir / "tree";
        // The byte \xe8 here and in links.news is expected to come out as a plain c, so "hello
        // \xe8" renders as "hello c".
        WriteFile(dir / "quor.conf", Section("DEFAULT", {{"QuorPath:", tree}, {"Greeting:", "hello \xe8"}}));
        WriteFile(tree + "/Config/links.od",
                  Section("TOP", {{"Title:", "Links"}, {"PreProcess:", "pre"}}) +
                      Section("PROPERTIES", {{"Description:", "All links"}}) +
                      Section("STATUS", {{"Template7:", "seven.htmt"}}));
        WriteFile(tree + "/Content/links.news", "news \xe8\n");
        // The file behind an empty name: both $Content. and forlist() on module links read it.
        WriteFile(tree + "/Content/links.$$$", "a|First\nb|Second\n");
        // Lacks the "links." prefix, so $Content.news must give the text of links.news and not
        // this one.
        WriteFile(tree + "/Content/news", "outside the module");
        WriteFile(tree + "/Script/pre", "#!/bin/sh\nprintf 'pre ran'\n");
        WriteFile(tree + "/Script/hello", "#!/bin/sh\nprintf 'hello %s' \"$STATUS\"\n");
        // Prints text and still fails, which shows that a nonzero exit withholds the value even
        // when there is output.
        WriteFile(tree + "/Script/three", "#!/bin/sh\necho text; exit 3\n");
        for (const char* s : {"pre", "hello", "three"}) chmod((tree + "/Script/" + s).c_str(), 0755);
        // Selects module links and its section TOP, the pair that $Module.Name and $Module.Section
        // give back.
        cgi::PATH_INFO = "/links/TOP";
        cgi::REQUEST_METHOD = "GET";
        cgi::QUERY_STRING = "";
        cgi::RequestData = "";
        page = std::make_unique<TestPage>(dir.path());
        CurrentQuorObject = page.get();
        page->Init();
    }
    // The globals are cleared before the page is destroyed, so neither is left pointing at a dead
    // object. The old directory is restored here because the temporary one goes later, with the
    // fixture's members.
    void TearDown() override {
        CurrentQuorObject = nullptr;
        CurrentIterator = nullptr;
        page.reset();
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
    }

    // Renders text with the sources and the list iterator a page gives.
    std::string Render(const std::string& text) {
        WriteFile(dir / "page.htmt", text);
        std::string out;
        QuorTemplate t(dir / "page.htmt", &out);
        for (const ToolboxSource& s : kToolboxSources) t.AddSource(s.name, s.callback);
        QuorIterator list;
        // The global and the template must share this one iterator, so that $Item keys see the row
        // forlist is on. It is a local, hence the reset after Run.
        CurrentIterator = &list;
        t.iterator = &list;
        t.Run();
        CurrentIterator = nullptr;
        return out;
    }

    TempDir dir;
    std::string tree;
    std::string oldCwd;
    std::unique_ptr<TestPage> page;
};

// In these rows x($...) prints a value through %s, while x(&...) only tests for one, so the else
// text proves that the source gave none. Title answers with or without its colon, but name does
// not match Name. Description is found under Properties and not under Module, because the request
// is for section TOP. With status 0 there is no matching entry, as only Template7: exists.
TEST_F(TemplateSourcesTest, ValuesByKey) {
    struct {
        std::string text, expected;
    } cases[] = {
        {"x($Quor.Greeting){%s}", "hello c"},
        {"x($Quor.QuorPath:){%s}", tree},
        {"x($Quor.ImagesURL){%s}", "/Images"},
        {"x(&Quor.Missing){A} else {none}", "none"},
        {"x($Module.Name,$Module.Section){%s/%s}", "links/TOP"},
        {"x($Module.Title,$Module.Title:){%s=%s}", "Links=Links"},
        {"x(&Module.name){A} else {exact}", "exact"},
        {"x(&Module.Description){A} else {other section}", "other section"},
        {"x($Properties.Description){%s}", "All links"},
        {"x(&Status.Template){A} else {status 0}", "status 0"},
        {"x($Content.news){%s}", "news c\n"},
        {"x($Content.){%s}", "a|First\nb|Second\n"},
        {"x(&Content.nosuch){A} else {no file}", "no file"},
        {"x(&Content.sub/news){A} else {not a name}", "not a name"},
        {"x($Script.hello){%s}", "hello 0"},
        {"x(&Script.three){A} else {exit 3}", "exit 3"},
        {"x(&Script.missing){A} else {missing}", "missing"},
        {"x(&Item.1){A} else {no row}", "no row"},
    };
    for (const auto& c : cases) EXPECT_EQ(Render(c.text), c.expected) << c.text;
}

// Content is left out of the list because its empty key is valid and reads links.$$$.
TEST_F(TemplateSourcesTest, EmptyKeysAnswerNone) {
    for (const char* source : {"Quor", "Module", "Status", "Properties", "Script", "Item"})
        EXPECT_EQ(Render(std::string("x(&") + source + ".){A} else {none}"), "none") << source;
}

// The status number becomes part of the entry name: with status 7, Template is looked up as
// Template7: and gives seven.htmt. Script three then exits with 3 and prints nothing into the
// page, yet hello still receives 7 in STATUS.
TEST_F(TemplateSourcesTest, StatusEntriesFollowTheStatus) {
    page->SetStatus(7);
    EXPECT_EQ(Render("x($Status.Template){%s}"), "seven.htmt");
    // A script started by a template does not change the page's status.
    EXPECT_EQ(Render("x($Script.three){%s} x($Script.hello){%s}"), "hello 7");
    EXPECT_EQ(page->Status(), 7);
}

TEST_F(TemplateSourcesTest, ScriptOutputsOfTheRequest) {
    // Not yet run: the name is taken as any other script's, and there is
    // no script PreProcess.
    EXPECT_EQ(Render("x(&Script.PreProcess){%s} else {none}"), "none");
    // Runs the script named by the PreProcess: entry of TOP, which is pre. From then on the key
    // PreProcess answers with its output.
    page->RunPreProcess();
    EXPECT_EQ(Render("x($Script.PreProcess){%s}"), "pre ran");
}

TEST_F(TemplateSourcesTest, ListOfTheModule) {
    // Index counts rows from 1 and the fields are split at the bar, so the row "a|First" gives
    // Index 1, Item.1 "a" and Item.2 "First".
    EXPECT_EQ(Render("forlist(){x($Item.Index,$Item.1,$Item.2){%s.%s=%s;}}"), "1.a=First;2.b=Second;");
    EXPECT_EQ(Render("forlist(news){x($Item.Record){[%s]}}"), "[news c]");
    // List names are names: nothing is read for these.
    for (const char* name : {"..", ".", "../Content/links.news", "sub/x"})
        EXPECT_EQ(Render(std::string("forlist(") + name + "){x(){row}} x(){.}"), ".") << name;
}

// Rewrites quor.conf and builds a second page so that the new separator is read. One semicolon is
// enough to split although the entry holds two: "a;b|c;d" gives a, b|c and d, and the bar is now
// ordinary text.
TEST_F(TemplateSourcesTest, FieldsSplitByThePageSeparator) {
    WriteFile(dir / "quor.conf", Section("DEFAULT", {{"QuorPath:", tree}, {"Separator:", ";;"}}));
    page = std::make_unique<TestPage>(dir.path());
    CurrentQuorObject = page.get();
    page->Init();
    WriteFile(tree + "/Content/links.semi", "a;b|c;d\n");
    EXPECT_EQ(Render("forlist(semi){x($Item.2){%s}}"), "b|c");
}

// The fixture's page still exists; only the global pointer is null. Both tests fall to else and
// the list has no rows, which leaves "BB".
TEST_F(TemplateSourcesTest, NoPageNoValues) {
    CurrentQuorObject = nullptr;
    EXPECT_EQ(Render("x(&Module.Name){A} else {B} x(&Content.){A} else {B} forlist(){x(){row}}"), "BB");
}

}  // namespace
