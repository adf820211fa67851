#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "framework/web_object_kw.h"

std::array<std::string, 7> ReservedNames;

void InitReservedNames() {
    ReservedNames = {
        MessageTable(MSG_CONTENT_TXT), MessageTable(MSG_ABSTRACT_TXT),
        MessageTable(MSG_CONTENT_OD),  MessageTable(MSG_NEWSUBDOC_OD),
        MessageTable(MSG_CONTENT_LOCK), MessageTable(MSG_HTACCESS),
        "index.html",
    };
}

bool IsComponentName(std::string_view name) {
    if (name.empty()) return true;
    if (name[0] == '.') return false;
    // Every reserved name begins with one of these letters (or ".").
    if (name[0] == 'a' || name[0] == 'c' || name[0] == 'i' || name[0] == 'n') {
        if (ReservedNames[0].empty()) InitReservedNames();
        for (const std::string& reserved : ReservedNames)
            if (name == reserved) return false;
    }
    return true;
}

int CompareNames(const std::string& a, const std::string& b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareNamesReverse(const std::string& a, const std::string& b) { return -CompareNames(a, b); }

void SortNames(std::vector<std::string>& names, bool descending) {
    if (descending)
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return CompareNamesReverse(a, b) < 0; });
    else
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Entries of the current document's directory that keep() accepts, given
// their name and status (links followed). None when it cannot be read.
template <typename Keep>
int ListDocumentDir(ItemList& items, Keep keep) {
    items.reset();
    if (!CurrentObject || CurrentObject->docDir.empty()) return 0;
    const std::string dir = CurrentObject->docDir;
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(handle.get())) names.emplace_back(entry->d_name);
    handle.reset();
    if (names.empty()) return 0;

    std::vector<std::string> kept;
    kept.reserve(names.size());
    for (std::string& name : names) {
        if (name == "." || name == "..") continue;
        std::optional<std::string> path = MakePath(dir, name);
        if (!path) continue;
        struct stat st;
        if (::stat(path->c_str(), &st) != 0) continue;
        if (keep(name, st)) kept.push_back(std::move(name));
    }
    int count = static_cast<int>(kept.size());
    items = std::move(kept);
    return count;
}

}  // namespace

int ListSubdocuments(ItemList& items) {
    return ListDocumentDir(items, [](const std::string&, const struct stat& st) { return S_ISDIR(st.st_mode); });
}

int ListComponents(ItemList& items) {
    InitReservedNames();
    return ListDocumentDir(items, [](const std::string& name, const struct stat& st) {
        return S_ISREG(st.st_mode) && IsComponentName(name);
    });
}
