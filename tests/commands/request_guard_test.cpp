// The programs that change files (save, copy, remove), both builds: only a
// POST that the browser does not mark as coming from another origin acts,
// and a request name holding a NUL, CR or LF byte, or naming one of the
// editor's own entries, is refused whole. A
// refused request answers with message 0 in red and leaves every file as
// it was.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/commands/fixture.h"

using namespace commands_test;
using harness::Form;
using harness::Slurp;
using harness::Snapshot;

namespace {

// A state-changing request of each program, and how its success shows.
struct Action {
    std::string program;
    std::string data;
};

// /a (content "old") with subdocuments x (to copy) and y (to remove).
void Build(const Publication& pub) {
    pub.Doc("/a", {{"Title:", "A"}, {"Author:", "anna"}});
    pub.Text("/a", "old");
    pub.Doc("/a/x", {{"Title:", "X"}});
    pub.Doc("/a/y", {{"Title:", "Y"}});
}

const Action kSave{"save", "EVENT=105&ARTICLEPATH=%2F&ARTICLENAME=a&CONTENT=new"};
const Action kCopy{"copy", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=x"};
const Action kRemove{"remove", "EVENT=100&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=y"};

// The action took place.
bool Acted(const Publication& pub, const Action& action, const std::string& lang) {
    if (action.program == "save") return Slurp(pub.File("/a", "content.txt")) == "new";
    if (action.program == "copy")
        return harness::Exists(pub.Path("/a/" + std::string(lang == "cs" ? "kopie-" : "copy-") + "-x"));
    return !harness::Exists(pub.Path("/a/y"));
}

struct Headers {
    std::string method;
    std::string site;    // HTTP_SEC_FETCH_SITE, "-" unset
    std::string origin;  // HTTP_ORIGIN, "-" unset
    std::string host;    // HTTP_HOST, "-" unset
    bool accepted;
};

const Headers kRuleTable[] = {
    // Not from a browser: accepted.
    {"POST", "-", "-", "-", true},
    {"POST", "-", "-", "127.0.0.1:8080", true},
    // Only POST, exactly.
    {"GET", "-", "-", "-", false},
    {"HEAD", "-", "-", "-", false},
    {"PUT", "-", "-", "-", false},
    {"post", "-", "-", "-", false},
    {"GET", "same-origin", "http://127.0.0.1:8080", "127.0.0.1:8080", false},
    // Sec-Fetch-Site decides when present.
    {"POST", "same-origin", "-", "127.0.0.1:8080", true},
    {"POST", "none", "-", "127.0.0.1:8080", true},
    {"POST", "same-origin", "http://evil.example", "127.0.0.1:8080", true},
    {"POST", "same-site", "-", "127.0.0.1:8080", false},
    {"POST", "cross-site", "http://127.0.0.1:8080", "127.0.0.1:8080", false},
    // Otherwise Origin against Host.
    {"POST", "-", "http://127.0.0.1:8080", "127.0.0.1:8080", true},
    {"POST", "-", "http://EDITOR.example", "editor.example:80", true},
    {"POST", "-", "http://127.0.0.1:8081", "127.0.0.1:8080", false},  // the published pages' port
    {"POST", "-", "http://evil.example", "127.0.0.1:8080", false},
    {"POST", "-", "null", "127.0.0.1:8080", false},
    {"POST", "-", "http://127.0.0.1:8080", "-", false},
};

class RequestGuard : public ::testing::TestWithParam<std::string> {
protected:
    std::string lang() const { return GetParam(); }
    harness::Result Send(const Publication& pub, harness::Request r) {
        auto result = pub.Run(r.scriptName.substr(r.scriptName.rfind('/') + 1), lang(), r);
        EXPECT_EQ(result.status, 0);  // also no sanitizer report
        return result;
    }
    // The request is refused: message 0 in red, and not one file changed.
    void ExpectRefused(const Publication& pub, const harness::Request& r) {
        auto before = Snapshot(pub.tmp.path());
        auto result = Send(pub, r);
        EXPECT_EQ(MaskTime(result.out), StatusPage(true, Message(lang(), 0)));
        EXPECT_EQ(Snapshot(pub.tmp.path()), before);
    }
};

INSTANTIATE_TEST_SUITE_P(Builds, RequestGuard, ::testing::Values("cs", "en"));

TEST_P(RequestGuard, OnlySameOriginPostsChangeFiles) {
    for (const Action& action : {kSave, kCopy, kRemove}) {
        for (const Headers& h : kRuleTable) {
            SCOPED_TRACE(action.program + " " + h.method + " site=" + h.site + " origin=" + h.origin +
                         " host=" + h.host);
            Publication pub;
            Build(pub);
            harness::Request r = pub.Post(action.program, "ed", action.data);
            r.method = h.method;
            if (h.site != "-") r.extra["HTTP_SEC_FETCH_SITE"] = h.site;
            if (h.origin != "-") r.extra["HTTP_ORIGIN"] = h.origin;
            if (h.host != "-") r.extra["HTTP_HOST"] = h.host;
            if (h.accepted) {
                auto result = Send(pub, r);
                EXPECT_TRUE(Acted(pub, action, lang())) << result.out;
            } else {
                ExpectRefused(pub, r);
            }
        }
    }
}

TEST_P(RequestGuard, RefusesAGetWithoutALoginToo) {
    // Message 0 comes first: nothing is read for a request that may not act.
    Publication pub;
    Build(pub);
    ExpectRefused(pub, pub.Get("remove", "", kRemove.data));
}

TEST_P(RequestGuard, NamesHoldingNulCrOrLfAreRefusedWhole) {
    // Each name cut at its NUL, or taken with its line break, would name a
    // document that exists or a legal new name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"save", "EVENT=105&ARTICLEPATH=%2F&ARTICLENAME=a%00%2F..%2F..%2Fvictim&CONTENT=new"},
        {"save", "EVENT=105&ARTICLEPATH=%2F&ARTICLENAME=a%0A&CONTENT=new"},
        {"save", "EVENT=105&ARTICLEPATH=%2Fa%0D&ARTICLENAME=x&CONTENT=new"},
        {"save", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&NEW_ARTICLE_NAME=a%0Ab&CONTENT=new"},
        {"save", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&NEW_ARTICLE_NAME=b%00&CONTENT=new"},
        {"save", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&TEMPLATENAME=default%0D&CONTENT=new"},
        {"save", "EVENT=100&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=x%00y&CONTENT=new"},
        {"copy", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=x%00y"},
        {"copy", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a%0A&SUBDOCUMENTNAME=x"},
        {"remove", "EVENT=100&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=y%0A"},
        {"remove", "EVENT=104&ARTICLEPATH=%2Fa&ARTICLENAME=y%00"},
        {"remove", "EVENT=104&ARTICLEPATH=%2Fa%00&ARTICLENAME=y"},
    };
    for (const auto& [program, data] : cases) {
        SCOPED_TRACE(program + " " + data);
        Publication pub;
        Build(pub);
        ExpectRefused(pub, pub.Post(program, "ed", data));
    }
}

TEST_P(RequestGuard, OnlySaveActsOnANewDocument) {
    // EVENT 107 would move copy and remove to a new document's free name,
    // where the creator counts as the author.
    for (const std::string user : {"ed", "anna", "gina"}) {
        for (const Action& action : {kCopy, kRemove}) {
            SCOPED_TRACE(action.program + " " + user);
            Publication pub;
            Build(pub);
            std::string data = action.data;
            data.replace(data.find("EVENT=") + 6, 3, "107");
            ExpectRefused(pub, pub.Post(action.program, user, data));
        }
    }
    // save's New still creates it, for its creator.
    Publication pub;
    Build(pub);
    auto r = Send(pub, pub.Post("save", "anna", "EVENT=107&ARTICLEPATH=%2F&ARTICLENAME=a"));
    EXPECT_EQ(MaskTime(r.out), StatusPage(false, Message(lang(), 17), pub.Reload("/a", lang() == "cs" ? "novy" : "new")));
}

TEST_P(RequestGuard, NamesOfTheEditorsOwnEntriesAreRefusedWhole) {
    // A document being built (".kw-new."), one being deleted (".kw-gone."),
    // the editor's lock and temporary files: none is any request's to name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"save", "EVENT=105&ARTICLEPATH=%2Fa&ARTICLENAME=.kw-new.1.0&CONTENT=new"},
        {"save", "EVENT=105&ARTICLEPATH=%2Fa%2F.kw-new.1.0&ARTICLENAME=x&CONTENT=new"},
        {"save", "EVENT=100&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=.kw-gone.1.0&CONTENT=new"},
        {"save", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&NEW_ARTICLE_NAME=.kw-lock.content.od&CONTENT=new"},
        {"save", "EVENT=107&ARTICLEPATH=%2Fa&ARTICLENAME=.kw-new.1.0"},
        {"copy", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=.kw-new.1.0"},
        {"copy", "EVENT=104&ARTICLEPATH=%2Fa&ARTICLENAME=.kw-gone.1.0&SUBDOCUMENTNAME=x"},
        {"remove", "EVENT=100&ARTICLEPATH=%2F&ARTICLENAME=a&SUBDOCUMENTNAME=.kw-new.1.0"},
        {"remove", "EVENT=104&ARTICLEPATH=%2Fa&ARTICLENAME=.kw-gone.1.0"},
        {"remove", "EVENT=104&ARTICLEPATH=%2Fa%2F.kw-gone.1.0&ARTICLENAME=x"},
    };
    for (const auto& [program, data] : cases) {
        SCOPED_TRACE(program + " " + data);
        Publication pub;
        Build(pub);
        // Their writers (pid 1) still run: nothing would sweep them.
        pub.Doc("/a/.kw-new.1.0", {{"Title:", "half built"}});
        pub.Doc("/a/.kw-gone.1.0", {{"Title:", "half deleted"}});
        pub.Doc("/a/.kw-gone.1.0/x", {{"Title:", "half deleted"}});
        ExpectRefused(pub, pub.Post(program, "ed", data));
    }
}

TEST_P(RequestGuard, OtherFieldsStillDecodeAsBefore) {
    // Content is no name: a decoded NUL still ends it, and line breaks stay.
    Publication pub;
    Build(pub);
    Send(pub, pub.Post("save", "ed", "EVENT=104&ARTICLEPATH=%2F&ARTICLENAME=a&CONTENT=one%0D%0Atwo%00three"));
    EXPECT_EQ(Slurp(pub.File("/a", "content.txt")), "one\r\ntwo");
}

}  // namespace
