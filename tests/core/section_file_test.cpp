/*
 * Exercises a text store of named sections, each a header `@NAME` and a braced block of `Key:
 * value` lines, the stored text ended by one NUL byte. Tables pin look-ups first and then edits on
 * small texts; the look-up cases serve both GetValue and the forms that return views, and the edit
 * cases give the exact text after SetValue. Later tests chain calls, since a change can move
 * everything behind it. Changes stay in memory until Write, whose result the last tests compare
 * with the bytes on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/section_file.h"
#include "tests/support/harness.h"

namespace {

using harness::Slurp;
using harness::TempDir;
using harness::WriteFile;

// expected is nullopt for a miss, which differs from an empty string: `Title:` with nothing after
// it is a key found with an empty value.
struct LookUp {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

void PrintTo(const LookUp& c, std::ostream* os) { *os << c.name; }

class GetValueTest : public testing::TestWithParam<LookUp> {};

TEST_P(GetValueTest, FindsOrMisses) {
    const LookUp& c = GetParam();
    TempDir dir;
    WriteFile(dir / "content.od", c.text);
    SectionFile file(dir / "content.od");
    EXPECT_EQ(file.GetValue(c.section, c.key), c.expected);
}

// A key counts where a line of the block begins, after blanks and tabs, and that line must have an
// end. Braces are counted to find the block's close: in UnbalancedBraces two open and one closes,
// so S has no block. Nesting is no border: NestedBlockEntry finds N's entry through S, because N
// lies inside S's braces.
INSTANTIATE_TEST_SUITE_P(
    SectionFile, GetValueTest,
    testing::Values(
        LookUp{"Plain", "@S\n{\nTitle: Report\n}\n", "S", "Title:", "Report"},
        LookUp{"LongerKeyOnly", "@S\n{\nSubTitle: x\n}\n", "S", "Title:", std::nullopt},
        LookUp{"TrimsBlanksAndCr", "@S\n{\nTitle:   Annual report \r\n}\n", "S", "Title:", "Annual report"},
        LookUp{"EmptyValue", "@S\n{\nTitle:\n}\n", "S", "Title:", ""},
        LookUp{"IndentedKey", "@S\n{\n \tTitle:\tx\n}\n", "S", "Title:", "x"},
        // A key's text inside an earlier value does not begin a line.
        LookUp{"KeyTextInValue", "@S\n{\nA: see B: here\nB: real\n}\n", "S", "B:", "real"},
        LookUp{"HeaderInValue", "@S\n{\nA: @T {X: fake}\n}\n@T\n{\nX: real\n}\n", "T", "X:", "real"},
        LookUp{"KeyOnlyInLaterSection", "@S\n{\nA: 1\n}\n@T\n{\nB: 2\n}\n", "S", "B:", std::nullopt},
        LookUp{"UnclosedBlock", "@S\n{\nA: 1\n", "S", "A:", std::nullopt},
        LookUp{"FirstHeaderWins", "@S\n{\nA: 1\n}\n@S\n{\nA: 2\n}\n", "S", "A:", "1"},
        LookUp{"NameAfterLetter", "@XS\n{\nA: 1\n}\n@S\n{\nA: 2\n}\n", "S", "A:", "2"},
        LookUp{"NameWithMoreLetters", "@ST\n{\nA: 1\n}\n@S\n{\nA: 2\n}\n", "S", "A:", "2"},
        LookUp{"HeaderNotAtLineStart", "x @S\n{\nA: 1\n}\n", "S", "A:", std::nullopt},
        LookUp{"IndentedHeader", "  @S {\nA: 1\n}\n", "S", "A:", "1"},
        LookUp{"NameAtTextStart", "S\n{\nA: 1\n}\n", "S", "A:", std::nullopt},
        LookUp{"KeyAfterBrace", "@S\n{A: 1\n}\n", "S", "A:", std::nullopt},
        LookUp{"NestedBlockEntry", "@S\n{\n@N\n{\nA: inner\n}\n}\n", "S", "A:", "inner"},
        LookUp{"KeyWithoutLineEnd", "@S\n{\nA: 1 }", "S", "A:", std::nullopt},
        LookUp{"OnlyBlanksAfterName", "@S   ", "S", "A:", std::nullopt},
        LookUp{"NulEndsText", "@S\n{\nA: 1\n}\n" + std::string(1, '\0') + "@T\n{\nB: 2\n}\n", "T", "B:",
               std::nullopt},
        LookUp{"UnbalancedBraces", "@S\n{\n{\nA: 1\n}\n", "S", "A:", std::nullopt},
        LookUp{"StrayClose", "}}}\n@S\n{\nA: 1\n}}\n", "S", "A:", "1"}),
    [](const testing::TestParamInfo<LookUp>& i) { return std::string(i.param.name); });

// The look-ups without a copy, by name and in a block found once, agree
// with GetValue, whose rules the cases above hold.
class ValueViewTest : public testing::TestWithParam<LookUp> {};

TEST_P(ValueViewTest, AgreesWithGetValue) {
    const LookUp& c = GetParam();
    // This constructor takes the text itself, so no file is needed.
    SectionFile file("", std::optional<std::string>(c.text));
    auto copied = [](std::optional<std::string_view> v) {
        return v ? std::optional<std::string>(*v) : std::nullopt;
    };
    EXPECT_EQ(file.GetValue(c.section, c.key), c.expected);
    EXPECT_EQ(copied(file.GetValueView(c.section, c.key)), c.expected);
    std::optional<SectionFile::Block> block = file.FindBlock(c.section);
    // A block that is not found must go with an expected miss, while a found one may still lack
    // the key, as in MissingKey.
    if (block) EXPECT_EQ(copied(file.GetValueView(*block, c.key)), c.expected);
    else EXPECT_EQ(c.expected, std::nullopt);
}

// In OpenBraceInValueLeavesBlockOpen the value `{x` raises the brace count to 2 and the one `}`
// lowers it to 1, so the block has no end and the key is missed. In BlockBraceEndsValue the brace
// of `v}` closes the block and the value is `v`. KeyAcrossLineEnd shows that a key is compared as
// plain text, line end included: it matches over two lines and gives `2`.
INSTANTIATE_TEST_SUITE_P(
    SectionFile, ValueViewTest,
    testing::Values(
        LookUp{"MissingBlock", "@S\n{\nA: 1\n}\n", "T", "A:", std::nullopt},
        LookUp{"UnclosedBlock", "@S\n{\nA: 1\n", "S", "A:", std::nullopt},
        LookUp{"MissingKey", "@S\n{\nA: 1\n}\n", "S", "B:", std::nullopt},
        LookUp{"RepeatedKeyFirstWins", "@S\n{\nA: first\nA: second\n}\n", "S", "A:", "first"},
        LookUp{"KeyOnlyAfterBlock", "@S\n{\nA: 1\n}\nB: 2\n", "S", "B:", std::nullopt},
        LookUp{"LastKeyWithoutLineEnd", "@S\n{\nA: 1\nB: 2 }", "S", "B:", std::nullopt},
        LookUp{"KeyBeforeLastLineWithoutLineEnd", "@S\n{\nA: 1\nB: 2 }", "S", "A:", "1"},
        LookUp{"BracesInValue", "@S\n{\nA: f(x) {y} [z]\n}\n", "S", "A:", "f(x) {y} [z]"},
        LookUp{"BlockBraceEndsValue", "@S\n{\nA: v}\n", "S", "A:", "v"},
        LookUp{"OpenBraceInValueLeavesBlockOpen", "@S\n{\nA: {x\n}\n", "S", "A:", std::nullopt},
        LookUp{"EmptyValue", "@S\n{\nA:  \r\n}\n", "S", "A:", ""},
        LookUp{"KeyBeginningWithBlank", "@S\n{\n  A: 1\n}\n", "S", " A:", "1"},
        LookUp{"KeyTextInsideLine", "@S\n{\nX: A: no\nA: yes\n}\n", "S", "A:", "yes"},
        LookUp{"KeyAcrossLineEnd", "@S\n{\nA:\nB: 2\n}\n", "S", "A:\nB:", "2"},
        LookUp{"CaseMatters", "@S\n{\na: 1\n}\n@s\n{\nA: 2\n}\n", "S", "A:", std::nullopt},
        LookUp{"EmptyKey", "@S\n{\nA: 1\n}\n", "S", "", std::nullopt},
        LookUp{"KeyAtTextEnd", "@S\n{\nA: 1\n}\n", "S", "}\n", std::nullopt},
        LookUp{"NestedBlockEntry", "@S\n{\n@N\n{\nA: inner\n}\n}\n", "N", "A:", "inner"}),
    [](const testing::TestParamInfo<LookUp>& i) { return std::string(i.param.name); });

// A block found once serves several keys, and its views stay until the
// text changes; a block found after a change sees the change.
TEST(SectionFile, BlockServesSeveralKeys) {
    SectionFile file("", std::optional<std::string>("@S\n{\nA: one\nB: two\n}\n@T\n{\nA: three\n}\n"));
    std::optional<SectionFile::Block> s = file.FindBlock("S");
    ASSERT_TRUE(s);
    std::optional<std::string_view> a = file.GetValueView(*s, "A:");
    std::optional<std::string_view> b = file.GetValueView(*s, "B:");
    // A look-up in another section between taking the views and checking them must not disturb
    // them.
    EXPECT_EQ(file.GetValue("T", "A:"), "three");
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    EXPECT_EQ(file.GetValueView(*s, "C:"), std::nullopt);
    EXPECT_FALSE(file.FindBlock("U"));
    // Names and keys end at a NUL byte, as GetValue's do.
    using namespace std::string_view_literals;
    // The sv suffix keeps the bytes after the NUL in the view, here four in all; a plain C string
    // would end at the NUL and test nothing.
    EXPECT_EQ(file.GetValueView(*s, "B:\0x"sv), "two");
    EXPECT_EQ(file.GetValueView("T\0x"sv, "A:\0y"sv), "three");
    std::optional<SectionFile::Block> cut = file.FindBlock("S\0T"sv);
    ASSERT_TRUE(cut);
    EXPECT_EQ(file.GetValueView(*cut, "A:"), "one");

    file.SetValue("S", "A:", "a longer value");
    // The new value is 11 characters longer than `one`, so the text behind it moves; the block and
    // views taken before must not be used again, and both sections are looked up afresh.
    s = file.FindBlock("S");
    ASSERT_TRUE(s);
    EXPECT_EQ(file.GetValueView(*s, "A:"), "a longer value");
    EXPECT_EQ(file.GetValueView(*s, "B:"), "two");
    std::optional<SectionFile::Block> t = file.FindBlock("T");
    ASSERT_TRUE(t);
    EXPECT_EQ(file.GetValueView(*t, "A:"), "three");
}

TEST(SectionFile, MissingFileIsBlankStore) {
    TempDir dir;
    SectionFile file(dir / "missing.od");
    EXPECT_EQ(file.text(), " ");
    // The length counts the blank and the ending NUL.
    EXPECT_EQ(file.length(), 2);
    EXPECT_EQ(file.GetValue("S", "A:"), std::nullopt);
}

struct Change {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    // What SetValue returns: 1 when a value in place was replaced, 0 when a key or section was
    // added and likewise when the change was refused, so 0 alone does not tell whether the text
    // changed.
    int result;
    std::string after;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class SetValueTest : public testing::TestWithParam<Change> {};

TEST_P(SetValueTest, EditsText) {
    const Change& c = GetParam();
    TempDir dir;
    WriteFile(dir / "content.od", c.before);
    SectionFile file(dir / "content.od");
    EXPECT_EQ(file.SetValue(c.section, c.key, c.value), c.result);
    EXPECT_EQ(file.text(), c.after);
    EXPECT_EQ(file.length(), static_cast<int>(c.after.size()) + 1);
}

// A replacement reuses the room of the old value: `abcdef` is 6 wide, so `x` gets 5 blanks behind
// it, and `abc` with its CR gives 4 places for `z` and 3 blanks. With just blanks after the key
// the room starts at the colon, hence `Title:xy` and one blank. A new value is cut at its first
// line end. Unpaired braces in a value, and braces or line breaks in a key or section name, are
// refused because they would change how the text is divided.
INSTANTIATE_TEST_SUITE_P(
    SectionFile, SetValueTest,
    testing::Values(
        Change{"ShorterPadsWithBlanks", "@S\n{\nTitle: abcdef\n}\n", "S", "Title:", "x", 1,
               "@S\n{\nTitle: x     \n}\n"},
        Change{"LongerDropsTrailingBlanks", "@S\n{\nTitle: ab  \n}\n", "S", "Title:", "abcdef", 1,
               "@S\n{\nTitle: abcdef\n}\n"},
        Change{"OnlyBlanksAfterKey", "@S\n{\nTitle:   \n}\n", "S", "Title:", "xy", 1,
               "@S\n{\nTitle:xy \n}\n"},
        Change{"CrInAreaBecomesBlank", "@S\n{\nTitle: abc\r\n}\n", "S", "Title:", "z", 1,
               "@S\n{\nTitle: z   \n}\n"},
        Change{"InsertsFirstLine", "@S\n{\nA: 1\n}\n", "S", "B:", "2", 0, "@S\n{\nB:2\nA: 1\n}\n"},
        Change{"KeyOnlyInLaterSection", "@S\n{\nA: 1\n}\n@T\n{\nB: 2\n}\n", "S", "B:", "x", 0,
               "@S\n{\nB:x\nA: 1\n}\n@T\n{\nB: 2\n}\n"},
        Change{"AppendsSection", "@S\n{\nA: 1\n}\n", "T", "Title:", "Report", 0,
               "@S\n{\nA: 1\n}\n\n@T\n{\nTitle:Report\n}\n"},
        Change{"AppendsToBlankStore", " ", "T", "A:", "v", 0, " \n@T\n{\nA:v\n}\n"},
        Change{"UnclosedBlockUnchanged", "@S\n{\nA: 1\n", "S", "A:", "2", 0, "@S\n{\nA: 1\n"},
        Change{"NoLineEndUnchanged", "@S\n{\nA: 1 }", "S", "A:", "2", 0, "@S\n{\nA: 1 }"},
        Change{"FirstHeaderChanged", "@S\n{\nA: 1\n}\n@S\n{\nA: 2\n}\n", "S", "A:", "3", 1,
               "@S\n{\nA: 3\n}\n@S\n{\nA: 2\n}\n"},
        Change{"ValueCutAtCrLf", "@S\n{\nA: 1\n}\n", "S", "A:", "ab\r\ncd", 1, "@S\n{\nA: ab\n}\n"},
        Change{"ValueCutAtLf", "@S\n{\nA: 1\n}\n", "S", "A:", "a\nb", 1, "@S\n{\nA: a\n}\n"},
        Change{"CloseBeforeOpenRefused", "@S\n{\nA: 1\n}\n", "S", "A:", "}x{", 0, "@S\n{\nA: 1\n}\n"},
        Change{"OpenLeftRefused", "@S\n{\nA: 1\n}\n", "S", "A:", "{x", 0, "@S\n{\nA: 1\n}\n"},
        Change{"PairedBracesStored", "@S\n{\nA: 1\n}\n", "S", "A:", "{x}", 1, "@S\n{\nA: {x}\n}\n"},
        Change{"BraceInKeyRefused", "@S\n{\nA: 1\n}\n", "S", "}:", "x", 0, "@S\n{\nA: 1\n}\n"},
        Change{"BraceInSectionRefused", "@S\n{\nA: 1\n}\n", "{S", "A:", "x", 0, "@S\n{\nA: 1\n}\n"},
        Change{"LineBreakInKeyRefused", "@S\n{\nA: 1\n}\n", "S", "A\n:", "x", 0, "@S\n{\nA: 1\n}\n"},
        Change{"LineBreakInSectionRefused", "@S\n{\nA: 1\n}\n", "S\r", "A:", "x", 0, "@S\n{\nA: 1\n}\n"},
        Change{"EmptyKeyRefused", "@S\n{\nA: 1\n}\n", "S", "", "x", 0, "@S\n{\nA: 1\n}\n"}),
    [](const testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

TEST(SectionFile, NewKeysStandInReverseOrder) {
    TempDir dir;
    WriteFile(dir / "c.od", "@S\n{\nZ: 0\n}\n");
    SectionFile file(dir / "c.od");
    // A new key goes right below the opening brace, so the later one, B, stands above A, and both
    // above the old Z.
    EXPECT_EQ(file.SetValue("S", "A:", "1"), 0);
    EXPECT_EQ(file.SetValue("S", "B:", "2"), 0);
    EXPECT_EQ(file.text(), "@S\n{\nB:2\nA:1\nZ: 0\n}\n");
    EXPECT_EQ(file.GetValue("S", "A:"), "1");
    EXPECT_EQ(file.GetValue("S", "B:"), "2");
}

// A hand-written block whose "}" follows the last value on its line: the
// brace closes the block, it is no part of the value, and a replacement
// keeps it.
TEST(SectionFile, ABlocksBraceAfterAValueStaysTheBlocksBrace) {
    TempDir dir;
    // In `{v}}` the first closing brace belongs to the value's own pair and the second closes the
    // block.
    WriteFile(dir / "c.od", "@GLOBAL\n{\nURL: -news}\n@NEXT\n{\nK: {v}}\n");
    SectionFile file(dir / "c.od");
    EXPECT_EQ(file.GetValue("GLOBAL", "URL:"), "-news");
    EXPECT_EQ(file.GetValue("NEXT", "K:"), "{v}");
    EXPECT_EQ(file.SetValue("GLOBAL", "URL:", "{a}"), 1);
    // `-news` left 5 places: `{a}` fills 3, 2 blanks follow, and the block's brace keeps its
    // position.
    EXPECT_EQ(file.text(), "@GLOBAL\n{\nURL: {a}  }\n@NEXT\n{\nK: {v}}\n");
    EXPECT_EQ(file.GetValue("GLOBAL", "URL:"), "{a}");
    // These 14 characters do not fit in the 5 places, so the brace and the section NEXT move back;
    // NEXT is read again to show that it came through whole.
    EXPECT_EQ(file.SetValue("GLOBAL", "URL:", "a longer value"), 1);
    EXPECT_EQ(file.GetValue("GLOBAL", "URL:"), "a longer value");
    EXPECT_EQ(file.GetValue("NEXT", "K:"), "{v}");
    EXPECT_EQ(file.text(), "@GLOBAL\n{\nURL: a longer value}\n@NEXT\n{\nK: {v}}\n");
}

TEST(SectionFile, InsertedKeyIsFoundAgain) {
    TempDir dir;
    WriteFile(dir / "c.od", "@S\n{\nA: 1\n}\n@T\n{\nB: 2\n}\n");
    SectionFile file(dir / "c.od");
    // T has a `B:` and S has none: the key must be added to S and T's value left alone.
    file.SetValue("S", "B:", "new");
    EXPECT_EQ(file.GetValue("S", "B:"), "new");
    EXPECT_EQ(file.GetValue("T", "B:"), "2");
}

// Look-ups before and after changes that move, grow or add sections: each
// answer is the one a fresh read of the changed text gives.
TEST(SectionFile, LookUpsFollowEveryChange) {
    TempDir dir;
    WriteFile(dir / "c.od", "@S\n{\nA: 1\n}\n@T\n{\nB: 2\n}\n");
    SectionFile file(dir / "c.od");
    // fresh is built from the current text and has seen no earlier look-up or change, so a
    // difference means that file answers from an outdated state.
    auto sameAsFresh = [&] {
        SectionFile fresh("", std::optional<std::string>(file.text()));
        for (const char* section : {"S", "T", "U"})
            for (const char* key : {"A:", "B:", "C:"})
                EXPECT_EQ(file.GetValue(section, key), fresh.GetValue(section, key)) << section << key;
    };
    // Looking up before the first change matters: whatever file may remember of section positions
    // is then in place when the text moves.
    sameAsFresh();
    file.SetValue("S", "C:", "a value that moves section T");
    sameAsFresh();
    EXPECT_EQ(file.GetValue("T", "B:"), "2");
    file.SetValue("S", "A:", "x");
    sameAsFresh();
    // Asked while U is missing, so that this miss must not outlive the append below.
    EXPECT_EQ(file.GetValue("U", "A:"), std::nullopt);
    file.SetValue("U", "A:", "appended");
    sameAsFresh();
    EXPECT_EQ(file.GetValue("U", "A:"), "appended");
    // Emptying a value leaves its key: the look-up gives an empty string, not a miss.
    file.SetValue("T", "B:", "");
    sameAsFresh();
    EXPECT_EQ(file.GetValue("T", "B:"), "");
}

// Look-ups are const: several threads may make them on one file at once.
TEST(SectionFile, LookUpsFromSeveralThreadsAtOnce) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "@S" + std::to_string(i) + "\n{\nK: v" + std::to_string(i) + "\n}\n";
    SectionFile file("", std::optional<std::string>(text));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&file, &wrong, t] {
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < 40; ++i) {
                    // 7 and 40 share no factor, so one round visits each of the 40 sections once
                    // in a scattered order; t * 13 starts the threads apart, in round 0 at 0, 13,
                    // 26 and 39.
                    int n = (i * 7 + t * 13 + round) % 40;
                    if (file.GetValue("S" + std::to_string(n), "K:") != "v" + std::to_string(n)) ++wrong;
                }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SectionFile, WriteOfMissingFileEmitsTextAndOneNul) {
    TempDir dir;
    SectionFile file(dir / "new.od");
    file.SetValue("GLOBAL", "URL:", "/x");
    ASSERT_TRUE(file.Write());
    // The leading blank is the one a missing file is read as; the appended section follows it
    // after a line end.
    const std::string text = " \n@GLOBAL\n{\nURL:/x\n}\n";
    EXPECT_EQ(file.length(), static_cast<int>(text.size()) + 1);
    EXPECT_EQ(Slurp(dir / "new.od"), text + std::string(1, '\0'));
}

TEST(SectionFile, ReadAndWrittenBackKeepsOneNul) {
    TempDir dir;
    const std::string stored = "@S\n{\nA: 1\n}\n" + std::string(1, '\0');
    // The text ends at the first NUL, so the bytes after it do not enter the store, and writing
    // back drops them from the file.
    WriteFile(dir / "c.od", stored + "ignored");
    {
        SectionFile file(dir / "c.od");
        EXPECT_EQ(file.text(), "@S\n{\nA: 1\n}\n");
        ASSERT_TRUE(file.Write());
    }
    EXPECT_EQ(Slurp(dir / "c.od"), stored);
}

TEST(SectionFile, WriteFailureKeepsOldFile) {
    TempDir dir;
    harness::MakeDirs(dir / "sub");
    WriteFile(dir / "sub/c.od", "@S\n{\nA: 1\n}\n");
    SectionFile file(dir / "sub/c.od");
    file.SetValue("S", "A:", "2");
    // The store's path now names a directory: nothing can replace it.
    std::string path = file.path();
    std::remove(path.c_str());
    harness::MakeDirs(path);
    EXPECT_FALSE(file.Write());
    // The added `/.` resolves just for a directory, so this shows that the failed write left it
    // standing.
    EXPECT_TRUE(harness::Exists(path + "/."));
}

}  // namespace
