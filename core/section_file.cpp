#include "core/section_file.h"

#include "core/lock.h"
#include "core/util.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t npos = std::string::npos;

// True when only blanks and tabs stand between pos and the LF before it (or
// the start of the text).
bool BeginsLine(const std::string& text, size_t pos) {
    while (pos > 0) {
        char c = text[pos - 1];
        if (c == '\n') return true;
        if (c != ' ' && c != '\t') return false;
        --pos;
    }
    return true;
}

// Every '}' closes an earlier '{', and none is left open.
bool BracesPair(std::string_view text) {
    long depth = 0;
    for (char c : text) {
        if (c == '{') ++depth;
        // The order counts, not just the totals: "}{" fails at its first character.
        if (c == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

SectionFile::SectionFile(std::string path) : path_(std::move(path)) {
    std::optional<std::string> text = ReadFile(path_);
    // Without a readable file the text is one blank: lookups find nothing, and the first SetValue
    // appends its section.
    text_ = text ? std::move(*text) : std::string(" ");
}

SectionFile::SectionFile(std::string path, std::optional<std::string> text)
    : path_(std::move(path)), text_(text ? std::move(*text) : std::string(" ")) {}

SectionFile::SectionFile(std::string path, struct stat& st) : path_(std::move(path)) {
    // Cleared so that an ENOENT left by an earlier call cannot skip the stat below.
    errno = 0;
    std::optional<std::string> text = ReadFile(path_, &st);
    // A file that exists but cannot be read still has its status.
    if (!text && errno != ENOENT && (path_.empty() || ::stat(path_.c_str(), &st) != 0)) st = {};
    text_ = text ? std::move(*text) : std::string(" ");
}

// Gives the position of the section's '{'. A longer name that merely starts with this one is
// passed over, because no '{' follows the match.
std::optional<size_t> SectionFile::FindSection(std::string_view name) const {
    size_t from = 0;
    for (;;) {
        size_t at = text_.find(name, from);
        if (at == npos) return std::nullopt;
        if (at > 0 && text_[at - 1] == '@' && BeginsLine(text_, at - 1)) {
            size_t next = SkipBlanks(text_, at + name.size());
            if (next == npos || next >= text_.size()) return std::nullopt;
            if (text_[next] == '{') return next;
            // An empty name can match with next equal to at; at + 1 still moves the search on.
            from = std::max(next, at + 1);
        } else {
            from = at + 1;
        }
    }
}

std::optional<size_t> SectionFile::FindBlockEnd(size_t open) const {
    size_t end = MatchingBracket('{', '}', std::string_view(text_).substr(open));
    if (end == npos) return std::nullopt;
    // The match is counted from the '{', so open turns it back into a position in text_.
    return open + end;
}

std::optional<SectionFile::KeyPos> SectionFile::FindKeyOccurrence(std::string_view key, size_t blockStart,
                                                                  size_t blockEnd) const {
    // Only an occurrence that begins a line counts, and the first one
    // decides, even past the block: one at or after blockEnd means none. So
    // only the places inside the block where a line begins are tried: a
    // line's start and the blanks and tabs that follow it.
    const char* text = text_.data();
    const size_t size = text_.size();
    size_t at = blockStart;
    // The scan starts at the '{'. Whether or not that brace begins its line, a key standing after
    // it on the same line is not seen.
    if (!BeginsLine(text_, at)) {
        const void* lf = std::memchr(text + at, '\n', blockEnd - at);
        if (!lf) return std::nullopt;
        at = static_cast<size_t>(static_cast<const char*>(lf) - text) + 1;
    }
    while (at < blockEnd) {
        for (;;) {
            // The key must not be empty, since key[0] is read. It is compared as a prefix, with
            // nothing required after it, so "Long" would also match "LongHead:"; the colon belongs
            // to the key.
            if (text[at] == key[0] && size - at >= key.size() &&
                std::memcmp(text + at, key.data(), key.size()) == 0)
                return KeyPos{at, text_.find('\n', at + key.size())};
            if (text[at] != ' ' && text[at] != '\t') break;
            if (++at >= blockEnd) return std::nullopt;
        }
        const void* lf = std::memchr(text + at, '\n', blockEnd - at);
        if (!lf) return std::nullopt;
        at = static_cast<size_t>(static_cast<const char*>(lf) - text) + 1;
    }
    return std::nullopt;
}

std::optional<SectionFile::KeyPos> SectionFile::FindKeyInBlock(std::string_view key, size_t blockStart,
                                                               size_t blockEnd) const {
    std::optional<KeyPos> pos = FindKeyOccurrence(key, blockStart, blockEnd);
    // A key whose line has no LF counts as absent: in "@a\n{\nk:1}" with nothing after the brace,
    // "k:" has no value.
    if (!pos || pos->lineEnd == npos) return std::nullopt;
    return pos;
}

std::optional<SectionFile::Block> SectionFile::LocateBlock(std::string_view section) const {
    // Const lookups fill the cache too, so the lock is held until the positions have been copied
    // out; found points into the cache.
    std::lock_guard<std::mutex> hold(blocksMutex_);
    const CachedBlock* found = nullptr;
    for (size_t i = 0; i < blockCount_; ++i) {
        if (blocks_[i].name == section) {
            found = &blocks_[i];
            break;
        }
    }
    if (!found) {
        for (const CachedBlock& b : moreBlocks_) {
            if (b.name == section) {
                found = &b;
                break;
            }
        }
    }
    if (!found) {
        // A failed search is remembered as well, so asking again for a missing section does not
        // scan the text again.
        CachedBlock& b = blockCount_ < kKeptBlocks ? blocks_[blockCount_++] : moreBlocks_.emplace_back();
        b.name.assign(section);
        b.open = FindSection(section);
        b.close = b.open ? FindBlockEnd(*b.open) : std::nullopt;
        found = &b;
    }
    if (!found->open || !found->close) return std::nullopt;
    // The version ties the positions to the present text; the GetValueView that takes a Block
    // asserts that it has not changed since.
    return Block{*found->open, *found->close, version_};
}

std::optional<SectionFile::Block> SectionFile::FindBlock(std::string_view section) const {
    return LocateBlock(UpToNul(section));
}

// The value ends at the first '}' that closes nothing opened within it, or at the line's end.
// After "a:", the rest "{x} b }" stops at the last brace, leaving "{x} b ".
size_t SectionFile::ValueEnd(size_t from, size_t lineEnd) const {
    long depth = 0;
    for (size_t i = from; i < lineEnd; ++i) {
        if (text_[i] == '{') ++depth;
        if (text_[i] == '}' && --depth < 0) return i;
    }
    return lineEnd;
}

// The view points into text_, so it must not be used after SetValue or a successful WriteShared.
std::string_view SectionFile::ExtractValue(std::string_view key, KeyPos pos) const {
    size_t begin = pos.key + key.size();
    size_t end = ValueEnd(begin, pos.lineEnd);
    while (begin < end && IsBlank(text_[begin])) ++begin;
    while (end > begin && IsBlank(text_[end - 1])) --end;
    return std::string_view(text_).substr(begin, end - begin);
}

std::optional<std::string_view> SectionFile::GetValueView(std::string_view section, std::string_view key) const {
    section = UpToNul(section);
    key = UpToNul(key);
    if (key.empty()) return std::nullopt;
    std::optional<Block> block = LocateBlock(section);
    if (!block) return std::nullopt;
    std::optional<KeyPos> pos = FindKeyInBlock(key, block->open, block->close);
    if (!pos) return std::nullopt;
    return ExtractValue(key, *pos);
}

std::optional<std::string_view> SectionFile::GetValueView(const Block& block, std::string_view key) const {
    assert(block.version == version_);
    key = UpToNul(key);
    if (key.empty()) return std::nullopt;
    std::optional<KeyPos> pos = FindKeyInBlock(key, block.open, block.close);
    if (!pos) return std::nullopt;
    return ExtractValue(key, *pos);
}

std::optional<std::string> SectionFile::GetValue(std::string_view section, std::string_view key) const {
    std::optional<std::string_view> value = GetValueView(section, key);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// Returns 1 only when the value of an existing key was overwritten; 0 means that a section or key
// was added, or that nothing changed.
int SectionFile::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // The text may change below: every remembered position goes.
    {
        std::lock_guard<std::mutex> hold(blocksMutex_);
        blockCount_ = 0;
        moreBlocks_.clear();
    }
    ++version_;
    // Recorded before the checks: a replay in WriteShared runs the same checks on the same
    // strings.
    changes_.push_back({std::string(section), std::string(key), std::string(value)});
    section = UpToNul(section);
    key = UpToNul(key);
    // The value is cut at its first CR, LF or NUL, so it stays on one line. The explicit length 3
    // keeps the NUL in the set.
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    // An empty key would match at the block's own brace.
    if (key.empty()) return 0;
    if (section.find_first_of("\r\n") != std::string_view::npos ||
        key.find_first_of("\r\n") != std::string_view::npos)
        return 0;
    // An unpaired brace would move the block's end: a stored "}" would close the section early.
    if (!BracesPair(section) || !BracesPair(key) || !BracesPair(value)) return 0;

    std::optional<size_t> open = FindSection(section);
    if (!open) {
        // The leading LF makes sure that '@' begins a line, as FindSection requires. Section "u",
        // key "k:" and value "1" append "\n@u\n{\nk:1\n}\n".
        text_ += '\n';
        text_ += '@';
        text_ += section;
        text_ += "\n{\n";
        text_ += key;
        text_ += value;
        text_ += "\n}\n";
        return 0;
    }
    std::optional<size_t> close = FindBlockEnd(*open);
    if (!close) return 0;
    std::optional<KeyPos> pos = FindKeyOccurrence(key, *open, *close);
    if (!pos) {
        // A new key goes first in the block, and the LF that followed the brace now ends its line:
        // "{\na:1\n}" becomes "{\nk:1\na:1\n}".
        std::string entry = "\n";
        entry += key;
        entry += value;
        text_.insert(*open + 1, entry);
        return 0;
    }
    if (pos->lineEnd == npos) return 0;

    size_t afterKey = pos->key + key.size();
    const size_t areaEnd = ValueEnd(afterKey, pos->lineEnd);
    size_t areaStart = afterKey;
    while (areaStart < areaEnd && IsBlank(text_[areaStart])) ++areaStart;
    // An all-blank area is reused from right after the key, so "k:" with three blanks takes "ab"
    // and keeps one blank.
    if (areaStart == areaEnd) areaStart = afterKey;
    size_t areaLength = areaEnd - areaStart;
    // A shorter value is padded to the old length, so nothing after it moves: "k: abcd" set to
    // "xy" becomes "k: xy" and two blanks, which ExtractValue trims.
    if (value.size() <= areaLength) {
        text_.replace(areaStart, value.size(), value);
        text_.replace(areaStart + value.size(), areaLength - value.size(), areaLength - value.size(), ' ');
    } else {
        text_.replace(areaStart, areaLength, value);
    }
    return 1;
}

bool SectionFile::Write(WriteMode mode) const {
    std::string bytes = text_;
    // The NUL goes on a copy, so repeated writes do not lengthen text_.
    bytes += '\0';
    if (!WriteWholeFile(path_, bytes, mode)) return false;
    // Cleared only after success: a later WriteShared must not replay what is already saved, and a
    // failed write keeps its changes.
    changes_.clear();
    return true;
}

bool SectionFile::Stage(StagedFiles& files, int dirFd, const std::string& name) const {
    std::string bytes = text_;
    bytes += '\0';
    if (!files.Stage(dirFd, name, bytes)) return false;
    changes_.clear();
    return true;
}

bool SectionFile::WriteShared() {
    std::string written;
    bool ok = UpdateSectionFile(path_, [this, &written](SectionFile& fresh) {
        for (const Change& c : changes_) fresh.SetValue(c.section, c.key, c.value);
        // fresh is valid only during the call, so its text is copied out here.
        written = fresh.text_;
        return true;
    });
    // On failure text_ and changes_ stay as they were, so the call can be repeated.
    if (ok) {
        std::lock_guard<std::mutex> hold(blocksMutex_);
        blockCount_ = 0;
        moreBlocks_.clear();
        // The adopted text may hold other requests' changes, so Blocks found earlier no longer fit
        // it.
        ++version_;
        text_ = std::move(written);
        changes_.clear();
    }
    return ok;
}

// Applies SetValue's own cut and brace check to a value beforehand, as SetValue's 0 does not tell
// a refusal from an addition. "a{b\n}" is refused because the cut leaves "a{b".
bool SectionFile::CanStore(std::string_view value) {
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    return BracesPair(value);
}
