#include "toolbox/create_page.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/section_file.h"
#include "core/util.h"

namespace {

struct Member {
    std::string name;  // file name without its last extension
    long position = 0;
    std::string description;
};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// A member of group: a ".od" file whose PROPERTIES say Group: group and
// Active: YES. Position: as strtol reads it, 0 when absent.
std::optional<Member> SelectGroupModule(const std::string& configPath, const std::string& fileName,
                                        const std::string& group) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.compare(dot + 1, std::string::npos, "od") != 0) return std::nullopt;
    SectionFile file(configPath + "/" + fileName);
    if (file.GetValue("PROPERTIES", "Group:") != group) return std::nullopt;
    if (file.GetValue("PROPERTIES", "Active:") != "YES") return std::nullopt;
    Member m;
    m.name = fileName.substr(0, dot);
    std::optional<std::string> position = file.GetValue("PROPERTIES", "Position:");
    m.position = position ? std::strtol(position->c_str(), nullptr, 10) : 0;
    m.description = file.GetValue("PROPERTIES", "Description:").value_or("");
    return m;
}

// Smaller positions first; equal positions in the order of their names, so
// the list does not change from one request to the next.
bool ComparePosition(const Member& a, const Member& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.name < b.name;
}

}  // namespace

int CreatePage::DoGet() {
    // The list is written before the scripts run: they are checked first.
    if (!NamedFilesTrusted(false)) return 1;
    GenerateFiles();
    return QuorWebObject::DoGet();
}

std::vector<std::string> CreatePage::GeneratedTemplates() const { return {}; }

void CreatePage::GenerateFiles() {
    if (!moduleName || refused) return;
    std::optional<std::string> listPath = ContentFilePath("");
    if (!listPath) return;
    std::vector<Member> members;
    if (std::unique_ptr<DIR, DirCloser> dir{opendir(configPath.c_str())}) {
        while (dirent* e = readdir(dir.get())) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (std::optional<Member> m = SelectGroupModule(configPath, name, *moduleName))
                members.push_back(std::move(*m));
        }
    }
    std::sort(members.begin(), members.end(), ComparePosition);
    std::string text;
    for (const Member& m : members) {
        text += m.name;
        text += separator;
        text += m.description;
        text += '\n';
    }
    // Pages that read the list while it is rewritten see the old one whole.
    WriteWholeFile(*listPath, text);
}
