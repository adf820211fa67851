// pagegen, confmake and confval installed set-user-id root as the README
// says (owner root, group of the web server, mode 4750) and started as the
// web server's user: what they inherit, whom they serve, and the ownership of
// the tree they use. The copies and the tree lie below a directory that root
// alone can change, all the way up (the build tree's, unless the checkout
// lies below such as the sticky /tmp); the tests need root to install them
// and fail, rather than skip, when root cannot.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "core/build_config.h"
#include "tests/toolbox/toolbox_fixture.h"

namespace {

using harness::Exists;
using harness::Section;
using harness::Slurp;
using toolbox::kHeader;
using toolbox::ParseEnv;
using toolbox::Tree;

constexpr uid_t kNobody = 65534;
const std::string kPrivilegedPath = "/usr/local/bin:/usr/bin:/bin";

// Every entry below dir (links not followed): mode, owner and bytes (a
// link's target), so that a test sees any file written, changed or made.
struct Entry {
    mode_t mode;
    uid_t owner;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const std::string& dir) {
    Snapshot s;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string bytes;
        if (S_ISREG(st.st_mode)) bytes = Slurp(path);
        if (S_ISLNK(st.st_mode)) bytes = std::filesystem::read_symlink(path, ec).string();
        s[path] = {st.st_mode, st.st_uid, bytes};
    }
    s[Tree::ConfPath()] = {0, 0, Slurp(Tree::ConfPath())};
    return s;
}

// dir (links resolved) and every directory above it are root's and writable
// by root alone, as a privileged start demands above its tree.
bool RootsAllTheWayUp(const std::string& dir) {
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) return false;
    std::string path = resolved;
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
        if (path == "/") return true;
        size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

// Where the copies and their trees go: the build tree's directory, or one of
// root's own where the build tree lies below a directory others may write.
std::string PrivilegedParent() {
    for (const std::string& dir : {std::string(TOOLBOX_PRIVILEGED_DIR), std::string("/var/lib/korvane-privileged-tests"),
                                  std::string("/korvane-privileged-tests")}) {
        const std::string above = dir.substr(0, dir.rfind('/'));
        if (RootsAllTheWayUp(above.empty() ? "/" : above)) return dir;
    }
    return std::string();
}

// The refusal: exactly one line, naming the path and why.
void ExpectOneLine(const harness::Result& r, const std::string& start, const std::string& what) {
    EXPECT_EQ(r.err.substr(0, start.size()), start) << what << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
}

class Privileged : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "installing a set-user-id root copy needs root";
        const passwd* server = getpwnam(KORVANE_HTTPD_USER);
        ASSERT_NE(server, nullptr) << "no user " << KORVANE_HTTPD_USER << " (KORVANE_HTTPD_USER) here";
        webUid = server->pw_uid;
        webGid = server->pw_gid;
        oldMask = umask(022);
        // Root's alone, and not below the sticky /tmp, which a privileged
        // start refuses above its tree.
        const std::string parent = PrivilegedParent();
        ASSERT_FALSE(parent.empty()) << "no directory here is root's alone all the way up";
        if (mkdir(parent.c_str(), 0755) != 0) {
        ASSERT_EQ(errno, EEXIST) << parent << ": " << std::strerror(errno);
    }
        ASSERT_EQ(chown(parent.c_str(), 0, 0), 0) << parent;
        ASSERT_EQ(chmod(parent.c_str(), 0755), 0) << parent;
        place = std::make_unique<harness::TempDir>(parent);
        ASSERT_EQ(chmod(place->path().c_str(), 0755), 0);
        bin = *place / "bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        for (const char* program : {"pagegen", "confmake", "confval"})
            ASSERT_TRUE(harness::InstallCopy(toolbox::Program(program), bin + "/" + program, 0, webGid, 04750));
    }

    void TearDown() override {
        tree.reset();
        if (place) umask(oldMask);
    }

    // The tree below parent (the test's own directory by default), laid out
    // as the README says: root's, and writable by root alone.
    Tree& MakeTree(const std::string& parent = "") {
        tree = std::make_unique<Tree>("", "", parent.empty() ? place->path() : parent);
        Tree& t = *tree;
        for (const std::string& d : {t.root(), t.config(), t.content(), t.templates(), t.script()})
            EXPECT_EQ(chmod(d.c_str(), 0755), 0) << d;
        return t;
    }

    // A module whose request runs both scripts, renders a page with an
    // included part and generates a file; pagegen lists it as its own member.
    void LinksModule(Tree& t) {
        t.Module("links", Section("DEFAULT", {{"PreProcess:", "pre"},
                                              {"PostProcess:", "post"},
                                              {"TemplateGET:", "page.htmt"},
                                              {"TemplatePOST:", "page.htmt"},
                                              {"ConfigOutTemplate:", "out.htmt"},
                                              {"ConfigOutFile:", "out.cfg"},
                                              {"Title:", "old"}}) +
                              Section("PROPERTIES", {{"Group:", "links"}, {"Active:", "YES"}}));
        t.Script("pre", "{ id -u; id -G; } > \"$ContentPath/pre.ids\"\n");
        t.Script("post", "touch \"$ContentPath/post-ran\"\n");
        t.Template("page.htmt", "t($Module.Title){title %s}include(part.htmt)");
        t.Template("part.htmt", "p(){!}");
        t.Template("out.htmt", "t($Module.Title){Title %s\n}");
    }

    // The request to the installed copy of program, started as uid.
    harness::Result Serve(const std::string& program, const harness::Request& r, uid_t uid, gid_t gid,
                          const std::vector<gid_t>& groups = {}, const std::string& copy = "") {
        harness::Env env = harness::CgiEnv(r);
        if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
        bool post = !r.method.empty() && r.method[0] == 'P';
        return harness::RunAs(uid, gid, copy.empty() ? bin + "/" + program : copy, env, tree->root(),
                              post ? std::string_view(r.data) : std::string_view(), {}, groups);
    }
    harness::Result AsWebServer(const std::string& program, const harness::Request& r) {
        return Serve(program, r, webUid, webGid);
    }

    static harness::Request Post(const std::string& data) {
        harness::Request r;
        r.method = "POST";
        r.pathInfo = "/links";
        r.data = data;
        return r;
    }
    static harness::Request Get(const std::string& query = "") {
        harness::Request r;
        r.pathInfo = "/links";
        r.data = query;
        return r;
    }

    // The web server's user and group.
    uid_t webUid = 0;
    gid_t webGid = 0;
    mode_t oldMask = 022;
    std::unique_ptr<harness::TempDir> place;
    std::string bin;
    std::unique_ptr<Tree> tree;
};

TEST_F(Privileged, ATreeLaidOutAsTheReadmeSaysWorksAsRootAndWritesNothingOthersMayWrite) {
    Tree& t = MakeTree();
    LinksModule(t);
    // The caller's groups, and the umask it leaves, are not the program's.
    umask(0);
    gid_t other = getgrnam("nogroup") ? getgrnam("nogroup")->gr_gid : 65534;
    harness::Result r = Serve("confmake", Post("Title=new"), webUid, webGid, {webGid, other});
    EXPECT_EQ(r.out, kHeader + "title new!");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Slurp(t.content("pre.ids")), "0\n0\n") << "root, group 0 and no other group";
    EXPECT_TRUE(Exists(t.content("post-ran")));
    EXPECT_NE(Slurp(t.config("links.od")).find("Title: new\n"), std::string::npos);
    EXPECT_EQ(Slurp(t.content("out.cfg")), "Title new\n");
    r = Serve("pagegen", Get(), webUid, webGid);
    EXPECT_EQ(r.out, kHeader + "title new!");
    EXPECT_EQ(Slurp(t.content("links.$$$")), "links|\n");
    for (const auto& [path, entry] : Take(t.root())) {
        if (S_ISREG(entry.mode)) {
            EXPECT_EQ(entry.mode & 022, 0u) << path << " " << std::oct << entry.mode;
        }
        EXPECT_EQ(entry.owner, 0u) << path;
    }
}

TEST_F(Privileged, WhatTheStartInheritsReachesNeitherScriptsNorTemplates) {
    Tree& t = MakeTree();
    // PreProcess is the environment printer itself (no shell adds to it);
    // PostProcess is a bash script, which would read BASH_ENV.
    t.Module("links", Section("DEFAULT", {{"PreProcess:", "env"}, {"PostProcess:", "post"}}));
    ASSERT_EQ(symlink("/usr/bin/env", t.script("env").c_str()), 0);
    t.Script("post", "");
    harness::WriteFile(t.script("post"), "#!/bin/bash\n:\n");
    harness::WriteFile(t.root() + "/hostile", "touch \"" + t.content("bash-env-read") + "\"\n");
    t.Template("linksGET.htmt",
               "e($Script.PreProcess){%s}"
               "c($CGI.BASH_ENV,$CGI.PYTHONWARNINGS,$CGI.http_proxy,$CGI.HTTP_PROXY,$CGI.GIT_CONFIG_COUNT,"
               "$CGI.FORM_Title,$CGI.PATH){[%s|%s|%s|%s|%s|%s|%s]}");
    harness::Request r = Get("Title=posted&x=1");
    const harness::Env kept = {{"HTTP_USER_AGENT", "test"}, {"SSL_PROTOCOL", "TLSv1.3"}, {"TZ", "UTC"},
                               {"REMOTE_USER", "anna"},     {"SERVER_NAME", "host"}};
    r.extra = kept;
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"BASH_ENV", t.root() + "/hostile"}, {"PYTHONWARNINGS", "all:0:antigravity.x:0:0"},
             {"http_proxy", "http://127.0.0.1:9/"}, {"HTTP_PROXY", "http://127.0.0.1:9/"},
             // An interpreter may read the name in any case.
             {"HTTP_proxy", "http://127.0.0.1:9/"}, {"HTTP_Proxy", "http://127.0.0.1:9/"},
             {"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
             {"GIT_CONFIG_VALUE_0", "touch /tmp/owned"}, {"FORM_Title", "inherited"},
             {"PATH", "/tmp:/usr/bin:/bin"}, {"IFS", "x"}, {"ENV", t.root() + "/hostile"}})
        r.extra[k] = v;

    harness::Result res = AsWebServer("confmake", r);
    const std::string tail = "[|||||posted|" + kPrivilegedPath + "]";
    ASSERT_GE(res.out.size(), kHeader.size() + tail.size()) << res.out;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader);
    EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail);
    std::map<std::string, std::string> expected = {
        {"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/links"}, {"QUERY_STRING", "Title=posted&x=1"},
        {"PATH", kPrivilegedPath}, {"MODULENAME", "links"}, {"SECTION", "DEFAULT"},
        {"TemplatePath", t.templates()}, {"ContentPath", t.content()}, {"ScriptPath", t.script()},
        {"ConfigPath", t.config()}, {"ImagesURL", "/Images"}, {"AdmBinURL", "/AdmBin"},
        {"AdminURL", "/Admin"}, {"SEPARATOR", "|"}, {"STATUS", "0"}, {"FORM_Title", "posted"},
        {"FORM_x", "1"}};
    for (const auto& [k, v] : kept) expected[k] = v;
    EXPECT_EQ(ParseEnv(res.out.substr(kHeader.size(), res.out.size() - kHeader.size() - tail.size())), expected);
    EXPECT_FALSE(Exists(t.content("bash-env-read")));
}

TEST_F(Privileged, ACallerOtherThanTheWebServerIsRefused) {
    Tree& t = MakeTree();
    LinksModule(t);
    const Snapshot before = Take(t.root());
    // Installed so that anyone may start it, the program itself refuses.
    harness::MakeDirs(*place / "open");
    for (const std::string program : {"pagegen", "confmake"}) {
        const std::string open = *place / ("open/" + program);
        ASSERT_TRUE(harness::InstallCopy(toolbox::Program(program), open, 0, 0, 04755));
        for (const harness::Request& r : {Get(), Post("Title=new")}) {
            harness::Result res = Serve(program, r, kNobody, kNobody, {}, open);
            EXPECT_EQ(res.out, kHeader) << program;
            EXPECT_EQ(res.err, program + ": started set-user-id or set-group-id by user id 65534, not by the "
                                         "web server's user " KORVANE_HTTPD_USER "\n");
        }
    }
    EXPECT_EQ(Take(t.root()), before);
}

TEST_F(Privileged, AnythingOthersCouldChangeIsRefusedBeforeAnythingIsDone) {
    struct Case {
        std::string what;
        // Changes the tree; gives the path the refusal names.
        std::function<std::string(Tree&, const std::string& place)> spoil;
        bool get = true;     // a GET and pagegen render no generated file
        std::string parent;  // below the test's directory: "", or this subdirectory
        mode_t parentMode = 0755;
        Case(std::string w, std::function<std::string(Tree&, const std::string&)> s, bool g = true,
             std::string p = "", mode_t m = 0755)
            : what(std::move(w)), spoil(std::move(s)), get(g), parent(std::move(p)), parentMode(m) {}
    };
    auto chownTo = [](const std::string& path, uid_t uid) {
        EXPECT_EQ(chown(path.c_str(), uid, uid), 0) << path;
        return path;
    };
    auto chmodTo = [](const std::string& path, mode_t mode) {
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    };
    const std::vector<Case> cases = {
        {"Content/ writable by its group", [&](Tree& t, auto&) { return chmodTo(t.content(), 0775); }},
        {"Config/ writable by others", [&](Tree& t, auto&) { return chmodTo(t.config(), 0757); }},
        {"the tree of another user", [&](Tree& t, auto&) { return chownTo(t.root(), kNobody); }},
        {"a module file of another user", [&](Tree& t, auto&) { return chownTo(t.config("links.od"), kNobody); }},
        {"a PreProcess script of another user", [&](Tree& t, auto&) { return chownTo(t.script("pre"), kNobody); }},
        {"a PostProcess script writable by others",
         [&](Tree& t, auto&) { return chmodTo(t.script("post"), 0757); }},
        {"a page template of another user",
         [&](Tree& t, auto&) { return chownTo(t.templates("page.htmt"), kNobody); }},
        {"a generated file's template of another user",
         [&](Tree& t, auto&) { return chownTo(t.templates("out.htmt"), kNobody); }, false},
        {"a link to a template of another user",
         [&](Tree& t, const std::string& place) {
             const std::string theirs = place + "/theirs.htmt";
             harness::WriteFile(theirs, "t(){theirs}");
             chownTo(theirs, kNobody);
             std::filesystem::remove(t.templates("page.htmt"));
             EXPECT_EQ(symlink(theirs.c_str(), t.templates("page.htmt").c_str()), 0);
             return t.templates("page.htmt");
         }},
        {"quor.conf of another user", [&](Tree&, auto&) { return chownTo(Tree::ConfPath(), kNobody); }},
        {"a directory above the tree writable by others", [&](Tree&, const std::string& place) {
             return place + "/open"; }, true, "open", 0777},
        {"a sticky directory above the tree writable by others", [&](Tree&, const std::string& place) {
             return place + "/sticky"; }, true, "sticky", 01777},
    };
    for (const Case& c : cases) {
        std::string parent = place->path();
        if (!c.parent.empty()) {
            parent = *place / c.parent;
            harness::MakeDirs(parent);
            ASSERT_EQ(chmod(parent.c_str(), c.parentMode), 0);
        }
        Tree& t = MakeTree(parent);
        LinksModule(t);
        const std::string path = c.spoil(t, place->path());
        const Snapshot before = Take(t.root());
        for (const std::string program : {"pagegen", "confmake"}) {
            if (program == "pagegen" && !c.get) continue;
            for (const harness::Request& r : {Get(), Post("Title=new")}) {
                if (r.method == "GET" && !c.get) continue;
                const std::string what = c.what + ", " + program + " " + r.method;
                harness::Result res = AsWebServer(program, r);
                EXPECT_EQ(res.out, kHeader) << what;
                ExpectOneLine(res, program + ": " + path + ": ", what);
                EXPECT_EQ(Take(t.root()), before) << what;
            }
        }
        tree.reset();
    }
}

TEST_F(Privileged, WhatARequestFindsOnlyOnTheWayIsCheckedWhenFound) {
    // A PostProcess script that the PreProcess script's status chooses: the
    // posted fields are not stored.
    Tree& t = MakeTree();
    const std::string module =
        Section("DEFAULT", {{"PreProcess:", "pre"}, {"PostProcess:", "post"}, {"Title:", "old"}}) +
        Section("STATUS", {{"PostProcess150:", "theirs"}});
    t.Module("status", module);
    t.Script("pre", "exit 150\n");
    t.Script("post", "");
    t.Script("theirs", "touch \"$ContentPath/theirs-ran\"\n");
    chown(t.script("theirs").c_str(), kNobody, kNobody);
    harness::Request p = Post("Title=new");
    p.pathInfo = "/status";
    harness::Result r = AsWebServer("confmake", p);
    EXPECT_EQ(r.out, kHeader);
    ExpectOneLine(r, "confmake: " + t.script("theirs") + ": owned by user id 65534, not by root", "status 150");
    EXPECT_EQ(Slurp(t.config("status.od")), module);
    EXPECT_FALSE(Exists(t.content("theirs-ran")));

    // Found only while rendering: an included template, a script that a
    // template starts. What was rendered is not sent.
    t.Module("links", Section("DEFAULT", {{"Title:", "old"}}));
    t.Template("linksGET.htmt", "a(){before}include(part.htmt)b(){after}");
    t.Template("part.htmt", "p(){part}");
    t.Template("scriptGET.htmt", "a(){before}s($Script.show){%s}");
    t.Module("script", Section("DEFAULT", {{"Title:", "old"}}));
    t.Script("show", "echo shown\n");
    EXPECT_EQ(AsWebServer("confmake", Get()).out, kHeader + "beforepartafter");

    chmod(t.templates("part.htmt").c_str(), 0664);
    r = AsWebServer("confmake", Get());
    EXPECT_EQ(r.out, kHeader);
    ExpectOneLine(r, "confmake: " + t.templates("part.htmt") + ": writable by its group or by others", "include");

    harness::Request s = Get();
    s.pathInfo = "/script";
    EXPECT_EQ(AsWebServer("confmake", s).out, kHeader + "beforeshown\n");
    chown(t.script("show").c_str(), kNobody, kNobody);
    r = AsWebServer("confmake", s);
    EXPECT_EQ(r.out, kHeader);
    ExpectOneLine(r, "confmake: " + t.script("show") + ": owned by user id 65534, not by root", "script");
}

TEST_F(Privileged, ConfvalRefusesToRunSetUserIdOrSetGroupId) {
    Tree& t = MakeTree();
    t.Module("links", Section("DEFAULT", {{"Title:", "old"}}));
    const group* daemon = getgrnam("daemon");
    ASSERT_NE(daemon, nullptr);
    harness::MakeDirs(*place / "sgid");
    const std::string setGroupId = *place / "sgid/confval";
    ASSERT_TRUE(harness::InstallCopy(toolbox::Program("confval"), setGroupId, 0, daemon->gr_gid, 02755));
    const Snapshot before = Take(t.root());
    // The set-group-id copy is started by root, whose group is not daemon's
    // (a sanitizer build's leak check cannot trace a process that is
    // set-group-id and not root).
    for (const auto& [copy, uid, gid] : {std::tuple{bin + "/confval", webUid, webGid},
                                         std::tuple{setGroupId, uid_t{0}, gid_t{0}}}) {
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"-g", "links", "DEFAULT", "Title"},
              std::vector<std::string>{"-s", "links", "DEFAULT", "Title", "new"}}) {
            harness::Result r = harness::RunAs(uid, gid, copy, {{"PATH", "/usr/bin:/bin"}}, t.root(), {}, words);
            EXPECT_EQ(r.status, 1) << copy;
            EXPECT_EQ(r.out, "") << copy;
            EXPECT_EQ(r.err, "confval: refuses to run set-user-id or set-group-id\n") << copy;
        }
    }
    EXPECT_EQ(Take(t.root()), before);
}

}  // namespace
