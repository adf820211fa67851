// Many requests at once on one publication: removes (each raced by a save of
// the same document), pairs of saves of one document, copies of documents
// being saved, New requests and additions to the new-documents list. Then
// nothing is lost, no document is half of two requests, and nothing of ours
// is left behind.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/section_file.h"
#include "save/new_doc_list.h"
#include "tests/support/publication.h"

namespace {

using harness::Exists;
using harness::Form;
using harness::Slurp;

constexpr int kRemoved = 30;  // /r0.. listed, each removed while a save races it
constexpr int kSaved = 12;    // /s0.. saved twice at once, copied, added to the list
constexpr int kNew = 12;      // New requests under the root
// Copies take /s0 to /s5, so this must not exceed kSaved: the loop that queues them runs over the
// saved documents, and the count at the end expects exactly this many.
constexpr int kCopies = 6;

struct Outcome {
    std::string what;
    std::string out;
};

// SetUp lays out 42 documents, 30 under /r and 12 under /s, before a single child is started; the
// children then work on that one tree on disk.
class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        pub.Config({{"UID:", harness::CurrentLogin()}, {"Editor:", "ed"}, {"TemplatesPath:", pub.templates}});
        // The saved title and content land side by side in the page, as
        // <H1>title</H1><P>content</P>. The last loop of the test searches for exactly that
        // string, so the two have to change together.
        pub.Template("main", "t($Article.Title){<H1>%s</H1>}c($Article.Content){<P>%s</P>}");
        pub.Template("level-1", "t($Article.Title){<H1>%s</H1>}");
        pub.Template("uroven-1", "t($Article.Title){<H1>%s</H1>}");
        pub.Root({{"URL:", "/pub"}}, harness::Section("PROPERTIES", {{"Template:", "main"}, {"Title:", "Root"}}));
        std::string list;
        // The /r documents start out in the list and have to leave it; the /s documents start
        // outside it and are put in by the "add" jobs.
        for (int i = 0; i < kRemoved; ++i) {
            Doc("/r" + std::to_string(i));
            list += "/r" + std::to_string(i) + "\n";
        }
        for (int i = 0; i < kSaved; ++i) Doc("/s" + std::to_string(i));
        pub.NewDocList(list);
    }

    // Title and text both say "old", so a copy taken before either save can still be recognised
    // and checked as a matching pair.
    void Doc(const std::string& vpath) {
        pub.Doc(vpath, {{"Template:", "main"}, {"Title:", "old"}, {"InSubdocList:", "CHECKED"}});
        pub.Text(vpath, "old", "abstract");
    }

    harness::Result Post(const std::string& program, const std::string& data) {
        return pub.Run(program, "en", pub.Post(program, "ed", data));
    }

    // Runs every job in a process of its own, all at once; returns what each
    // answered, in job order.
    std::vector<std::string> RunAll(const std::vector<std::function<std::string()>>& jobs) {
        // Pairs each child with the read end of its pipe. The order is the job order, which makes
        // outs[j] the answer to jobs[j].
        std::vector<std::pair<pid_t, int>> children;
        for (const auto& job : jobs) {
            int pipeFds[2];
            if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
            pid_t pid = fork();
            if (pid == 0) {
                close(pipeFds[0]);
                std::string out = job();
                // A write to a pipe may take less than it was given, so the loop goes on from done
                // until the whole answer is out.
                size_t done = 0;
                while (done < out.size()) {
                    ssize_t n = write(pipeFds[1], out.data() + done, out.size() - done);
                    if (n <= 0) _exit(2);
                    done += static_cast<size_t>(n);
                }
                // _exit runs no destructors and flushes no stdio buffers, so the child neither
                // cleans up the fixture it shares with its parent nor prints the parent's pending
                // output again.
                _exit(0);
            }
            // While the parent held this end open, the read below would never see the end of the
            // answer. Closing it before the next fork also keeps later children from inheriting
            // it.
            close(pipeFds[1]);
            children.emplace_back(pid, pipeFds[0]);
        }
        std::vector<std::string> outs;
        // Pipes are drained one after another. A child writes only once its job has returned, so
        // one that waits on a full pipe for its turn has already finished its request and does not
        // hold up the others.
        for (auto [pid, fd] : children) {
            std::string out;
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
            close(fd);
            // Waiting comes after reading: a child with more to say than the pipe holds cannot
            // exit until somebody has read it, and the two would wait for each other.
            waitpid(pid, nullptr, 0);
            outs.push_back(std::move(out));
        }
        return outs;
    }

    harness::Publication pub{"pub", "cgi"};
};

bool Says(const std::string& out, int id, const std::string& arg = "") {
    return out.find(harness::Message("en", id, arg)) != std::string::npos;
}

// jobs and kinds grow in step, so kinds[j] tells what job j asked for and which answer to expect.
// With the constants above there are 114 jobs: 60 on /r, 24 saves, 12 additions and 6 copies on
// /s, and 12 New requests. The answers are checked first, then the list, then the tree on disk.
TEST_F(Concurrency, NothingIsLostAndNoDocumentIsHalfOfTwoRequests) {
    std::vector<std::function<std::string()>> jobs;
    std::vector<std::string> kinds;
    for (int i = 0; i < kRemoved; ++i) {
        const std::string name = "r" + std::to_string(i);
        // The name is captured by value because the job runs long after this iteration, and its
        // local variable, have ended.
        jobs.push_back([=, this] { return Post("remove", Form({{"ARTICLEPATH", "/"}, {"ARTICLENAME", name}})).out; });
        kinds.push_back("remove " + name);
        // Queued right behind the remove of the same document, so the two start close together.
        // Either may come first, and the checks below accept both orders.
        jobs.push_back([=, this] {
            return Post("save", Form({{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", name},
                                      {"TITLE", "racing"}, {"TEMPLATENAME", "main"}, {"CONTENT", "racing"}}))
                .out;
        });
        kinds.push_back("save " + name);
    }
    for (int i = 0; i < kSaved; ++i) {
        const std::string name = "s" + std::to_string(i);
        for (int k = 0; k < 2; ++k) {
            // The mark, such as s3-1, is unique to one request and goes into its title, content
            // and abstract. A document mixing two requests would show two different marks.
            const std::string mark = name + "-" + std::to_string(k);
            jobs.push_back([=, this] {
                return Post("save", Form({{"EVENT", "105"}, {"ARTICLEPATH", "/"}, {"ARTICLENAME", name},
                                          {"TITLE", "title " + mark}, {"TEMPLATENAME", "main"},
                                          {"CONTENT", "content " + mark}, {"ABSTRACT", "abstract " + mark}}))
                    .out;
            });
            kinds.push_back("save " + mark);
        }
        // As properties adds a document to the list.
        jobs.push_back([=, root = pub.root] {
            return std::string(UpdateNewDocList(root, "/", name, false, std::nullopt) ? "added" : "failed");
        });
        kinds.push_back("add " + name);
        if (i < kCopies) {
            jobs.push_back([=, this] { return Post("copy", Form({{"SUBDOCUMENTNAME", name}})).out; });
            kinds.push_back("copy " + name);
        }
    }
    for (int i = 0; i < kNew; ++i) {
        // No name is sent. The names the documents get begin with "new", by which the last loop
        // finds them.
        jobs.push_back([=, this] { return Post("save", Form({{"EVENT", "107"}, {"ARTICLEPATH", "/"}})).out; });
        kinds.push_back("new");
    }

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> outs = RunAll(jobs);
    // The time is printed for information; no limit is checked.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu requests at once in %.2f s\n", jobs.size(), seconds);

    // Every answer tells what happened, and only what happened.
    int savesAfterRemove = 0;
    // rfind with position 0 is a test for a prefix. The count depends on how the race went, so it
    // is printed and not checked.
    for (size_t j = 0; j < jobs.size(); ++j) savesAfterRemove += kinds[j].rfind("save r", 0) == 0 && Says(outs[j], 3, "No such file or directory");
    std::printf("%d of %d saves came after the remove of their document\n", savesAfterRemove, kRemoved);
    for (size_t j = 0; j < jobs.size(); ++j) {
        const std::string& kind = kinds[j];
        const std::string& out = outs[j];
        if (kind.rfind("remove ", 0) == 0) {
            // Cuts off the seven characters of "remove ", which turns "remove r12" into "r12".
            EXPECT_TRUE(Says(out, 13, kind.substr(7))) << kind << "\n" << out;
        } else if (kind.rfind("save r", 0) == 0) {
            // Before the remove, or after it: then it finds its document gone.
            EXPECT_TRUE(Says(out, 15, kind.substr(5)) || Says(out, 3, "No such file or directory"))
                << kind << "\n" << out;
        } else if (kind.rfind("save s", 0) == 0) {
            // Takes the name between "save " and the dash: in "save s11-0" the dash is at 8, so
            // three characters from 5 give "s11".
            EXPECT_TRUE(Says(out, 15, kind.substr(5, kind.find('-') - 5))) << kind << "\n" << out;
        } else if (kind.rfind("add ", 0) == 0) {
            EXPECT_EQ(out, "added") << kind;
        } else if (kind.rfind("copy ", 0) == 0) {
            EXPECT_TRUE(Says(out, 12, kind.substr(5))) << kind << "\n" << out;
        } else {
            EXPECT_TRUE(Says(out, 17)) << kind << "\n" << out;
        }
    }

    // Removed documents are gone whole, and so are their lines.
    for (int i = 0; i < kRemoved; ++i) EXPECT_FALSE(Exists(pub.Path("/r" + std::to_string(i)))) << i;
    const std::string list = Slurp(pub.root + "/newsubdoc.od");
    std::set<std::string> lines;
    // Splits the list at its newlines. For "/s0\n/s1\n" at is 0, then 4, then 8, which is the size
    // and ends the loop. A last line without a newline would mean a cut write, and stops the test.
    for (size_t at = 0, end; at < list.size(); at = end + 1) {
        end = list.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends: " << list;
        lines.insert(list.substr(at, end - at));
    }
    for (const std::string& line : lines) EXPECT_TRUE(Exists(pub.Path(line + "/content.od"))) << line;
    for (int i = 0; i < kSaved; ++i) EXPECT_EQ(lines.count("/s" + std::to_string(i)), 1u) << i;
    // Once the twelve /s lines are found, a size of twelve leaves no room for a line of a removed
    // document, a copy or a New document.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kSaved));

    // Each document holds the files of one request; copies too.
    int newDocuments = 0, copies = 0;
    // The walk covers what lies below the root but not the root itself, whose title "Root" would
    // fit none of the cases here. Each directory it meets has to be a document.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pub.root)) {
        const std::string name = entry.path().filename();
        EXPECT_NE(name.rfind(".kw-tmp.", 0), 0u) << "temporary left: " << entry.path();
        if (!entry.is_directory()) continue;
        const std::string dir = entry.path();
        SectionFile props(dir + "/content.od");
        // Whole: the text up to at most one NUL at its end.
        std::string raw = Slurp(dir + "/content.od");
        if (!raw.empty() && raw.back() == '\0') raw.pop_back();
        EXPECT_EQ(raw, props.text()) << dir;
        EXPECT_TRUE(props.GetValue("PROPERTIES", "Template:")) << dir << " has a readable content.od";
        const std::string title = props.GetValue("PROPERTIES", "Title:").value_or("?");
        // New documents carry no mark, so they are counted and their texts are not compared.
        if (name.rfind("new", 0) == 0) {
            ++newDocuments;
            continue;
        }
        // A copy is counted and then goes through the same checks as a saved document: it must
        // show one state of its source, not parts of two.
        copies += name.rfind("copy-", 0) == 0;
        if (title == "old") {
            EXPECT_EQ(Slurp(dir + "/content.txt"), "old") << dir;
            continue;
        }
        // Stops here for other titles, as the mark is cut from this one: "title s3-1" gives
        // "s3-1". A /r document brought back with the title "racing" would be caught here too.
        ASSERT_EQ(title.rfind("title ", 0), 0u) << dir << ": " << title;
        const std::string mark = title.substr(6);
        EXPECT_EQ(Slurp(dir + "/content.txt"), "content " + mark) << dir;
        EXPECT_EQ(Slurp(dir + "/abstract.txt"), "abstract " + mark) << dir;
        EXPECT_NE(Slurp(dir + "/index.html").find("<H1>" + title + "</H1><P>content " + mark + "</P>"),
                  std::string::npos)
            << dir;
    }
    EXPECT_EQ(newDocuments, kNew);
    EXPECT_EQ(copies, kCopies);
}

}  // namespace
