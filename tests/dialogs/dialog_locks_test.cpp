// The dialogs under the locks between requests: the root's content.od,
// which holds the root document's properties and every user's settings;
// temporaries of killed requests; a source removed while it is copied.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/lock.h"
#include "core/section_file.h"
#include "tests/support/publication.h"

namespace {

using harness::Form;

TEST(DialogLocks, DialogsOnTheRootDocumentKeepTheUserSettingsStoredMeanwhile) {
    harness::Publication pub("news", "cgi");
    pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
    pub.Root({{"URL:", "/news"}}, harness::Section("PROPERTIES", {{"Title:", "Root"}}));
    const int kEach = 10;
    std::vector<pid_t> children;
    for (int i = 0; i < 3 * kEach; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            harness::Result r;
            if (i % 3 == 0) {
                r = pub.Run("properties", "en", pub.Post("properties", "ed",
                    Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}, {"SHOW_SUBDOC_LIST", i % 2 ? "CHECKED" : ""}})));
                _exit(r.out.find(harness::Message("en", 32)) != std::string::npos ? 0 : 1);
            }
            if (i % 3 == 1) {
                r = pub.Run("protect", "en", pub.Post("protect", "ed",
                    Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}, {"AUTHOR", "anna"}, {"TITLE", "CHECKED"}})));
                _exit(r.out.find(harness::Message("en", 30)) != std::string::npos ? 0 : 1);
            }
            r = pub.Run("preferences", "en", pub.Post("preferences", "user" + std::to_string(i),
                Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}, {"LONG_HEAD", "CHECKED"}, {"CONTENT_WIDTH", "99"}})));
            _exit(r.out.find(harness::Message("en", 34)) != std::string::npos ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SectionFile root(pub.File("/", "content.od"));
    for (int i = 2; i < 3 * kEach; i += 3) {
        const std::string user = "user" + std::to_string(i);
        EXPECT_EQ(root.GetValue(user, "LongHead:").value_or("lost"), "CHECKED") << user;
        EXPECT_EQ(root.GetValue(user, "ContentWidth:").value_or("lost"), "99") << user;
    }
    EXPECT_EQ(root.GetValue("PROPERTIES", "Author:").value_or("lost"), "anna");
    EXPECT_EQ(root.GetValue("ENABLE-CHANGE", "Title:").value_or("lost"), "CHECKED");
    EXPECT_TRUE(root.GetValue("PROPERTIES", "ShowSubdocList:"));
    EXPECT_EQ(root.GetValue("GLOBAL", "URL:").value_or("lost"), "/news");
}

// A dialog that writes a document under its lock clears what a killed
// request left there: such a file would otherwise keep remove out for good.
TEST(DialogLocks, ADialogHoldingTheLockRemovesAKilledRequestsTemporary) {
    harness::Publication pub("news", "cgi");
    pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
    pub.Root({});
    pub.Doc("/a", {{"Author:", "anna"}});
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = pub.File("/a", ".kw-tmp.content.od." + std::to_string(dead) + ".0");
    harness::WriteFile(stale, "half");
    harness::Result r = pub.Run("properties", "en", pub.Post("properties", "anna",
        Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", "a"}, {"IN_SUBDOC_LIST", "CHECKED"}})));
    EXPECT_NE(r.out.find(harness::Message("en", 32)), std::string::npos) << r.out;
    EXPECT_FALSE(harness::Exists(stale));
}

// The duplicator finds its source gone once it has the source's lock:
// message 3, and no copy is left.
TEST(DialogLocks, ADuplicatorSourceRemovedMeanwhileLeavesNoCopy) {
    harness::Publication pub("news", "cgi");
    pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}});
    pub.Root({});
    pub.Doc("/x", {{"Title:", "X"}});
    DocumentLock remover;
    ASSERT_TRUE(remover.Acquire(pub.Path("/x"), LockMode::Exclusive));
    pid_t child = fork();
    if (child == 0) {
        remover.Release();  // the parent's lock, not this process's
        harness::Result r = pub.Run("duplicator", "en", pub.Post("duplicator", "ed",
            Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", ""}, {"DESTINATION_ARTICLENAME", "twin"},
                  {"SOURCE_ARTICLENAME", "x"}, {"SOURCE_ARTICLEPATH", "/"}, {"COPY_TYPE", "0"}})));
        _exit(harness::MaskTime(r.out).find(harness::Message("en", 3, "No such file or directory")) !=
                      std::string::npos ? 0 : 1);
    }
    // The duplicator waits for the source's lock meanwhile.
    ASSERT_TRUE(harness::WaitForLockWaiter(pub.Path("/x")));
    ASSERT_EQ(rename(pub.Path("/x").c_str(), pub.Path("/moved").c_str()), 0);
    remover.Release();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(harness::Exists(pub.Path("/twin")));
}

}  // namespace
