#pragma once
// A small publication for the save tests: korvane.conf in a working
// directory (publication "pub", the tests' own login as UID:, editor
// "eddie"), two templates with input items, documents on three levels, and
// the expected bytes of save's responses in both builds.

#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

namespace save_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string CurrentLogin();

// The templates' page texts. main shows title, content, subdocuments and
// the colour items; other shows only the title.
extern const char kMainTemplate[];
extern const char kOtherTemplate[];

struct Publication {
    harness::TempDir tmp;
    std::string cwd;        // working directory: korvane.conf
    std::string root;       // publication root
    std::string templates;  // TemplatesPath:

    // The tree: / (template main), /a (author anna), /a/b (grants for gina:
    // Input:, Title:), /a/b/c, /locked (author anna, locked by petr).
    // globalExtra: more GLOBAL entries of the root content.od.
    explicit Publication(const Entries& globalExtra = {}, const std::string& uid = "");

    // A document directory with content.od made of the given sections text.
    void Doc(const std::string& vpath, const std::string& sections) const;
    std::string Path(const std::string& vpath) const { return root + vpath; }
    std::string File(const std::string& vpath, const std::string& name) const {
        return root + vpath + (vpath == "/" ? "" : "/") + name;
    }
    // content.lock of vpath held by login, fresh.
    void Lock(const std::string& vpath, const std::string& login) const;
};

// POST of form EDIT to save/pub as the toolbar sends it.
harness::Result Save(const std::string& lang, const Publication& pub, const std::string& user,
                     const std::string& data, const harness::Env& extra = {});

// out with the status line's time and the banner's date masked: "[TIME]"
// and "ver. 3.DATE".
std::string Mask(const std::string& out);

// The response of save: skeleton, body, status line (masked time) and reload.
std::string Response(const std::string& body, bool red, const std::string& message,
                     const std::string& reload = "");
std::string StatusLine(bool red, const std::string& message, const std::string& reload = "");
// The reload script to /cgi-bin/kw/workspace/pub.
std::string Reload(const std::string& path, const std::string& name, const std::string& selected = "");
// The banner of a generated page with a masked date.
std::string Banner();

// Message id of build lang with its "%s" replaced by arg.
std::string Message(const std::string& lang, int id, const std::string& arg = "");

// The text of a section file as the store writes it: text and one NUL.
std::string Stored(const std::string& text);

}  // namespace save_test
