#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/util.h"
#include "framework/web_object_kw.h"

std::array<std::string, 7> ReservedNames;

void InitReservedNames() {
    static std::once_flag once;
    std::call_once(once, [] {
        ReservedNames = {
            MessageTable(MSG_CONTENT_TXT), MessageTable(MSG_ABSTRACT_TXT),
            MessageTable(MSG_CONTENT_OD),  MessageTable(MSG_NEWSUBDOC_OD),
            MessageTable(MSG_CONTENT_LOCK), MessageTable(MSG_HTACCESS),
            "index.html",
        };
    });
}

bool IsComponentName(std::string_view name) {
    if (name.empty()) return true;
    if (name[0] == '.') return false;
    // Every reserved name begins with one of these letters (or ".").
    if (name[0] == 'a' || name[0] == 'c' || name[0] == 'i' || name[0] == 'n') {
        InitReservedNames();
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

namespace {

// A name's first eight bytes as one number whose order is theirs (a shorter
// name is padded with zero bytes), and where the name stands.
struct SortKey {
    uint64_t prefix;
    uint32_t index;
};

uint64_t PrefixOf(const std::string& name) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 8));
    uint64_t prefix = 0;
    for (unsigned char b : bytes) prefix = prefix << 8 | b;
    return prefix;
}

}  // namespace

void SortNames(std::vector<std::string>& names, bool descending) {
    // The order is CompareNames' (or its reverse). Most pairs differ in their
    // first eight bytes, so numbers are compared and small records moved;
    // the names themselves are compared only where those bytes are equal,
    // and each is moved into its place once at the end, in place.
    if (names.size() < 2 || names.size() > UINT32_MAX) {
        if (names.size() >= 2)
            std::sort(names.begin(), names.end(), [descending](const std::string& a, const std::string& b) {
                return descending ? CompareNamesReverse(a, b) < 0 : CompareNames(a, b) < 0;
            });
        return;
    }
    std::vector<SortKey> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) keys[i] = {PrefixOf(names[i]), static_cast<uint32_t>(i)};
    auto before = [&names](const SortKey& a, const SortKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return CompareNames(names[a.index], names[b.index]) < 0;
    };
    if (descending)
        std::sort(keys.begin(), keys.end(), [&before](const SortKey& a, const SortKey& b) { return before(b, a); });
    else
        std::sort(keys.begin(), keys.end(), before);
    // Place j takes the name keys[j].index, cycle by cycle; a placed key
    // is marked by its own place.
    for (uint32_t start = 0; start < keys.size(); ++start) {
        if (keys[start].index == start) continue;
        std::string first = std::move(names[start]);
        uint32_t at = start;
        for (;;) {
            const uint32_t from = keys[at].index;
            keys[at].index = at;
            if (from == start) {
                names[at] = std::move(first);
                break;
            }
            names[at] = std::move(names[from]);
            at = from;
        }
    }
}

namespace {

// Per thread: each page worker of a tree has its own.
thread_local const ListingCache* innermostCache = nullptr;

// An entry's kind from its file status, links followed; none when it has none.
std::optional<mode_t> StatKind(const std::string& dir, std::string_view name) {
    std::optional<std::string> path = MakePath(dir, name);
    if (!path) return std::nullopt;
    struct stat st;
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & S_IFMT;
}

// name: an entry of dir whose listing type is entryType.
bool EntryIs(const std::string& dir, std::string_view name, unsigned char entryType, unsigned char type,
             mode_t kind) {
    // A path too long to name is skipped, whatever the listing says (as
    // MakePath would refuse it).
    if (dir.size() + 1 + name.size() > kMaxPath) return false;
    if (entryType == type) return true;
    if (entryType != DT_LNK && entryType != DT_UNKNOWN) return false;
    std::optional<mode_t> k = StatKind(dir, name);
    return k && *k == kind;
}

bool IsDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Opens dir for listing, as opendir does; -1 when it cannot.
int OpenDirectory(const std::string& dir) {
    return open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
}

// Calls each(name, type) for the entries of the directory open as fd but
// "." and "..", in directory order. Unlike opendir, this takes no status of
// the directory, and its buffer is freed at once for the request's later
// allocations. A read error ends the listing, as it ends readdir's.
// Before each block of entries, room(n) hears how many at most follow.
template <typename Each, typename Room>
void ForEachEntry(int fd, Each each, Room room) {
    constexpr size_t kBufferSize = 16384;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    for (;;) {
        ssize_t n = getdents64(fd, buffer.get(), kBufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        size_t count = 0;
        for (size_t at = 0; at < static_cast<size_t>(n); ++count)
            at += reinterpret_cast<const dirent64*>(buffer.get() + at)->d_reclen;
        room(count);
        for (size_t at = 0; at < static_cast<size_t>(n);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            at += entry->d_reclen;
            if (!IsDotOrDotDot(entry->d_name)) each(std::string_view(entry->d_name), entry->d_type);
        }
    }
}

// Makes room in items for more entries, growing it at least twofold.
template <typename T>
void MakeRoom(std::vector<T>& items, size_t more) {
    if (items.size() + more > items.capacity()) items.reserve(std::max(items.size() + more, 2 * items.capacity()));
}

// Entries of the current document's directory that keep(dir, name, type)
// accepts, in directory order. None when it cannot be read.
template <typename Keep>
int ListDocumentDir(ItemList& items, Keep keep) {
    items.reset();
    if (!CurrentObject || CurrentObject->docDir.empty()) return 0;
    const std::string dir = CurrentObject->docDir;
    std::vector<std::string> kept;
    if (const std::vector<DirEntry>* entries = ListingCache::Find(dir)) {
        kept.reserve(entries->size());
        for (const DirEntry& entry : *entries)
            if (keep(dir, entry.name, entry.type)) kept.push_back(entry.name);
    } else {
        // Straight from the listing: no copy of every entry first. The
        // directory the page holds is listed as it is, without a new open.
        int fd = CurrentObject->DocumentDirForListing();
        Fd opened;
        if (fd < 0) {
            opened.Reset(OpenDirectory(dir));
            fd = opened.get();
        }
        if (fd < 0) return 0;
        ForEachEntry(
            fd,
            [&](std::string_view name, unsigned char type) {
                if (keep(dir, name, type)) kept.emplace_back(name);
            },
            [&kept](size_t more) { MakeRoom(kept, more); });
    }
    int count = static_cast<int>(kept.size());
    items = std::move(kept);
    return count;
}

}  // namespace

bool ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries, struct stat* self) {
    entries.clear();
    Fd fd(OpenDirectory(dir));
    if (fd.get() < 0) return false;
    if (self && fstat(fd.get(), self) != 0) return false;
    return ReadDirectoryFd(fd.get(), entries);
}

bool ReadDirectoryFd(int fd, std::vector<DirEntry>& entries) {
    entries.clear();
    ForEachEntry(
        fd,
        [&entries](std::string_view name, unsigned char type) { entries.push_back(DirEntry{std::string(name), type}); },
        [&entries](size_t more) { MakeRoom(entries, more); });
    return true;
}

bool IsDirectoryEntry(const std::string& dir, const DirEntry& entry) {
    return EntryIs(dir, entry.name, entry.type, DT_DIR, S_IFDIR);
}

bool IsRegularEntry(const std::string& dir, const DirEntry& entry) {
    return EntryIs(dir, entry.name, entry.type, DT_REG, S_IFREG);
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
    return ListDocumentDir(items, [](const std::string& dir, std::string_view name, unsigned char type) {
        return !IsReservedName(name) && EntryIs(dir, name, type, DT_DIR, S_IFDIR);
    });
}

int ListComponents(ItemList& items) {
    InitReservedNames();
    return ListDocumentDir(items, [](const std::string& dir, std::string_view name, unsigned char type) {
        return IsComponentName(name) && EntryIs(dir, name, type, DT_REG, S_IFREG);
    });
}
