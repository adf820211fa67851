// Black-box tests of pictures in both builds: the form for each picture
// source, the source switch, and what a POST stores.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "core/section_file.h"
#include "tests/dialogs/page_parts.h"

using namespace dialogs_test;
using harness::Form;
using harness::MakeDirs;
using harness::MaskTime;
using harness::Message;
using harness::Section;
using harness::Slurp;
using harness::StatusPage;
using harness::WriteFile;

namespace {

// Drives the pictures program, which shows and stores the picture of a document, and checks its
// pages and the content.od it leaves behind. A test sets up documents, describes the expected form
// in a View, and compares the answer with Page, which renders that View in the build's language. A
// post answers with a status page instead, unless it only switches the picture source; Stored or
// Slurp then shows what reached the file. The constructor sets up a picture database, which one
// test takes away again through Global and Config.
const std::string kUrl = "http://pub.example";
const std::string kDbUrl = "http://pics.example/db";
constexpr size_t kNone = static_cast<size_t>(-1);  // no list item marked

// What the form shows, as printed (escaped).
struct View {
    std::string base = "";     // PICTURESURL
    std::string preview = "";  // IMG SRC
    std::string label = "";
    int align = 0;        // selected PICTUREALIGN option, -1 for none
    char source = '1';
    std::optional<std::vector<std::string>> list = std::nullopt;  // none: "&nbsp;"
    size_t selected = 0;
    std::string value = "";    // PICTUREURL
};

class Pictures : public BuildTest {
protected:
    Pictures()
        : pub({{"ResourceURL:", "/res"}, {"URL:", kUrl}, {"PicturesURL:", kDbUrl}}) {
        // The database directory lies under pub.tmp, which is known only once pub exists, so the
        // root is written a second time here to add PicturesPath:.
        pics = pub.tmp / "pics";
        MakeDirs(pics);
        Global({{"PicturesPath:", pics}, {"PicturesURL:", kDbUrl}});
    }
    void Global(const harness::Entries& more) {
        // Keys passed in are the only ones beside these two: a call with PicturesPath: alone drops
        // PicturesURL: again.
        harness::Entries global = {{"ResourceURL:", "/res"}, {"URL:", kUrl}};
        global.insert(global.end(), more.begin(), more.end());
        pub.Root(global);
    }
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("pictures", lang(), r);
        EXPECT_EQ(result.status, 0);
        return result;
    }
    harness::Result Get(const std::string& user, const std::string& path, const std::string& name) {
        return Send(pub.Get("pictures", user, Form({{"ARTICLEPATH", path}, {"ARTICLENAME", name}})));
    }
    harness::Result Post(const std::string& user, const std::string& path, const std::string& name,
                         const harness::Entries& fields) {
        harness::Entries all = {{"ARTICLEPATH", path}, {"ARTICLENAME", name}};
        all.insert(all.end(), fields.begin(), fields.end());
        return Send(pub.Post("pictures", user, Form(all)));
    }
    std::string Script() const {
        // The script fixes how the two sources differ in the text field. A database pick (radio 0)
        // writes the whole URL, a component pick (radio 1) the bare name, and reopening the form
        // tells the source from that. ItemName strips the blank and the line end that the list
        // prints around an item. BadURL returns when its own picture is already shown; otherwise a
        // failure to load that one would call it again and again.
        const std::string bad = "/res/badPictureURL.gif";
        return "<SCRIPT LANGUAGE=\"JavaScript\">\n"
               "function ItemName(opt){ var t=opt.textContent; if (t.charAt(0)==\" \") t=t.substring(1); "
               "if (t.charAt(t.length-1)==\"\\n\") t=t.substring(0,t.length-1); return t;}\n"
               "function BadURL(img){ if (img.getAttribute(\"src\")==\"" + bad + "\") return; img.src=\"" + bad +
               "\";}\n"
               "function SetPictureURL(){ var f=document.FORM; if (f.CLIPARTDIR[1].checked) "
               "document.images[0].src=f.PICTURESURL.value+\"/\"+f.PICTUREURL.value; "
               "else document.images[0].src=f.PICTUREURL.value;}\n"
               "function ChangePicture(){ if (document.FORM.PICTUREURL.value==\"\") document.images[0].src=\"" + bad +
               "\"; else SetPictureURL();}\n"
               "function SelectPicture(sel){ if (sel.selectedIndex<0) return; var f=document.FORM; "
               "var base=f.CLIPARTDIR[0].checked ? f.PICTURESURL.value+\"/\" : \"\"; "
               "if (f.PICTUREURL.value==\"\" && f.PICTUREALIGN.options[0].selected) f.PICTUREALIGN.options[1].selected=true; "
               "f.PICTUREURL.value=base+ItemName(sel.options[sel.selectedIndex]); SetPictureURL();}\n"
               "function ChooseClipartDir(chbox){ var f=document.FORM; f.CLIPARTDIR_ID.value=chbox.value; "
               "f.ARTICLEPATH.value=top.GetARTICLEPATH(); f.ARTICLENAME.value=top.GetARTICLENAME(); "
               "f.target=\"\"; f.submit();}\n"
               "</SCRIPT>\n";
    }
    std::string Body(const View& v) const {
        const char* const cs[] = {"Zadny obrazek", "Zarovnani vlevo", "Zarovnani na stred", "Zarovnani vpravo"};
        const char* const en[] = {"No clipart", "Align&nbsp;to&nbsp;left", "Center", "Align&nbsp;to&nbsp;right"};
        // The three arrays run in step with View::align as the index, so -1 marks no option.
        const char* const values[] = {"", "LEFT", "CENTER", "RIGHT"};
        std::string s = "<INPUT TYPE=\"HIDDEN\" NAME=\"PICTURESURL\" VALUE=\"" + v.base + "\">" +
                        "<BR><TABLE><TR><TD VALIGN=\"CENTER\" ALIGN=\"LEFT\"><IMG SRC=\"" + v.preview +
                        "\" WIDTH=\"100\" HEIGHT=\"100\"  onError=\"setTimeout('BadURL(document.images[0])',200)\"><BR>"
                        "<INPUT TYPE=\"TEXT\" NAME=\"pictureLabel\" VALUE=\"" + v.label + "\" SIZE=\"10\">" +
                        "</TD><TD VALIGN=\"TOP\" ALIGN=\"LEFT\"><SELECT NAME=\"PICTUREALIGN\">";
        for (int i = 0; i < 4; ++i)
            s += std::string("<OPTION VALUE=\"") + values[i] + "\" " + (v.align == i ? "SELECTED" : "") + "> " +
                 (Cs() ? cs[i] : en[i]);
        s += "</SELECT><P><INPUT TYPE=\"HIDDEN\" NAME=\"CLIPARTDIR_ID\" VALUE=\"\">";
        // The script reaches these radios by position, CLIPARTDIR[0] and [1], so their order
        // matters. A source such as '7' checks neither.
        for (char c : {'0', '1'})
            s += std::string("<INPUT TYPE=\"RADIO\" NAME=\"CLIPARTDIR\" VALUE=\"") + c + "\" " +
                 (v.source == c ? "CHECKED" : "") +
                 " onClick=\"ChooseClipartDir(this)\">&nbsp;<FONT SIZE=\"-1\" COLOR=\"#000000\">" +
                 (c == '0' ? "Obecna databaze" : "Komponenty dokumentu") + "</FONT><BR>";
        s += "</TD><TD ROWSPAN=\"2\">";
        s += v.list ? ListTable("PICTURENAME", Cs() ? "Obrazky" : "Cliparts", "SelectPicture", *v.list, v.selected)
                    : "&nbsp;";
        return s + "</TR><TR><TD COLSPAN=\"2\" VALIGN=\"BOTTOM\" ALIGN=\"CENTER\">"
                   "<INPUT TYPE=\"TEXT\" NAME=\"PICTUREURL\" VALUE=\"" + v.value +
                   "\" SIZE=\"40\" onBlur=\"ChangePicture()\" onChange=\"ChangePicture()\">"
                   "</TD></TR></TABLE></CENTER>";
    }
    std::string Page(const View& v) const {
        return kHead + FormHead("pictures", true, true, "onSubmit=ChangePicture()") + Script() + Body(v) + "</FORM>" +
               kTail;
    }
    std::string Stored(const std::string& vpath, const std::string& key) const {
        // The fallback text keeps a missing key apart from one stored with an empty value.
        SectionFile file(pub.File(vpath, "content.od"));
        return file.GetValue("PROPERTIES", key).value_or("<absent>");
    }
    Pub pub;
    std::string pics;
};

INSTANTIATE_TEST_SUITE_P(Builds, Pictures, ::testing::Values("cs", "en"));

TEST_P(Pictures, ComponentsAreTheSourceOfABareName) {
    pub.Doc("/news", {{"Author:", "anna"}});
    std::string dir = pub.Doc("/news/x", {{"Author:", "anna"}, {"PictureURL:", "p.gif"},
                                          {"PictureAlign:", "LEFT"}, {"PictureLabel:", "Caption"}});
    // Three of these are listed. q.JPG is in but the mixed-case x.Gif is out, and only the last
    // ending counts, which drops y.gif.bak. Of the entries made below, the directory d.gif and the
    // dangling link are left out, while the link to p.gif is shown.
    for (const char* f : {"p.gif", "q.JPG", "two.dots.jpeg", "x.Gif", "y.gif.bak", "notes.txt", "noext"})
        WriteFile(dir + "/" + f, "img");
    MakeDirs(dir + "/d.gif");
    ASSERT_EQ(symlink("p.gif", (dir + "/link.jpg").c_str()), 0);
    ASSERT_EQ(symlink("gone.gif", (dir + "/dangling.gif").c_str()), 0);
    // The list is sorted, so the stored p.gif stands at index 1, behind link.jpg.
    View v{.base = kUrl + "/news/x", .preview = kUrl + "/news/x/p.gif", .label = "Caption", .align = 1,
           .source = '1', .list = std::vector<std::string>{"link.jpg", "p.gif", "q.JPG", "two.dots.jpeg"},
           .selected = 1, .value = "p.gif"};
    EXPECT_EQ(Get("anna", "/news", "x").out, Page(v));

    // Directly below the top level: one "/" in the base, two in the preview.
    dir = pub.Doc("/y", {{"Author:", "anna"}, {"PictureURL:", "q.gif"}});
    WriteFile(dir + "/q.gif", "img");
    v = View{.base = kUrl + "/y", .preview = kUrl + "//y/q.gif", .list = std::vector<std::string>{"q.gif"},
             .value = "q.gif"};
    EXPECT_EQ(Get("anna", "/", "y").out, Page(v));

    // Nothing stored: components, no list item chosen, the first marked.
    pub.Doc("/z", {{"Author:", "anna"}});
    v = View{.base = kUrl + "/z", .preview = kUrl + "//z/", .list = std::nullopt};
    EXPECT_EQ(Get("anna", "/", "z").out, Page(v));
}

TEST_P(Pictures, AnHttpUrlShowsTheDatabase) {
    for (const char* f : {"a.gif", "b.jpg", ".hidden.gif", "c.png"}) WriteFile(pics + "/" + f, "img");
    pub.Doc("/x", {{"PictureURL:", kDbUrl + "/b.jpg"}, {"PictureAlign:", "left"}});
    // The stored left is lower case and matches no option, hence -1. c.png is not listed but the
    // hidden file is; a dot sorts before letters, which puts b.jpg at index 2.
    View v{.base = kDbUrl, .preview = kDbUrl + "/b.jpg", .align = -1, .source = '0',
           .list = std::vector<std::string>{".hidden.gif", "a.gif", "b.jpg"}, .selected = 2,
           .value = kDbUrl + "/b.jpg"};
    EXPECT_EQ(Get("ed", "/", "x").out, Page(v));

    // The pair comes whole from korvane.conf when GLOBAL lacks a part of it.
    Global({{"PicturesPath:", pics}});
    // UID: and Editor: are given again because Config writes its keys anew, as the later call
    // shows by leaving the picture keys out. The list still marks b.jpg although the stored URL
    // does not begin with the new base.
    pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}, {"PicturesPath:", pics},
                {"PicturesURL:", "http://conf.example"}});
    v.base = "http://conf.example";
    EXPECT_EQ(Get("ed", "/", "x").out, Page(v));

    // No database at all: no list, an empty base; typing a URL still works.
    pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
    v.base = "";
    v.list = std::nullopt;
    EXPECT_EQ(Get("ed", "/", "x").out, Page(v));
}

TEST_P(Pictures, StoredValuesAreShownEscaped) {
    // This is no http URL, so it counts as a component name and is put behind the document's URL
    // in the preview.
    pub.Doc("/x", {{"PictureURL:", "javascript:alert(\"x\")<b>"}, {"PictureLabel:", "a&b \"q\" <i>"},
                   {"PictureAlign:", "CENTER"}});
    View v{.base = kUrl + "/x",
           .preview = kUrl + "//x/javascript:alert(&quot;x&quot;)&lt;b&gt;",
           .label = "a&amp;b &quot;q&quot; &lt;i&gt;",
           .align = 2,
           .value = "javascript:alert(&quot;x&quot;)&lt;b&gt;"};
    EXPECT_EQ(Get("ed", "/", "x").out, Page(v));
}

TEST_P(Pictures, APostStoresTheThreeKeys) {
    pub.Doc("/x", {{"Author:", "anna"}, {"PictureURL:", "old.gif"}});
    // An empty CLIPARTDIR_ID makes this a save; CLIPARTDIR alone switches nothing. The label
    // reaches the file as typed, since escaping is done when the form shows it.
    auto r = Post("anna", "/", "x",
                  {{"PICTURESURL", "ignored"}, {"pictureLabel", "A \"label\" <b>"}, {"PICTUREALIGN", "RIGHT"},
                   {"CLIPARTDIR_ID", ""}, {"CLIPARTDIR", "1"}, {"PICTUREURL", "new one.jpg"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 41)));
    EXPECT_EQ(Stored("/x", "PictureURL:"), "new one.jpg");
    EXPECT_EQ(Stored("/x", "PictureAlign:"), "RIGHT");
    EXPECT_EQ(Stored("/x", "PictureLabel:"), "A \"label\" <b>");

    // New keys go first into PROPERTIES, in the order they are set.
    pub.Doc("/y", {{"Title:", "Y"}});
    Post("ed", "/", "y", {{"PICTUREURL", "u"}, {"PICTUREALIGN", ""}, {"pictureLabel", "l"}});
    // The empty alignment is written as a key with no value, not left out. The file ends in a NUL,
    // added as a char because building the string from a literal would stop at it.
    EXPECT_EQ(Slurp(pub.File("/y", "content.od")),
              std::string("@PROPERTIES\n{\nPictureLabel:l\nPictureAlign:\nPictureURL:u\nTitle: Y\n}\n") + '\0');
}

TEST_P(Pictures, ASourceSwitchPrintsTheFormAgainAndStoresNothing) {
    pub.Doc("/x", {{"PictureURL:", kDbUrl + "/a.gif"}});
    std::string dir = pub.Dir("/x");
    WriteFile(dir + "/own.gif", "img");
    const std::string before = Slurp(pub.File("/x", "content.od"));
    auto r = Post("ed", "/", "x", {{"CLIPARTDIR_ID", "1"}, {"PICTUREURL", "typed.gif"}});
    // The form comes back with the stored URL, not the typed name. Under the component source that
    // URL is treated as a bare name, so the preview has one URL behind the other, and no list item
    // matches it.
    View v{.base = kUrl + "/x", .preview = kUrl + "//x/" + kDbUrl + "/a.gif",
           .list = std::vector<std::string>{"own.gif"}, .selected = kNone, .value = kDbUrl + "/a.gif"};
    EXPECT_EQ(r.out, Page(v));
    EXPECT_EQ(Slurp(pub.File("/x", "content.od")), before);

    // A source that is neither: no radio, no list, the stored URL as preview.
    r = Post("ed", "/", "x", {{"CLIPARTDIR_ID", "7"}});
    v = View{.base = "", .preview = kDbUrl + "/a.gif", .source = '7', .list = std::nullopt,
             .value = kDbUrl + "/a.gif"};
    EXPECT_EQ(r.out, Page(v));
}

TEST_P(Pictures, TheRightIsThePictureGrant) {
    pub.Doc("/x", {{"Author:", "anna"}});
    pub.Doc("/g", {{"Author:", "anna"}}, Section("ENABLE-CHANGE", {{"Picture:", "CHECKED"}}));
    // Both refusals share this head, with Apply switched off; the refusal block stands in place of
    // the script and the fields.
    const std::string refused = kHead + FormHead("pictures", false, true, "onSubmit=ChangePicture()");
    EXPECT_EQ(Get("guest", "/", "x").out, refused + Refusal(lang(), false) + "</FORM>" + kTail);
    EXPECT_EQ(MaskTime(Post("guest", "/", "x", {{"PICTUREURL", "p"}}).out), StatusPage(true, Message(lang(), 42)));
    EXPECT_EQ(Stored("/x", "PictureURL:"), "<absent>");

    // A grant holder may.
    EXPECT_EQ(MaskTime(Post("guest", "/", "g", {{"PICTUREURL", "p"}}).out), StatusPage(false, Message(lang(), 41)));
    EXPECT_EQ(Stored("/g", "PictureURL:"), "p");

    // anna is the author, so it is the lock held by ed that stops her, with state 5 instead of 42.
    pub.Lock("/x", "ed");
    EXPECT_EQ(Get("anna", "/", "x").out, refused + Refusal(lang(), true) + "</FORM>" + kTail);
    EXPECT_EQ(MaskTime(Post("anna", "/", "x", {{"PICTUREURL", "p"}}).out), StatusPage(true, Message(lang(), 5)));
    EXPECT_EQ(Stored("/x", "PictureURL:"), "<absent>");
}

TEST_P(Pictures, ARefusedValueOrAFailedWriteIsNoSuccess) {
    pub.Doc("/x", {{"PictureURL:", "old.gif"}});
    const std::string before = Slurp(pub.File("/x", "content.od"));
    // A closing brace ends a section in content.od, and the label holding one is refused by its
    // field name. The new PICTUREURL must not be written either: the values are stored together or
    // not at all.
    auto r = Post("ed", "/", "x", {{"PICTUREURL", "new.gif"}, {"pictureLabel", "Smile :-}"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "pictureLabel")));
    EXPECT_EQ(Slurp(pub.File("/x", "content.od")), before);

    std::string dir = pub.Dir("/y");
    MakeDirs(dir);
    // The target's directory is missing too, and that matters: if it existed, opening the link for
    // writing could create the file and the save would succeed.
    ASSERT_EQ(symlink("missing/content.od", (dir + "/content.od").c_str()), 0);
    r = Post("ed", "/", "y", {{"PICTUREURL", "p"}});
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 3, "No such file or directory")));
}

}  // namespace
