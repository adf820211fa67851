// The toolbox request cycle through confmake and pagegen: module and section
// from PATH_INFO, the page template, the scripts and their status, storing,
// the script environment and the capture of a script's output.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/toolbox/toolbox_fixture.h"

namespace {

using harness::Exists;
using harness::Section;
using harness::Slurp;
using toolbox::kHeader;
using toolbox::Tree;

// A page that shows which module and section the request named.
const char* kNamePage = "m($Module.Name){[%s]}s($Module.Section){(%s)}";

TEST(ToolboxRequest, GetRendersTheSectionTemplateElseTheModuleDefault) {
    Tree t;
    // TOP has no "Title:" of its own, and the page for it prints "top " with nothing after it:
    // values come from the requested section alone, without falling back on DEFAULT.
    t.Module("links", Section("DEFAULT", {{"Title:", "News"}}) +
                          Section("TOP", {{"TemplateGET:", "top.htmt"}}));
    t.Template("top.htmt", "t($Module.Title){top %s}");
    t.Template("linksGET.htmt", "d($Module.Title){default %s}");
    EXPECT_EQ(t.Get("confmake", "/links/TOP").out, kHeader + "top ");
    EXPECT_EQ(t.Get("confmake", "/links").out, kHeader + "default News");
    EXPECT_EQ(t.Get("pagegen", "/links").out, kHeader + "default News");
    // This module has neither a file nor a template, which is still a normal answer with exit
    // status 0.
    auto r = t.Get("confmake", "/other");
    EXPECT_EQ(r.out, kHeader);  // no template: the header alone
    EXPECT_EQ(r.status, 0);
}

TEST(ToolboxRequest, ModuleAndSectionFromThePath) {
    Tree t;
    t.Template("linksGET.htmt", kNamePage);
    struct Case {
        std::string pathInfo, page;
    } cases[] = {
        {"/links", "[links](DEFAULT)"},
        {"/links/TOP", "[links](TOP)"},
        {"/links/a/b", "[links](a/b)"},
        {"/links/", "[links](DEFAULT)"},
    };
    // Everything after the second slash is the section, further slashes included, so "/links/a/b"
    // names section "a/b". An empty section becomes DEFAULT.
    for (const Case& c : cases) EXPECT_EQ(t.Get("confmake", c.pathInfo).out, kHeader + c.page) << c.pathInfo;
}

TEST(ToolboxRequest, PathsThatNameNoModuleGetStatusOne) {
    // quor.conf's STATUS entry names the page of such requests; a module
    // file that a path could reach outside Config is never read.
    Tree t("", Section("STATUS", {{"Template1:", "none.htmt"}}));
    // The empty brackets at the end of the page show that no module name was taken over from the
    // refused path.
    t.Template("none.htmt", "n($Status.Template){none %s}m($Module.Name){[%s]}");
    // Lies one level above Config, where "/../x" would lead. If it were read, its PreProcess would
    // leave the file "boomed" in the script directory.
    harness::WriteFile(t.root() + "/x.od", Section("DEFAULT", {{"PreProcess:", "boom"}}));
    t.Script("boom", "touch boomed\n");
    t.Template("linksGET.htmt", "wrong");
    const std::string none = kHeader + "none none.htmt[]";
    harness::Request r;
    r.setPathInfo = false;
    EXPECT_EQ(t.Cgi("confmake", r).out, none) << "no PATH_INFO";
    // Besides empty names and dots, the list holds line breaks, "@" and braces, the characters
    // that module files use to mark lines and sections.
    for (std::string p : {"/", "/../x", "/.", "/..", "//x", "/links/a\nb", "/links/a\rb", "/links/@x",
                          "/links/{", "/links/}", "/li\nnks"}) {
        EXPECT_EQ(t.Get("confmake", p).out, none) << p;
        EXPECT_EQ(t.Get("pagegen", p).out, none) << p;
    }
    EXPECT_FALSE(Exists(t.script("boomed")));
    EXPECT_TRUE(harness::ListNames(t.content()).empty());  // pagegen wrote no module list
}

TEST(ToolboxRequest, NoModuleAndNoStatusTemplateIsTheHeaderAlone) {
    Tree t;
    // "GET.htmt" is the name that the usual module-plus-method rule would give for an empty
    // module, so its text would show up if that rule were applied here.
    t.Template("GET.htmt", "wrong");
    EXPECT_EQ(t.Get("confmake", "/").out, kHeader);
}

TEST(ToolboxRequest, PostStoresFieldsWritesTheModuleAndRendersTemplatePost) {
    Tree t;
    t.Module("links", Section("DEFAULT", {{"Title:", "Old"}}));
    t.Template("linksPOST.htmt", "t($Module.Title){%s}c($Module.Count){/%s}");
    // "Title" comes twice and the later value wins. The page prints "Later/3", so it is rendered
    // from the values after storing.
    auto r = t.Post("confmake", "/links", "Title=New+title&Count=3&Title=Later&_submit=Store");
    EXPECT_EQ(r.out, kHeader + "Later/3");
    std::string stored = Slurp(t.config("links.od"));
    // A key already in the file keeps its blank after the colon, while a new key is added without
    // one, hence "Title: Later" but "Count:3". "_submit" is not stored.
    EXPECT_NE(stored.find("Title: Later"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Count:3"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("_submit"), std::string::npos) << stored;
    // The module file is the only file the request wrote.
    EXPECT_EQ(harness::ListNames(t.config()), std::vector<std::string>{"links.od"});
    EXPECT_TRUE(harness::ListNames(t.content()).empty());
    EXPECT_EQ(harness::ListNames(t.templates()), std::vector<std::string>{"linksPOST.htmt"});
}

TEST(ToolboxRequest, PostedFieldsNeverNameScriptsTemplatesOrOutputs) {
    Tree t;
    t.Module("links", Section("DEFAULT", {{"Title:", "x"}}));
    t.Script("evil", "touch ran\n");
    // "%0A" and "%0D" decode to line breaks. A stored value is cut there, so "a", line break, "b"
    // becomes "Title: a" and the remainder cannot become a line of its own in the module file.
    t.Post("confmake", "/links",
           "PreProcess=evil&PostProcess=evil&TemplatePOST=x&TemplateGET=x&ConfigOutTemplate=t&"
           "ConfigOutFile=/tmp/x&ConfigOutFile1=y&ConfigOutTemplate2=z&ConfigOutCommentChar=evil&"
           "ConfigOutPartID1=p&Title=a%0Ab&Other=c%0Dd&"
           "Bad%0Aname=1&Plain=ok");
    std::string stored = Slurp(t.config("links.od"));
    // Searches for the beginnings of the names, which covers the numbered forms such as
    // "ConfigOutFile1" as well.
    for (const char* key : {"PreProcess", "PostProcess", "Template", "ConfigOut"})
        EXPECT_EQ(stored.find(key), std::string::npos) << key << " in " << stored;
    EXPECT_NE(stored.find("Title: a\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Other:c\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Plain:ok\n"), std::string::npos) << stored;
    EXPECT_FALSE(Exists(t.script("ran")));
    // The same rule in a section of the request's choosing.
    t.Post("confmake", "/links/OTHER", "PreProcessX=evil&Plain=ok");
    EXPECT_EQ(Slurp(t.config("links.od")).find("PreProcessX"), std::string::npos);
    // Blanks before a key still let the file read it as that key.
    t.Post("confmake", "/links", " PreProcess=evil&\tPostProcess=evil&  TemplateGET=x&Plain=ok");
    stored = Slurp(t.config("links.od"));
    for (const char* key : {"PreProcess", "PostProcess", "Template"})
        EXPECT_EQ(stored.find(key), std::string::npos) << key << " in " << stored;
    // Checks the effect and not just the text: a stored line that still read as PreProcess or
    // PostProcess would run the script on this request.
    t.Get("confmake", "/links");
    EXPECT_FALSE(Exists(t.script("ran")));
}

TEST(ToolboxRequest, APostedFieldNeverReadsAsASection) {
    // A key line "@DEFAULT{}" in an earlier section would hide the real
    // DEFAULT section, its PreProcess check included.
    Tree t;
    // TOP is placed before DEFAULT on purpose. A false "@DEFAULT{" line stored in TOP would come
    // first when the file is searched for DEFAULT.
    t.Module("links", Section("TOP", {{"Plain:", "x"}}) +
                          Section("DEFAULT", {{"PreProcess:", "check"}, {"TemplateGET:", "page.htmt"}}));
    t.Script("check", "echo checked\n");
    t.Template("page.htmt", "p($Script.PreProcess){page %s}");
    t.Post("confmake", "/links/TOP", "@DEFAULT{}=x&\t@DEFAULT {}=x&Plain=y");
    EXPECT_EQ(Slurp(t.config("links.od")).find("@DEFAULT{"), std::string::npos);
    // The script's output on the page shows that the real DEFAULT section, with its PreProcess and
    // its template, is still the one found.
    EXPECT_EQ(t.Get("confmake", "/links").out, kHeader + "page checked\n");
}

TEST(ToolboxRequest, StatusOneToNinetyNineAfterPreProcessSkipsTheRest) {
    // STATUS entries decide the page: the module file's Template5: first,
    // then quor.conf's Template5:, then quor.conf's Template:, then the
    // section's TemplatePOST.
    struct Case {
        // From one case to the next the entry that won before is taken away. The third case shows
        // that the module's plain "Template:" is passed over in favour of the one in quor.conf.
        std::string moduleStatus, confStatus, page;
    } cases[] = {
        {Section("STATUS", {{"Template5:", "m5.htmt"}, {"Template:", "mplain.htmt"}}),
         Section("STATUS", {{"Template5:", "c5.htmt"}, {"Template:", "cplain.htmt"}}), "m5"},
        {"", Section("STATUS", {{"Template5:", "c5.htmt"}, {"Template:", "cplain.htmt"}}), "c5"},
        {Section("STATUS", {{"Template:", "mplain.htmt"}}), Section("STATUS", {{"Template:", "cplain.htmt"}}),
         "cplain"},
        {"", "", "post"},
    };
    for (const Case& c : cases) {
        Tree t("", c.confStatus);
        std::string module = Section("DEFAULT", {{"PreProcess:", "pre"},
                                                 {"PostProcess:", "post"},
                                                 {"TemplatePOST:", "post.htmt"},
                                                 {"ConfigOutTemplate:", "cfg.htmt"},
                                                 {"ConfigOutFile:", "out.cfg"}}) +
                             c.moduleStatus;
        t.Module("links", module);
        t.Script("pre", "echo pre output\nexit 5\n");
        t.Script("post", "touch post-ran\n");
        // Each page requires the output of PreProcess with "&", so its name appears only if that
        // output is kept although status 5 stopped the request.
        for (std::string n : {"m5", "c5", "mplain", "cplain", "post"})
            t.Template(n + ".htmt", n + "(&Script.PreProcess){" + n + "}");
        t.Template("cfg.htmt", "generated");
        auto r = t.Post("confmake", "/links", "Title=New");
        EXPECT_EQ(r.out, kHeader + c.page) << c.page;
        // Compares the whole file, so even a rewrite with the same values in another layout would
        // be noticed.
        EXPECT_EQ(Slurp(t.config("links.od")), module) << "nothing stored";
        EXPECT_FALSE(Exists(t.content("out.cfg"))) << "nothing generated";
        EXPECT_FALSE(Exists(t.script("post-ran"))) << "no PostProcess";
    }
}

TEST(ToolboxRequest, GetWithStatusStopsBeforePostProcess) {
    Tree t;
    t.Module("links", Section("DEFAULT", {{"PreProcess:", "pre"}, {"PostProcess:", "post"}}) +
                          Section("STATUS", {{"Template42:", "s42.htmt"}}));
    t.Script("pre", "exit 42\n");
    t.Script("post", "touch post-ran\n");
    t.Template("s42.htmt", "s($Status.Template){%s}");
    // Status.Template gives the name of the template chosen through STATUS, not its text, which
    // confirms the choice of "Template42:".
    EXPECT_EQ(t.Get("confmake", "/links").out, kHeader + "s42.htmt");
    EXPECT_FALSE(Exists(t.script("post-ran")));
}

TEST(ToolboxRequest, HighStatusesRunTheFullCycle) {
    // 120: the usual PostProcess; 150 and above: STATUS names it first.
    Tree t;
    // Status 150 has a PostProcess entry of its own in STATUS, which replaces the one from
    // DEFAULT. Status 120 has none there and runs the usual script.
    t.Module("links", Section("DEFAULT", {{"PreProcess:", "pre"}, {"PostProcess:", "post"}}) +
                          Section("STATUS", {{"PostProcess150:", "post150"}, {"Template150:", "s150.htmt"}}));
    t.Template("s150.htmt", "p($Script.PostProcess){%s}");
    t.Template("linksPOST.htmt", "p($Script.PostProcess){%s}");
    t.Script("post", "echo usual $STATUS\n");
    t.Script("post150", "echo special $STATUS\n");
    t.Script("pre", "exit 150\n");
    EXPECT_EQ(t.Post("confmake", "/links", "A=1").out, kHeader + "special 150\n");
    // Both high statuses store the posted fields, unlike 1 to 99. The different values of A show
    // that each POST stored its own.
    EXPECT_NE(Slurp(t.config("links.od")).find("A:1"), std::string::npos);
    t.Script("pre", "exit 120\n");
    EXPECT_EQ(t.Post("confmake", "/links", "A=2").out, kHeader + "usual 120\n");
    EXPECT_NE(Slurp(t.config("links.od")).find("A:2"), std::string::npos);
}

TEST(ToolboxRequest, PostProcessSeesTheStoredValuesAndScriptChangesAreRead) {
    Tree t;
    t.Module("links", Section("DEFAULT", {{"PostProcess:", "post"}, {"Title:", "old"}}));
    // The script reads the module file and changes it; the page sees the change.
    t.Script("post",
             "grep -a Title: \"$ConfigPath/$MODULENAME.od\"\n"
             "printf '@DEFAULT\\n{\\nTitle: from script\\n}\\n' > \"$ConfigPath/$MODULENAME.od\"\n");
    t.Template("linksPOST.htmt", "p($Script.PostProcess){%s}t($Module.Title){=%s}");
    // The first line was printed by the script from the module file, so storing came before
    // PostProcess. "from script" was written by that same script, so the file is read again before
    // the page is rendered.
    EXPECT_EQ(t.Post("confmake", "/links", "Title=posted").out, kHeader + "Title: posted\n=from script");
}

TEST(ToolboxRequest, ScriptOutputAndExitStatus) {
    // What each script gives the page: its output, and the status that
    // chooses the page (status 3 and 7 through STATUS entries).
    struct Case {
        // Status 3 drops the script's output, while status 7 keeps it. A script killed by a signal
        // counts as status 0 with the output it had written so far. Standard input is at its end,
        // so a script that reads does not hang. A script that may not be executed gives status 3.
        std::string name, body, page;
        bool executable = true;
    } cases[] = {
        {"prints", "echo hello\nexit 0\n", "out[hello\n]status[0]"},
        {"exit3", "echo lost\nexit 3\n", "out[]status[3]"},
        {"exit7", "echo kept\nexit 7\n", "out[kept\n]status[7]"},
        {"killed", "echo before\nkill -9 $$\n", "out[before\n]status[0]"},
        {"stdin", "if read line; then echo got $line; else echo eof; fi\n", "out[eof\n]status[0]"},
        {"noexec", "echo x\n", "out[]status[3]", false},
    };
    for (const Case& c : cases) {
        Tree t;
        t.Module("m", Section("DEFAULT", {{"PreProcess:", c.name}, {"TemplateGET:", "page.htmt"}}) +
                          Section("STATUS", {{"Template3:", "s3.htmt"}, {"Template7:", "s7.htmt"}}));
        t.Script(c.name, c.body);
        if (!c.executable) chmod(t.script(c.name).c_str(), 0644);
        // Each template carries its own number, so "status[3]" on the page tells which template
        // was chosen. The program's own exit status is 0 in all cases.
        for (std::string s : {"0", "3", "7"})
            t.Template(s == "0" ? "page.htmt" : "s" + s + ".htmt",
                       "o($Script.PreProcess){out[%s]}k(){status[" + s + "]}");
        auto r = t.Get("confmake", "/m");
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, kHeader + c.page) << c.name;
    }
}

TEST(ToolboxRequest, AnIgnoredChildSignalDoesNotHideTheExitStatus) {
    // A server may start us with SIGCHLD ignored; a refusing PreProcess
    // must still stop the POST.
    Tree t;
    // With SIGCHLD ignored the system discards the status of ended children, and waiting for one
    // fails. If that were taken as status 0, the refusal would be lost and the fields would be
    // stored.
    std::string module = Section("DEFAULT", {{"PreProcess:", "refuse"}, {"Title:", "old"}}) +
                         Section("STATUS", {{"Template5:", "s5.htmt"}});
    t.Module("links", module);
    t.Script("refuse", "exit 5\n");
    t.Template("s5.htmt", "s(){refused}");
    t.Template("linksPOST.htmt", "s(){stored}");
    harness::Request r;
    r.method = "POST";
    r.pathInfo = "/links";
    r.data = "Title=new";
    harness::Env env = harness::CgiEnv(r);
    env["PATH"] = "/usr/bin:/bin";
    // An ignored signal stays ignored across exec. The shell therefore sets the trap and replaces
    // itself with confmake, whose path arrives as "$0".
    auto out = harness::Run("/bin/bash", env, t.root(), r.data,
                            {"-c", "trap '' CHLD; exec \"$0\"", toolbox::Program("confmake")});
    EXPECT_EQ(out.out, kHeader + "refused");
    EXPECT_EQ(Slurp(t.config("links.od")), module);
}

TEST(ToolboxRequest, MissingScriptIsStatusThree) {
    Tree t;
    // An absent script ends like one that may not be executed, with status 3. "s3" also shows that
    // a template name needs no extension.
    t.Module("m", Section("DEFAULT", {{"PreProcess:", "absent"}}) + Section("STATUS", {{"Template3:", "s3"}}));
    t.Template("s3", "s($Status.Template){status %s}");
    EXPECT_EQ(t.Get("confmake", "/m").out, kHeader + "status s3");
}

TEST(ToolboxRequest, LargeOutputIsCapturedWhole) {
    Tree t;
    t.Module("m", Section("DEFAULT", {{"PreProcess:", "big"}}));
    // Far more than a pipe holds by default on Linux, 64 KiB. A capture that waited for the script
    // to exit before reading would leave both sides waiting for each other.
    t.Script("big", "head -c 3000000 /dev/zero | tr '\\0' a\n");
    t.Template("mGET.htmt", "o($Script.PreProcess){%s}");
    auto r = t.Get("confmake", "/m");
    EXPECT_EQ(r.out, kHeader + std::string(3000000, 'a'));
}

TEST(ToolboxRequest, ADaemonHoldingTheOutputDoesNotHoldThePage) {
    // The script leaves a process behind that keeps its output open and
    // only later marks that it ended; the page is complete before that.
    Tree t;
    t.Module("m", Section("DEFAULT", {{"PreProcess:", "daemon"}}));
    // The background process inherits the script's output. A capture that read until end of file
    // would wait the full 8 seconds, so it has to finish once the script itself has exited.
    t.Script("daemon", "echo started\n(sleep 8; touch \"$ScriptPath/daemon-done\") &\nexit 0\n");
    t.Template("mGET.htmt", "o($Script.PreProcess){%s}");
    auto r = t.Get("confmake", "/m");
    EXPECT_EQ(r.out, kHeader + "started\n");
    // "daemon-done" appears only after the sleep, so its absence shows that the page was complete
    // first.
    EXPECT_FALSE(Exists(t.script("daemon-done")));
}

TEST(ToolboxRequest, ScriptsRunInTheScriptDirectoryWithTheirNameAlone) {
    Tree t;
    t.Module("m", Section("DEFAULT", {{"PreProcess:", "where"}}));
    t.Script("where", "echo \"$0|$#|$(pwd)\"\n");
    t.Template("mGET.htmt", "o($Script.PreProcess){%s}");
    // The script prints its full path as "$0", its count of arguments, 0, and its working
    // directory, which is the script directory.
    EXPECT_EQ(t.Get("confmake", "/m").out, kHeader + t.script("where") + "|0|" + t.script() + "\n");
}

TEST(ToolboxRequest, AModuleFileThatIsADirectoryOrMalformedIsEmpty) {
    Tree t;
    // The name exists but cannot be read as a file, so the module counts as empty and the page
    // takes the else branch. A POST to it must still end normally.
    harness::MakeDirs(t.config("dir.od"));
    t.Template("dirGET.htmt", "t(&Module.Title){%s} else {none}");
    EXPECT_EQ(t.Get("confmake", "/dir").out, kHeader + "none");
    auto r = t.Post("confmake", "/dir", "Title=x");
    EXPECT_EQ(r.status, 0);
    t.Module("bad", "@DEFAULT\n{\nTitle: x\n@STATUS {{\n");
    t.Template("badGET.htmt", "t(&Module.Title){[%s]} else {none}");
    // DEFAULT is never closed here. The test leaves open whether the title is found and asks only
    // for exit status 0 and a page that begins with the header.
    r = t.Get("confmake", "/bad");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, kHeader.size()), kHeader);
}

TEST(ToolboxRequest, CrossOriginRequestsGetTheHeaderAlone) {
    Tree t;
    // The module is an active member of its own group, so a pagegen run that went through would
    // leave a list file, and any run that went through would leave "ran".
    std::string module = Section("DEFAULT", {{"PreProcess:", "pre"}, {"Title:", "old"}}) +
                         Section("PROPERTIES", {{"Group:", "links"}, {"Active:", "YES"}});
    t.Module("links", module);
    t.Script("pre", "touch ran\n");
    t.Template("linksGET.htmt", "p(){page}");
    t.Template("linksPOST.htmt", "p(){page}");
    for (const std::string method : {"GET", "POST"}) {
        // Either sign is enough alone: the browser's own cross-site mark, or an Origin whose host
        // differs from Host. Both programs must refuse both, for GET as well as POST.
        for (const harness::Env& headers :
             {harness::Env{{"HTTP_SEC_FETCH_SITE", "cross-site"}},
              harness::Env{{"HTTP_ORIGIN", "http://evil.example"}, {"HTTP_HOST", "127.0.0.1"}}}) {
            for (const std::string program : {"confmake", "pagegen"}) {
                harness::Request r;
                r.method = method;
                r.pathInfo = "/links";
                r.data = "Title=new";
                r.extra = headers;
                EXPECT_EQ(t.Cgi(program, r).out, kHeader) << method << " " << program;
            }
        }
    }
    EXPECT_EQ(Slurp(t.config("links.od")), module);
    // Checked before the same-origin request below, since that one runs the script and creates the
    // file.
    EXPECT_FALSE(Exists(t.script("ran")));
    EXPECT_FALSE(Exists(t.content("links.$$$")));
    // The same request from the page's own origin goes through.
    harness::Request same;
    same.pathInfo = "/links";
    same.extra = {{"HTTP_SEC_FETCH_SITE", "same-origin"}};
    // Without this check the test would also pass if each request carrying the Sec-Fetch-Site
    // header were refused.
    EXPECT_EQ(t.Cgi("confmake", same).out, kHeader + "page");
}

TEST(ToolboxRequest, TemplatesThatIncludeThemselvesOrDoNotCloseEnd) {
    Tree t;
    t.Template("selfGET.htmt", "a(){x}include(selfGET.htmt)");
    auto r = t.Get("confmake", "/self");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHeader + std::string(17, 'x'));  // the page and 16 levels of includes
    t.Template("openGET.htmt", "a(){x}b($Module.Name){never closed");
    r = t.Get("confmake", "/open");
    EXPECT_EQ(r.status, 0);
    // The body of b is never closed, so the page ends before it. The "x" already rendered is still
    // sent and the exit status stays 0.
    EXPECT_EQ(r.out, kHeader + "x");
}

}  // namespace
