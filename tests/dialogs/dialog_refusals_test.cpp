// What every dialog's apply path refuses, both builds: a request with
// EVENT 107 (only save acts on a new document), and a document whose files
// cannot be named within the path limit. A refusal changes no file.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/dialogs/page_parts.h"

using namespace dialogs_test;
using harness::Form;
using harness::MaskTime;
using harness::Message;
using harness::Snapshot;

namespace {

const std::string kBoundary = "----refusals9q";

// A multipart body of upload: one component for the document (path, name).
std::string UploadBody(const std::string& path, const std::string& name) {
    std::string body;
    auto part = [&](const std::string& field, const std::string& value, const std::string& file = "") {
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"";
        if (!file.empty()) body += "; filename=\"" + file + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + value + "\r\n";
    };
    part("ARTICLEPATH", path);
    part("ARTICLENAME", name);
    part("DESTINATION", "3");
    part("SOURCE", "bytes", "photo.jpg");
    return body + "--" + kBoundary + "--\r\n";
}

// One apply of each dialog that would change the document (path, name).
struct Apply {
    std::string program;
    std::vector<std::pair<std::string, std::string>> fields;  // after ARTICLEPATH and ARTICLENAME
};

const Apply kApplies[] = {
    {"properties", {{"SHOW_SUBDOC_LIST", "CHECKED"}, {"IN_SUBDOC_LIST", "CHECKED"}}},
    {"protect", {{"AUTHOR", "eva"}, {"TITLE", "CHECKED"}, {"CONTENT", "CHECKED"}}},
    {"pictures", {{"CLIPARTDIR_ID", ""}, {"PICTUREURL", "/p.gif"}, {"PICTUREALIGN", "LEFT"}}},
    {"components", {{"ACTION", "2"}, {"COMPONENTNAME", "photo.jpg"}, {"NEWNAME", ""}}},
    {"duplicator",
     {{"DESTINATION_ARTICLENAME", "x"}, {"SOURCE_ARTICLENAME", "b"}, {"SOURCE_ARTICLEPATH", "/"}, {"COPY_TYPE", "0"}}},
    {"preferences", {{"LONG_HEAD", "CHECKED"}, {"CONTENT_WIDTH", "99"}}},
    {"upload", {}},
};

class DialogRefusals : public BuildTest {
protected:
    DialogRefusals() {
        pub.Doc("/a", {{"Title:", "A"}, {"Author:", "anna"}},
                harness::Section("ENABLE-CHANGE", {{"NewSubdoc:", "gina"}, {"Picture:", "gina"}}));
        pub.Put("/a", "photo.jpg", "jpg");
        pub.Doc("/b", {{"Title:", "B"}});
    }
    harness::Request Request(const Apply& apply, const std::string& user, const std::string& path,
                             const std::string& name, const std::string& query = "") {
        if (apply.program == "upload") {
            harness::Request r = pub.Post("upload", user, UploadBody(path, name));
            r.extra = {{"CONTENT_TYPE", "multipart/form-data; boundary=" + kBoundary},
                       {"TMPDIR", pub.tmp.path()}, {"QUERY_STRING", query}};
            return r;
        }
        std::vector<std::pair<std::string, std::string>> fields = {{"ARTICLEPATH", path}, {"ARTICLENAME", name}};
        fields.insert(fields.end(), apply.fields.begin(), apply.fields.end());
        std::string data = Form(fields);
        if (!query.empty()) data += "&" + query;
        return pub.Post(apply.program, user, data);
    }
    harness::Result Send(const std::string& program, const harness::Request& r) {
        auto result = pub.Run(program, lang(), r);
        EXPECT_EQ(result.status, 0);  // also no sanitizer report
        return result;
    }
    // The red status page of message id under the dialog's body tag.
    std::string Refused(const std::string& program, int id, const std::string& arg = "") const {
        std::string page = harness::StatusPage(true, Message(lang(), id, arg));
        if (program != "duplicator") return page;
        const std::string plain = "<BODY BGCOLOR=\"#FFFFFF\">";
        return page.replace(page.find(plain), plain.size(),
                            "<BODY BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\">");
    }
    Pub pub;
};

INSTANTIATE_TEST_SUITE_P(Builds, DialogRefusals, ::testing::Values("cs", "en"));

TEST_P(DialogRefusals, OnlySaveActsOnANewDocument) {
    // With EVENT 107 the document would be a new subdocument's free name,
    // where its creator counts as the author.
    for (const Apply& apply : kApplies) {
        for (const std::string user : {"ed", "anna", "gina"}) {
            SCOPED_TRACE(apply.program + " " + user);
            const auto before = Snapshot(pub.tmp.path());
            auto r = Send(apply.program, Request(apply, user, "/", "a", "EVENT=107"));
            EXPECT_EQ(MaskTime(r.out), Refused(apply.program, 0));
            EXPECT_EQ(Snapshot(pub.tmp.path()), before);
        }
    }
}

TEST_P(DialogRefusals, ADocumentWhoseFilesPassThePathLimitIsNoMissingRight) {
    // Its directory fits (250 characters), its content.od and content.lock do not.
    const std::string name(250 - pub.root.size() - 1, 'n');
    const std::string dir = pub.Doc("/" + name, {{"Title:", "Deep"}});
    ASSERT_EQ(dir.size(), 250u);
    pub.Put("/" + name, "photo.jpg", "jpg");
    for (const Apply& apply : kApplies) {
        SCOPED_TRACE(apply.program);
        const auto before = Snapshot(pub.tmp.path());
        auto r = Send(apply.program, Request(apply, "ed", "/", name));
        if (apply.program == "preferences") {
            // The settings are the user's: stored whatever the document.
            EXPECT_NE(r.out.find(Message(lang(), 34)), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(MaskTime(r.out), Refused(apply.program, 3, "File name too long"));
        EXPECT_EQ(Snapshot(pub.tmp.path()), before);
    }
}

}  // namespace
