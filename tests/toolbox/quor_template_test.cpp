// The toolbox template engine on fragments: sources chosen by name, the code
// table, "forlist" over a recording iterator and over QuorIterator, and
// "include" with its bounds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/cgi.h"
#include "tests/support/harness.h"
#include "toolbox/list_iterator.h"
#include "toolbox/quor_template.h"
#include "toolbox/template_sources.h"

namespace {

using harness::TempDir;
using harness::WriteFile;

// Values of the test source "T" by key.
std::map<std::string, std::string> tValues;

// Answers nullopt for an absent key and "" for an empty value. A "&" argument is false for both,
// while a "$" argument accepts the absent value and prints nothing.
std::optional<std::string> SourceT(const std::string& key, int*) {
    auto it = tValues.find(key);
    if (it == tValues.end()) return std::nullopt;
    return it->second;
}
// "B" asks for its newlines as <BR>.
std::optional<std::string> SourceBreaks(const std::string& key, int* flag) {
    *flag = 1;
    return key + "\nend";
}
// This source and the next ignore the key and give fixed answers, so a template that registers one
// name twice shows which registration decided.
std::optional<std::string> SourceFirst(const std::string&, int*) { return std::string("first"); }
std::optional<std::string> SourceNone(const std::string&, int*) { return std::nullopt; }
// Echoes its key, to show what the engine passes.
std::optional<std::string> SourceEcho(const std::string& key, int*) { return "<" + key + ">"; }

// An iterator over named lists that records the engine's calls. An element
// beginning with "~" is answered 2 (its segment is skipped).
class RecordingIterator : public MListIterator {
public:
    std::map<std::string, std::vector<std::string>> lists;
    // Grows over all renders of a test, so a test that compares the calls of a later render clears
    // it first.
    std::vector<std::string> calls;
    bool openFails = false;
    // Points into lists, so the open entry must not be removed from the map. Null means that no
    // list is open.
    const std::vector<std::string>* list = nullptr;

    // A failed open leaves list as it was. A successful open without a Close before it replaces
    // the list being read, which is how a nested forlist takes the iterator away from the outer
    // one.
    int Open(const std::string& name) override {
        calls.push_back("Open(" + name + ")");
        auto it = lists.find(name);
        if (openFails || it == lists.end()) return 0;
        list = &it->second;
        return 1;
    }
    int Close() override {
        calls.push_back("Close");
        list = nullptr;
        return 1;
    }
    // Elements count from 0. current is cleared before the bounds check, so past the end the
    // element reads as absent and not as the last one again.
    int Next(int i) override {
        calls.push_back("Next(" + std::to_string(i) + ")");
        current.reset();
        if (!list || i >= static_cast<int>(list->size())) return 0;
        current = (*list)[static_cast<size_t>(i)];
        return current->starts_with("~") ? 2 : 1;
    }
    int AfterElement(int i) override {
        calls.push_back("After(" + std::to_string(i) + ")");
        return 1;
    }
    // The element found by the latest Next, handed to the engine through SourceElement. A skipped
    // "~" element is stored here too.
    std::optional<std::string> current;
};

// Sources are plain functions with no object of their own, so they reach the running test's
// iterator through this global. SetUp sets it, and TearDown clears it before the iterator is
// destroyed.
RecordingIterator* recording = nullptr;
std::optional<std::string> SourceElement(const std::string&, int*) {
    return recording ? recording->current : std::nullopt;
}

class QuorTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The explicit length 5 keeps the bytes after the NUL. Built from the bare literal, the
        // string would already end at "ab" and the ValueEndsAtNul case would show nothing.
        tValues = {{"Title", "T"}, {"Empty", ""}, {"High", "\xe8\xe1p"}, {"Nul", std::string("ab\0cd", 5)}};
        // Request data, query string, environment and CurrentIterator are shared by the whole
        // process, so values set by an earlier test would otherwise reach this one.
        cgi::RequestData.reset();
        cgi::QUERY_STRING.reset();
        unsetenv("KV_TEMPLATE_USER");
        recording = &iterator;
        CurrentIterator = nullptr;
    }
    void TearDown() override { recording = nullptr; }

    // Renders text as the template file page.htmt of the directory.
    std::string Render(const std::string& text, int* result = nullptr) {
        WriteFile(dir / "page.htmt", text);
        return RenderFile(dir / "page.htmt", result);
    }
    // Each call builds a new engine and registers the test sources again, but the fixture's
    // iterator, with its lists and recorded calls, carries over from one call to the next.
    std::string RenderFile(const std::string& path, int* result = nullptr) {
        std::string out;
        QuorTemplate t(path, &out);
        t.SetDirectory(dir.path());
        t.AddSource("T", SourceT);
        t.AddSource("B", SourceBreaks);
        t.AddSource("E", SourceElement);
        t.AddSource("Echo", SourceEcho);
        t.iterator = &iterator;
        int r = t.Run();
        if (result) *result = r;
        return out;
    }

    TempDir dir;
    RecordingIterator iterator;
};

struct Case {
    const char* name;
    std::string text;
    std::string expected;
};

// GoogleTest finds this overload through the type of the argument and prints the template text in
// its messages instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

class QuorFragmentTest : public QuorTemplateTest, public ::testing::WithParamInterface<Case> {};

TEST_P(QuorFragmentTest, Renders) {
    setenv("KV_TEMPLATE_USER", "alice", 1);
    // "a" has a different value in the query string, so a case shows which of the two strings a
    // source reads. "b" is present but empty, and "x%2By" must decode to "x+y".
    cgi::RequestData = "a=1&b=&c=x%2By";
    cgi::QUERY_STRING = "q=z&a=query";
    EXPECT_EQ(Render(GetParam().text), GetParam().expected) << GetParam().text;
}

// One string at the length limit for keys and source names, and one a single character over it.
const std::string k31(31, 'k');
const std::string k32(32, 'k');

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. Two rules are easy to miss: a first body must balance its brackets, so "{b{c}
// z(){d}" never closes, whereas an else body ends at the first closing bracket, so "{B{C}D}" gives
// "B{C".
INSTANTIATE_TEST_SUITE_P(
    Fragments, QuorFragmentTest,
    ::testing::Values(
        Case{"CgiVariable", "x($CGI.KV_TEMPLATE_USER){[%s]}", "[alice]"},
        Case{"CgiUnsetOptional", "x($CGI.KV_TEMPLATE_NONE){[%s]}", "[]"},
        Case{"CgiUnsetRequired", "x(&CGI.KV_TEMPLATE_NONE){[%s]}", ""},
        Case{"NoSuchSourceIsFalse", "x($Nosuch.a){A} else {B}", "B"},
        Case{"SourceNamesAreExact", "x($cgi.KV_TEMPLATE_USER){A} else {B}", "B"},
        Case{"FormPresent", "x(&FORM.a){A} else {B}", "A"},
        Case{"FormEmpty", "x(&FORM.b){A} else {B}", "B"},
        Case{"FormAbsent", "x(&FORM.zz){A} else {B}", "B"},
        Case{"FormDecoded", "x($FORM.c){%s}", "x+y"},
        Case{"FormReadsTheRequestData", "x($FORM.q){[%s]}", "[]"},
        Case{"QueryReadsQueryString", "x($QUERY.a,$QUERY.q){%s %s}", "query z"},
        Case{"OutsideTextNotWritten", "Text x(){a} more y(){b}", "ab"},
        Case{"BracketOutsideEndsLevel", "<HTML> x(){a}", ""},
        Case{"NoArgumentsVerbatim", "x(){a %s b %% c}", "a %s b %% c"},
        Case{"PercentRules", "x($T.Title){[%s] %% %d %s}", "[T] % %d %s"},
        Case{"SeveralArguments", "x($T.Title, &T.Title){%s-%s}", "T-T"},
        Case{"EmptyRequiredIsFalse", "x(&T.Empty){A} else {B}", "B"},
        Case{"AbsentOptionalIsEmpty", "x($T.Nokey){[%s]}", "[]"},
        Case{"ElseNeedsOneCharacter", "x(&T.Nokey){A} else{B} y(){C}", ""},
        Case{"ElseNoNesting", "x(&T.Nokey){A} else {B{C}D}", "B{C"},
        Case{"OtherBrackets", "x($T.Title)[<%s>] y()<[%%]>", "<T>[%%]"},
        Case{"HighBytesOfTemplate", "x(){\xe8\xe1p \xc8}", "cap C"},
        Case{"HighBytesOfValue", "x($T.High){%s}", "cap"},
        Case{"ValueEndsAtNul", "x($T.Nul){[%s]}", "[ab]"},
        Case{"BreakFlag", "x($B.k){%s}", "k<BR>end"},
        Case{"KeyPassedWhole", "x($Echo.a b){%s}", "<a b>"},
        Case{"KeyOf31", "x($Echo." + k31 + "){%s}", "<" + k31 + ">"},
        Case{"KeyOver31Refused", "x($Echo." + k32 + "){%s} else {refused}", "refused"},
        Case{"SourceNameOver31Refused", "x($" + k32 + ".a){A} else {B}", "B"},
        // The opening bracket comes before any key token ends: no source is
        // asked, and the value is absent.
        Case{"NoKeyTokenIsAbsent", "x($Echo.a{b){[%s]}", "[]"},
        Case{"UnbalancedBracketStops", "x(){a} y(){b{c} z(){d}", "a"},
        Case{"NoParenStops", "x(){a} y({b}", "a"},
        Case{"ForlistWithoutBodyStops", "x(){a} forlist(l) y(){b}", "a"},
        Case{"IncludeWithoutParenStops", "x(){a} include(part", "a"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The result follows the last construct and not whether anything was written: "x(){a}
// x(&T.Nokey){b}" prints "a" and returns 0, while the reverse order returns 1. 255 stands for a
// malformed or unreadable template, and text written before the malformed part stays in the
// output.
TEST_F(QuorTemplateTest, RunResults) {
    int r = -1;
    Render("<HTML>", &r);
    EXPECT_EQ(r, 0);
    Render("x(){a} x(&T.Nokey){b}", &r);
    EXPECT_EQ(r, 0);
    Render("x(&T.Nokey){b} x(){a}", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Render("x(){a} y(){b", &r), "a");
    EXPECT_EQ(r, 255);
    EXPECT_EQ(RenderFile(dir / "missing.htmt", &r), "");
    EXPECT_EQ(r, 255);
}

TEST_F(QuorTemplateTest, TemplateFileIsNotChanged) {
    WriteFile(dir / "page.htmt", "x(){\xe8}");
    EXPECT_EQ(RenderFile(dir / "page.htmt"), "c");
    // The byte 0xe8 becomes "c" in the output only; the translation must not be written back to
    // the template.
    EXPECT_EQ(harness::Slurp(dir / "page.htmt"), "x(){\xe8}");
}

TEST_F(QuorTemplateTest, SourcesRegistration) {
    WriteFile(dir / "page.htmt", "");
    QuorTemplate t(dir / "page.htmt");
    // The constructor registers these three itself. The 31-character name and 26 copies of "T"
    // then fill the table to its 30 places, after which even a valid source is refused.
    ASSERT_EQ(t.sourceCount(), 3);
    EXPECT_EQ(t.source(0).name, "CGI");
    EXPECT_EQ(t.source(1).name, "FORM");
    EXPECT_EQ(t.source(2).name, "QUERY");
    EXPECT_EQ(t.AddSource(nullptr, SourceT), 0);
    EXPECT_EQ(t.AddSource("T", nullptr), 0);
    EXPECT_EQ(t.AddSource(k32.c_str(), SourceT), 0);
    EXPECT_EQ(t.AddSource(k31.c_str(), SourceT), 1);
    while (t.sourceCount() < QuorTemplate::kMaxSources) ASSERT_EQ(t.AddSource("T", SourceT), 1);
    EXPECT_EQ(t.AddSource("Late", SourceT), 0);
    EXPECT_EQ(t.sourceCount(), 30);
    EXPECT_EQ(t.listIndex, 1);
    EXPECT_FALSE(t.directory());
}

TEST_F(QuorTemplateTest, SourcesOfOneNameLastAnswerDecides) {
    std::string out;
    WriteFile(dir / "page.htmt", "x($S.a){[%s]} y(&R.a){A} else {B}");
    QuorTemplate t(dir / "page.htmt", &out);
    t.AddSource("S", SourceNone);
    t.AddSource("S", SourceFirst);
    t.AddSource("R", SourceFirst);
    t.AddSource("R", SourceNone);
    t.Run();
    // For S the later source turns an absent value into "first". For R the later nullopt overrides
    // an answer already found, so the required argument is false and the else body runs. A search
    // that stopped at the first answer would print A.
    EXPECT_EQ(out, "[first]B");
}

TEST_F(QuorTemplateTest, ForlistCallsInOrder) {
    iterator.lists["l"] = {"1", "2", "3"};
    // The marker splits the body into two segments, and each takes one element. The first pass
    // uses 1 and 2, the second uses 3 and then finds the end at Next(3). That segment is still
    // rendered, with an absent value, as "[]". Only an end met at the start of a pass, here
    // Next(4), finishes the loop.
    EXPECT_EQ(Render("forlist(l){x($E.v){<%s>} nextelement() x($E.v){[%s]}}"), "<1>[2]<3>[]");
    EXPECT_EQ(iterator.calls, (std::vector<std::string>{"Open(l)", "Next(0)", "After(0)", "Next(1)", "After(1)",
                                                        "Next(2)", "After(2)", "Next(3)", "After(3)", "Next(4)",
                                                        "Close"}));
}

TEST_F(QuorTemplateTest, ForlistEmptyAndUnopened) {
    iterator.lists["empty"] = {};
    EXPECT_EQ(Render("forlist(empty){x(){A}} x(){end}"), "end");
    EXPECT_EQ(iterator.calls, (std::vector<std::string>{"Open(empty)", "Next(0)", "Close"}));
    iterator.calls.clear();
    EXPECT_EQ(Render("forlist(none){x(){A}} x(){end}"), "end");
    // No Close follows an Open that failed, while the empty list above was opened and is therefore
    // closed.
    EXPECT_EQ(iterator.calls, (std::vector<std::string>{"Open(none)"}));

    std::string out;
    WriteFile(dir / "page.htmt", "forlist(l){x(){A}} x(){end}");
    // This engine is given no iterator. The forlist is passed over without stopping the page, and
    // listIndex goes from its initial 1 to 0.
    QuorTemplate t(dir / "page.htmt", &out);
    EXPECT_EQ(t.Run(), 1);
    EXPECT_EQ(out, "end");
    EXPECT_EQ(t.listIndex, 0);
}

TEST_F(QuorTemplateTest, ForlistSegments) {
    iterator.lists["l"] = {"a", "~b", "c"};
    // An element answered 2 uses up its segment unprocessed.
    EXPECT_EQ(Render("forlist(l){x($E.v){%s}}"), "ac");
    // "a" goes to the first segment, "~b" uses up the second, and "c" goes to the first again. The
    // second segment then runs past the end and prints its "2" with an empty value.
    EXPECT_EQ(Render("forlist(l){x($E.v){1%s} nextelement() x($E.v){2%s}}"), "1a1c2");
    // Empty segments still take an element; marker spellings.
    iterator.lists["l"] = {"a", "b", "c", "d"};
    // An empty segment before the marker swallows a and c, leaving "bd"; one after the marker
    // swallows b and d, leaving "ac". Two markers make three segments, so b and c are swallowed, d
    // starts the second pass and the result is "ad".
    EXPECT_EQ(Render("forlist(l){nextelement()x($E.v){%s}}"), "bd");
    EXPECT_EQ(Render("forlist(l){x($E.v){%s}nextelement( )}"), "ac");
    EXPECT_EQ(Render("forlist(l){x($E.v){%s}nextelement ()nextelement()}"), "ad");
    // No marker: the rest is one segment, and there "nextelement(x)x" is malformed.
    EXPECT_EQ(Render("forlist(l){x($E.v){%s}nextelement(x)x(){-}}"), "abcd");
    // Blanks only between the parentheses: the list with the empty name.
    iterator.lists[""] = {"e"};
    // Cleared so that calls[0] is the first Open of the next render.
    iterator.calls.clear();
    EXPECT_EQ(Render("forlist( ){x($E.v){%s}} forlist(){x($E.v){%s}}"), "ee");
    EXPECT_EQ(iterator.calls[0], "Open()");
}

TEST_F(QuorTemplateTest, ForlistMalformedSegmentEndsOnlyItself) {
    iterator.lists["l"] = {"a", "b"};
    int r = -1;
    // The body of the forlist itself is never closed, so the whole level is malformed: nothing is
    // rendered and the result is 255.
    EXPECT_EQ(Render("forlist(l){x($E.v){%s} y(){b} x(){c}", &r), "");
    EXPECT_EQ(r, 255);
    // Here only "y(" inside the body is malformed. Each pass prints its element and stops there,
    // the loop still goes on to the next element, and the text after the loop is rendered with the
    // normal result.
    EXPECT_EQ(Render("forlist(l){x($E.v){%s} y(}} x(){end}", &r), "abend");
    EXPECT_EQ(r, 1);
}

TEST_F(QuorTemplateTest, ForlistInsideForlist) {
    // The output starts with 1, a and b. The inner Close then sets list to null, so the outer
    // loop's next call of Next returns 0 and the element "2" is not reached.
    iterator.lists["outer"] = {"1", "2"};
    iterator.lists["inner"] = {"a", "b"};
    // The inner loop takes the one iterator; the outer one then finds its
    // list ended.
    EXPECT_EQ(Render("forlist(outer){x($E.v){%s} forlist(inner){x($E.v){%s}}} x(){.}"), "1ab.");
}

TEST_F(QuorTemplateTest, ForlistOverQuorIterator) {
    // The Item source reads CurrentIterator.
    class TextIterator : public QuorIterator {
    public:
        std::map<std::string, std::string> files;
        // A name without an entry is passed to OpenText as nullopt, which keeps a missing list
        // apart from an empty one, although both render nothing.
        int Open(const std::string& name) override {
            auto it = files.find(name);
            return OpenText(it == files.end() ? std::nullopt : std::optional<std::string>(it->second));
        }
    } list;
    // The engine steps through t.iterator while SourceItem reads CurrentIterator, so both must
    // point to the same object or the fields would not belong to the current row.
    CurrentIterator = &list;
    list.files["rows"] = "a|1\nb|2\nc|3\n";
    list.files["nolf"] = "a|1\nb|2\nc|3";
    list.files["one"] = "a|1";
    list.files["empty"] = "";
    list.files["blankfirst"] = "\na|1\n";
    list.files["gap"] = "a|1\n\nc|3\n";
    list.files["crlf"] = "a|1\r\nb|2\r\n";
    std::string out;
    auto render = [&](const std::string& name) {
        out.clear();
        WriteFile(dir / "page.htmt", "forlist(" + name + "){x($Item.Index,$Item.Record,$Item.1,$Item.2){%s:%s:%s:%s;}}");
        QuorTemplate t(dir / "page.htmt", &out);
        t.AddSource("Item", SourceItem);
        t.iterator = &list;
        t.Run();
        return out;
    };
    EXPECT_EQ(render("rows"), "1:a|1:a:1;2:b|2:b:2;3:c|3:c:3;");
    EXPECT_EQ(render("nolf"), "1:a|1:a:1;2:b|2:b:2;3:c|3:c:3;");
    // A single line without a line feed gives no rows, although "nolf" above keeps its
    // unterminated last line.
    EXPECT_EQ(render("one"), "");
    EXPECT_EQ(render("empty"), "");
    EXPECT_EQ(render("missing"), "");
    EXPECT_EQ(render("blankfirst"), "");
    // A blank line ends the list only when it comes first. Here it counts as row 2 with an empty
    // record and empty fields, so "c" keeps index 3.
    EXPECT_EQ(render("gap"), "1:a|1:a:1;2:::;3:c|3:c:3;");
    EXPECT_EQ(render("crlf"), "1:a|1\r:a:1\r;2:b|2\r:b:2\r;");
    // Fields by number: 0, negative and non-numbers give none; leading digits count.
    list.files["rows"] = "a|b|c\n";
    WriteFile(dir / "page.htmt",
              "forlist(rows){x(&Item.0){0} x(&Item.-1){-1} x(&Item.x){x} x(&Item.2x){%s} x(&Item.4){4}"
              " x(&Item.){e} x(&Item.99999999999999999999){big}}");
    out.clear();
    QuorTemplate t(dir / "page.htmt", &out);
    t.AddSource("Item", SourceItem);
    t.iterator = &list;
    t.Run();
    // Only "Item.2x" yields a field, because its leading digit selects field 2. The number too
    // large for an integer is treated as no field, just like the empty key, and field 4 lies
    // beyond the three that exist.
    EXPECT_EQ(out, "b");
    list.separator = ';';
    // Driven without the engine: elements count from 0 but fields from 1, so Next(0) followed by
    // Field(2) gives "b". Asking again past the end keeps answering 0.
    ASSERT_EQ(list.OpenText("a;b;c\n"), 1);
    ASSERT_EQ(list.Next(0), 1);
    EXPECT_EQ(list.Field(2), "b");
    EXPECT_EQ(list.Next(1), 0);
    EXPECT_EQ(list.Next(2), 0);
    list.Close();
    // After Close no record remains from the last row, and Next reports the end instead of reading
    // the closed list.
    EXPECT_FALSE(list.Record());
    EXPECT_EQ(list.Next(0), 0);
}

TEST_F(QuorTemplateTest, IncludeRendersInPlace) {
    WriteFile(dir / "part.htmt", "x($T.Title){(%s)} include(sub/inner.htmt)");
    // leaf.htmt lies in the directory given to SetDirectory and not in sub, so a nested include is
    // resolved against that directory and not against the file containing it.
    WriteFile(dir / "sub/inner.htmt", "x(){inner} include(leaf.htmt)");
    WriteFile(dir / "leaf.htmt", "x(){leaf}");
    int r = -1;
    EXPECT_EQ(Render("x(){a} include(part.htmt) x(){b}", &r), "a(T)innerleafb");
    EXPECT_EQ(r, 1);
    // An include with a blank name or an absent file renders nothing and lets the page go on.
    // Blanks around a name are ignored.
    EXPECT_EQ(Render("x(){a} include( ) include(missing.htmt)  include(  part.htmt  ) x(){b}"),
              "a(T)innerleafb");
}

TEST_F(QuorTemplateTest, IncludeSharesSourcesAndIterator) {
    iterator.lists["l"] = {"1", "2"};
    WriteFile(dir / "row.htmt", "x($E.v){<%s>}");
    WriteFile(dir / "loop.htmt", "forlist(l){include(row.htmt)}");
    // Works both ways round: an included file reads the current element of the loop around it, and
    // a forlist in an included file can open lists.
    EXPECT_EQ(Render("forlist(l){include(row.htmt)} include(loop.htmt)"), "<1><2><1><2>");
}

TEST_F(QuorTemplateTest, IncludeMalformedEndsOnlyTheIncludedLevel) {
    WriteFile(dir / "bad.htmt", "x(){in} y(){unclosed");
    int r = -1;
    // "in" was written before the unclosed body and stays. The included level's failure is not
    // passed up, so the rest of the page is rendered and the result is not 255.
    EXPECT_EQ(Render("x(){a} include(bad.htmt) x(&T.Nokey){b} else {c}", &r), "ainc");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Render("x(){a} include(bad.htmt)", &r), "ain");
    EXPECT_EQ(r, 1);
}

TEST_F(QuorTemplateTest, IncludeOfItselfStopsAfterSixteenLevels) {
    std::string out = Render("x(){a} include(page.htmt) x(){b}");
    // The page and 16 nested includes each write "a" on the way in. The 17 "b" show that every
    // level resumes after its include once the deepest one is refused.
    EXPECT_EQ(out, std::string(17, 'a') + std::string(17, 'b'));
}

TEST_F(QuorTemplateTest, IncludesOfOnePageAreBounded) {
    // Three includes of itself would render 3^16 times at the deepest level.
    std::string out = Render("x(){a}include(page.htmt)include(page.htmt)include(page.htmt)");
    // The limit on depth alone would allow over 43 million renderings at the last level. The total
    // is therefore bounded as well: one "a" for the page and one for each include allowed.
    EXPECT_EQ(out, std::string(QuorTemplate::kMaxIncludes + 1, 'a'));
    // Each rendering has a budget of its own.
    WriteFile(dir / "part.htmt", "x(){part}");
    EXPECT_EQ(Render("include(part.htmt)"), "part");
}

TEST_F(QuorTemplateTest, IncludedOutputCountsAgainstThePageLimit) {
    WriteFile(dir / "part.htmt", "x(){0123456789}");
    WriteFile(dir / "page.htmt", "include(part.htmt) include(part.htmt) x(){after}");
    std::string out;
    QuorTemplate t(dir / "page.htmt", &out);
    t.SetDirectory(dir.path());
    // The first include takes 10 of the 15 bytes. The second would make 20 and is left out whole,
    // not cut to the 5 that remain. "after" would just fit, but rendering has already stopped.
    t.SetOutputLimit(15);
    EXPECT_EQ(t.Run(), 255);
    EXPECT_TRUE(t.Exceeded());
    EXPECT_EQ(out, "0123456789");
}

TEST_F(QuorTemplateTest, IncludePathOver255RendersNothing) {
    // The directory and "/" take 1 + size; fill the name to 255 and to 256.
    size_t room = 255 - dir.path().size() - 1;
    std::string fits(room, 'f');
    std::string over(room + 1, 'f');
    WriteFile(dir / fits, "x(){fits}");
    WriteFile(dir / over, "x(){over}");
    // Both files exist, so the silence of the longer name comes from its length and not from a
    // file that could not be found.
    EXPECT_EQ(Render("include(" + fits + ") include(" + over + ") x(){.}"), "fits.");
}

TEST_F(QuorTemplateTest, IncludeWithoutDirectoryRendersNothing) {
    WriteFile(dir / "part.htmt", "x(){part}");
    WriteFile(dir / "page.htmt", "include(part.htmt) x(){.}");
    std::string out;
    // Without SetDirectory the engine does not fall back on the page's own directory, although
    // part.htmt lies there.
    QuorTemplate t(dir / "page.htmt", &out);
    t.Run();
    EXPECT_EQ(out, ".");
}

}  // namespace
