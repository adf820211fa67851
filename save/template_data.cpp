// The data that page templates read: the document's own values and the one
// item list (subdocuments, components, new documents, input item pieces)
// that template loops walk, with its current item.

#include <sys/stat.h>

#include <ctime>

#include "core/cgi.h"
#include "core/output.h"
#include "core/util.h"
#include "framework/web_object_kw.h"
#include "save/save_kw.h"

namespace {

// The result is in the process's local time zone, and localtime_r fills the caller's own tm, not a
// shared static one.
std::tm LocalTime(const struct stat& st) {
    std::time_t t = st.st_mtime;
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Only the first character is tested, so a directory argument such as " x" counts as not given.
bool BeginsWithBlank(std::string_view s) { return !s.empty() && IsBlank(s[0]); }

// The three files of a loop item's directory; none when one of the paths
// would be too long.
struct ItemFiles {
    std::string props, content, abstract;
};
std::optional<ItemFiles> ItemFilesOf(std::string_view dir) {
    auto props = MakePath(dir, MessageTable(MSG_CONTENT_OD));
    auto content = MakePath(dir, MessageTable(MSG_CONTENT_TXT));
    auto abstract = MakePath(dir, MessageTable(MSG_ABSTRACT_TXT));
    if (!props || !content || !abstract) return std::nullopt;
    return ItemFiles{std::move(*props), std::move(*content), std::move(*abstract)};
}

std::string Concat(std::string_view a, std::string_view b) {
    std::string s(a);
    s += b;
    return s;
}

// The directory of a subdocument loop's list: own (""), from the root ("/x")
// or relative to the document; none when it would be too long.
std::optional<std::string> SubdocListDir(const SaveKW& page, std::string_view dir) {
    // With root "/srv" and docDir "/srv/a", "/x" gives "/srv/x" and "x" gives "/srv/a/x". Only
    // these built paths are checked against kMaxDocDir; docDir itself is returned as it is.
    if (dir.empty() || BeginsWithBlank(dir)) return page.docDir;
    std::string d = dir[0] == '/' ? Concat(page.root.value_or(""), dir) : page.docDir + "/" + std::string(dir);
    if (d.size() > kMaxDocDir) return std::nullopt;
    return d;
}

}  // namespace

// Clears the old list first, so every early return leaves no items and a count of 0. The names
// kept are relative to the list directory, so LoadSubdocument needs the same dir again to find
// them.
int SaveKW::LoadSubdocumentList(std::string_view dir, bool reverse) {
    items.clear();
    itemCount = 0;
    bool own = dir.empty() || BeginsWithBlank(dir);
    // The document's own list appears only when its ShowSubdocList: property is not empty; a list
    // from a directory named in the template does not depend on it.
    if (own && GetDocProperty("ShowSubdocList:").empty()) return 0;
    if (!own && dir[0] == '/' && !root) return 0;
    std::optional<std::string> listDir = SubdocListDir(*this, dir);
    if (!listDir || listDir->empty()) return 0;

    ItemList listed;
    // ListSubdocuments gets no directory argument, so docDir points at the list directory during
    // the call and is put back right after it.
    std::string kept = docDir;
    docDir = *listDir;
    ListSubdocuments(listed);
    docDir = std::move(kept);
    if (!listed) return 0;
    for (std::string& name : *listed) {
        // Names whose file paths would be too long are dropped here, before the count is taken, so
        // they take no turn in the loop.
        auto itemDir = MakePath(*listDir, name);
        if (itemDir && ItemFilesOf(*itemDir)) items.push_back(std::move(name));
    }
    if (!items.empty()) SortNames(items, reverse);
    itemCount = static_cast<int>(items.size());
    return itemCount;
}

// Returns 0 when the item is to be passed over, and 1 when it is loaded or when i is outside the
// list; in that last case the previous item is released.
int SaveKW::LoadSubdocument(int i, std::string_view dir) {
    if (i < 0 || i >= itemCount) {
        FreeSubdocument();
        return 1;
    }
    const std::string& entry = items[static_cast<size_t>(i)];
    std::optional<std::string> itemDir;
    if (auto listDir = SubdocListDir(*this, dir)) itemDir = MakePath(*listDir, entry);
    std::optional<ItemFiles> files;
    if (itemDir) files = ItemFilesOf(*itemDir);
    if (!files) {
        // The list held it, so the document directory changed since: skip it.
        FreeSubdocument();
        return 0;
    }
    struct stat st {};
    itemProps.emplace(files->props, st);
    // A mode still 0 means st was not filled in, and the status of an earlier item stays. This
    // comes before the InSubdocList: test, so a hidden item changes the status too.
    if (st.st_mode != 0) SetItemStat(st);
    std::optional<std::string> listed = itemProps->GetValue("PROPERTIES", "InSubdocList:");
    if (!listed || listed->empty()) {
        FreeSubdocument();
        return 0;
    }
    // The texts of the previous item are dropped and only the paths are stored; ItemContent and
    // ItemAbstract read the files when first asked.
    itemContent.reset();
    itemAbstract.reset();
    itemContentPath = std::move(files->content);
    itemAbstractPath = std::move(files->abstract);
    return 1;
}

int SaveKW::LoadComponentList() {
    items.clear();
    itemCount = 0;
    ItemList listed;
    ListComponents(listed);
    if (listed) {
        for (std::string& name : *listed)
            if (MakePath(docDir, name)) items.push_back(std::move(name));
    }
    itemCount = static_cast<int>(items.size());
    return itemCount;
}

// The result is 1 in every case; when the index is out of range or stat fails, the earlier item
// status remains.
int SaveKW::StatComponent(int i) {
    if (i >= 0 && i < itemCount) {
        struct stat st {};
        auto path = MakePath(docDir, items[static_cast<size_t>(i)]);
        if (path && stat(path->c_str(), &st) == 0) SetItemStat(st);
    }
    return 1;
}

int SaveKW::LoadNewDocumentList() {
    items.clear();
    itemCount = 0;
    if (!root) return 0;
    auto listPath = MakePath(*root, MessageTable(MSG_NEWSUBDOC_OD));
    if (!listPath) return 0;
    std::optional<std::string> text = ReadFile(*listPath);
    if (!text) return 0;
    size_t from = 0;
    // A line counts only when its newline is found: "/a\n/b\nc" gives the items "/a" and "/b".
    // Each line is joined to root without a separator, so it must bring its own leading slash.
    for (size_t nl = text->find('\n'); nl != std::string::npos; nl = text->find('\n', from)) {
        std::string line = text->substr(from, nl - from);
        from = nl + 1;
        if (ItemFilesOf(Concat(*root, line))) items.push_back(std::move(line));
    }
    itemCount = static_cast<int>(items.size());
    return itemCount;
}

int SaveKW::LoadNewDocument(int i) {
    if (i < 0 || i >= itemCount) {
        FreeSubdocument();
        return 1;
    }
    // The list is walked from its end: with 3 items, turn 0 takes index 2 and turn 2 takes index
    // 0. GetNewdocPath mirrors the index in the same way, and the two must agree.
    std::optional<ItemFiles> files = ItemFilesOf(Concat(root.value_or(""), items[static_cast<size_t>(itemCount - 1 - i)]));
    if (!files) {
        FreeSubdocument();
        return 1;
    }
    struct stat st {};
    itemProps.emplace(files->props, st);
    if (st.st_mode != 0) SetItemStat(st);
    itemContent.reset();
    itemAbstract.reset();
    itemContentPath = std::move(files->content);
    itemAbstractPath = std::move(files->abstract);
    return 1;
}

int SaveKW::LoadItemList(std::string_view name) {
    items.clear();
    itemCount = 0;
    if (!docProps) return 0;
    std::optional<std::string> value = docProps->GetValue("INPUT", Concat(name, ":"));
    if (!value) return 0;
    // Pieces are neither trimmed nor skipped when empty: "a,,b" gives "a", "" and "b", and a value
    // without a comma gives one item.
    size_t from = 0;
    for (size_t comma = value->find(','); comma != std::string::npos; comma = value->find(',', from)) {
        items.push_back(value->substr(from, comma - from));
        from = comma + 1;
    }
    items.push_back(value->substr(from));
    itemCount = static_cast<int>(items.size());
    return itemCount;
}

void SaveKW::FreeItemList() {
    items.clear();
    itemCount = 0;
}

// Releases the current item only; the list, its count and the item status stay, so a loop can go
// on to its next turn.
void SaveKW::FreeSubdocument() {
    itemAbstract.reset();
    itemContent.reset();
    itemAbstractPath.reset();
    itemContentPath.reset();
    itemProps.reset();
}

const std::optional<std::string>& SaveKW::ItemAbstract() {
    // A stored path means the file is still unread. It is cleared even when reading fails, so the
    // file is tried once per loaded item.
    if (itemAbstractPath) {
        itemAbstract = ReadFile(*itemAbstractPath);
        itemAbstractPath.reset();
    }
    return itemAbstract;
}

const std::optional<std::string>& SaveKW::ItemContent() {
    if (itemContentPath) {
        itemContent = ReadFile(*itemContentPath);
        itemContentPath.reset();
    }
    return itemContent;
}

// The pointer leads into items and is valid only until the list is loaded again or freed.
const std::string* SaveKW::GetSubdocName(int i) const {
    if (i < 0 || i >= itemCount) return nullptr;
    return &items[static_cast<size_t>(i)];
}

const std::string* SaveKW::GetNewdocPath(int i) const {
    if (i < 0 || i >= itemCount) return nullptr;
    return &items[static_cast<size_t>(itemCount - 1 - i)];
}

std::optional<std::string> SaveKW::GetItemName(int i) const {
    if (i < 0 || i >= itemCount) return std::nullopt;
    return items[static_cast<size_t>(i)];
}

const struct stat& SaveKW::ItemStat() {
    // The inherited status is asked for only when no item has set one, and once at most, because
    // in a tree worker the call may wait for earlier pages.
    if (!itemStatKnown) {
        if (inheritItemStat) itemStat = inheritItemStat();
        itemStatKnown = true;
    }
    return itemStat;
}

void SaveKW::SetItemStat(const struct stat& st) {
    itemStat = st;
    itemStatKnown = true;
}

const struct stat* SaveKW::GetItemStat(int i) {
    // The index is only checked against the range; the status returned is the latest one set,
    // whichever item i names.
    if (i < 0 || i >= itemCount) return nullptr;
    return &ItemStat();
}

std::optional<std::string> SaveKW::GetItemProperty(std::string_view section, std::string_view key) const {
    if (!itemProps) return std::nullopt;
    return itemProps->GetValue(section, key);
}

std::string SaveKW::GetItemTime() { return TimeText(LocalTime(ItemStat())); }
std::string SaveKW::GetItemDate() { return DateText(LocalTime(ItemStat())); }
std::string SaveKW::GetItemISODate() { return IsoDateText(LocalTime(ItemStat())); }
std::string SaveKW::GetArticleTime() const { return TimeText(LocalTime(docStat)); }
std::string SaveKW::GetArticleDate() const { return DateText(LocalTime(docStat)); }
std::string SaveKW::GetArticleISODate() const { return IsoDateText(LocalTime(docStat)); }

std::optional<std::string> SaveKW::GetArticleProperty(std::string_view section, std::string_view key) const {
    if (!docProps) return std::nullopt;
    return docProps->GetValue(section, key);
}

// Any text that is not empty turns this on, even "0" or "no".
bool SaveKW::UsesParagraphTags() const { return !GetDocProperty("GenParagraphTag:").empty(); }

std::string SaveKW::GetBaseURL() const {
    std::string url = GetNewsURL().value_or("");
    url += articlePath;
    // An articlePath of "/" already ends in the slash. After the news URL, "/" and "c" give "/c/",
    // "/a" and "c" give "/a/c/", and "/" with an empty name gives "/".
    if (articlePath.size() != 1) url += "/";
    url += articleName;
    if (!articleName.empty()) url += "/";
    return url;
}

std::optional<std::string> SaveKW::GetNewsURL() const {
    if (!rootProps) return std::nullopt;
    return rootProps->GetValue("GLOBAL", "URL:");
}

std::optional<std::string> SaveKW::GetSuperdocTitle() const {
    // With an empty articleName there is no document above to ask; otherwise articlePath under
    // root is the directory whose properties hold the title.
    if (articleName.empty() || !root) return std::nullopt;
    auto path = MakePath(Concat(*root, articlePath), MessageTable(MSG_CONTENT_OD));
    if (!path) return std::nullopt;
    SectionFile superior(*path);
    return superior.GetValue("PROPERTIES", "Title:");
}

std::optional<std::string> SaveKW::GetGlobal(std::string_view key) const { return GetConfig(key); }

std::string SaveKW::GetEditURL() const {
    // PATH_INFO arrives decoded; encoded again it stays one path in the link.
    return CgiDirectory() + "/run" + UrlEncode(cgi::PATH_INFO.value_or(""));
}

std::string SaveKW::GetEditEvent() const { return "104"; }
