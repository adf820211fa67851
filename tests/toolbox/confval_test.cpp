// confval: its five commands, the words it refuses and its usage text.

#include <gtest/gtest.h>

#include "tests/toolbox/toolbox_fixture.h"

namespace {

using harness::Exists;
using harness::Section;
using harness::Slurp;
using toolbox::Tree;

// The whole text is compared exactly, tabs and blanks included. name is the program name as it
// appears in each usage line.
std::string Usage(const std::string& name) {
    return "Usage: " + name + " -g <MODULE> <SECTION> <KEY>\n"
           "       " + name + " -s <MODULE> <SECTION> <KEY> <VALUE>\n"
           "       " + name + " -i <KEY>\n"
           "       " + name + " -c <MODULE> <ContentFileID>\n"
           "       " + name + " -cp <MODULE> <ContentFileID>\n"
           "\n  -g \t\t get a value of KEY in config file of MODULE in SECTION\n"
           "  -s \t\t set a VALUE of KEY in config file of MODULE in SECTION\n"
           "  -i \t\t get a value of KEY in main config file\n"
           "  -c \t\t get a path to file \"ContentFileID\" of MODULE in Content directory\n";
}

TEST(Confval, Get) {
    Tree t;
    t.Module("links", Section("DEFAULT", {{"Title:", "News of the day"}, {"Empty:", ""}}) +
                          Section("TOP", {{"Title:", "Top"}}));
    // The colon after a key is optional. An absent key or module, an empty word and a module name
    // with path parts all give empty output, even though links exists.
    struct Case {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"-g", "links", "DEFAULT", "Title"}, "News of the day"},
        {{"-g", "links", "DEFAULT", "Title:"}, "News of the day"},
        {{"-g", "links", "TOP", "Title"}, "Top"},
        {{"-g", "links", "DEFAULT", "Empty"}, ""},
        {{"-g", "links", "DEFAULT", "Absent"}, ""},
        {{"-g", "nosuch", "DEFAULT", "Title"}, ""},
        {{"-g", "links", "DEFAULT", ""}, ""},
        {{"-g", "", "DEFAULT", "Title"}, ""},
        {{"-g", "..", "DEFAULT", "Title"}, ""},
        {{"-g", "../Config/links", "DEFAULT", "Title"}, ""},
    };
    for (const auto& c : cases) {
        auto r = t.Confval(c.words);
        EXPECT_EQ(r.out, c.out) << c.words[1] << " " << c.words[3];
        // The status is 0 for failed lookups as well, so a caller cannot tell an absent key from
        // an empty value.
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Confval, SetStoresOneKeyAndCreatesTheFile) {
    Tree t;
    EXPECT_EQ(t.Confval({"-s", "links", "DEFAULT", "Title:", "News"}).out, "");
    // The new file begins with a blank and a line break and ends with a NUL byte. The NUL is added
    // as a char because a string made from a literal stops at its first NUL.
    EXPECT_EQ(Slurp(t.config("links.od")), std::string(" \n@DEFAULT\n{\nTitle:News\n}\n") + '\0');
    // The key now comes without its colon and must still reach the entry stored as "Title:".
    t.Confval({"-s", "links", "DEFAULT", "Title", "Old news"});
    EXPECT_EQ(t.Confval({"-g", "links", "DEFAULT", "Title"}).out, "Old news");
    t.Confval({"-s", "links", "OTHER", "Title", "Other"});
    EXPECT_EQ(t.Confval({"-g", "links", "OTHER", "Title"}).out, "Other");
    // Storing the same key in another section must leave this one alone.
    EXPECT_EQ(t.Confval({"-g", "links", "DEFAULT", "Title"}).out, "Old news");
}

TEST(Confval, SetRefusesWordsThatNameNoModuleOrBreakTheFile) {
    Tree t;
    for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
             {"-s", "", "DEFAULT", "Title", "x"},
             {"-s", ".", "DEFAULT", "Title", "x"},
             {"-s", "a/b", "DEFAULT", "Title", "x"},
             {"-s", "links", "DEFAULT", "", "x"},
             {"-s", "links", "A\nB", "Title", "x"},
             {"-s", "links", "A}", "Title", "x"},
         })
        EXPECT_EQ(t.Confval(words).out, "");
    // Refused words print nothing, just as a successful set does, so the empty directory is the
    // real proof. This check must precede the next set, which creates a file.
    EXPECT_TRUE(harness::ListNames(t.config()).empty());
    // A value is stored up to its first line break.
    t.Confval({"-s", "links", "DEFAULT", "Title", "one\ntwo"});
    EXPECT_EQ(t.Confval({"-g", "links", "DEFAULT", "Title"}).out, "one");
}

TEST(Confval, MainValue) {
    Tree t("ImagesURL: /pictures\nAdminURL:\n");
    // The key is found without its colon, and the next line shows that the blank after the colon
    // is not part of the value.
    EXPECT_EQ(t.Confval({"-i", "QuorPath"}).out, t.root());
    EXPECT_EQ(t.Confval({"-i", "ImagesURL"}).out, "/pictures");
    EXPECT_EQ(t.Confval({"-i", "AdminURL:"}).out, "");
    EXPECT_EQ(t.Confval({"-i", "AdmBinURL"}).out, "");  // as stored: no default
    t.Conf("@DEFAULT\n{\nImagesURL: /i\n}\n");
    EXPECT_EQ(t.Confval({"-i", "QuorPath"}).out, "");
}

TEST(Confval, ContentAndItsPath) {
    Tree t;
    t.Content("links.news", "Latest\nnews\n");
    t.Content("links.$$$", "a|A\n");
    // Gives the climbing ids below a real file to hit; without it, empty output would prove
    // nothing.
    harness::WriteFile(t.root() + "/secret", "secret");
    EXPECT_EQ(t.Confval({"-c", "links", "news"}).out, "Latest\nnews\n");
    // An empty id selects the file whose name ends in "$$$".
    EXPECT_EQ(t.Confval({"-c", "links", ""}).out, "a|A\n");
    EXPECT_EQ(t.Confval({"-cp", "links", "news"}).out, t.content("links.news"));
    EXPECT_EQ(t.Confval({"-cp", "links", ""}).out, t.content("links.$$$"));
    // The path is printed even though the file does not exist, while -c for the same id prints
    // nothing.
    EXPECT_EQ(t.Confval({"-cp", "links", "absent"}).out, t.content("links.absent"));
    EXPECT_EQ(t.Confval({"-c", "links", "absent"}).out, "");
    // Content ids are names, not paths.
    for (std::string id : {"/../../secret", "x/../../secret", ".", ".."}) {
        EXPECT_EQ(t.Confval({"-c", "links", id}).out, "") << id;
        EXPECT_EQ(t.Confval({"-cp", "links", id}).out, "") << id;
    }
    // The module word is checked as well as the id.
    EXPECT_EQ(t.Confval({"-cp", "..", "news"}).out, "");
}

TEST(Confval, UsageForAnyOtherCommandLine) {
    Tree t;
    // With the module and key in place, a value printed by mistake would show up instead of the
    // usage text.
    t.Module("links", Section("DEFAULT", {{"Title:", "x"}}));
    // Covers too few and too many words for the known switches, then an empty, an unknown and an
    // upper-case switch with an otherwise valid word count.
    for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
             {},
             {"-g", "links", "DEFAULT"},
             {"-g", "links", "DEFAULT", "Title", "extra"},
             {"-s", "links", "DEFAULT", "Title"},
             {"-i"},
             {"-c", "links", "news", "extra"},
             {"-cp", "links"},
             {"", "links", "DEFAULT", "Title"},
             {"-x", "links", "DEFAULT", "Title"},
             {"-G", "links", "DEFAULT", "Title"},
         }) {
        auto r = t.Confval(words);
        EXPECT_EQ(r.out, Usage("confval")) << words.size();
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
