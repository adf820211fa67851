// The Dialog base inside a test dialog (dialog_probe), both builds: the form
// head and its scripts, checkboxes, the refusal block and the request flow.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/publication.h"

using harness::Form;
using harness::MaskTime;
using harness::Message;
using harness::Slurp;
using harness::StatusPage;

namespace {

// The output is the raw CGI response, so the header line and the blank line that ends the headers
// are part of the comparison.
const std::string kHead =
    "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\">";
const std::string kTail = "</BODY></HTML>\n";

// Apply fills the two hidden location fields from the top frame just before submitting, which is
// why FormOpen expects them empty. A dialog can define PossibleSubmit to hold the submit back by
// returning false. The runs of blanks are part of the expected output.
const std::string kApplyScript =
    "            if (top.CHOOSER.button) top.CHOOSER.button.Enable();            function Apply(){"
    "            document.FORM.ARTICLEPATH.value=top.GetARTICLEPATH();"
    "            document.FORM.ARTICLENAME.value=top.GetARTICLENAME();"
    "            if (window.PossibleSubmit!=null)"
    "            {              if (window.PossibleSubmit()) document.FORM.submit();            }"
    "            else document.FORM.submit();}\n";
const std::string kDisabledScript = "if (top.CHOOSER.button) top.CHOOSER.button.Disable();\n";

// The url is inserted as given, so callers pass it already encoded. At run time the script encodes
// just %, &, + and # in the location: "a&b" becomes "a%26b", while "/" stays as it is.
std::string UpdateScript(const std::string& url) {
    return "            function Update(){            document.location=\"" + url +
           "?\"+\"ARTICLEPATH=\"+top.GetARTICLEPATH().replace(/[%&+#]/g,encodeURIComponent)"
           "+\"&ARTICLENAME=\"+top.GetARTICLENAME().replace(/[%&+#]/g,encodeURIComponent);}            ";
}

// Starts by closing the SCRIPT element, so expected pages put their script text directly before
// it. Empty attributes leave two blanks before TARGET.
std::string FormOpen(const std::string& action, const std::string& attributes) {
    return "</SCRIPT><FORM NAME=\"FORM\" METHOD=\"POST\" ACTION=\"" + action + "\" " + attributes +
           " TARGET=\"STATUS\" onSubmit=\"Apply()\">"
           "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLEPATH\" VALUE=\"\">\n"
           "<INPUT TYPE=\"HIDDEN\" NAME=\"ARTICLENAME\" VALUE=\"\">\n";
}

std::string Box(const std::string& checked) {
    return "<INPUT TYPE=\"CHECKBOX\" NAME=\"FLAG\" VALUE=\"CHECKED\" " + checked +
           "> <FONT SIZE=\"-1\" COLOR=\"#000000\">Flag</FONT><BR>";
}
// The disabled box has no NAME, so a browser does not send it with the form.
std::string GreyBox(const std::string& checked) {
    return "<INPUT TYPE=\"CHECKBOX\" " + checked + "> <FONT SIZE=\"-1\" COLOR=\"#CCCCCC\">Flag</FONT><BR>";
}

// Two publication names share one root. The second contains "&" and a blank so that its encoding
// in URLs can be tested.
struct Pub : harness::Publication {
    Pub() : harness::Publication("news", "cgi") {
        Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}},
               {{"news:", root}, {"a&b c:", root}});
        Root({});
    }
};

// Fixture that drives the dialog_probe program in both builds. The query fields of a GET choose
// which parts of the base the probe prints, and a POST stores FLAG in the document. Tests then
// look at the page or read content.od from disk.
class DialogBase : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    bool Cs() const { return lang() == "cs"; }
    // The block for a user without rights. The lock variant has its own text in the test that
    // needs it.
    std::string Refusal() const {
        return std::string("<BR><BR><BR><CENTER><FONT COLOR=\"FF0000\">") +
               (Cs() ? "<H1> Nemate pristupova prava </H1>" : "<H1> You are not authorised </H1>") +
               "\n</FONT></CENTER>\n";
    }
    // Refused requests are expected to exit with 0 too, so the page is what shows a refusal.
    harness::Result Send(const harness::Request& r) {
        auto result = pub.Run("dialog_probe", lang(), r);
        EXPECT_EQ(result.status, 0);
        return result;
    }
    harness::Result Get(const std::string& user, const std::string& query) {
        return Send(pub.Get("dialog_probe", user, query));
    }
    Pub pub;
};

INSTANTIATE_TEST_SUITE_P(Builds, DialogBase, ::testing::Values("cs", "en"));

TEST_P(DialogBase, GetPrintsTheFormHeadWithUpdateApplyAndTheHiddenLocation) {
    pub.Doc("/a", {{"Flag:", "CHECKED"}});
    // PROGRAM replaces the last part of the form's address, ATTR goes into the FORM tag, and
    // APPLY, UPDATE and ENABLED switch on the two functions and the active checkbox.
    auto r = Get("ed", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"PROGRAM", "upload"},
                             {"ATTR", "ENCTYPE=\"multipart/form-data\""}, {"APPLY", "1"}, {"UPDATE", "1"},
                             {"ENABLED", "1"}}));
    // The exact comparison also fixes the order: Update, Apply, the form, the checkbox. The probe
    // prints the refusal block even for the editor, so its presence here does not mean that ed was
    // refused.
    EXPECT_EQ(r.out, kHead + "<SCRIPT LANGUAGE=\"JavaScript\">\n" + UpdateScript("/cgi-bin/kw/upload/news") +
                         kApplyScript +
                         FormOpen("/cgi-bin/kw/upload/news", "ENCTYPE=\"multipart/form-data\"") +
                         Box("CHECKED") + Refusal() + "</FORM>\n" + kTail);
}

TEST_P(DialogBase, DisabledApplyDefinesNoApplyAndAnEmptyAttributeKeepsItsBlanks) {
    // With APPLY, UPDATE and ENABLED left out, the button is disabled, no Update is printed and
    // the checkbox is grey. Without PROGRAM the address ends in probe/news.
    auto r = Get("ed", "TABLE=1&LINK=1");
    EXPECT_EQ(r.out, kHead + "<SCRIPT LANGUAGE=\"JavaScript\">\n" + kDisabledScript +
                         FormOpen("/cgi-bin/kw/probe/news", "") + GreyBox("") +
                         "<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>\n" + Refusal() + "</TD></TR></TABLE>\n" +
                         "<A HREF=\"javascript:Apply()\"> " + (Cs() ? "Proved" : "Execute") + " </A><P>" +
                         "</FORM>\n" + kTail);
    EXPECT_EQ(r.out.find("function Apply"), std::string::npos);
}

TEST_P(DialogBase, ThePublicationIsEncodedInTheActionAndInUpdate) {
    harness::Request req = pub.Get("dialog_probe", "ed", "UPDATE=1");
    req.pathInfo = "/a&b c";
    auto r = Send(req);
    // The blank must become %20 and not "+", because the name stands in the path of the URL, where
    // "+" is an ordinary character.
    EXPECT_NE(r.out.find(UpdateScript("/cgi-bin/kw/probe/a%26b%20c")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ACTION=\"/cgi-bin/kw/probe/a%26b%20c\""), std::string::npos) << r.out;

    // A SCRIPT_NAME without "/" is the CGI directory as a whole.
    req = pub.Get("dialog_probe", "ed", "");
    req.scriptName = "probe";
    r = Send(req);
    // The first "probe" is the SCRIPT_NAME taken as the directory, the second is the program name
    // the probe uses by default.
    EXPECT_NE(r.out.find("ACTION=\"probe/probe/news\""), std::string::npos) << r.out;
}

TEST_P(DialogBase, ACheckboxIsTickedForAnyStoredTextAndNeverCarriesIt) {
    struct Case {
        // Absent means no Flag: line at all, while "" means a line with an empty value. Both must
        // leave the box unticked.
        std::optional<std::string> stored;
        std::string shown;
    };
    const Case cases[] = {
        {"CHECKED", "CHECKED"},
        {"", ""},
        {std::nullopt, ""},
        {"autofocus onfocus=alert(1)", "CHECKED"},
    };
    for (const Case& c : cases) {
        harness::Entries props;
        if (c.stored) props.push_back({"Flag:", *c.stored});
        pub.Doc("/a", props);
        // The grey box must show the stored state just as the active one does.
        for (bool enabled : {true, false}) {
            auto r = Get("ed", std::string("ARTICLENAME=a&ENABLED=") + (enabled ? "1" : "0"));
            std::string box = enabled ? Box(c.shown) : GreyBox(c.shown);
            EXPECT_NE(r.out.find(box), std::string::npos) << c.stored.value_or("<absent>") << "\n" << r.out;
            EXPECT_EQ(r.out.find("onfocus"), std::string::npos);
        }
    }
}

TEST_P(DialogBase, TheRefusalNamesTheLockForAnOwnerKeptOut) {
    pub.Doc("/a", {{"Author:", "anna"}});
    pub.Lock("/a", "petr");
    // Unlike Refusal(), this text does not depend on the build, so the en run expects it as well.
    const std::string locked =
        "<BR><BR><BR><CENTER><FONT COLOR=\"FF0000\"><H1> Dokument zamknut jinym uzivatelem </H1>\n"
        "</FONT></CENTER>\n";
    EXPECT_NE(Get("anna", "ARTICLENAME=a").out.find(locked), std::string::npos);
    // Petr holds the lock; eva acts on no grant: neither is kept out by it.
    EXPECT_NE(Get("ed", "ARTICLENAME=a").out.find(locked), std::string::npos);
    // Eva is neither the author nor the editor, so she would be refused without the lock too and
    // gets the plain text.
    EXPECT_NE(Get("eva", "ARTICLENAME=a").out.find(Refusal()), std::string::npos);
}

TEST_P(DialogBase, OnlyASameOriginPostApplies) {
    std::string dir = pub.Doc("/a", {{"Flag:", ""}});
    const std::string before = Slurp(dir + "/content.od");
    // The same valid body goes into every request below, so just the method or the headers can
    // decide the outcome.
    const std::string body = Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"FLAG", "CHECKED"}});

    struct Case {
        std::string method;
        harness::Env headers;
    };
    // Method names are case-sensitive, so "get" and "post" are unknown methods here. The last case
    // has an Origin whose host differs from HTTP_HOST.
    const Case refused[] = {
        {"HEAD", {}},
        {"PUT", {}},
        {"get", {}},
        {"post", {}},
        {"POST", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}},
        {"POST", {{"HTTP_ORIGIN", "http://elsewhere.example"}, {"HTTP_HOST", "editor.example"}}},
    };
    for (const Case& c : refused) {
        harness::Request req = pub.Post("dialog_probe", "ed", body);
        req.method = c.method;
        req.extra = c.headers;
        auto r = Send(req);
        EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 0))) << c.method;
        // The whole file is compared, so a write of any property would show, not just one of
        // Flag:.
        EXPECT_EQ(Slurp(dir + "/content.od"), before) << c.method;
    }

    harness::Request req = pub.Post("dialog_probe", "ed", body);
    // The Origin includes the scheme and HTTP_HOST does not, so the two match on the host part.
    req.extra = {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://editor.example"},
                 {"HTTP_HOST", "editor.example"}};
    auto r = Send(req);
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 32)));
    EXPECT_NE(Slurp(dir + "/content.od").find("Flag:CHECKED\n"), std::string::npos);
}

TEST_P(DialogBase, TheLocationFollowsEventAndFirstOccurrences) {
    pub.Doc("/a", {{"Flag:", "CHECKED"}});
    pub.Doc("/a/b", {});
    // EVENT 103 acts on the superior document; no EVENT stays.
    EXPECT_NE(Get("ed", "ARTICLEPATH=/a&ARTICLENAME=b&ENABLED=1&EVENT=103").out.find(Box("CHECKED")),
              std::string::npos);
    EXPECT_NE(Get("ed", "ARTICLEPATH=/a&ARTICLENAME=b&ENABLED=1").out.find(Box("")), std::string::npos);

    // Without REQUEST_METHOD the request is a GET and prints the form.
    harness::Request req = pub.Get("dialog_probe", "ed", "");
    req.method.clear();
    // Position 0 means that nothing is printed ahead of the form page.
    EXPECT_EQ(Send(req).out.find(kHead + "<SCRIPT"), 0u);

    // A POST takes the location from the first occurrence, even inside a
    // longer field name.
    std::string b = pub.Dir("/a/b");
    Send(pub.Post("dialog_probe", "ed", "XARTICLEPATH=/a&XARTICLENAME=b&FLAG=CHECKED"));
    // Document b had no properties, so Flag: must be the first line of the section: offset 14, the
    // length of the opening "@PROPERTIES\n{\n".
    EXPECT_EQ(Slurp(b + "/content.od").find("Flag:CHECKED"), std::string("@PROPERTIES\n{\n").size());
}

TEST_P(DialogBase, NoFormAndNoActionWithoutConfigurationOrASafeLocation) {
    harness::Request req = pub.Get("dialog_probe", "", "");
    // The variable is left unset here, which differs from passing an empty user name.
    req.setRemoteUser = false;
    EXPECT_EQ(MaskTime(Send(req).out), StatusPage(false, Message(lang(), 202)));

    req = pub.Get("dialog_probe", "ed", "");
    // The configuration knows just "news" and "a&b c", so this publication is not found.
    req.pathInfo = "/other";
    EXPECT_EQ(MaskTime(Send(req).out), StatusPage(false, Message(lang(), 201)));

    EXPECT_EQ(MaskTime(Get("ed", "ARTICLEPATH=/..&ARTICLENAME=a").out), StatusPage(true, Message(lang(), 0)));
    auto r = Send(pub.Post("dialog_probe", "ed", "ARTICLEPATH=/&ARTICLENAME=..&FLAG=CHECKED"));
    EXPECT_EQ(MaskTime(r.out), StatusPage(true, Message(lang(), 0)));
    // From the root, the name ".." leads to the directory above the publication, so that is where
    // a stray write would land.
    EXPECT_FALSE(harness::Exists(pub.root + "/../content.od"));
}

}  // namespace
