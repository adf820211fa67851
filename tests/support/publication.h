#pragma once
// A small publication in a temporary directory for the tests that run the
// editor's programs or its objects: korvane.conf in a working directory, the
// root's content.od, documents at virtual paths, templates and locks; and the
// expected bytes that every program shares (the status line with its time
// masked, the workspace reload script, the message texts of both builds).

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

namespace harness {

// Section entries in order; keys carry their colon.
using Entries = std::vector<std::pair<std::string, std::string>>;

// The login of the process running the tests, for UID: (the switch then
// keeps the tests' own rights).
std::string CurrentLogin();
bool RunningAsRoot();

// Sets the modification (and access) time of path; throws when it cannot.
void SetModified(const std::string& path, std::time_t when);

class Publication {
public:
    // name: the publication in korvane.conf; workDir: the programs' working
    // directory below the temporary one ("" for that directory itself). The
    // root is <tmp>/pub, the templates directory <tmp>/templates; nothing
    // is written but the working directory.
    explicit Publication(std::string name, const std::string& workDir = "");

    TempDir tmp;
    const std::string name;
    const std::string cwd;        // holds korvane.conf
    const std::string root;       // publication root
    const std::string templates;  // for TemplatesPath:

    // korvane.conf: PATH (paths, or "name: root" when none), then
    // PROPERTIES when there are properties.
    void Config(const Entries& properties, const Entries& paths = {}) const;
    // The root's content.od: GLOBAL, then more sections.
    void Root(const Entries& global, const std::string& moreSections = "") const;
    // A document's content.od: PROPERTIES, then more sections. Returns its
    // directory.
    std::string Doc(const std::string& vpath, const Entries& props = {},
                    const std::string& moreSections = "") const;
    // A document's content.od holding exactly sections. Returns its directory.
    std::string Od(const std::string& vpath, const std::string& sections) const;
    // content.txt, and abstract.txt when given.
    void Text(const std::string& vpath, std::string_view content,
              const std::optional<std::string>& abstract = std::nullopt) const;
    // Any file of a document. Returns its path.
    std::string Put(const std::string& vpath, const std::string& file, std::string_view bytes) const;
    // The root's list of new documents.
    void NewDocList(std::string_view lines) const;
    // content.lock held by holder, fresh or last modified at the given time.
    void Lock(const std::string& vpath, std::string_view holder,
              std::optional<std::time_t> modified = std::nullopt) const;
    // A template: content.htmt when page is given, content.od with ITEM1,
    // ITEM2, ... when items are; an empty directory when neither is.
    void Template(const std::string& templateName, const std::string& page = "",
                  const std::vector<Entries>& items = {}) const;

    // root + vpath.
    std::string Path(const std::string& vpath) const { return root + vpath; }
    // The document's directory ("/" and "" are the root) and a file in it.
    std::string Dir(const std::string& vpath) const;
    std::string File(const std::string& vpath, const std::string& file) const;

    // A request of /cgi-bin/kw/<program>/<name> by user (none when empty)
    // with form data.
    harness::Request Post(const std::string& program, const std::string& user, const std::string& data) const;
    harness::Request Get(const std::string& program, const std::string& user, const std::string& query) const;
    // Runs the program of build lang on the request in the working directory.
    harness::Result Run(const std::string& program, const std::string& lang, const harness::Request& r) const;

    // /cgi-bin/kw/workspace/<name>, and its reload script.
    std::string WorkspaceUrl() const { return "/cgi-bin/kw/workspace/" + name; }
    std::string Reload(const std::string& path, const std::string& docName, const std::string& selected = "") const;
};

// out with the time of each status line, "[ H:MM:SS &nbsp;D.M. YYYY]" after
// the message, shown as "[TIME]"; the masked texts are added to clocks.
std::string MaskTime(std::string_view out, std::vector<std::string>* clocks = nullptr);

// The status line with a masked time, followed by reload.
std::string StatusLine(bool red, const std::string& message, const std::string& reload = "");
// A response page: body, then the status line.
std::string Response(const std::string& body, bool red, const std::string& message,
                     const std::string& reload = "");
// A response page holding only the status line.
std::string StatusPage(bool red, const std::string& message, const std::string& reload = "");
// The script that reloads the workspace frame at url with a location.
std::string Reload(const std::string& url, const std::string& path, const std::string& name,
                   const std::string& selected);

// Message id of build lang ("cs" or "en") with its "%s" replaced by arg;
// 201 and 202 are the texts for no publication and no login.
std::string Message(const std::string& lang, int id, const std::string& arg = "");

}  // namespace harness
