// Requests as a hostile web user would send them: the fields a script sees in
// its environment, and forms too large to handle.

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "tests/toolbox/toolbox_fixture.h"

namespace {

using harness::Exists;
using harness::Section;
using harness::Slurp;
using toolbox::kHeader;
using toolbox::Tree;

using toolbox::EnvMap;
using toolbox::ParseEnv;

// What the toolbox adds for module links, section TOP, of tree t (whose
// quor.conf sets ImagesURL: /img and Separator: ;;).
EnvMap PartVariables(const Tree& t) {
    return {{"MODULENAME", "links"}, {"SECTION", "TOP"}, {"TemplatePath", t.templates()},
            {"ContentPath", t.content()}, {"ScriptPath", t.script()}, {"ConfigPath", t.config()},
            {"ImagesURL", "/img"}, {"AdmBinURL", "/AdmBin"}, {"AdminURL", "/Admin"},
            {"SEPARATOR", ";"}, {"STATUS", "0"}};
}

// Fields that steered scripts and the programs they start when they arrived
// under their own names, and what each becomes: FORM_ and the name, or
// nothing when the name is no shell identifier.
struct Field {
    std::string name, value;
    bool exported = true;
};
const std::vector<Field> kHostileFields = {
    {"PYTHONWARNINGS", "all:0:antigravity.x:0:0"},
    {"BROWSER", "/bin/sh -c \"id > /tmp/owned\" #%s"},
    {"GIT_CONFIG_COUNT", "1"},
    {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
    {"GIT_CONFIG_VALUE_0", "touch /tmp/owned"},
    {"http_proxy", "http://127.0.0.1:9/"},
    {"PYTHONPYCACHEPREFIX", "/tmp/owned"},
    {"REMOTE_USER", "mallory"},
    {"AUTH_TYPE", "Basic"},
    {"HTTPS", "on"},
    {"BASH_ENV", "/tmp/owned"},
    {"LD_PRELOAD", "/tmp/owned.so"},
    {"PATH", "/tmp"},
    {"IFS", "x"},
    {"MODULENAME", "forged"},
    {"STATUS", "9"},
    {"_submit", "Store"},
    {"Empty", ""},
    {"a-b", "x", false},
    {"1abc", "x", false},
    {"a%5Fb", "x", false},
    {"BASH_FUNC_f%25%25", "() { id; }", false},
};

TEST(ToolboxHostileRequest, FieldsReachScriptsOnlyUnderTheFormPrefix) {
    // The script is the environment printer itself: no shell adds to it.
    Tree t("ImagesURL: /img\nSeparator: ;;\n");
    t.Module("links", Section("TOP", {{"PreProcess:", "env"}}));
    ASSERT_EQ(symlink("/usr/bin/env", t.script("env").c_str()), 0);
    const char* page = "e($Script.PreProcess){%s}c($CGI.BROWSER,$CGI.http_proxy,$CGI.FORM_BROWSER){[%s|%s|%s]}";
    t.Template("linksGET.htmt", page);
    t.Template("linksPOST.htmt", page);

    std::string data;
    EnvMap fields;
    for (const Field& f : kHostileFields) {
        data += (data.empty() ? "" : "&") + f.name + "=" + harness::FormEncode(f.value);
        if (f.exported) fields["FORM_" + f.name] = f.value;
    }
    // A later pair replaces an earlier one; a FORM_ variable of the start
    // keeps its value.
    data += "&Twice=1&Twice=2&kept=posted";
    fields["FORM_Twice"] = "2";
    fields["FORM_kept"] = "from the server";

    for (const std::string method : {"GET", "POST"}) {
        for (const std::string program : {"confmake", "pagegen"}) {
            harness::Request r;
            r.method = method;
            r.pathInfo = "/links/TOP";
            r.remoteUser = "anna";
            r.data = data;
            r.extra = {{"PATH", "/usr/bin:/bin"}, {"FORM_kept", "from the server"}};
            EnvMap expected = harness::CgiEnv(r);
            for (const auto& [k, v] : PartVariables(t)) expected[k] = v;
            for (const auto& [k, v] : fields) expected[k] = v;

            harness::Result res = t.Cgi(program, r);
            const std::string tail = "[||" + kHostileFields[1].value + "]";
            ASSERT_EQ(res.out.substr(0, kHeader.size()), kHeader) << method << " " << program;
            ASSERT_GE(res.out.size(), kHeader.size() + tail.size());
            EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail) << method << " " << program;
            std::string env = res.out.substr(kHeader.size(), res.out.size() - kHeader.size() - tail.size());
            EXPECT_EQ(ParseEnv(env), expected) << method << " " << program;
        }
    }
    // The storing rules did not change: such fields are stored as posted.
    std::string stored = Slurp(t.config("links.od"));
    EXPECT_NE(stored.find("\nBROWSER:/bin/sh"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\na-b:x"), std::string::npos) << stored;
}

TEST(ToolboxHostileRequest, AScriptSeesTheValueStoredUnderItsFieldsName) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // The PreProcess script keeps what it saw as FORM_Port; what the module
    // file then reads as Port: must be that, however the field was spelt (a
    // new key goes first in its section, and a line is read as the key it
    // begins with after blanks).
    const char* bodies[] = {
        "Port=80&Port:=8080%3Breboot", "Port:=8080%3Breboot", "Port:=8080%3Breboot&Port=80",
        "Port=80&Port::=1", "Port=80&Port:x=1", "Port=80&Port+=1", "Port=80& Port=1", "Port=80&\tPort:=1",
    };
    for (const bool known : {true, false}) {
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(body) + (known ? " (Port: in the module)" : ""));
            Tree t;
            t.Module("srv", Section("DEFAULT", known ? Entries{{"PreProcess:", "check"}, {"Port:", "1"}}
                                                     : Entries{{"PreProcess:", "check"}}));
            t.Script("check", "[ -z \"${FORM_Port+set}\" ] || printf '%s' \"$FORM_Port\" > \"$ContentPath/seen\"\n");
            t.Template("srvPOST.htmt", "p(){page}");
            harness::Result r = t.Post("confmake", "/srv", body);
            EXPECT_EQ(r.out, kHeader + "page");
            harness::Result stored = t.Confval({"-g", "srv", "DEFAULT", "Port"});
            // Without a FORM_Port, Port: stays as it was.
            EXPECT_EQ(stored.out, Exists(t.content("seen")) ? Slurp(t.content("seen")) : known ? "1" : "");
        }
    }
}

// A module whose scripts and pages show whether the request was handled.
struct FormModule {
    Tree t;
    std::string module = Section("DEFAULT", {{"PreProcess:", "pre"}, {"Title:", "old"}}) +
                         Section("PROPERTIES", {{"Group:", "links"}, {"Active:", "YES"}});

    FormModule() {
        t.Module("links", module);
        t.Script("pre", "touch \"$ScriptPath/ran\"\n");
        t.Template("linksGET.htmt", "p(){page}");
        t.Template("linksPOST.htmt", "p(){page}");
    }
};

std::string Fields(int n, const std::string& extra = "") {
    std::string data;
    for (int i = 0; i < n; ++i) data += (i ? "&f" : "f") + std::to_string(i) + "=" + std::to_string(i);
    return data + extra;
}

TEST(ToolboxHostileRequest, AThousandFieldsAreHandledAndOneMoreIsRefused) {
    struct Case {
        std::string data;
        bool refused;
        std::string fields;  // as the refusal counts them
    } cases[] = {
        {Fields(1000), false, ""},
        {Fields(1000, "&"), false, ""},  // an empty remainder after a final "&" is no pair
        {Fields(1001), true, "1001"},
        {Fields(1000, "&&"), true, "1001"},  // an empty pair counts
        {Fields(10000), true, "10000"},
    };
    for (const Case& c : cases) {
        for (const std::string method : {"GET", "POST"}) {
            for (const std::string program : {"confmake", "pagegen"}) {
                FormModule m;
                harness::Request r;
                r.method = method;
                r.pathInfo = "/links";
                r.data = c.data;
                harness::Result res = m.t.Cgi(program, r);
                std::string what = method + " " + program + " " + c.data.substr(0, 20);
                EXPECT_EQ(res.status, 0) << what;
                if (!c.refused) {
                    EXPECT_EQ(res.out, kHeader + "page") << what;
                    EXPECT_TRUE(Exists(m.t.script("ran"))) << what;
                    if (method == "POST") {
                        std::string stored = Slurp(m.t.config("links.od"));
                        EXPECT_NE(stored.find("\nf0:0\n"), std::string::npos) << what;
                        EXPECT_NE(stored.find("\nf999:999\n"), std::string::npos) << what;
                    }
                    continue;
                }
                EXPECT_EQ(res.out, kHeader) << what;
                EXPECT_EQ(res.err, program + ": the request holds " + c.fields + " fields, more than 1000\n")
                    << what;
                EXPECT_FALSE(Exists(m.t.script("ran"))) << what;
                EXPECT_EQ(Slurp(m.t.config("links.od")), m.module) << what;
                EXPECT_TRUE(harness::ListNames(m.t.content()).empty()) << what;  // no module list
            }
        }
    }
}

TEST(ToolboxHostileRequest, ABodyOverTheFormBoundIsRefused) {
    const std::string body = "Title=" + std::string(17 * 1024 * 1024, 'a');
    for (const std::string program : {"confmake", "pagegen"}) {
        FormModule m;
        harness::Result res = m.t.Post(program, "/links", body);
        EXPECT_EQ(res.out, kHeader) << program;
        EXPECT_EQ(res.err, program + ": a request body of " + std::to_string(body.size()) +
                               " bytes is over the bound of 16777216\n");
        EXPECT_FALSE(Exists(m.t.script("ran"))) << program;
        EXPECT_EQ(Slurp(m.t.config("links.od")), m.module) << program;
        EXPECT_TRUE(harness::ListNames(m.t.content()).empty()) << program;
    }
}

}  // namespace
