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

const ListingCache* innermostCache = nullptr;

// An entry's kind from its file status, links followed; none when it has none.
std::optional<mode_t> StatKind(const std::string& dir, const std::string& name) {
    std::optional<std::string> path = MakePath(dir, name);
    if (!path) return std::nullopt;
    struct stat st;
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & S_IFMT;
}

bool EntryIs(const std::string& dir, const DirEntry& entry, unsigned char type, mode_t kind) {
    // A path too long to name is skipped, whatever the listing says.
    if (!MakePath(dir, entry.name)) return false;
    if (entry.type == type) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    std::optional<mode_t> k = StatKind(dir, entry.name);
    return k && *k == kind;
}

// Entries of the current document's directory that keep() accepts. None
// when it cannot be read.
template <typename Keep>
int ListDocumentDir(ItemList& items, Keep keep) {
    items.reset();
    if (!CurrentObject || CurrentObject->docDir.empty()) return 0;
    const std::string dir = CurrentObject->docDir;
    std::vector<DirEntry> read;
    const std::vector<DirEntry>* entries = ListingCache::Find(dir);
    if (!entries) {
        if (!ReadDirectory(dir, read)) return 0;
        entries = &read;
    }
    std::vector<std::string> kept;
    kept.reserve(entries->size());
    for (const DirEntry& entry : *entries)
        if (keep(dir, entry)) kept.push_back(entry.name);
    int count = static_cast<int>(kept.size());
    items = std::move(kept);
    return count;
}

}  // namespace

bool ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries, struct stat* self) {
    entries.clear();
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return false;
    if (self && fstat(dirfd(handle.get()), self) != 0) return false;
    while (const dirent* entry = readdir(handle.get())) {
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        entries.push_back(DirEntry{n, entry->d_type});
    }
    return true;
}

bool IsDirectoryEntry(const std::string& dir, const DirEntry& entry) {
    return EntryIs(dir, entry, DT_DIR, S_IFDIR);
}

bool IsRegularEntry(const std::string& dir, const DirEntry& entry) {
    return EntryIs(dir, entry, DT_REG, S_IFREG);
}

ListingCache::ListingCache(const std::string& dir, const std::vector<DirEntry>& entries)
    : dir_(dir), entries_(entries), outer_(innermostCache) {
    innermostCache = this;
}

ListingCache::~ListingCache() { innermostCache = outer_; }

const std::vector<DirEntry>* ListingCache::Find(const std::string& dir) {
    for (const ListingCache* c = innermostCache; c; c = c->outer_)
        if (c->dir_ == dir) return &c->entries_;
    return nullptr;
}

int ListSubdocuments(ItemList& items) {
    return ListDocumentDir(items, [](const std::string& dir, const DirEntry& entry) {
        return IsDirectoryEntry(dir, entry);
    });
}

int ListComponents(ItemList& items) {
    InitReservedNames();
    return ListDocumentDir(items, [](const std::string& dir, const DirEntry& entry) {
        return IsComponentName(entry.name) && IsRegularEntry(dir, entry);
    });
}
