// The statement syntax, driven by a fake template type with two objects and
// two loops: "foritems" walks a list as the editor's loops do (an item that
// begins with "-" is hidden), "forlist" as the toolbox's list loop does (an
// element that begins with "~" takes its segment unprocessed).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/template_syntax.h"

namespace {

// The engine calls back here for loops (RunSpecial) and for values (Resolve). The two share
// current, index and hidden: the turn objects move them and Resolve reads them, so an Item value
// belongs to the turn that is running.
class FakeTemplate : public TemplateEngine {
public:
    // The base class is built before out, so only the address of out may be taken here; writing
    // has to wait until the members exist.
    FakeTemplate() : TemplateEngine(TemplateOutput(&out)) {
        doc["Title"] = "T";
        doc["Empty"] = "";
        doc["Two"] = "a\nb\r\nc";
    }

    int Run(std::string_view text) { return Process(text); }

    std::string out;
    std::map<std::string, std::string> doc;                  // object Doc
    std::map<std::string, std::vector<std::string>> lists;   // list name -> items
    std::vector<std::string> calls;                          // forlist: Open/Next/After/Close
    // Zero-based place in current during a loop; hidden items are included in it.
    int index = 1;
    int hidden = 0;
    // Points into lists or at a static empty vector, owns nothing, and is null outside a loop. Its
    // list must stay in the map while the loop runs.
    const std::vector<std::string>* current = nullptr;

protected:
    // These names must match the branches in RunSpecial, whose else branch treats whatever is not
    // "foritems" as "forlist".
    bool IsSpecial(std::string_view name) const override {
        return tpl::NameIs(name, "foritems") || tpl::NameIs(name, "forlist");
    }

    // Runs one loop and returns the position where the level goes on. No value means the loop is
    // malformed, which ends the level with 255, as for "foritems(a){B".
    std::optional<size_t> RunSpecial(std::string_view name, std::string_view level, size_t args) override {
        auto header = ParseLoop(level, args, false);
        if (!header) return std::nullopt;
        static const std::vector<std::string> kEmpty;
        auto it = lists.find(header->argument);
        // A loop inside the body re-enters RunSpecial through RunSegments and overwrites these
        // fields. Without the saved values, the rest of the outer body would read Item from the
        // inner list and test its end against the wrong size.
        const std::vector<std::string>* outer = current;
        int outerIndex = index, outerHidden = hidden;
        current = it == lists.end() ? &kEmpty : &it->second;
        index = 0;
        hidden = 0;
        if (name == "foritems") {
            EditorTurns turns(*this);
            RunSegments(header->body, "next", turns);
        } else {
            calls.push_back("Open(" + header->argument + ")");
            ListTurns turns(*this);
            RunSegments(header->body, "nextelement", turns);
            calls.push_back("Close");
        }
        current = outer;
        index = outerIndex;
        hidden = outerHidden;
        return header->end;
    }

    // No value means an unknown object, which fails the statement under either sigil. A default
    // TemplateValue means a known object with nothing to give: "$Doc.Foo" writes an empty string,
    // while "&Doc.Foo" fails its statement.
    std::optional<TemplateValue> Resolve(std::string_view object,
                                         const std::optional<std::string>& attribute) override {
        if (object == "Doc") {
            if (!attribute) return TemplateValue{};
            auto it = doc.find(*attribute);
            if (it == doc.end()) return TemplateValue{};
            return TemplateValue{it->second, *attribute == "Two"};
        }
        if (object == "Item") {
            // In {"1", "2", "-3", "4"} the item "4" has index 3 with one hidden before it, so it
            // shows 3 - 1 + 1 = 3.
            if (attribute == "Index") return TemplateValue{std::to_string(index - hidden + 1)};
            // Turns that fill up the last cycle have an index past the list; they get the empty
            // value below instead of reading beyond the vector.
            if (attribute == "Name" && current && index < static_cast<int>(current->size()))
                return TemplateValue{(*current)[static_cast<size_t>(index)]};
            return TemplateValue{};
        }
        return std::nullopt;
    }

private:
    class EditorTurns : public LoopTurns {
    public:
        explicit EditorTurns(FakeTemplate& t) : t_(t) {}
        // Stops past the last item only in front of the first segment, so a started cycle is
        // filled up. Seven items over three segments take nine turns: 7 and 8 run without an item,
        // and at 9 the loop is done.
        bool Done(int i, bool atStart) override {
            return i >= static_cast<int>(t_.current->size()) && atStart;
        }
        Turn Begin(int i, bool) override {
            t_.index = i;
            // The size test comes first because filling turns pass an i beyond the list. An empty
            // item is not hidden, since position 0 of an empty string reads as the null character.
            if (i < static_cast<int>(t_.current->size()) && (*t_.current)[static_cast<size_t>(i)][0] == '-') {
                ++t_.hidden;
                return Turn::kHidden;
            }
            return Turn::kProcess;
        }
        void End(int) override {}

    private:
        FakeTemplate& t_;
    };

    // Done is always false here, so the end of the list is reported by kStop from Begin, after the
    // request for one more element has been logged.
    class ListTurns : public LoopTurns {
    public:
        explicit ListTurns(FakeTemplate& t) : t_(t) {}
        bool Done(int, bool) override { return false; }
        Turn Begin(int i, bool atStart) override {
            t_.index = i;
            t_.calls.push_back("Next(" + std::to_string(i) + ")");
            // Past the end, a turn in a later segment is still processed, with an empty Item, to
            // complete the cycle.
            if (i >= static_cast<int>(t_.current->size())) return atStart ? Turn::kStop : Turn::kProcess;
            // Unlike kHidden in EditorTurns, kSkip uses up the segment, so the next element goes
            // to the segment after it.
            return (*t_.current)[static_cast<size_t>(i)][0] == '~' ? Turn::kSkip : Turn::kProcess;
        }
        void End(int i) override { t_.calls.push_back("After(" + std::to_string(i) + ")"); }

    private:
        FakeTemplate& t_;
    };
};

struct Case {
    const char* text;
    const char* out;
    // 1 when the last output statement ran its body or else part, 0 when it ran neither or there
    // was none, 255 when the level ended on a malformed statement.
    int result;
};

class TemplateStatements : public ::testing::TestWithParam<Case> {};

// Bodies with arguments are expanded in one pass from the left: in "%%%s" the first two signs give
// "%" and the remaining "%s" gives "T", hence "%T".
TEST_P(TemplateStatements, WriteAndResult) {
    FakeTemplate t;
    int r = t.Run(GetParam().text);
    EXPECT_EQ(t.out, GetParam().out) << GetParam().text;
    EXPECT_EQ(r, GetParam().result) << GetParam().text;
}

// Doc.Title is "T", Doc.Empty "", Doc.Foo absent; Doc.Two "a\nb\r\nc" asks
// for "<BR>" line breaks.
INSTANTIATE_TEST_SUITE_P(
    Language, TemplateStatements,
    ::testing::Values(
        // Text outside statements is never written; a bracket ends the level.
        Case{"<HTML>", "", 0},
        Case{"", "", 0},
        Case{"   \n\t ", "", 0},
        Case{"<b>x(){A}", "", 0},
        Case{"hello } world\n x(){A}", "A", 1},
        Case{"(){A}", "A", 1},
        // Bodies without arguments are verbatim.
        Case{"x(){a %s b %% c}", "a %s b %% c", 1},
        Case{"x( ){%s}", "%s", 1},
        Case{"x(\n){%s}", "%s", 1},
        // "%s" and "%%" with values.
        Case{"x($Doc.Title){[%s] %% %d %s}", "[T] % %d %s", 1},
        Case{"x($Doc.Title){100%}", "100%", 1},
        Case{"x($Doc.Title){%%s}", "%s", 1},
        Case{"x($Doc.Title){%%%s}", "%T", 1},
        Case{"x(  $Doc.Title){%s}", "T", 1},
        Case{"x($Doc.Title, $Doc.Foo,&Doc.Title){%s|%s|%s}", "T||T", 1},
        Case{"x($Doc.Title,\n\t$Doc.Title){%s%s}", "TT", 1},
        // Sigils.
        Case{"x($Doc.Foo){[%s]}", "[]", 1},
        Case{"x(&Doc.Foo){[%s]}", "", 0},
        Case{"x(&Doc.Empty){[%s]}", "", 0},
        Case{"x($Doc.Empty){[%s]}", "[]", 1},
        Case{"x($Doc.Title,&Doc.Foo){%s}", "", 0},
        Case{"x(Doc.Title){A} else {B}", "B", 1},
        Case{"x(abc){A}", "", 0},
        // Unknown objects fail with either sigil.
        Case{"x($Foo.Bar){A} else {B}", "B", 1},
        Case{"x($Foo.Bar){A}", "", 0},
        // Tokens: a blank before "." leaves the position on it; trailing
        // blanks of an attribute are cut.
        Case{"x($Doc .Title){A} else {B}", "B", 1},
        Case{"x($Doc.Title ){[%s]}", "[T]", 1},
        Case{"x($Doc.Title , $Doc.Title){%s%s}", "TT", 1},
        Case{"x($Doc){A} else {B}", "B", 1},
        // More sigils than arguments: the later values stay unset.
        Case{"x($Doc.Ti$le){%s|%s|%s}", "||%s", 1},
        // The next comma is searched past ")": here in the body.
        Case{"x($Doc.Title$Doc.Title){a,b}", "", 0},
        // Line breaks.
        Case{"x($Doc.Two){%s}", "a<BR>b\r<BR>c", 1},
        Case{"x($Doc.Two, $Doc.Two){%s}", "a<BR>b\r<BR>c", 1},
        // Else parts.
        Case{"x(&Doc.Foo){A} else {B}", "B", 1},
        Case{"x(&Doc.Empty){A} else {B}", "B", 1},
        Case{"x(&Doc.Title){A} else {B} y(){C}", "AC", 1},
        Case{"x(&Doc.Foo){A} else{B} y(){C}", "", 0},
        Case{"x(&Doc.Title){A} else{B} y(){C}", "A", 1},
        Case{"x(&Doc.Foo){A} else {B{C}D} y(){E}", "B{CE", 1},
        Case{"x(&Doc.Foo){A} else", "", 0},
        Case{"x(&Doc.Foo){A} elsex", "", 0},
        Case{"x(&Doc.Foo){A}else\n\n {B}", "B", 1},
        Case{"x(&Doc.Foo){A}else {B}", "B", 1},
        Case{"x(&Doc.Foo){A} elseX{B}", "B", 1},
        Case{"x(&Doc.Foo){%s} else {%s %%}", "%s %%", 1},
        Case{"x(&Doc.Foo)[A] else [B]", "B", 1},
        Case{"x(&Doc.Foo)[A] else {B}", "", 0},
        Case{"x(&Doc.Foo){A} else {B", "", 0},
        // The three bracket pairs; only the statement's own pair nests.
        Case{"x()[a{b]", "a{b", 1},
        Case{"x()<a>", "a", 1},
        Case{"x()[a[b]c]", "a[b]c", 1},
        Case{"x(){a[}", "a[", 1},
        Case{"x() \n <a<b>c>", "a<b>c", 1},
        Case{"x()<p>b</p>>", "p", 1},
        // The result is the last output statement's.
        Case{"x(&Doc.Foo){A} y(){B}", "B", 1},
        Case{"x(){B} y(&Doc.Foo){A}", "B", 0},
        // Malformed statements end the level with 255; output stays.
        Case{"x(){A} y(", "A", 255},
        Case{"x(){A} y(){B", "A", 255},
        Case{"x(){A} y() z", "A", 255},
        Case{"x(){A} y()", "A", 255},
        Case{"x(){A} y($Doc.Title", "A", 255},
        Case{"x(){A} y(){B}} z(){C}", "ABC", 1},
        // Only blanks after "(": no further statement.
        Case{"x(){A} y(  ", "A", 1},
        // Long NAMEs are output statements.
        Case{"foritemsxxxxxxxxxxxxxxxxx(){A}", "A", 1},
        Case{"x foritems(){A}", "A", 1},
        Case{"x foritems(a){A}", "", 0}));

TEST(TemplateNextCommand, NameAndArguments) {
    auto c = tpl::NextCommand("  a b \n ( $x)", 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "a b");
    // The "(" stands at 8 and a blank at 9, so args is 10, the first non-blank after the bracket.
    EXPECT_EQ(c->args, 10u);
    c = tpl::NextCommand("x(", 0);
    ASSERT_TRUE(c);
    // An args equal to the text length still makes a command, while blanks up to the end make
    // none. That is why "y(" gives 255 in the statement table and "y(  " leaves the result at 1.
    EXPECT_EQ(c->args, 2u);
    EXPECT_FALSE(tpl::NextCommand("x(  ", 0));
    EXPECT_FALSE(tpl::NextCommand("x[(", 0));
    EXPECT_FALSE(tpl::NextCommand("abc", 0));
    EXPECT_FALSE(tpl::NextCommand("x()", 3));
}

TEST(TemplateReadToken, TerminatorsAndBlanks) {
    auto t = tpl::ReadToken("Doc.Title)", 0, '{');
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "Doc");
    EXPECT_EQ(t->end, 3u);
    t = tpl::ReadToken("Doc\t .x", 0, '{');
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "Doc");
    // The end goes back with the cut text to the tab at 3, not to the dot at 5. A caller that
    // expects the dot there finds a blank, so "$Doc .Title" ends in its else part.
    EXPECT_EQ(t->end, 3u);
    t = tpl::ReadToken("Doc\t.x", 0, '{');
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "Doc\t");  // only a space before the terminator cuts
    // A token that runs into the bracket passed in is refused; another kind of bracket is plain
    // text, as the next line shows.
    EXPECT_FALSE(tpl::ReadToken("Do{c.x", 0, '{'));
    EXPECT_TRUE(tpl::ReadToken("Do[c.x", 0, '{'));
    EXPECT_FALSE(tpl::ReadToken("Doc", 0, '{'));
}

TEST(TemplateCountArgs, StopsAtFirstParenthesis) {
    // Counts sigils, not commas. The count decides how many "%s" are filled: "$Doc.Ti$le" counts
    // as two, so in the statement table a third "%s" stays in the output.
    EXPECT_EQ(tpl::CountArgs("$a.b,&c.d)$e", 0), 2);
    EXPECT_EQ(tpl::CountArgs(")$a", 0), 0);
    EXPECT_EQ(tpl::CountArgs("$a$b&", 0), 3);
}

TEST(TemplateFindCommand, Markers) {
    struct M {
        const char* text;
        int begin;  // -1: none
        int end;
    };
    // In "x(){A} next() y" the marker covers 7 to 12, so begin is 7 and end, one past it, is 13. A
    // longer word such as "nextitem" is passed over, but "next(x)" ends the search even with a
    // good marker behind it.
    for (M m : {M{"x(){A} next() y", 7, 13}, M{"next( )", 0, 7}, M{"next ()", 0, 7},
                M{"next\n(\n)", 0, 8}, M{"next(x) next()", -1, 0}, M{"nextitem next()", 9, 15},
                M{"x(){next} next()", 10, 16}, M{"next{} next()", -1, 0}, M{"next", -1, 0},
                M{"next  ", -1, 0}, M{"next(", -1, 0}, M{"", -1, 0}}) {
        auto found = tpl::FindCommand(m.text, 0, "next");
        if (m.begin < 0) {
            EXPECT_FALSE(found) << m.text;
        } else {
            ASSERT_TRUE(found) << m.text;
            EXPECT_EQ(found->begin, static_cast<size_t>(m.begin)) << m.text;
            EXPECT_EQ(found->end, static_cast<size_t>(m.end)) << m.text;
        }
    }
    EXPECT_FALSE(tpl::FindCommand("next()", 1, "next"));
}

TEST(TemplateNameIs, WholeNameUpToNineteen) {
    EXPECT_TRUE(tpl::NameIs("forsubdocumentsrev", "forsubdocumentsrev"));
    EXPECT_FALSE(tpl::NameIs("Foritems", "foritems"));
    EXPECT_FALSE(tpl::NameIs("foritems ", "foritems"));
    // Twenty letters fail even against the same text; the nineteen on the next line are the
    // longest that can match.
    EXPECT_FALSE(tpl::NameIs("abcdefghijklmnopqrst", "abcdefghijklmnopqrst"));
    EXPECT_TRUE(tpl::NameIs("abcdefghijklmnopqrs", "abcdefghijklmnopqrs"));
}

struct LoopCase {
    const char* text;
    std::vector<std::string> items;
    const char* out;
    int result;
};

class TemplateLoops : public ::testing::TestWithParam<LoopCase> {};

// The items go into the list "a"; a text that names another one, such as "foritems( )", walks the
// empty vector.
TEST_P(TemplateLoops, Segments) {
    FakeTemplate t;
    t.lists["a"] = GetParam().items;
    int r = t.Run(GetParam().text);
    EXPECT_EQ(t.out, GetParam().out) << GetParam().text;
    EXPECT_EQ(r, GetParam().result) << GetParam().text;
}

// With seven items, turns 7 and 8 have no item: the second segment writes "()" and the third
// "<:9>", its Index being 8 - 0 + 1.
const char* const kThreeSegments =
    "foritems(a){ x($Item.Name){[%s]} next() y($Item.Name){(%s)} next() z($Item.Name,$Item.Index){<%s:%s>} }";
// With {"1", "-2"} the hidden item leaves the second segment free. Turn 2 fills it without a Name
// and with Index 2 - 1 + 1 = 2, giving "B/2 ".
const char* const kTwoSegments =
    "foritems(a){x($Item.Name,$Item.Index){A%s/%s } next() y($Item.Name,$Item.Index){B%s/%s }}";

// An empty segment uses up an item without output. With "next()next()" and four items, x gets "1",
// the empty segment "2", y "3" and x again "4", so "134" is written.
INSTANTIATE_TEST_SUITE_P(
    Language, TemplateLoops,
    ::testing::Values(
        // The last cycle is completed with cleared items; Index goes on.
        LoopCase{kThreeSegments, {"1", "2", "3", "4", "5", "6", "7"}, "[1](2)<3:3>[4](5)<6:6>[7]()<:9>", 0},
        LoopCase{kThreeSegments, {"1", "2", "3"}, "[1](2)<3:3>", 0},
        // A hidden item takes no segment and does not count in Index.
        LoopCase{kTwoSegments, {"1", "2", "-3", "4", "5"}, "A1/1 B2/2 A4/3 B5/4 ", 0},
        LoopCase{kTwoSegments, {"1", "-2"}, "A1/1 B/2 ", 0},
        // Empty lists and all-hidden lists process nothing.
        LoopCase{kTwoSegments, {}, "", 0},
        LoopCase{kTwoSegments, {"-1", "-2"}, "", 0},
        // Empty segments still take an item.
        LoopCase{"foritems(a){x(){A} next()}", {"1", "2", "3"}, "AA", 0},
        LoopCase{"foritems(a){next() x($Item.Name){%s}}", {"1", "2", "3", "4"}, "24", 0},
        LoopCase{"foritems(a){x($Item.Name){%s} next()next() y($Item.Name){%s}}", {"1", "2", "3", "4"}, "134", 0},
        // Marker forms; a marker with an argument is none at all.
        LoopCase{"foritems(a){x($Item.Name){%s} next( ) y(){-}}", {"1", "2"}, "1-", 0},
        LoopCase{"foritems(a){x($Item.Name){%s} next () y(){-}}", {"1", "2"}, "1-", 0},
        LoopCase{"foritems(a){x(){A} next(x) next() y(){B}}", {"1", "2"}, "AA", 0},
        LoopCase{"foritems(a){x(){nextitem} next() y(){B}}", {"1", "2"}, "nextitemB", 0},
        // A malformed statement ends its segment only.
        LoopCase{"w(){S} foritems(a){x(){A} y() next() z(){B}}", {"1", "2", "3"}, "SABAB", 1},
        // The argument is trimmed; a loop leaves the level's result alone.
        LoopCase{"foritems( a ){x($Item.Name){%s}}", {"1", "2"}, "12", 0},
        LoopCase{"foritems( ){x(){A}}", {"1"}, "", 0},
        LoopCase{"x(&Doc.Foo){A} foritems(a){y(){B}}", {"1", "2"}, "BB", 0},
        LoopCase{"x(){A} foritems(a){y(&Doc.Foo){B}}", {"1"}, "A", 1},
        // Another pair of brackets; the body nests its own pair only.
        LoopCase{"foritems(a)[x(){[%s]}]", {"1"}, "[%s]", 0},
        // Malformed loops end their level with 255.
        LoopCase{"x(){A} foritems(a){B", {"1"}, "A", 255},
        LoopCase{"x(){A} foritems(a) B", {"1"}, "A", 255},
        LoopCase{"x(){A} foritems(a", {"1"}, "A", 255},
        LoopCase{"x(){A} foritems(a)", {"1"}, "A", 255}));

TEST(TemplateListLoop, EndsWhenNextAnswersNoneAtTheStart) {
    FakeTemplate t;
    t.lists["l"] = {"1", "2", "3"};
    // Three elements over two segments need a fourth turn to fill the cycle, which writes "()".
    // The fifth is back at the first segment and gets kStop, so "Next(4)" is logged without an
    // "After(4)".
    t.Run("forlist(l){x($Item.Name){%s} nextelement() y($Item.Name){(%s)}}");
    EXPECT_EQ(t.out, "1(2)3()");
    std::vector<std::string> want = {"Open(l)",  "Next(0)",  "After(0)", "Next(1)", "After(1)",
                                     "Next(2)",  "After(2)", "Next(3)",  "After(3)", "Next(4)",
                                     "Close"};
    EXPECT_EQ(t.calls, want);
}

TEST(TemplateListLoop, SkippedElementTakesItsSegment) {
    FakeTemplate t;
    t.lists["l"] = {"1", "~2", "3"};
    // Turn 1 takes the second segment without output, so "3" is written by the first one, without
    // parentheses; turn 3 then fills the cycle with "()".
    t.Run("forlist(l){x($Item.Name){%s} nextelement() y($Item.Name){(%s)}}");
    EXPECT_EQ(t.out, "13()");
}

TEST(TemplateListLoop, EmptyListCallsNextOnce) {
    FakeTemplate t;
    // The empty name has no entry in lists, so Begin stops at turn 0, before anything is
    // processed.
    t.Run("forlist(){x(){A}}");
    EXPECT_EQ(t.out, "");
    std::vector<std::string> want = {"Open()", "Next(0)", "Close"};
    EXPECT_EQ(t.calls, want);
}

// Nested(2) gives "foritems(a){foritems(a){x(){A}}}". Only the innermost body writes, so output
// shows that every level ran.
std::string Nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "foritems(a){";
    s += "x(){A}";
    for (int i = 0; i < depth; ++i) s += "}";
    return s;
}

TEST(TemplateLoopNesting, IsBounded) {
    FakeTemplate ok;
    ok.lists["a"] = {"1"};
    // One item makes one turn per level, so exactly one "A" is due at the greatest depth allowed.
    ok.Run(Nested(tpl::kMaxLoopDepth));
    EXPECT_EQ(ok.out, "A");

    FakeTemplate deep;
    deep.lists["a"] = {"1"};
    deep.Run(Nested(tpl::kMaxLoopDepth + 1));
    EXPECT_EQ(deep.out, "");
}

// Nested loops multiply the output; the expansion stops at the limit, and so
// does a loop that writes nothing, since each turn counts.
TEST(TemplateExpansion, StopsAtItsLimit) {
    FakeTemplate big;
    big.lists["a"] = std::vector<std::string>(100, "x");
    big.SetOutputLimit(1000);
    // Unlimited, this would write 100 x 100 x 10 = 100000 characters. The limit has to end the
    // outer level too, so "y(){after}" must not run once the loops are cut off.
    EXPECT_EQ(big.Run("foritems(a){ foritems(a){ x(){0123456789} } } y(){after}"), 255);
    EXPECT_TRUE(big.Exceeded());
    EXPECT_LE(big.out.size(), 1000u);
    EXPECT_EQ(big.out.find("after"), std::string::npos);

    FakeTemplate silent;
    silent.lists["a"] = std::vector<std::string>(1000, "x");
    silent.SetOutputLimit(5000);
    // These are 1000 x 1000 x 1000 turns without output; if only characters counted, the limit of
    // 5000 would never be reached.
    EXPECT_EQ(silent.Run("foritems(a){ foritems(a){ foritems(a){ x(&Doc.Missing){A} } } }"), 255);
    EXPECT_TRUE(silent.Exceeded());

    FakeTemplate within;
    within.lists["a"] = std::vector<std::string>(10, "x");
    // Ten turns of ten characters need 100, and the limit leaves room for what the turns
    // themselves count.
    within.SetOutputLimit(400);
    EXPECT_EQ(within.Run("foritems(a){ x(){0123456789} }"), 0);
    EXPECT_FALSE(within.Exceeded());
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "0123456789";
    EXPECT_EQ(within.out, ten);
}

TEST(TemplateOutputTarget, AppendsToTheGivenString) {
    std::string page = "head|";
    TemplateOutput out(&page);
    out.Write("a");
    out.Write("");
    out.Write("b");
    EXPECT_EQ(page, "head|ab");
}

TEST(TemplateOutputTarget, WithoutStringWritesTheResponse) {
    // Empties the output buffer before the capture, so that text left by earlier tests is not
    // taken for this one's.
    FlushOutput();
    ::testing::internal::CaptureStdout();
    TemplateOutput out;
    out.Write("resp");
    out.Write("onse");
    // Without this the text could still be waiting in the buffer when the capture is read.
    FlushOutput();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "response");
}

}  // namespace
