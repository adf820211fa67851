// The post-save command: started after a successful store, rename or new
// document with the program name, root, path and name; never otherwise.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/save/save_fixture.h"

#ifndef SAVE_EXEC_PROBE
#error "the tests need the probe command"
#endif

namespace {

using harness::Exists;
using harness::Form;
using harness::Section;
using harness::Slurp;
using namespace save_test;

// Waits, within a bound, for the command that save started and did not wait for.
std::string WaitForFile(const std::string& path) {
    // At most 1000 pauses of 10 ms, about ten seconds. The probe renames its finished file into
    // place, so once the path exists its text is whole.
    for (int i = 0; i < 1000 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Slurp(path);
}

// The parameter is the language of the save build under test. Make must come first in a test,
// since it sets the output path that Post hands to the probe.
class SaveExec : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }

    // A publication whose GLOBAL ExecAfterSave: is command, with the probe
    // installed as cgi/scripts/publish.
    std::unique_ptr<Publication> Make(const std::string& command, const std::string& uid = "") {
        auto pub = std::make_unique<Publication>(Entries{{"ExecAfterSave:", command}}, uid);
        harness::MakeDirs(pub->cwd + "/scripts");
        std::filesystem::copy_file(SAVE_EXEC_PROBE, pub->cwd + "/scripts/publish");
        // Everyone may execute the probe, which matters when save runs it as another user.
        chmod((pub->cwd + "/scripts/publish").c_str(), 0755);
        out = pub->tmp / "probe.out";
        return pub;
    }
    harness::Result Post(const Publication& pub, const std::string& user, const Entries& fields) {
        // The probe learns its output path only from this variable, so it has to pass from the
        // request's environment through save to the command; without it the probe writes nothing.
        return Save(lang(), pub, user, Form(fields), {{"PROBE_OUT", out}});
    }
    std::string Expected(const Publication& pub, const std::string& path, const std::string& name,
                         const std::string& user) const {
        // The first line is the program name without its directory, "publish" for scripts/publish.
        // The uid is that of the test process, so this text does not fit a run under a switched
        // user.
        return "publish\n" + pub.root + "\n" + path + "\n" + name + "\nuid=" + std::to_string(geteuid()) +
               "\nREMOTE_USER=" + user + "\n";
    }
    std::string out;
};

TEST_P(SaveExec, StartedAfterSuccess) {
    auto pub = Make("scripts/publish");
    harness::Result r = Post(*pub, "anna", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                            {"TEMPLATENAME", "main"}, {"TITLE", "Alpha"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    EXPECT_EQ(WaitForFile(out), Expected(*pub, "/", "a", "anna"));
}

TEST_P(SaveExec, ArgumentsAreTheLocationAfterTheAction) {
    struct Case {
        Entries fields;
        std::string path, name;
    };
    const std::string novy = lang() == "cs" ? "novy" : "new";
    // The cases share one publication and build on each other: b becomes beta, beta becomes b2,
    // and b2 is then stored again. Their order must stay. The command is given the location after
    // the action, so a rename reports the new name and a new document reports its parent as the
    // path.
    const std::vector<Case> cases = {
        {{{"EVENT", "107"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}}, "/a", novy},
        {{{"EVENT", "105"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b"}, {"NEW_ARTICLE_NAME", "beta"},
          {"TEMPLATENAME", "main"}}, "/a", "beta"},
        {{{"EVENT", "111"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "beta"}, {"NEW_ARTICLE_NAME", "b2"},
          {"TEMPLATENAME", "main"}}, "/a", "b2"},
        {{{"EVENT", "104"}, {"ARTICLEPATH", "/a"}, {"ARTICLENAME", "b2"}, {"TEMPLATENAME", "main"}}, "/a", "b2"},
    };
    auto pub = Make("scripts/publish");
    for (const Case& c : cases) {
        // A file left by the previous case would end the wait at once and be compared in place of
        // the new one.
        std::filesystem::remove(out);
        harness::Result r = Post(*pub, "anna", c.fields);
        EXPECT_EQ(WaitForFile(out), Expected(*pub, c.path, c.name, "anna")) << Mask(r.out);
    }
}

TEST_P(SaveExec, NotStartedAfterPreviewTreeOrError) {
    // The numbers beside the cases are ids in Message's table: 16 is a preview, 21 a generated
    // tree, and the others are refusals or errors.
    const std::vector<Entries> cases = {
        {{"EVENT", "106"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TEMPLATENAME", "main"}},     // 16
        {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}},                               // 21
        {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "locked"}},                          // 28
        {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"NEW_ARTICLE_NAME", "locked"}},  // 23
        {{"EVENT", "107"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "locked"}},                          // 38
        {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TEMPLATENAME", "nothere"}},  // 26
    };
    auto pub = Make("scripts/publish");
    for (const Entries& fields : cases) {
        harness::Result r = Post(*pub, "anna", fields);
        // A started command holds the response stream until it ends, so the
        // run above has returned only after it: no waiting is needed here.
        EXPECT_FALSE(Exists(out)) << Mask(r.out);
    }
}

TEST_P(SaveExec, OnlyAPathInTheRootGlobalIsACommand) {
    {
        auto pub = Make("publish");  // a bare name is never searched for
        // An executable of that name stands in the working directory, so the command is not
        // skipped merely for want of a file.
        std::filesystem::copy_file(pub->cwd + "/scripts/publish", pub->cwd + "/publish");
        Post(*pub, "anna", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TEMPLATENAME", "main"}});
        EXPECT_FALSE(Exists(out));
    }
    {
        auto pub = Make("");
        // korvane.conf is not consulted for the command.
        std::string conf = Slurp(pub->cwd + "/korvane.conf");
        harness::WriteFile(pub->cwd + "/korvane.conf", conf + Section("GLOBAL", {{"ExecAfterSave:", "scripts/publish"}}));
        harness::Result r = Post(*pub, "anna", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                                {"TEMPLATENAME", "main"}});
        // The save itself succeeds, so the absent probe output is not the result of a refused
        // request.
        EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
        EXPECT_FALSE(Exists(out));
    }
}

// The command has a path but no file behind it, so starting it fails. The reply must still be the
// plain success page with status 0 and no trace of the failed start.
TEST_P(SaveExec, FailedExecWritesNothing) {
    auto pub = Make("./scripts/missing");
    harness::Result r = Post(*pub, "anna", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                            {"TEMPLATENAME", "main"}, {"TITLE", "Alpha"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
}

TEST_P(SaveExec, RunsAsTheSwitchedUser) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the login nobody";
    const uid_t uid = nobody->pw_uid;
    auto pub = Make("scripts/publish", "nobody");
    // The switched user must reach the whole fixture.
    for (const auto& e : std::filesystem::recursive_directory_iterator(pub->tmp.path()))
        chmod(e.path().c_str(), e.is_directory() ? 0777 : 0777);
    // The recursive walk visits what lies below the directory but not the directory itself.
    chmod(pub->tmp.path().c_str(), 0777);
    harness::Result r = Post(*pub, "anna", {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                            {"TEMPLATENAME", "main"}, {"TITLE", "Alpha"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    std::string text = WaitForFile(out);
    // Only the uid line is looked for, with a line feed on both sides so that a longer number
    // beginning with the same digits cannot match.
    EXPECT_NE(text.find("\nuid=" + std::to_string(uid) + "\n"), std::string::npos) << text;
    struct stat st;
    ASSERT_EQ(stat(pub->File("/a", "index.html").c_str(), &st), 0);
    // The owner of the generated page shows that the save's own files, too, are written as the
    // switched user.
    EXPECT_EQ(st.st_uid, uid);
}

INSTANTIATE_TEST_SUITE_P(Builds, SaveExec, ::testing::Values("cs", "en"));

}  // namespace
