// The framework library, linked once with each language's texts.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/build_config.h"
#include "core/cgi.h"
#include "framework/texts.h"
#include "framework/web_object_kw.h"
#include "tests/support/harness.h"

using harness::Section;
using harness::TempDir;
using harness::WriteFile;

namespace {

// Tells which language's texts were linked into this binary. The same tests run in both, so
// expectations that depend on the wording ask here at run time.
bool Czech() { return std::string(kFrameworkTexts.language) == "cs"; }

// Sets the process-wide request before a page object is built.
struct RequestState {
    // Writes the global request variables and does not restore them. The page reads them while it
    // is being constructed, so this has to come before Page, and a later RequestState simply
    // replaces the earlier one.
    RequestState(std::optional<std::string> pathInfo, std::optional<std::string> data,
                 std::optional<std::string> user = "anna") {
        cgi::REQUEST_METHOD = "GET";
        cgi::PATH_INFO = std::move(pathInfo);
        // This takes a copy, because data is moved away in the next statement.
        cgi::QUERY_STRING = data;
        cgi::RequestData = std::move(data);
        cgi::REMOTE_USER = std::move(user);
        cgi::SCRIPT_NAME = "/cgi-bin/kw/save";
    }
};

// Owns a page and makes it the CurrentObject, which the listing functions use since they take no
// page argument. With two pages alive the one built last is current, and destroying either of them
// leaves CurrentObject null.
class Page {
public:
    Page() : page_(std::make_unique<WebObjectKW>()) { CurrentObject = page_.get(); }
    ~Page() { CurrentObject = nullptr; }
    WebObjectKW* operator->() { return page_.get(); }
    WebObjectKW& operator*() { return *page_; }

private:
    std::unique_ptr<WebObjectKW> page_;
};

// Sets access and modification time to whole seconds. A failed ASSERT returns only from this
// helper, so the calling test goes on with the file's real time.
void SetMtime(const std::string& path, std::time_t when) {
    timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// ---- Request: publication and EVENT ----

struct ParseCase {
    std::optional<std::string> pathInfo;
    std::string data;
    std::string publication;
    int event;
    // Parsing changes the global PATH_INFO, so its value afterwards is part of the expectation.
    // Unset and empty are different results here.
    std::optional<std::string> pathInfoAfter;
};

TEST(FrameworkRequest, PublicationAndEvent) {
    // One trailing slash is dropped, and EVENT is 104 when absent. Its leading digits count, so
    // "107xyz" gives 107 and "abc" gives 0. A name of 19 characters is accepted and one of 20 is
    // not. Without a publication the event stays 0 whatever the form says.
    const std::vector<ParseCase> cases = {
        {"/news/", "", "news", 104, "/news"},
        {"/news", "EVENT=105", "news", 105, "/news"},
        {"/news", "EVENT=abc", "news", 0, "/news"},
        {"/news", "EVENT=107xyz&X=1", "news", 107, "/news"},
        {"/news", "A=1&EVENT=103", "news", 103, "/news"},
        {"/news//", "", "news/", 104, "/news/"},
        {std::nullopt, "EVENT=105", "", 0, std::nullopt},
        {"", "EVENT=105", "", 0, ""},
        {"/", "EVENT=105", "", 0, ""},
        {"/abcdefghijklmnopqrs", "", "abcdefghijklmnopqrs", 104, "/abcdefghijklmnopqrs"},
        {"/abcdefghijklmnopqrst", "", "", 0, "/abcdefghijklmnopqrst"},
    };
    for (const auto& c : cases) {
        RequestState rs(c.pathInfo, c.data);
        Page page;
        EXPECT_EQ(page->publication, c.publication) << c.pathInfo.value_or("<unset>");
        EXPECT_EQ(page->event, c.event) << c.pathInfo.value_or("<unset>") << " " << c.data;
        EXPECT_EQ(cgi::PATH_INFO, c.pathInfoAfter);
        // A refused publication name sets no state at this stage; ReadConfig reports it later.
        EXPECT_EQ(page->state, 0);
        EXPECT_EQ(page->messageArg, "");
    }
}

TEST(FrameworkRequest, EachParseRemovesOneSlash) {
    RequestState rs("/news//", "");
    Page page;
    // Building the page has already parsed once and turned "/news//" into "/news/". This second
    // call takes the other slash, which is why parsing again is not without effect.
    EXPECT_EQ(page->ParseRequest(), 104);
    EXPECT_EQ(*cgi::PATH_INFO, "/news");
    EXPECT_EQ(page->publication, "news");
}

// ---- Configuration ----

class FrameworkConfig : public ::testing::Test {
protected:
    // The configuration file is looked up by a relative name, so these tests have to run inside
    // their own directory.
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd_ = buf;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Goes back before dir_ is destroyed, so the process does not stand in a directory that is
    // being removed.
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_.c_str()), 0); }
    TempDir dir_;
    std::string oldCwd_;
};

TEST_F(FrameworkConfig, WorkingDirectoryFirstThenSystemDirectory) {
    // There is no korvane.conf in the fresh directory yet, so the system path is the answer.
    EXPECT_EQ(ConfigFilePath(), std::string(KORVANE_SYSCONFDIR) + "/korvane.conf");
    // An empty file is enough: the choice depends on its presence and not on its contents.
    WriteFile(dir_ / "korvane.conf", "");
    EXPECT_EQ(ConfigFilePath(), "korvane.conf");
}

TEST_F(FrameworkConfig, LocalFileWithoutThePublicationStillWins) {
    // The file lists a different publication only. The lookup must fail here and not go on to the
    // system file.
    WriteFile(dir_ / "korvane.conf", Section("PATH", {{"other:", dir_.path()}}));
    RequestState rs("/pub", "");
    Page page;
    EXPECT_FALSE(page->ReadConfig());
    EXPECT_EQ(page->state, ERR_NO_PUBLICATION);
    ASSERT_TRUE(page->config);
    EXPECT_EQ(page->config->path(), "korvane.conf");
    // Without a publication directory there is no content.od to read, so neither the root nor its
    // properties are set.
    EXPECT_FALSE(page->rootProps);
    EXPECT_FALSE(page->root);
}

TEST_F(FrameworkConfig, NoRemoteUserComesFirst) {
    WriteFile(dir_ / "korvane.conf", Section("PATH", {{"pub:", dir_.path()}}));
    // Both the user and the publication are missing. ERR_NO_USER shows which check runs first, and
    // the empty config pointer shows that no file had been read by then.
    RequestState rs(std::nullopt, "", std::nullopt);
    Page page;
    EXPECT_FALSE(page->ReadConfig());
    EXPECT_EQ(page->state, ERR_NO_USER);
    EXPECT_FALSE(page->config);
}

TEST_F(FrameworkConfig, EmptyOrUnlistedPublication) {
    // A PATH entry for the empty name does not make an empty publication.
    WriteFile(dir_ / "korvane.conf", Section("PATH", {{":", dir_.path()}, {"blank:", ""}}));
    // Three ways to the same error: an empty name, a listed name with an empty directory, and a
    // name that is not listed.
    for (const char* pathInfo : {"/", "/blank", "/nope"}) {
        RequestState rs(std::string(pathInfo), "");
        Page page;
        EXPECT_FALSE(page->ReadConfig()) << pathInfo;
        EXPECT_EQ(page->state, ERR_NO_PUBLICATION) << pathInfo;
    }
}

TEST_F(FrameworkConfig, LookUpGlobalOverProperties) {
    // UID: is given the account that the test already runs under, so the test needs no special
    // privileges.
    const std::string me = getpwuid(geteuid())->pw_name;
    WriteFile(dir_ / "korvane.conf",
              Section("PATH", {{"pub:", dir_ / "pub"}}) +
                  Section("PROPERTIES", {{"UID:", me},
                                         {"Editor:", "ed"},
                                         {"TemplatesPath:", "/conf/templates"},
                                         {"URL:", "http://conf"},
                                         {"ResourceURL:", "/conf-res"}}));
    // The publication's own content.od. Its GLOBAL section is asked first, and PROPERTIES of
    // korvane.conf fills in what it lacks.
    WriteFile(dir_ / "pub/content.od",
              Section("GLOBAL", {{"URL:", "http://global"}, {"ResourceURL:", ""}}));
    RequestState rs("/pub", "");
    Page page;
    auto root = page->ReadConfig();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, dir_ / "pub");
    EXPECT_EQ(page->root, root);
    EXPECT_EQ(page->GetConfig("URL:"), "http://global");
    // The key is not in GLOBAL, so the value comes from korvane.conf.
    EXPECT_EQ(page->GetConfig("TemplatesPath:"), "/conf/templates");
    EXPECT_EQ(page->GetConfig("ResourceURL:"), "");  // empty in GLOBAL hides korvane.conf
    // An empty value counts as configured, so the built-in default is not used here either.
    EXPECT_EQ(page->GetResourceUrl(), "");
    EXPECT_EQ(page->GetConfig("Missing:"), std::nullopt);
    EXPECT_EQ(page->editors, "ed");
}

TEST_F(FrameworkConfig, ResourceUrlDefault) {
    RequestState rs("/pub", "");
    Page page;
    EXPECT_EQ(page->GetConfig("ResourceURL:"), std::nullopt);  // nothing loaded
    // The default applies when the key is found in neither file, which includes the time before
    // any file is loaded.
    EXPECT_EQ(page->GetResourceUrl(), "/KorvaneResource");
}

TEST_F(FrameworkConfig, FormFieldAndDocProperty) {
    // The data is split at "&" before it is decoded, so %26 ends up as an ampersand inside the
    // value, and "+" becomes a blank.
    RequestState rs("/pub", "CONTENT=a+b%26c&X=");
    Page page;
    EXPECT_EQ(page->GetFormField("CONTENT="), "a b&c");
    EXPECT_EQ(page->GetFormField("X="), "");
    // A missing field and an empty one give the same result, so callers of GetFormField cannot
    // tell them apart.
    EXPECT_EQ(page->GetFormField("NONE="), "");
    EXPECT_EQ(page->GetDocProperty("Title:"), "");  // before any LoadDocument
}

// ---- Location and navigation ----

struct DirCase {
    std::string root, path, name, docDir;
};

TEST(FrameworkLocation, SetDocumentDir) {
    // Root, path and name are joined with slashes, and empty pieces leave no slash at the end.
    // With the root "/data/pub/" the double slash before "a" remains, which names the same
    // directory.
    const std::vector<DirCase> cases = {
        {"/data/pub", "/", "", "/data/pub"},
        {"/data/pub", "/", "a", "/data/pub/a"},
        {"/data/pub", "/a", "b", "/data/pub/a/b"},
        {"/data/pub", "/a", "", "/data/pub/a"},
        {"/data/pub/", "/", "", "/data/pub/"},  // "//" loses one "/"
        {"/data/pub/", "/", "a", "/data/pub//a"},
        {"/data/pub/", "/a", "b", "/data/pub//a/b"},
    };
    RequestState rs("/pub", "");
    Page page;
    // One page serves all rows, so this also shows that a call replaces docDir and does not extend
    // it.
    for (const auto& c : cases) {
        page->root = c.root;
        EXPECT_TRUE(page->SetDocumentDir(c.path, c.name));
        EXPECT_EQ(page->docDir, c.docDir) << c.root << " " << c.path << " " << c.name;
    }
}

TEST(FrameworkLocation, DocumentDirLimit) {
    RequestState rs("/pub", "");
    Page page;
    page->root = "/r";
    std::string name(252, 'x');  // "/r/" + 251 = 254
    EXPECT_TRUE(page->SetDocumentDir("/", name.substr(0, 251)));
    EXPECT_EQ(page->docDir.size(), 254u);
    // One character more gives 255. The call fails and also clears docDir, so the directory set
    // just before cannot be used by mistake.
    EXPECT_FALSE(page->SetDocumentDir("/", name));
    EXPECT_EQ(page->docDir, "");
    // Without a root there is nothing to join to, however short the name is.
    page->root.reset();
    EXPECT_FALSE(page->SetDocumentDir("/", "a"));
}

struct UpCase {
    std::string path, name, pathAfter, nameAfter, selected;
};

TEST(FrameworkLocation, GoToSuperior) {
    // The last element of the path becomes the name, and the old name is remembered in selected.
    // At the root only the name is emptied. A path without any slash is left alone, and then
    // selected keeps its previous value too.
    const std::vector<UpCase> cases = {
        {"/a/b", "c", "/a", "b", "c"},
        {"/a", "b", "/", "a", "b"},
        {"/", "a", "/", "", "a"},
        {"/", "", "/", "", ""},
        {"nothing", "x", "nothing", "x", "keep"},
    };
    RequestState rs("/pub", "");
    Page page;
    for (const auto& c : cases) {
        // A marker that tells "set to empty" from "not touched".
        page->selected = "keep";
        std::string path = c.path, name = c.name;
        page->GoToSuperior(path, name);
        EXPECT_EQ(path, c.pathAfter) << c.path << " " << c.name;
        EXPECT_EQ(name, c.nameAfter) << c.path << " " << c.name;
        EXPECT_EQ(page->selected, c.selected) << c.path << " " << c.name;
    }
    // The name itself may be longer, but only its first 100 characters are kept as the selection.
    std::string path = "/a", name(150, 'n');
    page->GoToSuperior(path, name);
    EXPECT_EQ(page->selected, std::string(100, 'n'));
}

TEST(FrameworkLocation, EnterSubdocument) {
    RequestState rs("/pub", "");
    Page page;
    std::string path = "/", name = "";
    // At the root the name is empty, so the path stays "/" and only the name changes. From then on
    // the old name is appended to the path, with no second slash after "/".
    page->EnterSubdocument(path, name, "x");
    EXPECT_EQ(path, "/");
    EXPECT_EQ(name, "x");
    page->EnterSubdocument(path, name, "y");
    EXPECT_EQ(path, "/x");
    EXPECT_EQ(name, "y");
    page->EnterSubdocument(path, name, "z");
    EXPECT_EQ(path, "/x/y");
    EXPECT_EQ(name, "z");
}

// The event, path and name are passed by reference and can all change, so each has a value before
// and after.
struct ResolveCase {
    int event;
    std::string path, name;
    std::optional<std::string> sub;
    int eventAfter;
    std::string pathAfter, nameAfter, docDir, selected;
};

TEST(FrameworkLocation, ResolveLocationEvents) {
    // Event 100 enters a given subdocument and otherwise turns into 104. Event 102 also enters it.
    // Event 103 goes to the superior document and stays put at the root, and 105 and 0 ignore the
    // subdocument name. An empty path is read as "/".
    const std::vector<ResolveCase> cases = {
        {104, "/", "", std::nullopt, 104, "/", "", "/r", ""},
        {104, "", "a", std::nullopt, 104, "/", "a", "/r/a", ""},
        {100, "/a", "b", std::nullopt, 104, "/a", "b", "/r/a/b", ""},
        {100, "/a", "b", "", 104, "/a", "b", "/r/a/b", ""},
        {102, "/", "", "x", 102, "/", "x", "/r/x", ""},
        {100, "/", "a", "x", 100, "/a", "x", "/r/a/x", ""},
        {103, "/", "", "x", 103, "/", "", "/r", ""},
        {103, "/a/b", "c", "", 103, "/a", "b", "/r/a/b", "c"},
        {105, "/a", "b", "x", 105, "/a", "b", "/r/a/b", ""},
        {0, "/a", "b", std::nullopt, 0, "/a", "b", "/r/a/b", ""},
    };
    for (const auto& c : cases) {
        RequestState rs("/pub", "");
        Page page;
        page->root = "/r";
        int ev = c.event;
        std::string path = c.path, name = c.name;
        // The return value is 1 for each row, so the moves show only in the reference arguments
        // and in the page's fields.
        EXPECT_EQ(page->ResolveLocation(ev, path, name, c.sub), 1);
        std::string label = std::to_string(c.event) + " " + c.path + " " + c.name;
        EXPECT_EQ(ev, c.eventAfter) << label;
        EXPECT_EQ(path, c.pathAfter) << label;
        EXPECT_EQ(name, c.nameAfter) << label;
        EXPECT_EQ(page->docDir, c.docDir) << label;
        EXPECT_EQ(page->selected, c.selected) << label;
    }
}

TEST(FrameworkLocation, UnsafeNamesAreRefused) {
    struct Bad {
        int event;
        std::string path, name;
        std::optional<std::string> sub;
    };
    // The path must start with one slash, hold no empty or ".." element and not end in a slash.
    // The name must be a single element other than "." and "..". The last three rows break the
    // same rule through the subdocument name.
    const std::vector<Bad> cases = {
        {104, "/..", "a", std::nullopt},      {104, "/a/../b", "c", std::nullopt},
        {104, "a", "b", std::nullopt},        {104, "/a/", "b", std::nullopt},
        {104, "//a", "b", std::nullopt},      {104, "/", "..", std::nullopt},
        {104, "/", ".", std::nullopt},        {104, "/", "a/b", std::nullopt},
        {100, "/", "a", ".."},                {102, "/", "a", "x/y"},
        {100, "/", "a", "."},
    };
    for (const auto& c : cases) {
        RequestState rs("/pub", "");
        Page page;
        page->root = "/r";
        // A leftover success state that the refusal has to reset to 0, so that the page cannot
        // report success.
        page->state = 15;
        int ev = c.event;
        std::string path = c.path, name = c.name;
        EXPECT_EQ(page->ResolveLocation(ev, path, name, c.sub), 0) << c.path << " " << c.name;
        EXPECT_EQ(page->docDir, "");
        EXPECT_EQ(page->state, 0);
        // Loading after a refusal fails and gives no rights, yet docProps exists with an empty
        // path. Code that reads properties afterwards finds nothing and need not test for a null
        // pointer.
        EXPECT_FALSE(page->LoadDocument());
        EXPECT_EQ(page->rights, 0);
        ASSERT_TRUE(page->docProps);
        EXPECT_EQ(page->docProps->path(), "");
    }
    // An unsafe SUBDOCUMENTNAME that is not entered is no error.
    RequestState rs("/pub", "");
    Page page;
    page->root = "/r";
    // Event 103 goes up and does not use the subdocument name, so the name is not checked either.
    int ev = 103;
    std::string path = "/a", name = "b";
    EXPECT_EQ(page->ResolveLocation(ev, path, name, std::string("../x")), 1);
    EXPECT_EQ(page->docDir, "/r/a");
}

TEST(FrameworkLocation, ResolveFromRequest) {
    // The slash arrives encoded and must be decoded before the path is checked.
    RequestState rs("/pub", "ARTICLEPATH=%2Fa&ARTICLENAME=b&EVENT=100");
    Page page;
    page->root = "/r";
    EXPECT_EQ(page->ResolveRequestLocation(std::string("c")), 1);
    // This variant stores the resolved location in the page itself, whereas ResolveLocation
    // changes the variables passed to it.
    EXPECT_EQ(page->articlePath, "/a/b");
    EXPECT_EQ(page->articleName, "c");
    EXPECT_EQ(page->docDir, "/r/a/b/c");

    // Replaces the request for the page built next; the page above has already taken what it
    // needed.
    RequestState none("/pub", "");
    Page root;
    root->root = "/r";
    EXPECT_EQ(root->ResolveRequestLocation(std::nullopt), 1);
    EXPECT_EQ(root->articlePath, "/");
    EXPECT_EQ(root->articleName, "");
    EXPECT_EQ(root->docDir, "/r");
}

TEST(FrameworkLocation, NewDocumentName) {
    const std::string base = Czech() ? "novy" : "new";
    TempDir dir;
    // The plain name and number 1 exist as directories and number 3 as a file. The search tries
    // the plain name first, then counts up from 1 and stops at the first gap, which is 2.
    harness::MakeDirs(dir / ("a/b/" + base));
    harness::MakeDirs(dir / ("a/b/" + base + "1"));
    WriteFile(dir / ("a/b/" + base + "3"), "");
    RequestState rs("/pub", "EVENT=107");
    Page page;
    page->root = dir.path();
    int ev = page->event;
    std::string path = "/a", name = "b";
    EXPECT_EQ(page->ResolveLocation(ev, path, name, std::nullopt), 1);
    EXPECT_EQ(ev, 107);
    // The current document becomes the superior one, so its name moves into the path and the new
    // name takes its place.
    EXPECT_EQ(path, "/a/b");
    EXPECT_EQ(name, base + "2");
    EXPECT_EQ(page->docDir, dir / ("a/b/" + base + "2"));

    // At the root only the name changes.
    path = "/";
    name = "";
    EXPECT_EQ(page->ResolveLocation(ev, path, name, std::nullopt), 1);
    EXPECT_EQ(path, "/");
    EXPECT_EQ(name, base);

    // A new name whose directory would be too long is refused.
    page->root = "/" + std::string(250, 'r');
    path = "/";
    name = "";
    EXPECT_EQ(page->ResolveLocation(ev, path, name, std::nullopt), 0);
    EXPECT_EQ(page->docDir, "");
}

// ---- Rights and lock ----

TEST(FrameworkRights, IsUserInList) {
    struct Case {
        std::optional<std::string> list;
        std::optional<std::string> login;
        bool found;
    };
    // A match needs a blank, a comma or the end of the list on both sides, so "ann" is not found
    // in "anna" and a semicolon does not separate. A missing or empty list or login matches
    // nobody.
    const std::vector<Case> cases = {
        {"anna, petr", "petr", true},
        {"anna, petr", "anna", true},
        {"anna, petr", "ann", false},
        {"annabel anna", "anna", false},  // only the first occurrence counts
        {"anna annabel", "anna", true},
        {"xanna", "anna", false},
        {"anna,", "anna", true},
        {",anna", "anna", true},
        {"anna", "anna", true},
        {"anna;petr", "anna", false},
        {std::nullopt, "anna", false},
        {"", "anna", false},
        {"anna", "", false},
        {"anna", std::nullopt, false},
    };
    for (const auto& c : cases) {
        RequestState rs("/pub", "", c.login);
        Page page;
        EXPECT_EQ(page->IsUserInList(c.list), c.found)
            << c.list.value_or("<none>") << " / " << c.login.value_or("<none>");
    }
}

TEST(FrameworkRights, CanDoAndIsLockedForOwner) {
    // The owner's bit 0x2 stands for all rights, and a granted bit stands for its own right only.
    // The bit 0x1000 marks a foreign lock and cancels the owner's rights, also when the remaining
    // bits are all set as in 0xFFFF.
    EXPECT_TRUE(CanDo(0x2, RIGHT_PREVIEW));
    EXPECT_FALSE(CanDo(0x1002, RIGHT_PREVIEW));
    EXPECT_TRUE(CanDo(0x800, RIGHT_PREVIEW));
    EXPECT_FALSE(CanDo(0, RIGHT_PREVIEW));
    EXPECT_FALSE(CanDo(0x400, RIGHT_PREVIEW));
    EXPECT_TRUE(CanDo(0xEFFF, RIGHT_TITLE));
    EXPECT_FALSE(CanDo(0xFFFF, RIGHT_TITLE));
    EXPECT_TRUE(IsLockedForOwner(0x1001));
    EXPECT_TRUE(IsLockedForOwner(0x1002));
    // A grant together with the lock bit does not count as an owner who is locked out; one of the
    // two lowest bits is needed.
    EXPECT_FALSE(IsLockedForOwner(0x1800));
    EXPECT_FALSE(IsLockedForOwner(0x2));
}

TEST(FrameworkRights, LockBoundary) {
    const long long now = 1000000;
    // A lock lasts 180 seconds: at an age of 179 it still holds, at 180 it has run out.
    EXPECT_TRUE(IsLockInForce(now - 179, now));
    EXPECT_FALSE(IsLockInForce(now - 180, now));
    EXPECT_FALSE(IsLockInForce(now - 5000, now));
    EXPECT_TRUE(IsLockInForce(now, now));
    EXPECT_TRUE(IsLockInForce(now + 3600, now));  // future: in force
}

class FrameworkRightsDoc : public ::testing::Test {
protected:
    // A document /doc under root; props is its content.od.
    int Rights(const std::string& login, const std::optional<std::string>& editorList,
               const std::string& props, std::string* messageArg = nullptr) {
        // The properties are written anew on each call, while a lock set by Lock() stays in place
        // for the calls that follow in the same test.
        WriteFile(dir_ / "doc/content.od", props);
        RequestState rs("/pub", "", login);
        Page page;
        page->root = dir_.path();
        // The editors are set by hand because these tests do not call ReadConfig.
        page->editors = editorList;
        int ev = 104;
        std::string path = "/", name = "doc";
        EXPECT_EQ(page->ResolveLocation(ev, path, name, std::nullopt), 1);
        EXPECT_TRUE(page->LoadDocument());
        // Copied out because the page ends with this function. A fresh page starts with an empty
        // messageArg, so an old lock holder cannot show through.
        if (messageArg) *messageArg = page->messageArg;
        return page->rights;
    }
    // The file's modification time is the time of the lock. It is set after writing, since writing
    // would make the lock new again.
    void Lock(const std::string& text, std::time_t when) {
        WriteFile(dir_ / "doc/content.lock", text);
        SetMtime(dir_ / "doc/content.lock", when);
    }
    TempDir dir_;
};

const std::string kAuthorProps = Section("PROPERTIES", {{"Author:", "anna, petr"}});

TEST_F(FrameworkRightsDoc, EditorAuthorAndGrants) {
    // An editor gets all bits except 0x1000, which is kept for a foreign lock.
    EXPECT_EQ(Rights("ed", "boss ed", ""), 0xEFFF);
    EXPECT_EQ(Rights("anna", "boss", kAuthorProps), 0x2);
    // A user who is both editor and author gets the editor's rights.
    EXPECT_EQ(Rights("anna", "anna", kAuthorProps), 0xEFFF);
    EXPECT_EQ(Rights("zoe", "boss", kAuthorProps), 0);
    // Any value that is not empty grants the right, so "x" and "yes" work like "1", while the
    // empty Title: grants nothing.
    EXPECT_EQ(Rights("zoe", std::nullopt,
                     kAuthorProps + Section("ENABLE-CHANGE", {{"Picture:", "x"},
                                                              {"Preview:", "1"},
                                                              {"Title:", ""},
                                                              {"Input:", "yes"},
                                                              {"IsNewDocument:", "1"}})),
              RIGHT_PICTURE | RIGHT_PREVIEW | RIGHT_INPUT | RIGHT_IS_NEW_DOCUMENT);
    const std::string all = Section(
        "ENABLE-CHANGE", {{"Picture:", "1"}, {"Preview:", "1"}, {"Title:", "1"}, {"Content:", "1"},
                          {"Abstract:", "1"}, {"Template:", "1"}, {"Input:", "1"},
                          {"ShowSubdocList:", "1"}, {"InSubdocList:", "1"}, {"NewSubdoc:", "1"},
                          {"IsNewDocument:", "1"}});
    // Eleven grants set eleven bits: 0x0FFC holds ten and 0x2000 is the last. The gap at 0x1000
    // belongs to the lock.
    EXPECT_EQ(Rights("zoe", std::nullopt, all), 0x2FFC);
    // Grants are for the others only: an author's word stays 2.
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps + all), 0x2);
}

TEST_F(FrameworkRightsDoc, BadPropertyFiles) {
    // Missing, empty, malformed, a directory: no author, no grants.
    EXPECT_EQ(Rights("ed", "ed", "@PROPERTIES\n{\nAuthor: ed\n"), 0xEFFF);
    // A section without its closing brace is not used at all, so the author written in it has no
    // rights.
    EXPECT_EQ(Rights("anna", std::nullopt, "@PROPERTIES\n{\nAuthor: anna\n"), 0);
    EXPECT_EQ(Rights("anna", std::nullopt, "Author: anna\n}\n"), 0);
    EXPECT_EQ(Rights("anna", std::nullopt, ""), 0);
    // The editors come from the configuration, so a damaged or empty document does not shut them
    // out.
    EXPECT_EQ(Rights("ed", "ed", ""), 0xEFFF);
    std::filesystem::remove(dir_ / "doc/content.od");
    {
        RequestState rs("/pub", "", "ed");
        Page page;
        page->root = dir_.path();
        page->editors = "ed";
        // Set directly, since only loading is tested here and no location has to be resolved.
        page->docDir = dir_ / "doc";
        EXPECT_TRUE(page->LoadDocument());
        EXPECT_EQ(page->rights, 0xEFFF);
        EXPECT_EQ(page->GetDocProperty("Title:"), "");
        // A missing content.od leaves a zeroed status, so callers see the time 0 and not an old
        // value.
        EXPECT_EQ(page->docStat.st_mtime, 0);
    }
    // A directory in place of the file: loading still succeeds, with no properties and no rights.
    harness::MakeDirs(dir_ / "doc2/content.od");
    RequestState rs("/pub", "", "zoe");
    Page page;
    page->root = dir_.path();
    page->docDir = dir_ / "doc2";
    EXPECT_TRUE(page->LoadDocument());
    EXPECT_EQ(page->rights, 0);
    EXPECT_EQ(page->GetDocProperty("Author:"), "");
}

TEST_F(FrameworkRightsDoc, LockOfAnotherUser) {
    const std::time_t now = std::time(nullptr);
    std::string arg;
    // An age of 100 seconds is below the limit of 180, so the lock is in force.
    Lock("petr", now - 100);
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps, &arg), 0x1002);
    EXPECT_EQ(arg, "petr");
    // The lock adds 0x1000 to the editor's 0xEFFF, which gives 0xFFFF. An editor is therefore held
    // back by a foreign lock as well.
    EXPECT_EQ(Rights("ed", "ed", kAuthorProps, &arg), 0xFFFF);
    EXPECT_EQ(arg, "petr");
    // Grants alone never see the lock, and messageArg stays as it was.
    EXPECT_EQ(Rights("zoe", std::nullopt,
                     kAuthorProps + Section("ENABLE-CHANGE", {{"Preview:", "1"}}), &arg),
              RIGHT_PREVIEW);
    EXPECT_EQ(arg, "");
    EXPECT_TRUE(CanDo(RIGHT_PREVIEW, RIGHT_PREVIEW));

    // Past the limit, the lock file may remain on disk without any effect, and its holder is not
    // reported.
    Lock("petr", now - 1000);
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps, &arg), 0x2);
    EXPECT_EQ(arg, "");
    // A time in the future counts as fresh, for example after the clock has been set back.
    Lock("petr", now + 1000);
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps), 0x1002);
}

TEST_F(FrameworkRightsDoc, OwnLockAndOddLockFiles) {
    const std::time_t now = std::time(nullptr);
    std::string arg;
    Lock("anna", now - 10);
    // The holder is the user who asks, so the lock bit stays off.
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps), 0x2);
    Lock("anna\n", now - 10);  // the whole file counts: not the same login
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps, &arg), 0x1002);
    EXPECT_EQ(arg, "anna\n");
    // An empty file names nobody, but it still locks. The message then has an empty name.
    Lock("", now - 10);
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps, &arg), 0x1002);
    EXPECT_EQ(arg, "");
    // The holder's name goes into an HTML page, so it is escaped on its way to messageArg.
    Lock("<b>x&y</b>", now - 10);
    EXPECT_EQ(Rights("anna", std::nullopt, kAuthorProps, &arg), 0x1002);
    EXPECT_EQ(arg, "&lt;b&gt;x&amp;y&lt;/b&gt;");
}

TEST_F(FrameworkRightsDoc, NewSubdocumentCreatorIsAuthor) {
    const std::time_t now = std::time(nullptr);
    // The lock and the author list belong to the superior document. The new subdocument does not
    // exist yet, so neither may influence the result.
    Lock("petr", now - 10);
    WriteFile(dir_ / "doc/content.od", kAuthorProps);
    // Zoe is not an author of /doc and still gets 2, because whoever creates a document counts as
    // its author.
    for (const char* login : {"anna", "zoe"}) {
        RequestState rs("/pub", "EVENT=107", login);
        Page page;
        page->root = dir_.path();
        int ev = page->event;
        std::string path = "/", name = "doc";
        EXPECT_EQ(page->ResolveLocation(ev, path, name, std::nullopt), 1);
        EXPECT_TRUE(page->LoadDocument());
        EXPECT_EQ(page->rights, 2) << login;
        EXPECT_EQ(path, "/doc");
    }
    RequestState rs("/pub", "EVENT=107", "ed");
    Page page;
    page->root = dir_.path();
    page->editors = "ed";
    EXPECT_EQ(page->ResolveRequestLocation(std::nullopt), 1);
    EXPECT_TRUE(page->LoadDocument());
    // An editor keeps the wider rights and is not reduced to the author's.
    EXPECT_EQ(page->rights, 0xEFFF);
}

TEST_F(FrameworkRightsDoc, LongDocumentDirGetsNoRights) {
    // docDir fits, but its lock file's path would not.
    RequestState rs("/pub", "", "ed");
    Page page;
    // 241 characters of root, a slash and ten letters make 252, within the limit of 254. Adding
    // "/content.lock" gives 265, so the lock could not be checked.
    page->root = "/" + std::string(240, 'r');
    page->editors = "ed";
    ASSERT_TRUE(page->SetDocumentDir("/", "abcdefghij"));
    EXPECT_EQ(page->docDir.size(), 252u);
    EXPECT_FALSE(page->LoadDocument());
    EXPECT_EQ(page->rights, 0);
    SectionFile empty("");
    // The rights are refused by ComputeRights itself as well, even for an editor, so skipping
    // LoadDocument's result does not bring them back.
    EXPECT_EQ(page->ComputeRights(empty), 0);
}

// The document's own files read relative to its held directory give what
// the paths give: properties, their status, rights and the lock holder.
TEST(FrameworkHeldDocumentDir, SameDocumentAsByPath) {
    TempDir dir;
    const std::string props = Section("PROPERTIES", {{"Title:", "T"}, {"Author:", "anna"}});
    const std::time_t now = std::time(nullptr);
    // The target of the links below. Its title, author and lock differ from the plain case, so
    // following a link shows in the compared values.
    WriteFile(dir / "other/content.od", Section("PROPERTIES", {{"Title:", "Other"}, {"Author:", "anna"}}));
    WriteFile(dir / "other/content.lock", "petr");
    struct Case {
        const char* name;
        // Prepares one document at the given path. The path does not exist yet, so a case may also
        // make it a link, a file or nothing.
        std::function<void(const std::string& doc)> make;
        bool opens = true;  // docDir can be held open
    };
    const std::vector<Case> cases = {
        {"plain", [&](const std::string& d) { WriteFile(d + "/content.od", props); }},
        {"no content.od", [&](const std::string& d) { harness::MakeDirs(d); }},
        {"content.od a directory", [&](const std::string& d) { harness::MakeDirs(d + "/content.od"); }},
        {"content.od a link", [&](const std::string& d) {
             harness::MakeDirs(d);
             ASSERT_EQ(symlink((dir / "other/content.od").c_str(), (d + "/content.od").c_str()), 0);
         }},
        {"content.od a dangling link", [&](const std::string& d) {
             harness::MakeDirs(d);
             // The name exists in the directory but opening it and following it for a status both
             // fail.
             ASSERT_EQ(symlink("nowhere", (d + "/content.od").c_str()), 0);
         }},
        {"content.od a socket", [&](const std::string& d) {
             // It cannot be opened, yet it has a status.
             harness::MakeDirs(d);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = d + "/content.od";
             // A socket address holds only a short path, so a long temporary directory must stop
             // the case before the copy. The strict comparison leaves room for the final NUL.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             // Closing the socket does not remove its name, so the entry stays for the test.
             close(fd);
         }},
        {"fresh lock", [&](const std::string& d) {
             WriteFile(d + "/content.od", props);
             // The angle brackets make sure that both ways of reading the lock escape its holder.
             WriteFile(d + "/content.lock", "<petr>");
         }},
        {"expired lock", [&](const std::string& d) {
             WriteFile(d + "/content.od", props);
             WriteFile(d + "/content.lock", "petr");
             SetMtime(d + "/content.lock", now - 1000);
         }},
        {"own lock", [&](const std::string& d) {
             WriteFile(d + "/content.od", props);
             WriteFile(d + "/content.lock", "anna");
         }},
        {"lock a directory", [&](const std::string& d) {
             WriteFile(d + "/content.od", props);
             harness::MakeDirs(d + "/content.lock");
         }},
        {"lock a link", [&](const std::string& d) {
             WriteFile(d + "/content.od", props);
             // The link is new, the lock it names has expired: its own time counts.
             WriteFile(dir / "old.lock", "petr");
             // The target is made 1000 seconds old while the link keeps the current time. Reading
             // the status without following the link would wrongly find a fresh lock.
             SetMtime(dir / "old.lock", now - 1000);
             ASSERT_EQ(symlink((dir / "old.lock").c_str(), (d + "/content.lock").c_str()), 0);
         }},
        {"document a link", [&](const std::string& d) {
             // The document itself is a link, so opening the directory has to follow it.
             ASSERT_EQ(symlink((dir / "other").c_str(), d.c_str()), 0);
         }},
        {"document missing", [](const std::string&) {}, false},
        {"document a file", [&](const std::string& d) { WriteFile(d, props); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own directory, so nothing of one case is left in the
        // next.
        const std::string doc = dir / ("doc" + std::to_string(n++));
        c.make(doc);
        // Plain copies of what the page held, because the page is gone when the lambda returns.
        struct Seen {
            bool loaded;
            int rights;
            std::string messageArg, title;
            ino_t ino;
            mode_t mode;
            std::time_t mtime;
            bool held;
        };
        auto load = [&](bool hold) {
            RequestState rs("/pub", "", "anna");
            Page page;
            page->root = dir.path();
            // Has to be set before LoadDocument, which is where the directory is opened and kept.
            page->holdDocumentDir = hold;
            page->docDir = doc;
            const bool loaded = page->LoadDocument();
            return Seen{loaded, page->rights, page->messageArg, page->GetDocProperty("Title:"), page->docStat.st_ino,
                        page->docStat.st_mode, page->docStat.st_mtime, page->DocumentDirFd() >= 0};
        };
        // Both loads see the same unchanged files, so any difference comes from the way they were
        // opened.
        const Seen byPath = load(false), held = load(true);
        EXPECT_FALSE(byPath.held) << c.name;
        // Holding fails for a missing document and for a plain file. The remaining comparisons
        // still apply then, so loading has to fall back to the path.
        EXPECT_EQ(held.held, c.opens) << c.name;
        EXPECT_EQ(held.loaded, byPath.loaded) << c.name;
        EXPECT_EQ(held.rights, byPath.rights) << c.name;
        EXPECT_EQ(held.messageArg, byPath.messageArg) << c.name;
        EXPECT_EQ(held.title, byPath.title) << c.name;
        // Inode, mode and time together show that both ways reached the same file, which equal
        // contents alone would not prove.
        EXPECT_EQ(held.ino, byPath.ino) << c.name;
        EXPECT_EQ(held.mode, byPath.mode) << c.name;
        EXPECT_EQ(held.mtime, byPath.mtime) << c.name;
    }
}

// Listings of the held directory: complete every time, and each shows the
// directory as it is then; another docDir is listed by its path.
TEST(FrameworkHeldDocumentDir, ListingsRewindAndFollowDocDir) {
    TempDir dir;
    harness::MakeDirs(dir / "doc/a");
    WriteFile(dir / "doc/photo.jpg", "x");
    WriteFile(dir / "doc/content.txt", "text");
    harness::MakeDirs(dir / "elsewhere/e");
    RequestState rs("/pub", "");
    Page page;
    page->root = dir.path();
    page->holdDocumentDir = true;
    page->docDir = dir / "doc";
    ASSERT_TRUE(page->LoadDocument());
    ASSERT_GE(page->DocumentDirFd(), 0);
    EXPECT_EQ(page->ReadInDocumentDir("content.txt"), "text");
    // Checks that the returned count agrees with the list and sorts it in place, because the order
    // in which a directory is read is not defined.
    auto sorted = [](ItemList& items, int count) {
        EXPECT_TRUE(items);
        if (!items) return std::vector<std::string>{};
        EXPECT_EQ(count, static_cast<int>(items->size()));
        SortNames(*items);
        return *items;
    };
    ItemList items;
    int count = ListSubdocuments(items);
    EXPECT_EQ(sorted(items, count), (std::vector<std::string>{"a"}));
    // Added after the directory was opened and read once. The second listing must start from the
    // beginning again, or it would miss "a" or find nothing.
    harness::MakeDirs(dir / "doc/b");
    WriteFile(dir / "doc/more.pdf", "y");
    count = ListSubdocuments(items);
    EXPECT_EQ(sorted(items, count), (std::vector<std::string>{"a", "b"}));
    count = ListComponents(items);
    // Components come from the same held directory after the subdocument listing has read it to
    // the end.
    EXPECT_EQ(sorted(items, count), (std::vector<std::string>{"more.pdf", "photo.jpg"}));

    const std::string kept = page->docDir;
    page->docDir = dir / "elsewhere";
    // The descriptor belongs to the directory that was loaded. It is withheld while docDir names
    // another one, so files of the old document cannot pass for those of the new.
    EXPECT_EQ(page->DocumentDirFd(), -1);
    // The loaded document does have a content.txt, so an answer here would mean that the wrong
    // directory was read.
    EXPECT_EQ(page->ReadInDocumentDir("content.txt"), std::nullopt);
    count = ListSubdocuments(items);
    EXPECT_EQ(sorted(items, count), (std::vector<std::string>{"e"}));
    page->docDir = kept;
    // The directory stayed open in the meantime, and naming it again is enough to use it without
    // another load.
    EXPECT_GE(page->DocumentDirFd(), 0);
    count = ListSubdocuments(items);
    EXPECT_EQ(sorted(items, count), (std::vector<std::string>{"a", "b"}));

    // A name whose path would pass the limit is not read, held or not.
    EXPECT_EQ(page->ReadInDocumentDir(std::string(kMaxPath, 'n')), std::nullopt);
}

// ---- Template property file ----

TEST(FrameworkTemplate, LoadTemplate) {
    TempDir dir;
    WriteFile(dir / "t/plain/content.od", Section("ITEM1", {{"Name:", "first"}}));
    // A file that only a template name of "" or "." would reach. Finding "outside" would show that
    // such a name had been joined to the path.
    WriteFile(dir / "t/content.od", Section("ITEM1", {{"Name:", "outside"}}));
    struct Case {
        std::optional<std::string> templ;
        // False leaves TemplatesPath: out of both property files, so even a valid template name
        // leads nowhere.
        bool withPath;
        std::optional<std::string> item;
    };
    const std::vector<Case> cases = {
        {"plain", true, "first"}, {"..", true, std::nullopt},   {".", true, std::nullopt},
        {"", true, std::nullopt}, {"a/b", true, std::nullopt},  {std::nullopt, true, std::nullopt},
        {"plain", false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string props = c.templ ? Section("PROPERTIES", {{"Template:", *c.templ}}) : "";
        WriteFile(dir / "doc/content.od", props);
        RequestState rs("/pub", "");
        Page page;
        // The file does not exist, which gives an empty configuration and leaves the root
        // properties as the only source.
        page->config = std::make_unique<SectionFile>(dir / "no-korvane.conf");
        WriteFile(dir / "root.od", Section("GLOBAL", {{"TemplatesPath:", dir / "t"}}));
        page->rootProps = std::make_unique<SectionFile>(c.withPath ? dir / "root.od" : dir / "none.od");
        page->docDir = dir / "doc";
        page->LoadDocument();
        // Returns true also when no template is found. templateProps is set in that case too and
        // just has no values, so callers may ask it without a null check.
        EXPECT_TRUE(page->LoadTemplate());
        ASSERT_TRUE(page->templateProps);
        EXPECT_EQ(page->templateProps->GetValue("ITEM1", "Name:"), c.item) << c.templ.value_or("<none>");
    }
}

// ---- Listings ----

TEST(FrameworkListings, ComponentsAndSubdocuments) {
    TempDir dir;
    for (const char* f : {"content.od", "content.txt", "abstract.txt", "index.html", "content.lock",
                          "photo.jpg", ".htaccess", "newsubdoc.od", "News.od", "ab", "index.htm"})
        WriteFile(dir / ("doc/" + std::string(f)), "x");
    harness::MakeDirs(dir / "doc/a");
    harness::MakeDirs(dir / "doc/.hidden");
    // The editor's own: a document being built, one being deleted.
    harness::MakeDirs(dir / "doc/.kw-new.1.0");
    harness::MakeDirs(dir / "doc/.kw-gone.1.0");
    harness::MakeDirs(dir / "target");
    WriteFile(dir / "file.txt", "x");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "doc/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((dir / "file.txt").c_str(), (dir / "doc/linkfile").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "doc/dangling").c_str()), 0);

    RequestState rs("/pub", "");
    Page page;
    page->docDir = dir / "doc";
    ItemList items;
    EXPECT_EQ(ListComponents(items), 5);
    ASSERT_TRUE(items);
    SortNames(*items);
    EXPECT_EQ(*items, (std::vector<std::string>{"News.od", "ab", "index.htm", "linkfile", "photo.jpg"}));
    EXPECT_EQ(ListSubdocuments(items), 3);
    ASSERT_TRUE(items);
    SortNames(*items, true);
    EXPECT_EQ(*items, (std::vector<std::string>{"linkdir", "a", ".hidden"}));
}

TEST(FrameworkListings, EmptyAndUnreadableDirectories) {
    TempDir dir;
    harness::MakeDirs(dir / "empty");
    RequestState rs("/pub", "");
    Page page;
    page->docDir = dir / "empty";
    ItemList items;
    EXPECT_EQ(ListSubdocuments(items), 0);
    // An empty directory gives a list without entries, whereas an unreadable one gives no list.
    // Both return 0, so only the optional tells them apart.
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
    EXPECT_EQ(ListComponents(items), 0);
    EXPECT_TRUE(items);

    page->docDir = dir / "missing";
    EXPECT_EQ(ListSubdocuments(items), 0);
    EXPECT_FALSE(items);
    // Puts a list in place first, to show that a failed listing removes the old result and does
    // not leave it to the caller.
    items.emplace();
    EXPECT_EQ(ListComponents(items), 0);
    EXPECT_FALSE(items);

    page->docDir = "";  // no location: nothing is listed, not the file system root
    EXPECT_EQ(ListSubdocuments(items), 0);
    EXPECT_FALSE(items);

    // Without a current page there is no directory to read, and the listing must fail quietly.
    // Page's destructor sets the same null again later.
    CurrentObject = nullptr;
    EXPECT_EQ(ListComponents(items), 0);
    EXPECT_FALSE(items);
}

TEST(FrameworkListings, ReservedNamesAndComparators) {
    // The names come from the message table of this build, so the array has to be filled before it
    // is compared.
    InitReservedNames();
    EXPECT_EQ(ReservedNames, (std::array<std::string, 7>{"content.txt", "abstract.txt", "content.od",
                                                          "newsubdoc.od", "content.lock", ".htaccess",
                                                          "index.html"}));
    for (const char* n : {"content.txt", "abstract.txt", "content.od", "newsubdoc.od", "content.lock",
                          ".htaccess", "index.html", ".x", "."})
        EXPECT_FALSE(IsComponentName(n)) << n;
    // A different case, another ending or a longer name is enough to make a name usable; only a
    // leading dot excludes names beyond the reserved list.
    for (const char* n : {"News.od", "Content.od", "content.od.bak", "photo.jpg", "index.html~", "z"})
        EXPECT_TRUE(IsComponentName(n)) << n;
    EXPECT_LT(CompareNames("a", "b"), 0);
    EXPECT_GT(CompareNames("b", "a"), 0);
    EXPECT_EQ(CompareNames("a", "a"), 0);
    // Capitals come before small letters, since the byte values count and not the alphabet.
    EXPECT_LT(CompareNames("B", "a"), 0);
    EXPECT_LT(CompareNames("a", "\xE8"), 0);  // bytes compare unsigned
    EXPECT_LT(CompareNamesReverse("b", "a"), 0);
    EXPECT_GT(CompareNamesReverse("a", "b"), 0);
    std::vector<std::string> names{"b", "B", "a"};
    SortNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
}

// Names that agree in their first bytes, are prefixes of each other, hold
// high or NUL bytes, or repeat: the order is CompareNames' throughout.
TEST(FrameworkListings, SortNamesOrdersByteWise) {
    std::vector<std::string> names;
    const std::string stems[] = {"document", "documents", "doc", "", "d\xE8", "d\x7F", std::string("doc\0", 4),
                                 "document-2", "document-10", "DOCUMENT", "documenu"};
    // The step 5 shares no factor with the 11 stems, so all of them occur. Stem and number repeat
    // together after 11 * 13 = 143 rounds, so 300 rounds also give equal names.
    for (int i = 0; i < 300; ++i) names.push_back(stems[(i * 5) % std::size(stems)] + std::to_string(i % 13));
    names.insert(names.end(), std::begin(stems), std::end(stems));
    for (bool descending : {false, true}) {
        std::vector<std::string> sorted = names;
        // Works on a copy, so both directions start from the same unsorted names.
        SortNames(sorted, descending);
        std::vector<std::string> expected = names;
        // The reference order uses the plain comparators. Equal names cannot be told apart, so
        // SortNames need not keep their order for the results to match.
        std::stable_sort(expected.begin(), expected.end(), [descending](const std::string& a, const std::string& b) {
            return descending ? CompareNamesReverse(a, b) < 0 : CompareNames(a, b) < 0;
        });
        EXPECT_EQ(sorted, expected) << (descending ? "descending" : "ascending");
    }
}

// ---- Messages ----

const std::array<const char*, 54> kCzech = {
    "Chyba v aplikaci KW! Kontaktujte technickou podporu " KORVANE_SUPPORT_CONTACT,
    "Cilovy soubor nelze fyzicky prepsat! Kontaktujte spravce systemu.",
    "Cilovy soubor nelze fyzicky vytvorit! Kontaktujte spravce systemu.",
    "Systemova chyba \"%s\". Kontaktujte spravce systemu.",
    "Akce je povolena pouze vlastnikovy dokumentu!",
    "Akce nepovolena. Dokument je zamknut jinym uzivatelem!",
    "Text byl uspesne prenesen do dokumentu \"%s\".",
    "Abstrakt byl uspesne prenesen do dokumentu \"%s\".",
    "Soubor \"%s\" byl uspesne prenesen.",
    "Soubor \"%s\" byl uspesne prepsan.",
    "Soubor \"%s\" nelze prenest! Rezervovany nazev.",
    "Soubor \"%s\" nelze prenest! Rezervovany nazev.",
    "Dokument \"%s\" zkopirovan!",
    "Dokument \"%s\" vymazan!",
    "Dokument \"%s\" muze vymazat pouze jeho vlastnik!",
    "Dokument \"%s\" byl ulozen.",
    "<HR><A HREF=\"javascript:window.close()\">Zrusit</A> nahled na dokument.",
    "Byl vytvoren novy dokument.",
    "Dokument byl prejmenovan a ulozen.",
    "Dokument \"%s\" a nadrazeny dokument byly ulozeny.",
    "Dokument byl prejmenovan a ulozen spolecne s nadrazenym dokumentem.",
    "Vygenerovan strom dokumentu od dokumentu \"%s\".",
    "Dokument \"%s\" byl ulozen a zmenena sablona.",
    "Dokument nelze pojmenovat \"%s\", protoze ten jiz existuje",
    "Prejmenovani dokumentu je zakazano!",
    "Zobrazeni nahledu na dokument je zakazano! <HR> <A HREF=\"javascript:window.close()\">Zrusit</A>",
    "Dokument nebyl ulozen - vadna sablona!",
    "Vygenerovan strom dokumentu. Nalezena spatna sablona v dokumentu: \"%s\"!",
    "Dokument nebyl ulozen. Je zamknut jinym uzivatelem!",
    "Nadrazeny dokument nebyl ulozen. Je zamknut jinym uzivatelem!",
    "Pristupova prava k dokumentu zaznamenana.",
    "Nelze menit pristupova prava!",
    "Vlastnosti dokumentu zaznamenany.",
    "Povolene vlastnosti dokumentu zaznamenany!",
    "Uzivatelske nastaveni zaznamenano",
    "Nastaveni uzivatelskeho prostredi se nezmenilo!",
    "Dokument \"%s\" byl prekopirovan.",
    "Dokument \"%s\" byl prekopirovan bez poddokumentu.",
    "Nelze vytvaret poddokumenty!",
    "Nebyl specifikovan zadny dokument ke kopirovani!",
    "Nebylo zadano jmeno ciloveho dokumentu!",
    "Zmena doprovodneho obrazku byla provedena.",
    "Nebyla povolena zmena doprovodneho obrazku",
    "Doplnkova komponenta \"%s\" vymazana.",
    "Doplnkova komponenta prejmenovana na \"%s\".",
    "Neni dovoleno manipulovat s komponentami dokumentu!",
    "Komponentu nelze pojmenovat \"%s\" - rezervovane jmeno!",
    "korvane.conf", "content.txt", "abstract.txt", "content.od", "newsubdoc.od", ".htaccess",
    "content.lock",
};

// The English table: the entries that stay Czech are taken from kCzech.
std::array<std::string, 54> English() {
    std::array<std::string, 54> t;
    // Starts from the full Czech table, so an id that is missing from own below keeps its Czech
    // text, for example 5, 22 and 46. The last seven entries are file names and the same in both
    // languages.
    for (size_t i = 0; i < t.size(); ++i) t[i] = kCzech[i];
    const std::vector<std::pair<int, const char*>> own = {
        {0, "A bug in application! Please contact technical support " KORVANE_SUPPORT_CONTACT},
        {1, "You can't delete the destination file! Contact your system administrator."},
        {2, "You can't create the destination file! Contact your system administrator."},
        {3, "System error \"%s\". Contact your system administrator."},
        {4, "You are not authorised to perform this function!"},
        {6, "Text was succesfully transfered to the document \"%s\"."},
        {7, "Abstract was succesfully transfered to the document \"%s\"."},
        {8, "File \"%s\" was succesfully transfered."},
        {9, "File \"%s\" was succesfully overwriten."},
        {10, "You can't transfer  file \"%s\". This name is reserverd."},
        {11, "You can't transfer  file \"%s\". This name is reserverd."},
        {12, "Document \"%s\" was copied!"},
        {13, "Document \"%s\" was deleted!"},
        {14, "Only the owener of the file  \"%s\"  is authorised to modify it!"},
        {15, "Document \"%s\" was saved."},
        {16, "<HR><A HREF=\"javascript:window.close()\">Cancel</A> document preview."},
        {17, "A new document was created."},
        {18, "Document was renamed and saved."},
        {19, "Document \"%s\" and its superior document were saved."},
        {20, "Document \"%s\" was renamed and saved together with it's superior document."},
        {21, "A new document tree was genereated starting with the document \"%s\"."},
        {24, "You are not authorised to rename this document!"},
        {25, "You are not authorised for previewing this document!<HR> <A  HREF=\"javascript:window.close()\">Cancel</A>"},
        {30, "Access right for this document were registered."},
        {31, "You are not authorised for access rights modification!"},
        {32, "Document settings were registered."},
        {33, "Permitted settings for this document were registered!"},
        {34, "User settings were registered"},
        {35, "User environment settings didn't change!"},
        {36, "Document \"%s\" was copied."},
        {37, "Document \"%s\" was copied without its subdocuments."},
        {38, "You are not authorised to create subdocuments!"},
        {39, "You didn't specify any document to copy!"},
        {40, "You didn't specify name for the destination document!"},
        {45, "You are not authorised to modify this documents' components!"},
    };
    // Written over the copy by id, so the position in the list has no meaning and a new
    // translation can be added anywhere.
    for (const auto& [id, text] : own) t[id] = text;
    return t;
}

TEST(FrameworkMessages, TableOfThisBuild) {
    std::array<std::string, 54> expected;
    if (Czech()) {
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = kCzech[i];
    } else {
        expected = English();
    }
    for (int id = 0; id < 54; ++id) EXPECT_EQ(MessageTable(id), expected[id]) << "id " << id;
    // An id outside 0 to 53 gives an empty text on either side and does not read past the table.
    EXPECT_EQ(MessageTable(54), "");
    EXPECT_EQ(MessageTable(-1), "");
}

TEST(FrameworkMessages, FormatMessage) {
    EXPECT_EQ(FormatMessage(12, "x"), Czech() ? "Dokument \"x\" zkopirovan!" : "Document \"x\" was copied!");
    // A text without a placeholder ignores the argument.
    EXPECT_EQ(FormatMessage(17, "x"), MessageTable(17));
    // The two languages differ here in more than wording: only the English text has a place for
    // the name.
    EXPECT_EQ(FormatMessage(20, "x"),
              Czech() ? "Dokument byl prejmenovan a ulozen spolecne s nadrazenym dokumentem."
                      : "Document \"x\" was renamed and saved together with it's superior document.");
    // The argument contains placeholders of its own. They must appear unchanged, so the argument
    // is inserted as text and not formatted again.
    EXPECT_EQ(FormatMessage(3, "%s %d"), Czech() ? "Systemova chyba \"%s %d\". Kontaktujte spravce systemu."
                                                 : "System error \"%s %d\". Contact your system administrator.");
    // The ids 201 and 202 lie outside the table and have texts of their own. The one for 202 is
    // Czech in both builds.
    EXPECT_EQ(FormatMessage(201, "x"),
              Czech() ? "zadali jste spatny identifikator publikace" : "You entered  invalid identifier");
    EXPECT_EQ(FormatMessage(202, "x"),
              "Pristup k CGI skriptum neni chranen! Pozadejte systemoveho administratora o spravne "
              "nakonfigurovani aplikace.");
}

TEST(FrameworkMessages, MessageArgumentIsEscapedAndCut) {
    RequestState rs("/pub", "");
    Page page;
    page->SetMessageArg("plain-name_1.txt");
    EXPECT_EQ(page->messageArg, "plain-name_1.txt");
    page->SetMessageArg("<a href=\"x\">");
    EXPECT_EQ(page->messageArg, "&lt;a href=&quot;x&quot;&gt;");
    // The limit is 119 characters, counted after escaping.
    page->SetMessageArg(std::string(200, 'm'));
    EXPECT_EQ(page->messageArg, std::string(119, 'm'));
    // Never cut inside an entity.
    page->SetMessageArg(std::string(116, 'm') + "&x");
    EXPECT_EQ(page->messageArg, std::string(116, 'm'));
    // Here 114 + 5 = 119 fits exactly, so the entity stays and only the x is cut off.
    page->SetMessageArg(std::string(114, 'm') + "&x");
    EXPECT_EQ(page->messageArg, std::string(114, 'm') + "&amp;");
    // This setter does not escape, so its callers have to pass finished HTML. The limit of 119
    // holds for it as well.
    page->SetMessageMarkup("<A HREF=\"w\">a</A>");
    EXPECT_EQ(page->messageArg, "<A HREF=\"w\">a</A>");
    page->SetMessageMarkup(std::string(130, 'k'));
    EXPECT_EQ(page->messageArg.size(), 119u);
}

TEST(FrameworkMessages, IsErrorAndReloadDefaults) {
    RequestState rs("/pub", "");
    Page page;
    // States up to 5 count as errors, including 0 and negative ones, so a page that sets no state
    // reports a failure.
    for (int s : {-1, 0, 3, 5}) {
        page->state = s;
        EXPECT_TRUE(page->IsError()) << s;
    }
    // Everything above 5 passes as no error by default, also ids outside the table. A page that
    // uses higher ids for refusals has to override IsError.
    for (int s : {6, 12, 46, 201, 202, 65535}) {
        page->state = s;
        EXPECT_FALSE(page->IsError()) << s;
    }
    EXPECT_FALSE(page->NeedsWorkspaceReload());
}

TEST(FrameworkMessages, CheckWritableSystemError) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    RequestState rs("/pub", "");
    Page page;
    // "file" is a regular file, so looking for something below it fails with ENOTDIR. That is
    // reported as state 3 with the system's own text.
    page->CheckWritable(dir / "file/below");
    EXPECT_EQ(page->state, 3);
    EXPECT_EQ(page->messageArg, std::strerror(ENOTDIR));
    // A second page, because the first one keeps its state of 3 and would hide the result.
    Page fine;
    fine->CheckWritable(dir / "new/deeper/file");  // the directory above exists and takes files
    EXPECT_EQ(fine->state, 0);
    EXPECT_EQ(fine->messageArg, "");
}

}  // namespace
