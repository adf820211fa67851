#pragma once
// The list iterators that "forlist" walks: the abstract MListIterator the
// engine drives, and QuorIterator over the records of a content file.
//
// A content file read as a list: one record per line (a line ends at a line
// feed; a CR before it stays in the record), fields split by the page's
// separator. The list has rows only when its text holds a line feed, and none
// when its first line is empty; after the first record every line counts,
// empty ones included, and the text after the last line feed only when it is
// not empty.

#include <optional>
#include <string>

class MListIterator {
public:
    virtual ~MListIterator() = default;
    // Non-zero when the list has rows to offer.
    virtual int Open(const std::string& listName) = 0;
    virtual int Close() { return 1; }
    // 0 the list has ended (and keeps answering 0), 1 an element, 2 skip
    // this element's body segment. index counts from 0.
    virtual int Next(int index) = 0;
    virtual int AfterElement(int) { return 1; }
};

class QuorIterator : public MListIterator {
public:
    // The content file of the running page's module named listName. A name
    // that holds "/" or is "." or ".." names no content file.
    int Open(const std::string& listName) override;
    // Opens a list text held already (none: no list).
    int OpenText(std::optional<std::string> listText);
    int Close() override;
    int Next(int index) override;

    // Field n (from 1) of the current record split by the page's separator;
    // none when there is no current record, or the field is empty or missing.
    std::optional<std::string> Field(int n) const;
    // 1-based number of the current record.
    int Index() const { return index_; }
    // The current record; none before Open and after Close.
    std::optional<std::string> Record() const;

    // Field separator; Open takes the page's.
    char separator = '|';

private:
    static constexpr size_t kNone = std::string::npos;
    std::optional<std::string> text_;
    size_t record_ = kNone;     // start of the current record
    size_t recordEnd_ = kNone;  // its ending line feed; kNone for the last segment
    int index_ = 0;
};

// The iterator the Item source reads: the one the running page installed.
extern QuorIterator* CurrentIterator;
