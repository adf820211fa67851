// What save must never do: report a save that did not happen (a value the
// store refuses, a page past its expansion limit), leave its own temporary
// files behind for good, or take a name another request created first.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/lock.h"
#include "core/section_file.h"
#include "tests/save/save_fixture.h"

namespace {

using harness::Exists;
using harness::Form;
using harness::Slurp;
using harness::WriteFile;
using namespace save_test;

// Puts save through refused values, oversized pages, leftover files and competing requests, and
// checks that its answer agrees with what is on disk. The parameterised tests run in both
// languages, each on a fresh publication. The concurrency tests fork children that work on the
// same directories and report through their exit codes; the parent reaps them all before it looks
// at the files. The lock test stands outside the fixture, because it holds a lock itself and
// measures how long save waits for it.
class SaveReliability : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    harness::Result Post(const std::string& user, const Entries& fields) {
        return Save(lang(), pub, user, Form(fields));
    }
    // Message 3 carries a detail, which is either the system's error text or the name of the
    // refused field.
    std::string SystemError(const std::string& text) const { return Response("", true, Message(lang(), 3, text)); }
    Publication pub;
};

// A pid that no process holds now.
pid_t DeadPid() {
    pid_t pid = fork();
    // The child leaves with _exit so that it does not run the exit handlers and flush the buffers
    // copied from the test process.
    if (pid == 0) _exit(0);
    // Without the wait the child would stay a zombie, and its pid would still count as existing.
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_P(SaveReliability, AValueTheStoreRefusesStoresNothingOfTheRequest) {
    struct Case {
        Entries fields;
        std::string field;
    };
    // The values cover a closing brace without an opening one, an opening brace left open, and a
    // pair in the wrong order, where equal counts are not enough. In the last two cases a good
    // title comes before the bad field and must not be stored either.
    const Case cases[] = {
        {{{"TITLE", "Smile :-}"}}, "TITLE"},
        {{{"TITLE", "Open {"}}, "TITLE"},
        {{{"TITLE", "ok"}, {"color", "}{"}}, "color"},
        {{{"TITLE", "ok"}, {"TEMPLATENAME", "other"}, {"mood", "{x"}}, "mood"},
    };
    const std::string props = Slurp(pub.File("/a", "content.od"));
    for (const Case& c : cases) {
        Entries fields = {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                          {"NEW_ARTICLE_NAME", "renamed"}, {"CONTENT", "lost"}, {"TEMPLATENAME", "main"}};
        // The case's fields go in front of the defaults, so a case that sets TEMPLATENAME sends it
        // twice, its own value first.
        fields.insert(fields.begin(), c.fields.begin(), c.fields.end());
        harness::Result r = Post("anna", fields);
        EXPECT_EQ(Mask(r.out), SystemError(c.field)) << c.field;
        // The rename, the text and the page are all valid in themselves, but one refused field
        // must stop every one of them.
        EXPECT_EQ(Slurp(pub.File("/a", "content.od")), props);
        EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
        EXPECT_FALSE(Exists(pub.File("/a", "index.html")));
        EXPECT_FALSE(Exists(pub.Path("/renamed")));
    }
    // Braces that pair, and a line break that cuts the rest, are stored.
    harness::Result r = Post("anna", {{"EVENT", "104"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                      {"TITLE", "Set {x}\r\n}"}, {"TEMPLATENAME", "main"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    // The value ends at the line break, so the unpaired brace on the second line is dropped and
    // what remains, Set {x}, pairs.
    EXPECT_NE(Slurp(pub.File("/a", "content.od")).find("Title: Set {x}\n"), std::string::npos);
}

TEST_P(SaveReliability, APagePastTheExpansionLimitKeepsTheOldPage) {
    // Two nested loops over 300 pieces, a kilobyte a turn: far more than 16 MiB.
    pub.Template("nested", "foritemlist(list){foritemlist(list){x($Component.Name){%s" + std::string(1024, '.') + "}}}",
                 {{{"Title:", "List"}, {"Name:", "list"}}});
    std::string pieces;
    // The list reads 0,1,2 and so on up to 299. Two nested loops make 300 * 300 = 90000 turns of
    // at least 1024 bytes, about 92 million bytes against a limit of some 16.8 million.
    for (int i = 0; i < 300; ++i) pieces += (i ? "," : "") + std::to_string(i);
    WriteFile(pub.File("/a", "index.html"), "old page");
    const Entries fields = {{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TEMPLATENAME", "nested"}, {"list", pieces}};
    // Save and preview send the same fields and differ only in the event placed in front.
    Entries save = fields;
    save.insert(save.begin(), {"EVENT", "105"});
    harness::Result r = Post("anna", save);
    EXPECT_EQ(Mask(r.out), SystemError(std::strerror(EFBIG)));
    EXPECT_EQ(Slurp(pub.File("/a", "index.html")), "old page");

    Entries preview = fields;
    preview.insert(preview.begin(), {"EVENT", "106"});
    r = Post("anna", preview);
    std::string sandboxed = SystemError(std::strerror(EFBIG));
    // The policy line belongs directly after the status line, so it is inserted behind the first
    // line break.
    sandboxed.insert(sandboxed.find('\n') + 1,
                     "Content-Security-Policy: sandbox allow-scripts allow-popups allow-forms\n");
    EXPECT_EQ(Mask(r.out), sandboxed) << "no page is printed";

    // A tree counts the page with the bad templates and goes on.
    r = Post("eddie", {{"EVENT", "109"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
    const std::string link = "<A HREF=\"/cgi-bin/kw/workspace/pub?ARTICLEPATH=/&ARTICLENAME=a\" TARGET=\"WORKSPACE\">a</A>";
    // The tree reads the stored properties, so this also shows that the failed save above had
    // stored the template and the list; only the page was held back.
    EXPECT_EQ(Mask(r.out), Response("", true, Message(lang(), 27, link)));
    EXPECT_EQ(Slurp(pub.File("/a", "index.html")), "old page");
    // The walk went on below the page that failed.
    EXPECT_NE(Slurp(pub.File("/a/b", "index.html")).find("<H1>Beta</H1>"), std::string::npos);
}

// A write that fails part way (past a file-size limit, as on a full disk)
// stores nothing of the request: message 3, every old file whole, nothing
// renamed, no new file left beside them. The same request without the limit
// then stores it all.
TEST_P(SaveReliability, AWriteThatFailsStoresNothing) {
    pub.NewDocList("/a\n");
    const std::string big(20000, 'x');
    struct Case {
        const char* what;
        Entries fields;
    };
    const Case cases[] = {
        {"the abstract past the limit", {{"CONTENT", "short"}, {"ABSTRACT", big}}},
        {"the text past the limit", {{"CONTENT", big}, {"ABSTRACT", "short"}}},
        {"with a rename", {{"NEW_ARTICLE_NAME", "alpha"}, {"CONTENT", "short"}, {"ABSTRACT", big}}},
    };
    const std::string props = Slurp(pub.File("/a", "content.od"));
    auto request = [this](const Entries& more) {
        Entries fields = {{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                          {"TITLE", "Changed"}, {"TEMPLATENAME", "main"}};
        fields.insert(fields.end(), more.begin(), more.end());
        return pub.Post("save", "anna", Form(fields));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Request r = request(c.fields);
        r.fileSizeLimit = 10000;
        EXPECT_EQ(Mask(pub.Run("save", lang(), r).out), SystemError(std::strerror(EFBIG)));
        EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
        EXPECT_EQ(Slurp(pub.File("/a", "abstract.txt")), "alpha abstract");
        EXPECT_EQ(Slurp(pub.File("/a", "content.od")), props);
        EXPECT_FALSE(Exists(pub.File("/a", "index.html")));
        EXPECT_FALSE(Exists(pub.Path("/alpha")));
        EXPECT_EQ(Slurp(pub.File("/", "newsubdoc.od")), "/a\n");
        for (const std::string& name : harness::ListNames(pub.Path("/a")))
            EXPECT_NE(name.rfind(".kw-tmp.", 0), 0u) << name;
    }
    harness::Result r = pub.Run("save", lang(), request(cases[2].fields));
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 18), pub.Reload("/", "alpha")));
    EXPECT_EQ(Slurp(pub.File("/alpha", "abstract.txt")), big);
    EXPECT_EQ(Slurp(pub.File("/alpha", "content.txt")), "short");
    EXPECT_EQ(Slurp(pub.File("/", "newsubdoc.od")), "/alpha\n");
}

// A store that fails after the rename undoes it, and the list is as it was:
// the lines below the renamed document, which its update dropped as gone
// while the document was away, come back too.
TEST_P(SaveReliability, ARenameUndoneGivesTheListBackWhole) {
    // The switched user must be one whom the file modes bind.
    Publication bound({}, geteuid() == 0 ? "nobody" : "");
    for (const auto& e : std::filesystem::recursive_directory_iterator(bound.tmp.path()))
        chmod(e.path().c_str(), 0777);
    chmod(bound.tmp.path().c_str(), 0777);
    bound.NewDocList("/a\n/a/b\n/a/b/c\n");
    chmod(bound.File("/", "newsubdoc.od").c_str(), 0666);
    // No new file beside the old ones: they are rewritten in place, after
    // the rename, and the text does not fit the file-size limit.
    chmod(bound.Path("/a").c_str(), 0555);
    harness::Request r = bound.Post("save", "anna",
                                    Form({{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                          {"NEW_ARTICLE_NAME", "alpha"}, {"TEMPLATENAME", "main"},
                                          {"CONTENT", std::string(20000, 'x')}}));
    r.fileSizeLimit = 10000;
    harness::Result result = bound.Run("save", lang(), r);
    chmod(bound.Path("/a").c_str(), 0777);
    EXPECT_EQ(Mask(result.out), SystemError(std::strerror(EFBIG)));
    EXPECT_TRUE(Exists(bound.Path("/a/b/c")));
    EXPECT_FALSE(Exists(bound.Path("/alpha")));
    EXPECT_EQ(Slurp(bound.File("/", "newsubdoc.od")), "/a\n/a/b\n/a/b/c\n");
}

TEST_P(SaveReliability, TemporariesOfAKilledRequestAreRemovedUnderTheLock) {
    // The name of a temporary ends in the pid of its writer and a number. This pid is dead, so
    // nobody will finish the file and it may be removed.
    const std::string stale = pub.File("/a", ".kw-tmp.content.od." + std::to_string(DeadPid()) + ".0");
    // Process 1 exists as long as the system runs, so this file must be taken for one still being
    // written.
    const std::string running = pub.File("/a", ".kw-tmp.index.html.1.0");  // its writer still runs
    WriteFile(stale, "half");
    WriteFile(running, "busy");
    // A dot file without the prefix of the temporaries is not save's to remove.
    WriteFile(pub.File("/a", ".htaccess"), "keep");
    harness::Result r = Post("anna", {{"EVENT", "104"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"},
                                      {"TITLE", "Alpha"}, {"TEMPLATENAME", "main"}});
    EXPECT_EQ(Mask(r.out), Response("", false, Message(lang(), 15, "a")));
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(running));
    EXPECT_TRUE(Exists(pub.File("/a", ".htaccess")));
    // Besides the planted files, this catches temporaries that the request itself left behind. A
    // call of rfind with position 0 tests only whether the name starts with the prefix.
    for (const std::string& name : harness::ListNames(pub.Path("/a")))
        EXPECT_TRUE(name.rfind(".kw-tmp.", 0) != 0 || name == ".kw-tmp.index.html.1.0") << name;
}

// The root's content.od also holds every user's settings, which other
// requests store meanwhile: a save of the root document keeps them all.
TEST_P(SaveReliability, SavingTheRootKeepsTheUserSettingsStoredMeanwhile) {
    // Of the 24 children, the even ones save the root document and the odd ones each store a
    // setting, all in the same content.od.
    const int kEach = 12;
    const std::string rootProps = pub.File("/", "content.od");
    std::vector<pid_t> children;
    for (int i = 0; i < 2 * kEach; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // Both branches end in _exit, so a child never goes on into the parent's loop and
            // checks.
            if (i % 2 == 0) {
                harness::Result r = Post("eddie", {{"EVENT", "104"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", ""},
                                                   {"TITLE", "Home " + std::to_string(i)}, {"TEMPLATENAME", "main"}});
                _exit(Mask(r.out).find(Message(lang(), 15, "")) != std::string::npos ? 0 : 1);
            }
            // As preferences stores a user's settings.
            SectionFile settings(rootProps);
            // Each child writes a section of its own, so a section missing at the end means that
            // another writer overwrote it with an older copy of the file.
            settings.SetValue("user" + std::to_string(i), "LongHead:", "CHECKED");
            _exit(settings.WriteShared() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Read only after all children have ended, so the file is in its final state.
    SectionFile result(rootProps);
    for (int i = 1; i < 2 * kEach; i += 2)
        EXPECT_EQ(result.GetValue("user" + std::to_string(i), "LongHead:").value_or("lost"), "CHECKED") << i;
    // Which save comes last is left to chance, so only the common start of the title is checked.
    EXPECT_EQ(result.GetValue("PROPERTIES", "Title:").value_or("").rfind("Home ", 0), 0u);
    // The settings of the publication share this file and must survive as well.
    EXPECT_EQ(result.GetValue("GLOBAL", "URL:").value_or(""), "/news");
}

// Many New requests at once: every one creates a document of its own.
TEST_P(SaveReliability, ConcurrentNewDocumentsEachTakeAFreeName) {
    const int kRequests = 24;
    std::vector<pid_t> children;
    for (int i = 0; i < kRequests; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            // All children ask for a document below /a and so compete for the same names.
            harness::Result r = Post("eddie", {{"EVENT", "107"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}});
            _exit(Mask(r.out).find(Message(lang(), 17)) != std::string::npos ? 0 : 1);
        }
        children.push_back(pid);
    }
    int succeeded = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Adds 1 for a child that ended normally with code 0, and 0 for a crash or a failed
        // request.
        succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(succeeded, kRequests);
    int created = 0;
    // Counts the directories that hold a content.od, leaving out b, which the fixture made. If two
    // requests had taken the same name, both might report success, but this count would fall below
    // 24.
    for (const std::string& name : harness::ListNames(pub.Path("/a")))
        created += Exists(pub.File("/a/" + name, "content.od")) && name != "b";
    EXPECT_EQ(created, kRequests);
}

// A document another request keeps locked past the wait: no silent loss,
// and nothing stored.
TEST(SaveLockWait, ALockThatCannotBeHadIsMessage3) {
    Publication pub;
    DocumentLock held;
    // A shared lock is enough here, because a save has to have the document to itself. It is held
    // until the test ends, so waiting longer would not help the request.
    ASSERT_TRUE(held.Acquire(pub.Path("/a"), LockMode::Shared));
    const auto start = std::chrono::steady_clock::now();
    harness::Result r = Save("en", pub, "anna",
                             Form({{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"TITLE", "lost"},
                                   {"TEMPLATENAME", "main"}, {"CONTENT", "lost"}}));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Mask(r.out), Response("", true, Message("en", 3, std::strerror(EWOULDBLOCK))));
    // The lower bound shows that save kept trying for a while and did not give up at the first
    // refusal.
    EXPECT_GE(waited, 4.5);
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "alpha text");
    // The title and the text both say lost, so finding that word in either file would reveal a
    // partial save.
    EXPECT_EQ(Slurp(pub.File("/a", "content.od")).find("lost"), std::string::npos);
}

// The name function labels the instances cs and en; by default gtest would number them.
INSTANTIATE_TEST_SUITE_P(Builds, SaveReliability, ::testing::Values("cs", "en"),
                         [](const auto& info) { return info.param; });

}  // namespace
