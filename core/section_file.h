#pragma once
// A whole text file of named sections ("@NAME { Key: value ... }") held in
// memory. The search rules here are the format: there is no parsed tree.

#include <optional>
#include <string>
#include <string_view>

class SectionFile {
public:
    // Reads the whole file; a file that cannot be read becomes the store " ".
    explicit SectionFile(std::string path);
    SectionFile(const SectionFile&) = delete;
    SectionFile& operator=(const SectionFile&) = delete;

    // The value of key (with its ':') in section (without '@'); the empty
    // text for an empty value; none for a missing section, block or key.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;

    // 1 when an existing value was replaced, 0 otherwise (inserted, appended,
    // refused or unchanged). The value is taken up to its first CR or LF.
    int SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Writes text plus one NUL byte, atomically (see WriteWholeFile).
    // False when the file could not be written; it then keeps its old bytes.
    bool Write() const;

    int length() const { return static_cast<int>(text_.size()) + 1; }
    const std::string& path() const { return path_; }
    const std::string& text() const { return text_; }

private:
    std::optional<size_t> FindSection(std::string_view name) const;
    std::optional<size_t> FindBlockEnd(size_t open) const;
    struct KeyPos { size_t key; size_t lineEnd; };
    // Accepted key occurrence from the block start, regardless of line end
    // (npos in lineEnd when no LF follows).
    std::optional<KeyPos> FindKeyOccurrence(std::string_view key, size_t blockStart, size_t blockEnd) const;
    std::optional<KeyPos> FindKeyInBlock(std::string_view key, size_t blockStart, size_t blockEnd) const;
    std::optional<KeyPos> FindKey(std::string_view section, std::string_view key) const;
    std::string ExtractValue(std::string_view key, KeyPos pos) const;

    std::string path_;
    std::string text_;
};
