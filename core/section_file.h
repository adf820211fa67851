#pragma once
// A whole text file of named sections ("@NAME { Key: value ... }") held in
// memory. The search rules here are the format: there is no parsed tree.

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util.h"

class SectionFile {
public:
    // Reads the whole file; a file that cannot be read becomes the store " ".
    explicit SectionFile(std::string path);
    // The same, storing the file's status in st as stat() gives it (zeroed
    // when there is no file): the status is taken from the open file.
    SectionFile(std::string path, struct stat& st);
    // The store of a file already read (none: it could not be read).
    SectionFile(std::string path, std::optional<std::string> text);
    SectionFile(const SectionFile&) = delete;
    SectionFile& operator=(const SectionFile&) = delete;

    // The value of key (with its ':') in section (without '@'); the empty
    // text for an empty value; none for a missing section, block or key.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;

    // A section's block as located in the text: its '{' and matching '}'.
    // For several look-ups in one section, which then skip finding it again.
    // Valid until the text changes (SetValue, WriteShared).
    struct Block {
        size_t open = 0, close = 0;
        unsigned version = 0;
    };
    // The block of section (without '@'); none when GetValue would find no
    // block for it.
    std::optional<Block> FindBlock(std::string_view section) const;
    // What GetValue gives, as a view into text() (valid until the text
    // changes) instead of a copy: for values that are only compared, tested
    // or printed.
    std::optional<std::string_view> GetValueView(std::string_view section, std::string_view key) const;
    // The same in a block that FindBlock gave.
    std::optional<std::string_view> GetValueView(const Block& block, std::string_view key) const;

    // 1 when an existing value was replaced, 0 otherwise (inserted, appended,
    // refused or unchanged). The value is taken up to its first CR or LF.
    int SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Writes text plus one NUL byte, atomically (see WriteWholeFile).
    // False when the file could not be written; it then keeps its old bytes.
    bool Write(WriteMode mode = WriteMode::kDurable) const;
    // The same bytes staged with files (StagedFiles) as name in the
    // directory open as dirFd; they take its place at the commit.
    bool Stage(StagedFiles& files, int dirFd, const std::string& name) const;

    // For a shared file (the root content.od), in place of Write: under the
    // file's lock, re-reads it, applies the SetValue calls made on this
    // object since it was read (in their order) to what is there now, writes
    // it and takes the result as this object's text. Another request's keys
    // are kept. (A Write in between makes its text the new starting point.) False, with errno set, when the lock could not be had or the
    // file could not be written (core/lock.h).
    bool WriteShared();

    // Whether SetValue stores value (up to its first line break): its braces
    // pair up in order. A posted value that fails this is refused whole.
    static bool CanStore(std::string_view value);

    int length() const { return static_cast<int>(text_.size()) + 1; }
    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }

private:
    std::optional<size_t> FindSection(std::string_view name) const;
    std::optional<size_t> FindBlockEnd(size_t open) const;
    struct KeyPos { size_t key; size_t lineEnd; };
    // Accepted key occurrence from the block start, regardless of line end
    // (npos in lineEnd when no LF follows). key is not empty.
    std::optional<KeyPos> FindKeyOccurrence(std::string_view key, size_t blockStart, size_t blockEnd) const;
    std::optional<KeyPos> FindKeyInBlock(std::string_view key, size_t blockStart, size_t blockEnd) const;
    // FindSection and FindBlockEnd of a section, remembered until the text
    // changes: a request looks up many keys in the same few sections. The
    // list is kept under blocksMutex_, so that look-ups stay safe between
    // threads, as const calls are.
    struct CachedBlock {
        std::string name;
        std::optional<size_t> open, close;
    };
    // The section's block: its '{' and matching '}', none when missing.
    std::optional<Block> LocateBlock(std::string_view section) const;
    std::string_view ExtractValue(std::string_view key, KeyPos pos) const;
    // Where a value that starts at from ends: its line end, or a "}" before
    // it that closes a block the key stands in (a hand-written file may put
    // the block's "}" after the value). Such a brace belongs to the
    // structure: it is never read as part of the value nor replaced with it.
    size_t ValueEnd(size_t from, size_t lineEnd) const;

    struct Change {
        std::string section, key, value;
    };

    std::string path_;
    std::string text_;
    // SetValue calls since the file was read or written (Write is const:
    // what it writes is this object's state, so it starts the list anew).
    mutable std::vector<Change> changes_;
    // The first few sections looked up are kept here, the rest in moreBlocks_:
    // most files need no allocation for it.
    static constexpr size_t kKeptBlocks = 6;
    mutable std::array<CachedBlock, kKeptBlocks> blocks_;
    mutable size_t blockCount_ = 0;
    mutable std::vector<CachedBlock> moreBlocks_;
    mutable std::mutex blocksMutex_;
    // Counts the changes of text_: a Block of another version is stale.
    unsigned version_ = 0;
};
