// The framework inside a running editor program (kw_probe), both builds.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/build_config.h"
#include "core/util.h"
#include "tests/support/publication.h"

using harness::CurrentLogin;
using harness::MaskTime;
using harness::Reload;
using harness::Section;
using harness::SetModified;
using harness::StatusLine;
using harness::WriteFile;

namespace {

// Runs the probe program as a CGI process, once for each build, and compares the page it prints
// with the expected text. A test first writes the configuration and documents it needs into its
// own publication, then builds a request with Req and hands it to Body. Body calls Run, which
// masks and checks the clock, and strips the fixed head and tail. Where the request asks for DUMP,
// the rest goes through Dump, which splits it into named fields. Configuration stays in force
// until a test writes it again, so it has to be written before the request that depends on it.
const std::string kHead = "Content-type: text/html\n\n<HTML><HEAD><TITLE>title</TITLE></HEAD><BODY >";
const std::string kTail = "</BODY></HTML>\n";

struct Answer {
    std::string out;
    int status;
};

class Probe : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // The program runs without TZ, so compare in the same zone.
        unsetenv("TZ");
        // localtime_r need not look at TZ again by itself; without this call Run could format its
        // clocks in the zone that was set before.
        tzset();
        // UID: names the login that runs the tests, so by default the program keeps its user. "ed"
        // is the one editor; requests come from "anna", who is not.
        WriteConfig({{"UID:", CurrentLogin()}, {"Editor:", "ed"}});
        pub.Root({{"URL:", "http://pub"}});
    }

    bool Cs() const { return GetParam() == "cs"; }
    std::string Text(const std::string& cs, const std::string& en) const { return Cs() ? cs : en; }
    std::string Msg(int id, const std::string& arg = "") const { return harness::Message(GetParam(), id, arg); }

    // korvane.conf naming the root three ways: plain, with a trailing "/",
    // and under a name that needs encoding in a URL.
    void WriteConfig(const harness::Entries& props) {
        // The first part of each pair is the name a request gives in PATH_INFO; all three lead to
        // the same directory. A later call replaces the properties of an earlier one: leaving out
        // UID: there really means that no user is configured.
        pub.Config(props, {{"pub:", pub.root}, {"trail:", pub.root + "/"}, {"p?b c:", pub.root}});
    }

    // Returns a request by value, so a test can change its user, script name or path without
    // touching another request.
    harness::Request Req(const std::string& data, const std::string& pathInfo = "/pub") const {
        harness::Request r = pub.Get("probe", "anna", data);
        r.pathInfo = pathInfo;
        return r;
    }

    // Runs the probe (optionally through a wrapper) and masks the clock of
    // every status line, checking it against the clock around the run.
    // A program path runs that copy of the probe in place of the built one.
    Answer Run(const harness::Request& r, const std::vector<std::string>& wrapper = {},
               const std::string& program = "") {
        const std::time_t before = std::time(nullptr);
        harness::Result res;
        if (wrapper.empty() && program.empty()) {
            res = pub.Run("kw_probe", GetParam(), r);
        } else if (wrapper.empty()) {
            // A copy gets the same CGI environment and working directory as the built probe, but
            // no input and no arguments.
            res = harness::Run(program, harness::CgiEnv(r), pub.cwd, "", {});
        } else {
            // The first element is the program to start and the others are its arguments. The
            // probe's path goes last, because setpriv and unshare run the command that follows
            // their options. A wrapper takes precedence over a program path.
            std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
            args.push_back(harness::Program("kw_probe", GetParam()));
            // Posted data travels on standard input; for other methods the input stays empty and
            // the data is in the environment.
            bool post = !r.method.empty() && r.method[0] == 'P';
            res = harness::Run(wrapper[0], harness::CgiEnv(r), pub.cwd, post ? r.data : "", args);
        }
        const std::time_t after = std::time(nullptr);
        std::vector<std::string> clocks;
        // Every second of the run is accepted, both ends included: a run from second 10 to second
        // 12 gives three valid clocks. A single expected clock would fail whenever the second
        // changes during a run.
        for (std::time_t t = before; t <= after; ++t) {
            std::tm tm{};
            localtime_r(&t, &tm);
            clocks.push_back(TimeText(tm) + " &nbsp;" + DateText(tm));
        }
        std::vector<std::string> shown;
        // The clocks that are masked out are collected in shown. A page without a status line adds
        // none, and then the loop below checks nothing.
        std::string masked = MaskTime(res.out, &shown);
        for (const std::string& text : shown)
            EXPECT_NE(std::find(clocks.begin(), clocks.end(), text), clocks.end()) << text;
        return {masked, res.status};
    }

    // The body between the skeleton's head and tail.
    std::string Body(const harness::Request& r, const std::vector<std::string>& wrapper = {},
                     const std::string& program = "") {
        Answer a = Run(r, wrapper, program);
        EXPECT_EQ(a.status, 0);
        // The order matters: the size test comes before the comparison of the tail, whose start
        // would otherwise wrap around for a short output. It also keeps head and tail from sharing
        // characters.
        if (a.out.compare(0, kHead.size(), kHead) != 0 || a.out.size() < kHead.size() + kTail.size() ||
            a.out.compare(a.out.size() - kTail.size(), kTail.size(), kTail) != 0) {
            // The whole output is returned after the failure, so the caller's own comparison fails
            // too and shows it.
            ADD_FAILURE() << "not a page: " << a.out;
            return a.out;
        }
        return a.out.substr(kHead.size(), a.out.size() - kHead.size() - kTail.size());
    }

    // The dumped fields as a map, and what follows the dump.
    std::map<std::string, std::string> Dump(const std::string& body, std::string* after = nullptr) {
        // Callers read the map with [], so a field that was not dumped, or a dump that was not
        // found, reads as an empty string.
        std::map<std::string, std::string> fields;
        size_t open = body.find("<PRE>\n");
        size_t close = body.find("</PRE>\n");
        // The dump has to open the body; a status line may only follow it.
        if (open != 0 || close == std::string::npos) {
            ADD_FAILURE() << "no dump: " << body;
            return fields;
        }
        // 6 is the length of the opening tag with its newline. In "<PRE>\nids=1\n</PRE>\n" close
        // is 12, so the text is the 6 characters "ids=1\n".
        std::string text = body.substr(6, close - 6);
        size_t pos = 0;
        while (pos < text.size()) {
            // The loop relies on every dumped line, the last one included, ending in a newline.
            size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            // Only the first "=" separates, so a value may contain more of them.
            size_t eq = line.find('=');
            fields[line.substr(0, eq)] = line.substr(eq + 1);
            pos = end + 1;
        }
        // 7 is the length of the closing tag with its newline. When the dump is missing, after is
        // left as it was.
        if (after) *after = body.substr(close + 7);
        return fields;
    }

    // Lets the user "nobody" read the publication.
    void OpenToAll() { chmod(pub.tmp.path().c_str(), 0755); }

    // The "ids=" line of a DUMP by a copy of the probe installed as name with
    // owner, group and mode (the look-up program beside it, as a deployment
    // has it), started by nobody. Empty, with a failure, when there is none.
    std::string IdsOfInstalledCopy(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
        const std::string copy = pub.tmp / name;
        if (!harness::InstallCopy(harness::Program("kw_probe", GetParam()), copy, owner, group, mode)) return {};
        std::filesystem::copy_file(harness::Program("korvane-userdb", GetParam()), pub.tmp / "korvane-userdb",
                                   std::filesystem::copy_options::skip_existing);
        harness::Result res = harness::RunAs(65534, 65534, copy, harness::CgiEnv(Req("DUMP=1")), pub.cwd);
        const size_t at = res.out.find("\nids=");
        EXPECT_NE(at, std::string::npos) << res.out;
        if (at == std::string::npos) return {};
        return res.out.substr(at + 5, res.out.find('\n', at + 5) - at - 5);
    }

    // Google Test makes a new fixture object for each test, so no test sees the publication of
    // another.
    harness::Publication pub{"pub"};
};

INSTANTIATE_TEST_SUITE_P(Builds, Probe, ::testing::Values("cs", "en"));

// ---- Status line ----

TEST_P(Probe, StatusLines) {
    struct Case {
        std::string data;
        bool red;
        std::string message;
    };
    // A request without STATE is expected to show message 0 in red. "Disk+full" must arrive as
    // "Disk full", the form encoding of a blank. State 14 is red with ERRFROM=14 in the request,
    // while 20 comes without it and is not.
    const std::vector<Case> cases = {
        {"", true, Msg(0)},
        {"STATE=5", true, Msg(5)},
        {"STATE=3&ARG=Disk+full", true, Msg(3, "Disk full")},
        {"STATE=6&ARG=doc", false, Msg(6, "doc")},
        {"STATE=10&ARG=f", false, Msg(10, "f")},
        {"STATE=14&ARG=x&ERRFROM=14", true, Msg(14, "x")},
        {"STATE=20&ARG=x", false, Msg(20, "x")},
        {"STATE=25", false, Msg(25)},
        {"STATE=46&ARG=index.html", false, Msg(46, "index.html")},
        {"STATE=35", false, Msg(35)},
        {"STATE=201", false, Msg(201)},
        {"STATE=202", false, Msg(202)},
    };
    for (const auto& c : cases) EXPECT_EQ(Body(Req(c.data)), StatusLine(c.red, c.message)) << c.data;
}

// The script is part of the status line, so RELOAD=1 adds nothing when state 65535 leaves the line
// out.
TEST_P(Probe, NoStatusLine) { EXPECT_EQ(Body(Req("STATE=65535&RELOAD=1")), ""); }

TEST_P(Probe, NamesInTheMessageAreText) {
    // FormEncode only carries the characters through the request; the program itself has to turn
    // them into entities on the page.
    EXPECT_EQ(Body(Req("STATE=12&ARG=" + harness::FormEncode("<b>a&b</b>"))),
              StatusLine(false, Msg(12, "&lt;b&gt;a&amp;b&lt;/b&gt;")));
}

TEST_P(Probe, ReloadScript) {
    // PATH_INFO as ParseRequest left it, without the trailing "/".
    auto r = Req("STATE=12&ARG=x&RELOAD=1", "/pub/");
    // With no article in the request the location is the root, given as path "/" and an empty
    // name.
    EXPECT_EQ(Body(r), StatusLine(false, Msg(12, "x"), Reload("/cgi-bin/kw/workspace/pub", "/", "", "")));

    // Names with characters that mean something in a URL arrive intact.
    r = Req(harness::Form({{"ARTICLEPATH", "/a b"}, {"ARTICLENAME", "x&y=1%+\""}, {"EVENT", "103"},
                           {"STATE", "12"}, {"RELOAD", "1"}}));
    // Event 103 goes one level up: path "/a b" with name "x&y=1%+\"" becomes path "/", name "a b",
    // and the old name is the selected one. A blank goes out as %20, not as "+". No ARG was sent,
    // so the message has an empty argument.
    EXPECT_EQ(Body(r),
              StatusLine(false, Msg(12), Reload("/cgi-bin/kw/workspace/pub", "/", "a%20b", "x%26y%3D1%25%2B%22")));

    r = Req(harness::Form({{"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}, {"STATE", "13"}, {"RELOAD", "1"}}));
    r.scriptName = "probe";  // no "/": taken whole
    // Without EVENT the location stays as sent, path "/a" and name "b", and nothing is selected.
    EXPECT_EQ(Body(r), StatusLine(false, Msg(13), Reload("probe/workspace/pub", "/a", "b", "")));

    // The publication name arrives decoded in PATH_INFO and goes out encoded.
    r = Req("STATE=12&ARG=x&RELOAD=1", "/p?b c");
    EXPECT_EQ(Body(r), StatusLine(false, Msg(12, "x"), Reload("/cgi-bin/kw/workspace/p%3Fb%20c", "/", "", "")));
}

// ---- ReadConfig ----

TEST_P(Probe, NoPublicationOrNoUser) {
    const std::string s201 = StatusLine(false, Msg(201));
    auto r = Req("DUMP=1");
    // This leaves the variable out of the environment altogether, unlike "/" below, which is
    // present but names no publication.
    r.setPathInfo = false;
    EXPECT_EQ(Body(r), s201);
    EXPECT_EQ(Body(Req("DUMP=1", "/other")), s201);
    EXPECT_EQ(Body(Req("DUMP=1", "/")), s201);
    EXPECT_EQ(Body(Req("DUMP=1", "/pubpubpubpubpubpubpub")), s201);  // over 19 characters

    r = Req("DUMP=1");
    r.setRemoteUser = false;
    EXPECT_EQ(Body(r), StatusLine(false, Msg(202)));
    r.setPathInfo = false;  // the user is tested first
    EXPECT_EQ(Body(r), StatusLine(false, Msg(202)));
}

TEST_P(Probe, ConfigurationLookUp) {
    // GLOBAL of the root is asked before korvane.conf. ResourceURL: stands in both and "/res"
    // wins; PicturesPath: stands only in korvane.conf and is found there.
    pub.Root({{"ResourceURL:", "/res"}, {"TemplatesPath:", ""}});
    WriteConfig({{"UID:", CurrentLogin()}, {"TemplatesPath:", "/tpl"}, {"ResourceURL:", "/conf-res"},
                 {"PicturesPath:", "/pics"}});
    auto fields = Dump(Body(Req("DUMP=1&CONF=TemplatesPath:", "/pub/")));
    EXPECT_EQ(fields["publication"], "pub");
    EXPECT_EQ(fields["pathInfo"], "/pub");
    EXPECT_EQ(fields["root"], pub.root);
    EXPECT_EQ(fields["docDir"], pub.root);
    EXPECT_EQ(fields["resource"], "/res");
    EXPECT_EQ(fields["conf"], "");  // empty in GLOBAL hides korvane.conf
    EXPECT_EQ(Dump(Body(Req("DUMP=1&CONF=PicturesPath:")))["conf"], "/pics");
    EXPECT_EQ(Dump(Body(Req("DUMP=1&CONF=Nothing:")))["conf"], "<none>");

    // A root configured with a trailing "/".
    fields = Dump(Body(Req("DUMP=1&ARTICLENAME=a", "/trail")));
    // The slash of the configured root and the one before the name are both kept; the doubled
    // slash still names the same directory.
    EXPECT_EQ(fields["docDir"], pub.root + "//a");
}

TEST_P(Probe, ConfigurationFileFallsBackToSystemDirectory) {
    const std::string system = std::string(KORVANE_SYSCONFDIR) + "/korvane.conf";
    // The machine's own file would be used as the fallback and decide the answer.
    if (access(system.c_str(), F_OK) == 0) GTEST_SKIP() << system << " exists on this machine";
    std::filesystem::remove(pub.cwd + "/korvane.conf");
    EXPECT_EQ(Body(Req("DUMP=1")), StatusLine(false, Msg(201)));
    // A directory is readable: it hides the system file and holds nothing.
    harness::MakeDirs(pub.cwd + "/korvane.conf");
    EXPECT_EQ(Body(Req("DUMP=1")), StatusLine(false, Msg(201)));
}

// ---- User switch ----

TEST_P(Probe, SwitchToConfiguredUserOrNobody) {
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The dump gives the user id twice, then the group id twice: real and effective ids have to
    // agree after a switch.
    const std::string nobodyIds = std::to_string(nobody->pw_uid) + " " + std::to_string(nobody->pw_uid) +
                                  " " + std::to_string(nobody->pw_gid) + " " +
                                  std::to_string(nobody->pw_gid);
    // getpwnam and getpwuid may share one static record, so the ids of nobody are turned into text
    // before this call can overwrite them.
    passwd* me = getpwuid(geteuid());
    const std::string myIds = std::to_string(me->pw_uid) + " " + std::to_string(me->pw_uid) + " " +
                              std::to_string(me->pw_gid) + " " + std::to_string(me->pw_gid);
    OpenToAll();

    EXPECT_EQ(Dump(Body(Req("DUMP=1")))["ids"], myIds);
    // Without UID: the program becomes nobody, and the rest of the configuration is still read. A
    // name that is not in the user database has the same effect.
    WriteConfig({{"Editor:", "ed"}});
    auto fields = Dump(Body(Req("DUMP=1")));
    EXPECT_EQ(fields["ids"], nobodyIds);
    EXPECT_EQ(fields["editors"], "ed");
    WriteConfig({{"UID:", "no-such-user-here"}});
    EXPECT_EQ(Dump(Body(Req("DUMP=1")))["ids"], nobodyIds);
    // GLOBAL of the root names the user first.
    pub.Root({{"UID:", "nobody"}});
    WriteConfig({{"UID:", CurrentLogin()}});
    EXPECT_EQ(Dump(Body(Req("DUMP=1")))["ids"], nobodyIds);
}

TEST_P(Probe, PrivilegedProcessThatCannotSwitchStops) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a privileged start";
    // Inside a new user namespace only root is mapped: the switch to nobody fails.
    auto probe = harness::Run("/usr/bin/unshare", {}, pub.cwd, {},
                              {"--user", "--map-root-user", "/bin/true"});
    // The trial run with /bin/true tells a machine that forbids user namespaces from a probe that
    // fails.
    if (probe.status != 0) GTEST_SKIP() << "no user namespaces here";
    OpenToAll();
    WriteConfig({{"UID:", "nobody"}});
    // Message 0 stands in place of the dump: the request is not served with the privileges it
    // started with. The page is still complete and the exit status 0, as Body demands.
    EXPECT_EQ(Body(Req("DUMP=1"), {"/usr/bin/unshare", "--user", "--map-root-user"}),
              StatusLine(true, Msg(0)));
}

TEST_P(Probe, RootWithoutTheLookUpProgramStops) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a privileged start";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    OpenToAll();
    WriteConfig({{"UID:", "nobody"}});
    // The copy needs a directory of its own, where no korvane-userdb lies beside it until the
    // second half of the test puts one there.
    const std::string dir = pub.tmp / "installed";
    std::filesystem::create_directory(dir);
    const std::string copy = dir + "/probe";
    std::filesystem::copy_file(harness::Program("kw_probe", GetParam()), copy);
    EXPECT_EQ(Body(Req("DUMP=1"), {}, copy), StatusLine(true, Msg(0)));

    // With it, the ids and the groups are the user database's.
    std::filesystem::copy_file(harness::Program("korvane-userdb", GetParam()), dir + "/korvane-userdb");
    auto fields = Dump(Body(Req("DUMP=1"), {}, copy));
    const std::string uid = std::to_string(nobody->pw_uid), gid = std::to_string(nobody->pw_gid);
    EXPECT_EQ(fields["ids"], uid + " " + uid + " " + gid + " " + gid);
    int groups = 0;
    // With room for 0 groups the call fails, but it stores the number of groups it found, and only
    // that number is compared.
    getgrouplist(nobody->pw_name, nobody->pw_gid, nullptr, &groups);
    EXPECT_EQ(fields["groups"], std::to_string(groups));
}

TEST_P(Probe, UnprivilegedProcessGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    OpenToAll();
    WriteConfig({{"UID:", "root"}});
    // Started as 65534, the program cannot become root. It has no privileges to give up, so it
    // keeps its ids and serves the request; docDir shows that the configuration was read.
    auto fields = Dump(Body(Req("DUMP=1"), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"}));
    EXPECT_EQ(fields["ids"], "65534 65534 65534 65534");
    EXPECT_EQ(fields["docDir"], pub.root);
}

TEST_P(Probe, SetUserIdProgramStillSetsItsRealUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to install a set-user-id copy";
    passwd* owner = getpwnam("daemon");
    if (!owner) GTEST_SKIP() << "no user daemon here";
    const uid_t uid = owner->pw_uid;
    OpenToAll();
    // Set-user-id to daemon, started by nobody: its group cannot change, its
    // real user can still become the configured one.
    // Installed as it would be: the look-up program beside it.
    WriteConfig({{"UID:", "daemon"}});
    const std::string ids = IdsOfInstalledCopy("suid-probe", uid, owner->pw_gid, 04755);
    ASSERT_FALSE(ids.empty());
    // The blanks on both sides keep a short id from matching inside a longer one: for uid 1, "1 1
    // 65534 65534" contains " 1 ". The id is absent when the file system ignores the set-user-id
    // bit, as with a nosuid mount.
    if (ids.find(" " + std::to_string(uid) + " ") == std::string::npos)
        GTEST_SKIP() << "set-user-id not honoured here: " << ids;
    EXPECT_EQ(ids, std::to_string(uid) + " " + std::to_string(uid) + " 65534 65534");
}

TEST_P(Probe, SetGroupIdProgramStillSetsItsRealGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to install a set-group-id copy";
    passwd* owner = getpwnam("daemon");
    if (!owner) GTEST_SKIP() << "no user daemon here";
    const gid_t gid = owner->pw_gid;
    // With equal groups the set-group-id bit would change nothing, and the result would prove
    // nothing.
    if (gid == 65534) GTEST_SKIP() << "daemon's group is nobody's here";
    OpenToAll();
    // Set-group-id to daemon's group, started by nobody: its user ids are
    // equal and not 0, its group ids are not, so it switches what it can
    // (the group), and stays nobody.
    WriteConfig({{"UID:", "daemon"}});
    // Mode 02755 sets only the group bit, so owner 0 gives the process no rights of root.
    const std::string ids = IdsOfInstalledCopy("sgid-probe", 0, gid, 02755);
    ASSERT_FALSE(ids.empty());
    // No blank is asked for after the id, because the group id can be the last number of the line.
    if (ids.find(" " + std::to_string(gid)) == std::string::npos)
        GTEST_SKIP() << "set-group-id not honoured here: " << ids;
    EXPECT_EQ(ids, "65534 65534 " + std::to_string(gid) + " " + std::to_string(gid));
}

TEST_P(Probe, UnreadableConfigurationFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    const std::string system = std::string(KORVANE_SYSCONFDIR) + "/korvane.conf";
    // An unreadable file could give way to the system's, which would then decide the answer.
    if (access(system.c_str(), F_OK) == 0) GTEST_SKIP() << system << " exists on this machine";
    OpenToAll();
    // Root may read a file of any mode, so the probe is started as 65534, for whom 0600 closes the
    // file. The answer is the same as for a missing one.
    chmod((pub.cwd + "/korvane.conf").c_str(), 0600);
    EXPECT_EQ(Body(Req("DUMP=1"), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}),
              StatusLine(false, Msg(201)));
}

// ---- Location ----

TEST_P(Probe, EventsAndLocation) {
    const std::string base = Text("novy", "new");
    // The default name is taken in advance, so the new document has to get the next one: "new"
    // exists, "new1" is expected.
    harness::MakeDirs(pub.Path("/a/b/" + base));
    auto fields = Dump(Body(Req("DUMP=1&ARTICLEPATH=/a&ARTICLENAME=b&EVENT=107")));
    EXPECT_EQ(fields["event"], "107");
    EXPECT_EQ(fields["articlePath"], "/a/b");
    EXPECT_EQ(fields["articleName"], base + "1");
    EXPECT_EQ(fields["docDir"], pub.Path("/a/b/" + base + "1"));
    EXPECT_EQ(fields["rights"], "0x2");  // the creator acts as author

    // Only the leading digits of EVENT count. Event 103 goes up: "/a" with "b" becomes "/" with
    // "a", and "b" is selected.
    fields = Dump(Body(Req("DUMP=1&ARTICLEPATH=/a&ARTICLENAME=b&EVENT=103garbage")));
    EXPECT_EQ(fields["event"], "103");
    EXPECT_EQ(fields["articlePath"], "/");
    EXPECT_EQ(fields["articleName"], "a");
    EXPECT_EQ(fields["selected"], "b");

    // Event 100 with an empty subdocument name has nothing to enter; it turns into 104 and stays
    // at "/a".
    fields = Dump(Body(Req("DUMP=1&ARTICLENAME=a&EVENT=100&SUBDOCUMENTNAME=")));
    EXPECT_EQ(fields["event"], "104");
    EXPECT_EQ(fields["docDir"], pub.Path("/a"));

    // Event 102 enters "x": the old name is added to the path, "" and "a" giving "/a", and "x"
    // becomes the name.
    fields = Dump(Body(Req("DUMP=1&ARTICLEPATH=&ARTICLENAME=a&EVENT=102&SUBDOCUMENTNAME=x")));
    EXPECT_EQ(fields["articlePath"], "/a");
    EXPECT_EQ(fields["articleName"], "x");
    EXPECT_EQ(fields["docDir"], pub.Path("/a/x"));

    // Text that does not begin with a digit counts as event 0.
    EXPECT_EQ(Dump(Body(Req("DUMP=1&EVENT=x105")))["event"], "0");
}

TEST_P(Probe, UnsafeRequestNamesGiveMessageZero) {
    const std::string zero = StatusLine(true, Msg(0));
    // Each entry climbs with "..", puts a slash into a single name, or is longer than the 255
    // bytes common Linux file systems allow. "%2Fetc" shows that names are checked after decoding.
    const std::vector<std::string> bad = {"ARTICLEPATH=/..&ARTICLENAME=etc", "ARTICLEPATH=/a/../..",
                                   "ARTICLENAME=..", "ARTICLENAME=a/b", "ARTICLEPATH=..",
                                   "EVENT=100&SUBDOCUMENTNAME=..", "EVENT=102&SUBDOCUMENTNAME=%2Fetc",
                                   "ARTICLENAME=" + std::string(260, 'n')};
    // DUMP and STATE=15 are sent along, so message 0 alone proves that the refusal replaces both
    // the dump and the requested message.
    for (const std::string& data : bad)
        EXPECT_EQ(Body(Req("DUMP=1&STATE=15&" + data)), zero) << data;
    // Not entered, so not checked.
    auto fields = Dump(Body(Req("DUMP=1&ARTICLENAME=a&EVENT=103&SUBDOCUMENTNAME=..")));
    EXPECT_EQ(fields["docDir"], pub.root);
}

// ---- Rights, lock, listings ----

TEST_P(Probe, RightsAndLockHolder) {
    pub.Doc("/doc", {{"Author:", "anna"}, {"Title:", "T"}}, Section("ENABLE-CHANGE", {{"Preview:", "1"}}));
    pub.Lock("/doc", "petr");
    std::string after;
    auto fields = Dump(Body(Req("DUMP=1&ARTICLENAME=doc&STATE=5")), &after);
    // 0x2 is what the author has without a lock, as the last check of this test shows; a lock held
    // by someone else adds 0x1000.
    EXPECT_EQ(fields["rights"], "0x1002");
    EXPECT_EQ(fields["messageArg"], "petr");
    EXPECT_EQ(fields["title"], "T");
    EXPECT_EQ(after, StatusLine(true, Msg(5)));

    auto r = Req("DUMP=1&ARTICLENAME=doc");
    r.remoteUser = "ed";
    // An editor has all rights, even while petr holds the lock.
    EXPECT_EQ(Dump(Body(r))["rights"], "0xFFFF");
    r.remoteUser = "zoe";
    EXPECT_EQ(Dump(Body(r))["rights"], "0x800");
    r.remoteUser = "petr";
    // Holding the lock gives petr nothing: he is neither author nor editor and gets the same 0x800
    // as zoe.
    EXPECT_EQ(Dump(Body(r))["rights"], "0x800");
    // An empty login is in no list, and never holds a lock of its own.
    pub.Lock("/doc", "");
    r.setRemoteUser = false;
    // The variable is present but empty, which differs from a missing one: that is answered with
    // message 202 and no dump.
    r.extra["REMOTE_USER"] = "";
    // The blank entry between the commas must not match the empty login.
    WriteConfig({{"UID:", CurrentLogin()}, {"Editor:", "ed, ,x"}});
    EXPECT_EQ(Dump(Body(r))["rights"], "0x800");

    // An old lock is over.
    SetModified(pub.File("/doc", "content.lock"), std::time(nullptr) - 1000);
    EXPECT_EQ(Dump(Body(Req("DUMP=1&ARTICLENAME=doc")))["rights"], "0x2");
}

TEST_P(Probe, UnreadableLockStillLocks) {
    OpenToAll();
    // The program has to run as nobody, since mode 0 does not stop root from reading the lock.
    WriteConfig({{"UID:", "nobody"}});
    pub.Doc("/doc", {{"Author:", "anna"}});
    pub.Lock("/doc", "anna");
    chmod(pub.File("/doc", "content.lock").c_str(), 0);
    auto fields = Dump(Body(Req("DUMP=1&ARTICLENAME=doc")));
    // The lock counts because it exists; its content only supplies the name of the holder, which
    // stays empty here.
    EXPECT_EQ(fields["rights"], "0x1002");
    EXPECT_EQ(fields["messageArg"], "");
}

TEST_P(Probe, Listings) {
    // Four of these are left out of the components: both content files, index.html and .htaccess.
    // News.od is listed, so the extension alone does not exclude a file.
    for (const char* f : {"content.od", "content.txt", "index.html", "photo.jpg", "News.od", ".htaccess"})
        pub.Put("/doc", f, "x");
    harness::MakeDirs(pub.Path("/doc/b"));
    harness::MakeDirs(pub.Path("/doc/a"));
    auto fields = Dump(Body(Req("DUMP=1&LIST=1&ARTICLENAME=doc")));
    // The directories are made as b, then a, so the expected order shows that the list is sorted.
    // The number before the colon is the count.
    EXPECT_EQ(fields["subdocuments"], "2: a b");
    EXPECT_EQ(fields["components"], "2: News.od photo.jpg");
    fields = Dump(Body(Req("DUMP=1&LIST=1&ARTICLENAME=missing")));
    EXPECT_EQ(fields["subdocuments"], "none");
    EXPECT_EQ(fields["components"], "none");
}

TEST_P(Probe, TemplateProperties) {
    WriteConfig({{"UID:", CurrentLogin()}, {"TemplatesPath:", pub.templates}});
    pub.Template("plain", "", {{{"Name:", "Lead"}}});
    pub.Doc("/doc", {{"Template:", "plain"}});
    // A template name that climbs out with ".." yields no properties.
    pub.Doc("/up", {{"Template:", "../templates/plain"}});
    EXPECT_EQ(Dump(Body(Req("DUMP=1&TEMPLATE=1&ARTICLENAME=doc")))["template"], "Lead");
    EXPECT_EQ(Dump(Body(Req("DUMP=1&TEMPLATE=1&ARTICLENAME=up")))["template"], "<none>");
}

// ---- CheckWritable (as nobody, so that permissions apply) ----

TEST_P(Probe, CheckWritable) {
    OpenToAll();
    WriteConfig({{"UID:", "nobody"}});
    harness::MakeDirs(pub.tmp / "ro");
    harness::MakeDirs(pub.tmp / "rw");
    // The modes are set with chmod because the umask may cut those given at creation. 0777 lets
    // nobody create a file in a directory that belongs to another user.
    chmod((pub.tmp / "ro").c_str(), 0555);
    chmod((pub.tmp / "rw").c_str(), 0777);
    WriteFile(pub.tmp / "file", "x");
    struct Case {
        std::string data;
        bool red;
        std::string message;
    };
    // "/" binds tighter than "+", so each path is joined before "CHECK=" goes in front. A new name
    // in a closed directory gives message 2, an existing entry that nobody may not write gives 1,
    // and other errors give 3 with the system's text. Where writing is possible, the requested
    // state 32 is shown.
    const std::vector<Case> cases = {
        {"CHECK=" + pub.tmp / "ro/new", true, Msg(2)},
        {"CHECK=" + pub.tmp / "ro", true, Msg(1)},
        {"CHECK=" + pub.tmp / "file", true, Msg(1)},
        {"CHECK=" + pub.tmp / "file/x", true, Msg(3, "Not a directory")},
        {"STATE=32&CHECK=" + pub.tmp / "rw/new", false, Msg(32)},
    };
    for (const auto& c : cases) EXPECT_EQ(Body(Req(c.data)), StatusLine(c.red, c.message)) << c.data;
}

}  // namespace
