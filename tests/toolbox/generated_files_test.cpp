// Configuration files that a confmake POST generates: the numbered groups,
// whole files and marked parts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/build_config.h"
#include "tests/toolbox/toolbox_fixture.h"

namespace {

using harness::Exists;
using harness::Section;
using harness::Slurp;
using harness::WriteFile;
using toolbox::kHeader;
using toolbox::Tree;

// A tree whose module links names the given groups in its DEFAULT section;
// template t.htmt renders the posted Value.
struct Generation {
    Tree t;
    explicit Generation(const std::vector<std::pair<std::string, std::string>>& groups,
                        const std::string& confDefault = "")
        : t(confDefault) {
        t.Module("links", Section("DEFAULT", groups));
        t.Template("t.htmt", "v($Module.Value){%s}");
        t.Template("u.htmt", "v($Module.Value){u:%s}");
    }
    void Post(const std::string& value = "new") const {
        t.Post("confmake", "/links", "Value=" + harness::FormEncode(value));
    }
};

TEST(ToolboxGenerate, WholeFilesOfTheNumberedGroups) {
    Generation g({{"ConfigOutTemplate:", "t.htmt"},
                  {"ConfigOutFile:", "conf/a.cfg"},
                  {"ConfigOutTemplate1:", "u.htmt"},
                  {"ConfigOutFile1:", "b.cfg"},
                  {"ConfigOutTemplate3:", "t.htmt"},
                  {"ConfigOutFile3:", "c.cfg"}});
    harness::MakeDirs(g.t.content("conf"));
    g.Post("x%y");
    EXPECT_EQ(Slurp(g.t.content("conf/a.cfg")), "x%y");  // below Content, "%" unchanged
    EXPECT_EQ(Slurp(g.t.content("b.cfg")), "u:x%y");
    EXPECT_FALSE(Exists(g.t.content("c.cfg")));  // group 2 is missing: the list ended
}

TEST(ToolboxGenerate, WhereTheListEnds) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> groups;
        std::vector<std::string> written;
    } cases[] = {
        // Without the unnumbered pair nothing is generated.
        {{{"ConfigOutTemplate1:", "t.htmt"}, {"ConfigOutFile1:", "one"}}, {}},
        // A template without a target ends the list.
        {{{"ConfigOutTemplate:", "t.htmt"}, {"ConfigOutTemplate1:", "t.htmt"}, {"ConfigOutFile1:", "one"}}, {}},
        {{{"ConfigOutTemplate:", "t.htmt"},
          {"ConfigOutFile:", "zero"},
          {"ConfigOutTemplate1:", "t.htmt"},
          {"ConfigOutFile2:", "two"}},
         {"zero"}},
    };
    for (const auto& c : cases) {
        Generation g(c.groups);
        g.Post();
        std::vector<std::string> written;
        for (const std::string& name : harness::ListNames(g.t.content())) written.push_back(name);
        EXPECT_EQ(written, c.written);
    }
}

TEST(ToolboxGenerate, AbsoluteTargetKeepsModeAndMissingTemplateEmptiesIt) {
    harness::TempDir elsewhere;
    std::string target = elsewhere / "abs.cfg";
    WriteFile(target, "old text");
    chmod(target.c_str(), 0640);
    Generation g({{"ConfigOutTemplate:", "t.htmt"},
                  {"ConfigOutFile:", target},
                  {"ConfigOutTemplate1:", "missing.htmt"},
                  {"ConfigOutFile1:", "empty.cfg"}});
    WriteFile(g.t.content("empty.cfg"), "old");
    g.Post();
    EXPECT_EQ(Slurp(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Slurp(g.t.content("empty.cfg")), "");
}

TEST(ToolboxGenerate, AnUnopenableTargetIsLeftAloneAndTheRestGoesOn) {
    Generation g({{"ConfigOutTemplate:", "t.htmt"},
                  {"ConfigOutFile:", "no/such/dir/x.cfg"},
                  {"ConfigOutTemplate1:", "t.htmt"},
                  {"ConfigOutFile1:", "after.cfg"}});
    g.Post();
    EXPECT_FALSE(Exists(g.t.content("no")));
    EXPECT_EQ(Slurp(g.t.content("after.cfg")), "new");
}

TEST(ToolboxGenerate, MarkedPart) {
    const std::string b = "#[Quorvandile.links.main]", e = "#[/Quorvandile.links.main]";
    struct Case {
        std::string old, merged;
    } cases[] = {
        // Without markers the part is appended to the last line.
        {"line 1\nline 2", "line 1\nline 2" + b + "new" + e},
        {"head\n" + b + "\nold part\n" + e + "\ntail %d\n", "head\n" + b + "new" + e + "\ntail %d\n"},
        {"", b + "new" + e},
        // One marker alone, or the end before the begin: nothing changes.
        {"a\n" + b + "\nb\n", "a\n" + b + "\nb\n"},
        {"a\n" + e + "\nb\n", "a\n" + e + "\nb\n"},
        {"a\n" + e + "\nb\n" + b + "\nc", "a\n" + e + "\nb\n" + b + "\nc"},
        // Another module's or part's markers are text like any other.
        {"#[Quorvandile.other.main]x#[/Quorvandile.other.main]",
         "#[Quorvandile.other.main]x#[/Quorvandile.other.main]" + b + "new" + e},
    };
    for (const Case& c : cases) {
        Generation g({{"ConfigOutTemplate:", "t.htmt"}, {"ConfigOutFile:", "x.cfg"}, {"ConfigOutPartID:", "main"}});
        WriteFile(g.t.content("x.cfg"), c.old);
        chmod(g.t.content("x.cfg").c_str(), 0604);
        g.Post();
        EXPECT_EQ(Slurp(g.t.content("x.cfg")), c.merged) << c.old;
        struct stat st {};
        ASSERT_EQ(stat(g.t.content("x.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        // The same input again changes nothing.
        g.Post();
        EXPECT_EQ(Slurp(g.t.content("x.cfg")), c.merged) << c.old;
    }
}

// A rendering cut short at the output limit is never written as if it were
// the whole file: a whole file and a marked part both keep their old text.
TEST(ToolboxGenerate, ARenderingPastTheOutputLimitWritesNothing) {
    Generation g({{"ConfigOutTemplate:", "big.htmt"},
                  {"ConfigOutFile:", "whole.cfg"},
                  {"ConfigOutTemplate1:", "big.htmt"},
                  {"ConfigOutFile1:", "part.cfg"},
                  {"ConfigOutPartID1:", "p"}});
    g.t.Template("big.htmt", "c($Content.big){%s}");
    WriteFile(g.t.content("links.big"), std::string(KORVANE_MAX_PAGE_BYTES + 1, 'x'));
    WriteFile(g.t.content("whole.cfg"), "old whole");
    WriteFile(g.t.content("part.cfg"), "old part");
    g.Post();
    EXPECT_EQ(Slurp(g.t.content("whole.cfg")), "old whole");
    EXPECT_EQ(Slurp(g.t.content("part.cfg")), "old part");
}

TEST(ToolboxGenerate, MergingIntoAMissingFileCreatesNothing) {
    Generation g({{"ConfigOutTemplate:", "t.htmt"}, {"ConfigOutFile:", "x.cfg"}, {"ConfigOutPartID:", "p"}});
    g.Post();
    EXPECT_FALSE(Exists(g.t.content("x.cfg")));
}

TEST(ToolboxGenerate, CommentStringsAndPartIds) {
    // Group 1 without its own comment string takes quor.conf's, not the
    // first group's; an empty comment string or part id is used as given.
    Generation g({{"ConfigOutTemplate:", "t.htmt"},
                  {"ConfigOutFile:", "a.cfg"},
                  {"ConfigOutPartID:", "p"},
                  {"ConfigOutCommentChar:", "//"},
                  {"ConfigOutTemplate1:", "t.htmt"},
                  {"ConfigOutFile1:", "b.cfg"},
                  {"ConfigOutPartID1:", "p"},
                  {"ConfigOutTemplate2:", "t.htmt"},
                  {"ConfigOutFile2:", "c.cfg"},
                  {"ConfigOutPartID2:", ""},
                  {"ConfigOutCommentChar2:", ""}},
                 "CommentChar: ;\n");
    for (const char* f : {"a.cfg", "b.cfg", "c.cfg"}) WriteFile(g.t.content(f), "x\n");
    g.Post();
    EXPECT_EQ(Slurp(g.t.content("a.cfg")), "x\n//[Quorvandile.links.p]new//[/Quorvandile.links.p]");
    EXPECT_EQ(Slurp(g.t.content("b.cfg")), "x\n;[Quorvandile.links.p]new;[/Quorvandile.links.p]");
    EXPECT_EQ(Slurp(g.t.content("c.cfg")), "x\n[Quorvandile.links.]new[/Quorvandile.links.]");
}

TEST(ToolboxGenerate, DefaultCommentIsHash) {
    Generation g({{"ConfigOutTemplate:", "t.htmt"}, {"ConfigOutFile:", "a.cfg"}, {"ConfigOutPartID:", "p"}});
    WriteFile(g.t.content("a.cfg"), "");
    g.Post();
    EXPECT_EQ(Slurp(g.t.content("a.cfg")), "#[Quorvandile.links.p]new#[/Quorvandile.links.p]");
}

TEST(ToolboxGenerate, SectionOfTheRequestNamesTheFilesAfterStoring) {
    // confmake: the request's section names template, target and part; the
    // template sees the posted fields already stored, and the page renders
    // after the files are written.
    Tree t;
    t.Module("links", Section("DEFAULT", {{"Title:", "keep"}}) +
                          Section("CONF", {{"ConfigOutTemplate:", "conf.htmt"},
                                           {"ConfigOutFile:", "site.conf"},
                                           {"ConfigOutPartID:", "main"},
                                           {"TemplatePOST:", "done.htmt"}}));
    t.Template("conf.htmt", "h($Module.Host){\nhost = %s\n}");
    t.Template("done.htmt", "c($Content.site){%s}");
    t.Content("links.site", "unused");
    WriteFile(t.content("site.conf"), "# begin\n#[Quorvandile.links.main]\nhost = old\n#[/Quorvandile.links.main]\n# end\n");
    auto r = t.Post("confmake", "/links/CONF", "Host=example.org");
    EXPECT_EQ(Slurp(t.content("site.conf")),
              "# begin\n#[Quorvandile.links.main]\nhost = example.org\n#[/Quorvandile.links.main]\n# end\n");
    EXPECT_NE(Slurp(t.config("links.od")).find("Host:example.org"), std::string::npos);
    EXPECT_EQ(r.out, kHeader + "unused");
}

TEST(ToolboxGenerate, NoTemporaryFileIsLeftBehind) {
    Generation g({{"ConfigOutTemplate:", "t.htmt"}, {"ConfigOutFile:", "a.cfg"}, {"ConfigOutPartID:", "p"},
                  {"ConfigOutTemplate1:", "t.htmt"}, {"ConfigOutFile1:", "b.cfg"}});
    WriteFile(g.t.content("a.cfg"), "x");
    g.Post();
    EXPECT_EQ(harness::ListNames(g.t.content()), (std::vector<std::string>{"a.cfg", "b.cfg"}));
}

}  // namespace
