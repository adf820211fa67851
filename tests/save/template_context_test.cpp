// The editor's template objects and loops over a small publication, through
// a save page object that is set up as the save program sets it up before it
// generates a page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/cgi.h"
#include "framework/web_object_kw.h"
#include "save/save_kw.h"
#include "save/template_context.h"
#include "tests/support/publication.h"

namespace {

using harness::Section;
using harness::SetModified;
using harness::WriteFile;

// 31.12.1999 9:05:07 and 5.1.2000 14:30:00, UTC.
constexpr std::time_t kTime1 = 946631107;
constexpr std::time_t kTime2 = 947082600;

// These tests call SaveKW and TemplateContext directly, without running a program. SetUp builds
// the tree on disk, Locate puts a page object on one of its documents, and Expand runs a template
// text against that object.
class TemplateContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected times are UTC. Without a fixed zone, 14:30:00 would depend on the machine;
        // tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        // Set by hand, as no web server calls the code. The expected $CGIURL.Edit,
        // /cgi-bin/run/pub, is made of the directory of SCRIPT_NAME and of PATH_INFO.
        cgi::SCRIPT_NAME = "/cgi-bin/save";
        cgi::PATH_INFO = "/pub";
        cgi::REMOTE_USER = "anna";
        pub.Root({{"URL:", "/news"}, {"Motto:", "Be brief"}},
                 Section("PROPERTIES", {{"Title:", "Root"}, {"ShowSubdocList:", "CHECKED"}}));
        pub.Put("/", "photo.jpg", "12345");
        // The last line deliberately lacks its newline and is therefore not listed: three new
        // documents remain, of which /a/x near the end of the file is the newest.
        pub.NewDocList("/a\n/b\n/a/x\n/c");
        pub.Doc("/a", {{"Title:", "A"}, {"InSubdocList:", "CHECKED"}, {"ShowSubdocList:", "CHECKED"},
                       {"GenParagraphTag:", "CHECKED"}},
                Section("INPUT", {{"colors:", "red, green"}, {"none:", ""}, {"sizes:", "1,2"}}));
        pub.Text("/a", "A text", "A abstract");
        // The picture lies among the document's own files (texts, lock, page), and loops over
        // components must pick out just the picture.
        pub.Put("/a", "photo.jpg", "12345");
        pub.Lock("/a", "x");
        pub.Put("/a", "index.html", "old");
        pub.Doc("/a/x", {{"Title:", "X"}, {"InSubdocList:", "CHECKED"}});
        pub.Doc("/a/x/y", {{"Title:", "Y"}, {"InSubdocList:", "CHECKED"}});
        pub.Doc("/b", {{"Title:", "B"}, {"InSubdocList:", "CHECKED"}});
        // InSubdocList: shows a document with any value here, "yes" as well as CHECKED; only an
        // empty one hides it, as for /h.
        pub.Doc("/b1", {{"Title:", "B1"}, {"InSubdocList:", "yes"}});
        pub.Doc("/b10", {{"Title:", "B10"}, {"InSubdocList:", "yes"}});
        pub.Doc("/h", {{"Title:", "Hidden"}, {"InSubdocList:", ""}});
        harness::MakeDirs(pub.Path("/nocontent"));
        // Times are set after all files are written, since a later write would reset them.
        for (const char* vpath : {"/", "/b", "/b1", "/b10"}) SetModified(pub.File(vpath, "content.od"), kTime2);
        for (const char* vpath : {"/a", "/h"}) SetModified(pub.File(vpath, "content.od"), kTime1);
        // Differs from the time of /a itself, so a loop that mixed up component and document times
        // would fail.
        SetModified(pub.File("/a", "photo.jpg"), kTime2);
    }

    // Locate leaves this pointing at a page that is local to the test body and gone by now; it
    // must not reach the next test.
    void TearDown() override { CurrentObject = nullptr; }

    // Locates the page object on (path, name) as the save program does.
    void Locate(SaveKW& page, const std::string& path, const std::string& name) {
        page.root = pub.root;
        // Read from disk at this moment, so changes a test makes to the root properties count only
        // if they come before Locate.
        page.rootProps = std::make_unique<SectionFile>(pub.File("/", "content.od"));
        page.articlePath = path;
        page.articleName = name;
        // ASSERT_TRUE leaves this helper only, not the calling test; the document is then not
        // loaded and CurrentObject is not set.
        ASSERT_TRUE(page.SetDocumentDir(path, name));
        page.LoadDocument();
        // These stand for posted texts and differ from the stored ones: $Article.Content gives
        // Line1 and Line2, while $Subdoc.Content of the same /a gives "A text".
        page.content = "Line1\nLine2";
        page.abstract = "Abs";
        CurrentObject = &page;
    }

    std::string Expand(SaveKW& page, const std::string& text, int* result = nullptr) {
        // A new file each time: the page reads a template once per request.
        const std::string path = pub.tmp / ("t" + std::to_string(++expansions) + ".htmt");
        WriteFile(path, text);
        std::string out;
        TemplateContext context(path, &out, &page);
        int r = context.Run();
        if (result) *result = r;
        return out;
    }

    harness::Publication pub{"pub"};
    // Numbers the template files t1, t2 and so on, so that no expansion meets a path the page has
    // already read.
    int expansions = 0;
};

struct Case {
    const char* text;
    const char* out;
};

// The base fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in Test a second time.
class TemplateArticle : public TemplateContextTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TemplateArticle, Expands) {
    SaveKW page;
    Locate(page, "/", "a");
    EXPECT_EQ(Expand(page, GetParam().text), GetParam().out) << GetParam().text;
}

// All cases run on /a. A statement NAME(args){text} puts its $ values into the %s in order, while
// an & value only decides whether the statement or its else part is used. Thus $Article.Foo prints
// nothing and &Article.Foo leads to B. Items in foritemlist are split at the comma with blanks
// kept, as in " green". Where a loop has more segments than elements, the remaining segments run
// with empty values, which gives "[||]" after the single photo.jpg.
INSTANTIATE_TEST_SUITE_P(
    Objects, TemplateArticle,
    ::testing::Values(
        Case{"x($Article.Title){%s}", "A"},
        Case{"x($Article.Name,$Article.VirtualPath){%s|%s}", "a|/"},
        Case{"x($Article.BaseURL){%s}", "/news/a/"},
        Case{"x($Article.Content,$Article.Abstract){%s|%s}", "Line1<BR>Line2|Abs"},
        Case{"x($Article.Foo){[%s]} y(&Article.Foo){A} else {B}", "[]B"},
        Case{"x($Article.Time,$Article.Date,$Article.ISODate){%s|%s|%s}", " 9:05:07|31.12. 1999|1999.12.31T09:05"},
        Case{"x($Superdoc.Title,$Superdoc.Name){%s|%s}", "Root|"},
        Case{"x($Global.NewsURL,$Global.Motto,$Global.Nothing){%s|%s|%s}", "/news|Be brief|"},
        Case{"x($CGIURL.Edit,$CGIEvent.Edit,$CGIURL.Other){%s|%s|%s}", "/cgi-bin/run/pub|104|"},
        Case{"x($Subdoc.Name,$Newdoc.Name,$Component.Name){[%s%s%s]}", "[]"},
        Case{"x($article.Title){A} else {B}", "B"},
        // Loops over the document's own subdocuments, relative and from the root.
        Case{"forsubdocuments(){x($Subdoc.Name,$Subdoc.Title,$Subdoc.Index){%s %s %s;}}", "x X 1;"},
        Case{"forsubdocuments(x){x($Subdoc.Name,$Subdoc.Title){%s %s;}}", "y Y;"},
        Case{"forsubdocuments(/){x($Subdoc.Name){%s;}}", "a;b;b1;b10;"},
        Case{"forsubdocumentsrev(/){x($Subdoc.Name){%s;}}", "b10;b1;b;a;"},
        Case{"forsubdocuments(/a/x){x($Subdoc.Name){%s;}}", "y;"},
        Case{"forsubdocuments(/nothing){x(){A}}", ""},
        Case{"forsubdocuments(/){x($Subdoc.Content,$Subdoc.Abstract,$Subdoc.Time){[%s|%s|%s]}}",
             "[A text|A abstract| 9:05:07][||14:30:00][||14:30:00][||14:30:00]"},
        // Components of the document: never the reserved files.
        Case{"forcomponents(ignored){x($Component.Name,$Component.Size,$Component.Index,$Component.Time,"
             "$Component.Date){%s %s %s %s %s;}}",
             "photo.jpg 5 1 14:30:00 5.1. 2000;"},
        Case{"forcomponents(){x($Component.Name){%s} nextelement() y($Component.Name,$Component.Size,"
             "$Component.Index){[%s|%s|%s]}}",
             "photo.jpg[||]"},
        Case{"forcomponents(){x($Component.ISODate,$Component.Title){[%s|%s]}}", "[|]"},
        // Input item lists.
        Case{"foritemlist(colors){x($Component.Name,$Subdoc.Index){[%s:%s]}}", "[red:1][ green:2]"},
        Case{"foritemlist(none){x($Component.Name){[%s]}}", "[]"},
        Case{"foritemlist(missing){x(){A}}", ""},
        // New documents, newest first; a line without its newline is not listed.
        Case{"fornewdocuments(){x($Newdoc.FullVirtualPath,$Newdoc.Name,$Newdoc.VirtualPath,$Newdoc.Title,"
             "$Newdoc.Index){%s %s %s %s %s;}}",
             "/a/x x /a X 1;/b b /b B 2;/a a /a A 3;"},
        Case{"fornewdocuments( ){x($Newdoc.Content){[%s]}}", "[][][A text]"},
        Case{"fornewdocuments(){x($Newdoc.Name){%s} nextnewdoc() y($Newdoc.Name){(%s)}}", "x(b)a()"}));

// One request reads and parses a template once: later expansions (the
// pages of a tree) use what was found, for other documents too, and give
// what a fresh reading gives, malformed statements and else parts included.
TEST_F(TemplateContextTest, TemplateReadAndParsedOncePerRequest) {
    // Holds the awkward forms on purpose: else parts, a statement cut short inside a segment (m(x)
    // and loops of two segments.
    const std::string text =
        "t(&Article.Title){<%s>} else {none} forsubdocuments(){x($Subdoc.Name){%s,} nextsubdoc() y(){;} m(x}"
        " forsubdocuments(){ z($Subdoc.Name){[%s} bad($Subdoc.Name){%s} nextsubdoc() w(){|}}"
        " e(&Article.Missing){A} else {B} tail(){.}";
    const std::string path = pub.tmp / "once.htmt";
    WriteFile(path, text);
    // Uses the same path on every call, unlike Expand, because reading that path again is what is
    // being tested.
    auto expand = [&](SaveKW& page) {
        std::string out;
        TemplateContext context(path, &out, &page);
        EXPECT_EQ(context.Run(), 1);
        return out;
    };
    SaveKW fresh;
    Locate(fresh, "/", "");
    const std::string root = expand(fresh);
    // The visible subdocuments are a, b, b1 and b10. Two segments take two per turn, so each loop
    // turns twice and the first segment sees a and b1: "a,;b1,;" and then "[aa|[b1b1|".
    EXPECT_EQ(root, "<Root>a,;b1,;[aa|[b1b1|B.");

    SaveKW page;
    Locate(page, "/", "");
    EXPECT_EQ(expand(page), root);
    WriteFile(path, "changed(){x}");  // read once: the request keeps its text
    EXPECT_EQ(expand(page), root);
    // Moves the page that has already read the template to another document. The different result
    // shows that the parsed form is kept, not the output.
    Locate(page, "/", "a");
    SaveKW other;
    Locate(other, "/", "a");
    const std::string a = expand(page);
    EXPECT_NE(a, root);
    // Expand writes the text to a new file for an object that has read nothing yet; once.htmt
    // itself holds the changed text by now and would not serve as a reference.
    EXPECT_EQ(a, Expand(other, text));
}

// In the expected "a1 (b2) b13 (b104) " each name is followed directly by its index: b1 is the
// third and b10 the fourth. The root's own name comes out as a single blank.
TEST_F(TemplateContextTest, RootDocument) {
    SaveKW page;
    Locate(page, "/", "");
    EXPECT_EQ(Expand(page, "x($Article.Name,$Article.BaseURL,$Article.Title){[%s|%s|%s]}"), "[ |/news/|Root]");
    EXPECT_EQ(Expand(page, "x($Superdoc.Title){[%s]} y(&Superdoc.Title){A} else {B}"), "[]B");
    // The newline stays, since the root has no GenParagraphTag:; for /a, which has it, the same
    // text gives <BR>.
    EXPECT_EQ(Expand(page, "x($Article.Content){%s}"), "Line1\nLine2");
    // The root shows its subdocuments; hidden ones (InSubdocList: empty,
    // or no content.od) take no segment and do not count.
    EXPECT_EQ(Expand(page, "forsubdocuments(){x($Subdoc.Name,$Subdoc.Index){%s%s } nextsubdoc() "
                           "y($Subdoc.Name,$Subdoc.Index){(%s%s) }}"),
              "a1 (b2) b13 (b104) ");
    // Neither the subdocument directories nor the root's newsubdoc.od count as components.
    EXPECT_EQ(Expand(page, "forcomponents(){x($Component.Name){%s}}"), "photo.jpg");
    // An argument of blanks only is the empty argument.
    EXPECT_EQ(Expand(page, "forsubdocuments( ){x($Subdoc.Name){%s,}} forsubdocumentsrev(\t){x($Subdoc.Name){%s,}}"),
              "a,b,b1,b10,b10,b1,b,a,");
}

TEST_F(TemplateContextTest, OwnListNeedsShowSubdocList) {
    SaveKW page;
    Locate(page, "/", "b");
    // /b has no ShowSubdocList:, so a loop over its own subdocuments is empty. A loop that names a
    // path does not ask for the property of the current document.
    EXPECT_EQ(Expand(page, "forsubdocuments(){x(){A}} forsubdocuments( ){x(){A}}"), "");
    EXPECT_EQ(Expand(page, "forsubdocuments(/a){x($Subdoc.Name){%s}}"), "x");
    EXPECT_EQ(Expand(page, "x($Article.BaseURL,$Superdoc.Title){%s|%s}"), "/news/b/|Root");
}

TEST_F(TemplateContextTest, NestedArticle) {
    SaveKW page;
    Locate(page, "/a", "x");
    // VirtualPath is the path the document lies in, without its own name, while BaseURL includes
    // the name.
    EXPECT_EQ(Expand(page, "x($Article.BaseURL,$Superdoc.Title,$Article.VirtualPath){%s|%s|%s}"),
              "/news/a/x/|A|/a");
}

TEST_F(TemplateContextTest, NoNewsUrl) {
    // Replaces the root properties, so URL: is gone and $Global.NewsURL falls back to NewsURL:.
    // BaseURL does not use the fallback and starts at "/a/".
    pub.Root({{"NewsURL:", "/fallback"}});
    SaveKW page;
    Locate(page, "/", "a");
    EXPECT_EQ(Expand(page, "x($Global.NewsURL,$Article.BaseURL){%s|%s}"), "/fallback|/a/");
}

// New documents are listed whatever InSubdocList: says, and without a
// content.od; Subdoc.Name reads the same list in file order.
TEST_F(TemplateContextTest, NewDocumentsAreNeverHidden) {
    pub.NewDocList("/h\n/nocontent\n");
    SaveKW page;
    Locate(page, "/", "a");
    // Newdoc counts from the end of the list and Subdoc.Name from its start. The first turn
    // therefore has /nocontent with an empty title, index 1 and the name /h; the second has
    // Hidden, 2 and /nocontent.
    EXPECT_EQ(Expand(page, "fornewdocuments(){x($Newdoc.Title,$Newdoc.Index,$Subdoc.Name){%s%s%s;}}"),
              "1/h;Hidden2/nocontent;");
}

// The first turn takes a, b and b1. The second gets only b10, and its other two segments run empty
// while the index counts on to 6. The time is the one value that is not cleared.
TEST_F(TemplateContextTest, LastCycleCompletedWithClearedItems) {
    SaveKW page;
    Locate(page, "/", "");
    // Four visible subdocuments, three segments: two completing turns. The
    // time is that of the last item examined (nocontent has none, h does).
    EXPECT_EQ(Expand(page, "forsubdocuments(){a($Subdoc.Name){%s,} nextsubdoc() b($Subdoc.Name){%s,} nextsubdoc() "
                           "c($Subdoc.Name,$Subdoc.Index,$Subdoc.Title,$Subdoc.Date){%s,%s,%s,%s;}}"),
              "a,b,b1,3,B1,5.1. 2000;b10,,,6,,31.12. 1999;");
}

TEST_F(TemplateContextTest, NestedLoopReplacesTheList) {
    SaveKW page;
    Locate(page, "/", "a");
    // Both loops share the one item list of the page. The inner loop replaces and then frees it,
    // so the outer name is empty in the second turn, yet the outer loop still makes its two turns.
    EXPECT_EQ(Expand(page, "foritemlist(sizes){a($Component.Name){[%s]} foritemlist(colors){b($Component.Name){<%s>}} "
                           "c($Subdoc.Index){%s;}}"),
              "[1]<red>< green>1;[]<red>< green>2;");
    // Nothing of a list may outlast its loop: count, names and loaded properties are all reset.
    EXPECT_EQ(page.itemCount, 0);
    EXPECT_TRUE(page.items.empty());
    EXPECT_FALSE(page.itemProps);
}

TEST_F(TemplateContextTest, MalformedStatements) {
    SaveKW page;
    Locate(page, "/", "a");
    int r = 0;
    // fornewdocuments takes no argument other than blanks. The malformed statement ends the run
    // with 255, and what was put out before it is kept.
    EXPECT_EQ(Expand(page, "x(){A} fornewdocuments(x){y(){B}}", &r), "A");
    EXPECT_EQ(r, 255);
    // The brace that closes the loop body is missing, so not even the complete statement inside it
    // is run.
    EXPECT_EQ(Expand(page, "x(){A} forcomponents(){y(){B}", &r), "A");
    EXPECT_EQ(r, 255);
    // Inside a segment only the segment ends.
    EXPECT_EQ(Expand(page, "x(){A} forcomponents(){y(){B} z() w(){C}}", &r), "AB");
    EXPECT_EQ(r, 1);
    // A text with no statement in it puts out nothing and returns 0, as distinct from 255 for a
    // malformed one.
    EXPECT_EQ(Expand(page, "<HTML>", &r), "");
    EXPECT_EQ(r, 0);
    // A NAME longer than 19 characters is an output statement.
    EXPECT_EQ(Expand(page, "forsubdocumentsrevXY(){A}", &r), "A");
    EXPECT_EQ(r, 1);
}

TEST_F(TemplateContextTest, MissingTemplate) {
    SaveKW page;
    Locate(page, "/", "a");
    // The text already in the output must survive: a missing template returns 255 and adds
    // nothing, which is why a page can consist of the banner alone.
    std::string out = "banner";
    TemplateContext context(pub.tmp / "missing.htmt", &out, &page);
    EXPECT_FALSE(context.text());
    EXPECT_EQ(context.Run(), 255);
    EXPECT_EQ(out, "banner");
}

TEST_F(TemplateContextTest, LoopIndexAfterLoops) {
    SaveKW page;
    Locate(page, "/", "a");
    // Outside loops $Subdoc.Index prints loopIndex plus one: 2 from the starting value 1, then 1
    // from the 0 that the loop leaves behind.
    WriteFile(pub.tmp / "t.htmt", "x($Subdoc.Index){%s} foritemlist(colors){} y($Subdoc.Index){%s}");
    std::string out;
    TemplateContext context(pub.tmp / "t.htmt", &out, &page);
    EXPECT_EQ(context.loopIndex, 1);
    EXPECT_EQ(context.Run(), 1);
    EXPECT_EQ(out, "21");
    EXPECT_EQ(context.loopIndex, 0);
}

TEST_F(TemplateContextTest, UsesCurrentObject) {
    SaveKW page;
    Locate(page, "/", "a");
    WriteFile(pub.tmp / "t.htmt", "x($Article.Title){%s}");
    std::string out;
    // No page is passed, so the context works on CurrentObject, which Locate has set.
    TemplateContext context(pub.tmp / "t.htmt", &out);
    EXPECT_EQ(context.Run(), 1);
    EXPECT_EQ(out, "A");
}

// Paths that would be longer than 255 characters are never built: such list
// entries, lines and loop arguments are left out.
TEST_F(TemplateContextTest, OverlongPathsAreSkipped) {
    // root + "/" + name + "/abstract.txt": 255 characters fit, 256 do not.
    size_t fits = 255 - pub.root.size() - 1 - 13;
    std::string ok(fits, 'k');
    // One character longer and made of another letter, so that its title "lll" would show up if
    // the document were listed.
    std::string tooLong(fits + 1, 'l');
    for (const std::string& name : {ok, tooLong}) {
        pub.Doc("/" + name, {{"Title:", name.substr(0, 3)}, {"InSubdocList:", "1"}});
        pub.Text("/" + name, "t");
    }
    pub.NewDocList("/" + ok + "\n/" + tooLong + "\n");
    std::string component(255 - pub.root.size(), 'c');  // root + "/" + name is 256
    pub.Put("/", component, "x");

    SaveKW page;
    Locate(page, "/", "");
    EXPECT_EQ(Expand(page, "forsubdocuments(){x($Subdoc.Title){%s,}}"), "A,B,B1,B10,kkk,");
    // The overlong entry is the newest and comes first, but it takes no index: kkk is number 1.
    EXPECT_EQ(Expand(page, "fornewdocuments(){x($Newdoc.Title,$Newdoc.Index){%s%s,}}"), "kkk1,");
    EXPECT_EQ(Expand(page, "forcomponents(){x($Component.Name){%s,}}"), "photo.jpg,");
    std::string longArg(300, 'd');
    // The argument is too long by itself, both from the root and relative to the document; each
    // loop gives nothing, and the run goes on.
    EXPECT_EQ(Expand(page, "forsubdocuments(/" + longArg + "){x(){A}} forsubdocuments(" + longArg + "){x(){A}}"), "");
}

// The data operations beyond the list and after a list was replaced.
TEST_F(TemplateContextTest, ItemGettersBeyondTheList) {
    SaveKW page;
    Locate(page, "/", "");
    // The list is loaded in reverse file order, so index 0 is /a/x and index 2 is /a. Indexes on
    // either side of the list give nullptr.
    ASSERT_EQ(page.LoadNewDocumentList(), 3);
    EXPECT_EQ(*page.GetNewdocPath(0), "/a/x");
    EXPECT_EQ(*page.GetNewdocPath(2), "/a");
    EXPECT_EQ(page.GetNewdocPath(3), nullptr);
    EXPECT_EQ(page.GetNewdocPath(-1), nullptr);
    ASSERT_EQ(page.LoadNewDocument(1), 1);
    EXPECT_EQ(page.GetItemProperty("PROPERTIES", "Title:"), "B");
    // /b has properties but no text file, so the text is absent although the document was loaded.
    EXPECT_FALSE(page.ItemContent());
    page.FreeSubdocument();
    EXPECT_FALSE(page.GetItemProperty("PROPERTIES", "Title:"));

    // The list holds every subdocument directory, h and nocontent included; hidden ones are sorted
    // out only when LoadSubdocument returns 0 for them.
    ASSERT_EQ(page.LoadSubdocumentList("", false), 6);  // a, b, b1, b10, h, nocontent
    EXPECT_EQ(*page.GetSubdocName(0), "a");
    EXPECT_EQ(*page.GetSubdocName(5), "nocontent");
    EXPECT_EQ(page.LoadSubdocument(0, ""), 1);
    EXPECT_EQ(page.ItemContent(), "A text");
    EXPECT_EQ(page.ItemAbstract(), "A abstract");
    EXPECT_EQ(page.itemStat.st_mtime, kTime1);
    EXPECT_EQ(page.LoadSubdocument(4, ""), 0);  // h: InSubdocList: empty
    EXPECT_FALSE(page.itemProps);
    EXPECT_FALSE(page.ItemContent());
    EXPECT_EQ(page.LoadSubdocument(5, ""), 0);  // no content.od
    EXPECT_EQ(page.itemStat.st_mtime, kTime1);  // h's, never cleared
    // Past the end the result is 1 as for a document to show, not the 0 that means skip. That lets
    // the last turn of a loop finish with empty values.
    EXPECT_EQ(page.LoadSubdocument(6, ""), 1);
    EXPECT_EQ(page.GetSubdocName(6), nullptr);
    ASSERT_EQ(page.LoadSubdocumentList("", true), 6);
    EXPECT_EQ(*page.GetSubdocName(0), "nocontent");
    EXPECT_EQ(*page.GetSubdocName(5), "a");
    // After this even index 0 is out of range, and the getters report nothing instead of reading
    // the freed list.
    page.FreeItemList();
    EXPECT_EQ(page.itemCount, 0);
    EXPECT_EQ(page.GetSubdocName(0), nullptr);
    EXPECT_EQ(page.GetItemStat(0), nullptr);
    EXPECT_EQ(page.GetItemName(0), std::nullopt);
}

}  // namespace
