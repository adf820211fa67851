#pragma once
// A small publication for the command tests: a working directory with
// korvane.conf (publication "news", the current Unix user as UID:, editor
// "ed") and a root directory with its content.od; plus the expected bytes of
// a status page and the message texts of both builds.

#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

namespace commands_test {

// The login of the process running the tests, for UID: (the switch then
// keeps the tests' own rights).
std::string CurrentLogin();
bool RunningAsRoot();

struct Publication {
    harness::TempDir tmp;
    std::string cwd;   // working directory of the programs, holds korvane.conf
    std::string root;  // publication root

    // uid: the UID: value ("" for the current login).
    explicit Publication(const std::string& uid = "", const std::string& globalExtra = "");

    // A document at virtual path vpath ("/a/b"): its directory and content.od
    // with the given PROPERTIES entries.
    std::string Doc(const std::string& vpath,
                    const std::vector<std::pair<std::string, std::string>>& props = {},
                    const std::string& extraSections = "") const;
    std::string Path(const std::string& vpath) const { return root + vpath; }
};

// A POST of form data to program/news as the toolbar page sends it.
harness::Request Post(const std::string& program, const std::string& user, const std::string& data);

// out with the status line's "[ H:MM:SS &nbsp;D.M. YYYY]" replaced by "[TIME]".
std::string MaskTime(const std::string& out);

// The page of a status line (masked time), optionally with a reload script.
std::string StatusPage(bool red, const std::string& message, const std::string& reload = "");
// The reload script of /cgi-bin/kw/workspace/news.
std::string Reload(const std::string& path, const std::string& name, const std::string& selected);

// Message id of the build lang ("cs" or "en") with its "%s" replaced by arg.
std::string Message(const std::string& lang, int id, const std::string& arg = "");

}  // namespace commands_test
