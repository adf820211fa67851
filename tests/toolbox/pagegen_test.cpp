// pagegen's module list: which module files are members of a module, their
// order, the list's lines, and when the list is written.

#include <gtest/gtest.h>

#include "tests/toolbox/toolbox_fixture.h"

namespace {

using harness::Exists;
using harness::Section;
using harness::Slurp;
using harness::WriteFile;
using toolbox::kHeader;
using toolbox::Tree;

// An empty position or description leaves its whole entry out, so a test can tell a module without
// "Position:" from one whose position is 0.
std::string Member(const std::string& group, const std::string& active, const std::string& position,
                   const std::string& description = "") {
    std::vector<std::pair<std::string, std::string>> p{{"Group:", group}, {"Active:", active}};
    if (!position.empty()) p.push_back({"Position:", position});
    if (!description.empty()) p.push_back({"Description:", description});
    return Section("PROPERTIES", p);
}

TEST(Pagegen, MembersInPositionOrder) {
    Tree t;
    t.Module("a", Member("links", "YES", "2", "Second"));
    t.Module("b", Member("links", "YES", "1", "First"));
    t.Module("c", Member("links", "NO", "0", "Inactive"));
    t.Module("d", Member("links", "yes", "0", "Lower case"));
    t.Module("e", Member("other", "YES", "0", "Other group"));
    t.Module("f", Member("Links", "YES", "0", "Group case"));
    t.Module("nopos", Member("links", "YES", "", "No position"));
    t.Module("neg", Member("links", "YES", "  -1x", "Minus one"));
    t.Module("nodesc", Member("links", "YES", "3"));
    // The listed name is what precedes ".od", here nothing, so this module's line starts with the
    // separator.
    t.Module("", Member("links", "YES", "4", "Empty name"));  // the file .od
    WriteFile(t.config("x.od.bak"), Member("links", "YES", "0", "Backup"));
    WriteFile(t.config("od"), Member("links", "YES", "0", "No dot"));
    WriteFile(t.config("y.odd"), Member("links", "YES", "0", "Other extension"));
    t.Module("noactive", Section("PROPERTIES", {{"Group:", "links"}}));
    t.Module("links", "");
    t.Get("pagegen", "/links");
    // "  -1x" reads as -1, and a module without a position sorts as if it had 0, between -1 and 1.
    // Position 0 on c, d, e, f and the three oddly named files would put them there too, so a
    // wrong match shows as an extra line.
    EXPECT_EQ(Slurp(t.content("links.$$$")),
              "neg|Minus one\nnopos|No position\nb|First\na|Second\nnodesc|\n|Empty name\n");
}

TEST(Pagegen, TheListIsShownWithForlist) {
    Tree t("Separator: ;\n");
    t.Module("a", Member("links", "YES", "1", "Alpha"));
    t.Module("b", Member("links", "YES", "2", "Beta"));
    // The list is written and split with the same separator: "a;Alpha" gives Item.1 "a" and Item.2
    // "Alpha". Item.Index counts from 1. The empty key after "Content." inserts the list file
    // itself.
    t.Template("linksGET.htmt",
               "forlist(){r($Item.1,$Item.2,$Item.Index){<li>%s=%s#%s</li>}}"
               "c($Content.){[%s]}");
    EXPECT_EQ(t.Get("pagegen", "/links").out,
              kHeader + "<li>a=Alpha#1</li><li>b=Beta#2</li>[a;Alpha\nb;Beta\n]");
}

TEST(Pagegen, WithoutMembersTheListIsEmpty) {
    Tree t;
    // The leftover line tells a list rewritten as empty from one left untouched.
    t.Content("links.$$$", "stale|x\n");
    t.Get("pagegen", "/links");
    EXPECT_EQ(Slurp(t.content("links.$$$")), "");
}

TEST(Pagegen, TheListIsWrittenBeforePreProcessWhateverTheStatus) {
    Tree t;
    t.Module("a", Member("links", "YES", "1", "Alpha"));
    t.Module("links", Section("DEFAULT", {{"PreProcess:", "pre"}}));
    // The dollar signs are escaped because the shell would replace "$$" with its process id.
    // Printing the list from PreProcess shows that it was there before the script ran.
    t.Script("pre", "cat \"$ContentPath/links.\\$\\$\\$\"\nexit 9\n");
    t.Template("linksGET.htmt", "p($Script.PreProcess){%s}");
    EXPECT_EQ(t.Get("pagegen", "/links").out, kHeader + "a|Alpha\n");
}

TEST(Pagegen, APostWritesTheListUnlessPreProcessStops) {
    Tree t;
    t.Module("a", Member("links", "YES", "1", "Alpha"));
    t.Module("links", Section("DEFAULT", {{"PreProcess:", "pre"},
                                          {"ConfigOutTemplate:", "t.htmt"},
                                          {"ConfigOutFile:", "never.cfg"}}));
    t.Template("t.htmt", "x");
    t.Script("pre", "exit 7\n");
    // Status 7 stops the request, and on a POST the list is written only behind that check, so
    // this text must survive.
    t.Content("links.$$$", "as it was\n");
    t.Post("pagegen", "/links", "A=1");
    EXPECT_EQ(Slurp(t.content("links.$$$")), "as it was\n");
    // Written after storing and before PostProcess, which sees it.
    t.Script("pre", "exit 0\n");
    t.Module("links", Section("DEFAULT", {{"PreProcess:", "pre"},
                                          {"PostProcess:", "post"},
                                          {"ConfigOutTemplate:", "t.htmt"},
                                          {"ConfigOutFile:", "never.cfg"}}));
    t.Script("post", "cat \"$ContentPath/links.\\$\\$\\$\"\n");
    t.Template("linksPOST.htmt", "p($Script.PostProcess){%s}");
    EXPECT_EQ(t.Post("pagegen", "/links", "A=1").out, kHeader + "a|Alpha\n");
    EXPECT_EQ(Slurp(t.content("links.$$$")), "a|Alpha\n");
    // pagegen generates no configuration files.
    EXPECT_FALSE(Exists(t.content("never.cfg")));
}

TEST(Pagegen, AnUnreadableConfigDirectoryGivesAnEmptyList) {
    Tree t;
    t.Conf("@DEFAULT\n{\nQuorPath: " + t.root() + "/missing\n}\n");
    // Only Content exists under the new root, so the list can be written although there is no
    // Config directory to search for members.
    harness::MakeDirs(t.root() + "/missing/Content");
    t.Get("pagegen", "/links");
    EXPECT_EQ(Slurp(t.root() + "/missing/Content/links.$$$"), "");
}

TEST(Pagegen, ListFilesWithoutAFinalLineFeedOrWithCrLf) {
    Tree t;
    t.Template("mGET.htmt", "forlist(news){r($Item.1,$Item.2){[%s=%s]}}");
    struct Case {
        std::string list, page;
    } cases[] = {
        {"a|1\nb|2", "[a=1][b=2]"},
        {"a|1\r\nb|2\r\n", "[a=1\r][b=2\r]"},
        {"a|1", ""},
        {"\na|1\n", ""},
    };
    // Without a final line feed the last line still counts if an earlier line had one, but "a|1"
    // alone gives no rows. A blank first line ends the list at once. A carriage return is not
    // taken as part of the line ending and stays in the last field.
    for (const Case& c : cases) {
        t.Content("m.news", c.list);
        EXPECT_EQ(t.Get("pagegen", "/m").out, kHeader + c.page) << c.list;
    }
}

}  // namespace
