#include "save/new_doc_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "core/util.h"
#include "framework/web_object_kw.h"

namespace {

const char kListFile[] = "newsubdoc.od";

struct Line {
    std::string text;
    bool ended;  // a line feed follows it
    bool kept;   // written by this update: never dropped as gone
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            lines.push_back({text.substr(from), false, false});
            break;
        }
        lines.push_back({text.substr(from, end - from), true, false});
        from = end + 1;
    }
    return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
        text += line.text;
        if (line.ended) text += '\n';
    }
    return text;
}

// The document of a line is gone: its status fails with ENOENT or ENOTDIR.
// Any other failure, and a line that is no virtual path, keeps the line.
bool IsGone(std::string_view root, const std::string& line) {
    if (!IsSafeArticlePath(line)) return false;
    std::string path(root);
    if (line != "/") path += line;
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

enum class Change { kAdd, kRemove, kReplace, kNone };

// Under the held lock: reads the list, applies change to entry's first
// whole-line match, drops the lines of gone documents, and writes the list
// when that changed it. Once it is written, written is given the list as it
// was read (none when there was no list).
bool ApplyChange(std::string_view root, const std::string& entry, Change change,
                 const std::optional<std::string>& replacement,
                 std::function<void(std::optional<std::string>)> written = nullptr) {
    const std::string path = std::string(root) + "/" + kListFile;
    errno = 0;  // a failed write below leaves its own error, if any
    std::optional<std::string> read = ReadFile(path);
    // A list that exists but cannot be read must not be replaced by what we know.
    if (!read && errno != ENOENT) return false;
    const std::string text = read.value_or("");
    std::vector<Line> lines = SplitLines(text);

    size_t at = 0;
    while (at < lines.size() && lines[at].text != entry) ++at;
    const bool found = at < lines.size();
    if (change == Change::kAdd && !found) {
        // The entry is a line of its own, also after a last line without its end.
        if (!lines.empty()) lines.back().ended = true;
        lines.push_back({entry, true, true});
    } else if (change == Change::kRemove && found) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (change == Change::kReplace && found) {
        lines[at] = {*replacement, true, true};
    }
    std::vector<Line> kept;
    kept.reserve(lines.size());
    for (Line& line : lines)
        if (line.kept || !IsGone(root, line.text)) kept.push_back(std::move(line));

    std::string result = JoinLines(kept);
    if (read && result == text) return true;
    if (!read && kept.empty()) return true;  // no list, and none needed
    if (!WriteWholeFile(path, result)) return false;
    if (written) written(std::move(read));
    return true;
}

}  // namespace

std::string NewDocEntry(std::string_view articlePath, std::string_view articleName) {
    std::string entry(articlePath);
    if (articlePath.size() != 1) entry += '/';
    entry += articleName;
    return entry;
}

bool NewDocListLock::Acquire(std::string_view root) {
    root_ = std::string(root);
    return lock_.Acquire(root_ + "/" + kListFile);
}

bool NewDocListLock::Update(std::string_view articlePath, std::string_view articleName, bool remove,
                            const std::optional<std::string>& replacement) {
    std::string entry = NewDocEntry(articlePath, articleName);
    // An over-long line is skipped, never cut into another document's path.
    if (entry.size() > kMaxNewDocLine) return true;
    if (remove && replacement &&
        (replacement->size() > kMaxNewDocLine || replacement->find('\n') != std::string::npos))
        return true;
    const Change change = !remove ? Change::kAdd : replacement ? Change::kReplace : Change::kRemove;
    return ApplyChange(root_, entry, change, replacement,
                       [this](std::optional<std::string> before) { Changed(std::move(before)); });
}

bool NewDocListLock::ForgetGone(std::string_view articlePath, std::string_view articleName) {
    // The document's own line is one of the gone documents' lines.
    return ApplyChange(root_, NewDocEntry(articlePath, articleName), Change::kNone, std::nullopt,
                       [this](std::optional<std::string> before) { Changed(std::move(before)); });
}

void NewDocListLock::Changed(std::optional<std::string> before) {
    if (changed_) return;
    changed_ = true;
    original_ = std::move(before);
}

bool NewDocListLock::Restore() {
    if (!changed_) return true;
    const std::string path = root_ + "/" + kListFile;
    if (original_ ? !WriteWholeFile(path, *original_) : unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    changed_ = false;
    original_.reset();
    return true;
}

bool UpdateNewDocList(std::string_view root, std::string_view articlePath,
                      std::string_view articleName, bool remove,
                      const std::optional<std::string>& replacement) {
    // From the fresh read to the rename under the list's lock: a concurrent
    // update is applied to what the other one wrote, never lost.
    NewDocListLock lock;
    return lock.Acquire(root) && lock.Update(articlePath, articleName, remove, replacement);
}

bool UpdateNewDocList(const WebObjectKW& page, bool remove, const std::optional<std::string>& replacement) {
    if (!page.root) return true;
    return UpdateNewDocList(*page.root, page.articlePath, page.articleName, remove, replacement);
}

bool ForgetGoneDocument(std::string_view root, std::string_view articlePath, std::string_view articleName) {
    NewDocListLock lock;
    return lock.Acquire(root) && lock.ForgetGone(articlePath, articleName);
}

bool ForgetGoneDocument(const WebObjectKW& page) {
    if (!page.root) return true;
    return ForgetGoneDocument(*page.root, page.articlePath, page.articleName);
}
