#include "save/new_doc_list.h"

#include <cerrno>

#include "core/lock.h"
#include "core/util.h"
#include "framework/web_object_kw.h"

namespace {

const char kListFile[] = "newsubdoc.od";

// Position of the first occurrence of entry that is a whole line: it starts
// the text or follows a line feed, and a line feed or the end follows it.
size_t FindWholeLine(const std::string& text, const std::string& entry) {
    size_t from = 0;
    while (from <= text.size()) {
        size_t at = text.find(entry, from);
        if (at == std::string::npos) return std::string::npos;
        size_t end = at + entry.size();
        bool startsLine = at == 0 || text[at - 1] == '\n';
        bool endsLine = end == text.size() || text[end] == '\n';
        if (startsLine && endsLine) return at;
        from = at + 1;
    }
    return std::string::npos;
}

}  // namespace

std::string NewDocEntry(std::string_view articlePath, std::string_view articleName) {
    std::string entry(articlePath);
    if (articlePath.size() != 1) entry += '/';
    entry += articleName;
    return entry;
}

bool UpdateNewDocList(std::string_view root, std::string_view articlePath,
                      std::string_view articleName, bool remove,
                      const std::optional<std::string>& replacement) {
    std::string entry = NewDocEntry(articlePath, articleName);
    // An over-long line is skipped, never cut into another document's path.
    if (entry.size() > kMaxNewDocLine) return true;
    if (remove && replacement &&
        (replacement->size() > kMaxNewDocLine || replacement->find('\n') != std::string::npos))
        return true;

    std::string path = std::string(root) + "/" + kListFile;
    // From the fresh read to the rename under the list's lock: a concurrent
    // update is applied to what the other one wrote, never lost.
    SharedFileLock lock;
    if (!lock.Acquire(path)) return false;
    errno = 0;  // a failed write below leaves its own error, if any
    std::optional<std::string> read = ReadFile(path);
    // A list that exists but cannot be read must not be replaced by what we know.
    if (!read && errno != ENOENT) return false;
    std::string text = read.value_or("");
    size_t at = FindWholeLine(text, entry);

    if (!remove) {
        if (at != std::string::npos) return true;
        // The entry is a line of its own, also after a last line without its end.
        if (!text.empty() && text.back() != '\n') text += '\n';
        return WriteWholeFile(path, text + entry + "\n");
    }
    if (at == std::string::npos) return true;
    std::string result = text.substr(0, at);
    if (replacement) result += *replacement + "\n";
    size_t end = at + entry.size();
    if (end < text.size()) result += text.substr(end + 1);  // after the entry's line feed
    return WriteWholeFile(path, result);
}

bool UpdateNewDocList(const WebObjectKW& page, bool remove, const std::optional<std::string>& replacement) {
    if (!page.root) return true;
    return UpdateNewDocList(*page.root, page.articlePath, page.articleName, remove, replacement);
}
