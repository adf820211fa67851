/*
 * Works out what the current user may change in a document and packs it into one integer of right
 * bits. ComputeRights looks for the user in editors and in the document's Author: entry; an editor
 * or author is then checked against the lock file through LockHolder, while anyone else gets
 * single bits from the ENABLE-CHANGE section. CanDo and IsLockedForOwner read that integer.
 * editors must be set before ComputeRights runs.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "core/cgi.h"
#include "core/util.h"
#include "framework/web_object_kw.h"

namespace {

struct Grant {
    const char* key;
    int bit;
};

// The order in which the grants are read.
constexpr Grant kGrants[] = {
    {"Picture:", RIGHT_PICTURE},
    {"Preview:", RIGHT_PREVIEW},
    {"Title:", RIGHT_TITLE},
    {"Content:", RIGHT_CONTENT},
    {"Abstract:", RIGHT_ABSTRACT},
    {"Template:", RIGHT_TEMPLATE},
    {"Input:", RIGHT_INPUT},
    {"ShowSubdocList:", RIGHT_SHOW_SUBDOC_LIST},
    {"InSubdocList:", RIGHT_IN_SUBDOC_LIST},
    {"NewSubdoc:", RIGHT_NEW_SUBDOC},
    {"IsNewDocument:", RIGHT_IS_NEW_DOCUMENT},
};

bool IsListSeparator(char c) { return c == ' ' || c == ','; }

}  // namespace

// A lock lapses exactly kLockSeconds after its file was last modified; a modification time in the
// future gives a negative age and counts as in force.
bool IsLockInForce(long long modified, long long now) { return now - modified < kLockSeconds; }

bool CanDo(int rights, int bit) {
    return (rights & (RIGHT_AUTHOR | RIGHT_EDITOR | bit)) != 0 && !(rights & LOCKED_BY_OTHER);
}

bool IsLockedForOwner(int rights) {
    return (rights & (RIGHT_AUTHOR | RIGHT_EDITOR)) != 0 && (rights & LOCKED_BY_OTHER) != 0;
}

// The login must stand as a whole entry: in "bob, ann" the login ann is found at 5, after a blank,
// and ends at the list's length 8, so it matches.
bool WebObjectKW::IsUserInList(const std::optional<std::string>& list) const {
    if (!list || !cgi::REMOTE_USER || cgi::REMOTE_USER->empty()) return false;
    const std::string& login = *cgi::REMOTE_USER;
    // Only the first occurrence counts.
    size_t at = list->find(login);
    if (at == std::string::npos) return false;
    if (at > 0 && !IsListSeparator((*list)[at - 1])) return false;
    size_t end = at + login.size();
    if (end < list->size() && !IsListSeparator((*list)[end])) return false;
    return true;
}

// Null means that no one else's lock is in force, while an empty string means locked by an unknown
// holder, so test the optional and not the text.
std::optional<std::string> WebObjectKW::LockHolder() const {
    if (docDir.empty()) return std::nullopt;
    std::optional<std::string> path = MakePath(docDir, MessageTable(MSG_CONTENT_LOCK));
    if (!path) return std::nullopt;
    const std::string& name = MessageTable(MSG_CONTENT_LOCK);
    const int dirFd = DocumentDirFd();
    struct stat st;
    if ((dirFd >= 0 ? fstatat(dirFd, name.c_str(), &st, 0) : ::stat(path->c_str(), &st)) != 0) return std::nullopt;
    if (!IsLockInForce(st.st_mtime, std::time(nullptr))) return std::nullopt;
    std::optional<std::string> text = dirFd >= 0 ? ReadFileAt(dirFd, name) : ReadFile(*path);
    // A lock we cannot read is still a lock.
    if (!text) return std::string();
    if (cgi::REMOTE_USER && *text == *cgi::REMOTE_USER) return std::nullopt;
    return text;
}

int WebObjectKW::EnableChangeBit(int r, int bit, std::string_view key, const SectionFile& file) {
    std::optional<std::string> value = file.GetValue("ENABLE-CHANGE", key);
    return value && !value->empty() ? (r | bit) : r;
}

int WebObjectKW::ComputeRights(const SectionFile& file) {
    int r = IsUserInList(editors) ? RIGHT_EDITOR : 0;
    if (IsUserInList(file.GetValue("PROPERTIES", "Author:"))) r |= RIGHT_AUTHOR;
    if (r & (RIGHT_EDITOR | RIGHT_AUTHOR)) {
        // No rights where the lock cannot even be looked up.
        if (docDir.empty() || !MakePath(docDir, MessageTable(MSG_CONTENT_LOCK))) return 0;
        // The mask sets bits 1 to 15 at once, so LOCKED_BY_OTHER is settled only after it.
        if (r & RIGHT_EDITOR) r |= 0xFFFE;
        if (std::optional<std::string> holder = LockHolder()) {
            SetMessageArg(*holder);
            r |= LOCKED_BY_OTHER;
        } else {
            r &= ~LOCKED_BY_OTHER;
        }
    } else {
        for (const Grant& g : kGrants) r = EnableChangeBit(r, g.bit, g.key, file);
    }
    return r;
}
