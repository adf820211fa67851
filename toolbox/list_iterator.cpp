/*
 * Walks a text line by line by moving the offsets record_ and recordEnd_ over it; a line is copied
 * out when Record or Field asks for it. Open or OpenText sets them on the first line, Next(0)
 * tests that line without moving, and later calls advance.
 */
#include "toolbox/list_iterator.h"

#include "core/util.h"
#include "toolbox/template_sources.h"

QuorIterator* CurrentIterator = nullptr;

int QuorIterator::Open(const std::string& listName) {
    separator = PageSeparator();
    return OpenText(ContentFileText(listName));
}

int QuorIterator::OpenText(std::optional<std::string> listText) {
    text_ = std::move(listText);
    record_ = recordEnd_ = kNone;
    if (!text_) return 0;
    record_ = 0;
    recordEnd_ = text_->find('\n');
    return recordEnd_ != kNone ? 1 : 0;
}

int QuorIterator::Close() {
    record_ = recordEnd_ = kNone;
    text_.reset();
    return 1;
}

int QuorIterator::Next(int index) {
    if (record_ == kNone || !text_) return 0;
    index_ = index + 1;
    if (index == 0) {
        size_t end = recordEnd_ == kNone ? text_->size() : recordEnd_;
        return end > record_ ? 1 : 0;
    }
    if (recordEnd_ == kNone) return 0;
    // For "a\nb" record_ moves from 0 to 2 and recordEnd_ becomes kNone, yet "b" still counts; the
    // call after that stops at the test above.
    record_ = recordEnd_ + 1;
    recordEnd_ = text_->find('\n', record_);
    if (recordEnd_ != kNone) return 1;
    return record_ < text_->size() ? 1 : 0;
}

std::optional<std::string> QuorIterator::Record() const {
    if (record_ == kNone || !text_) return std::nullopt;
    size_t end = recordEnd_ == kNone ? text_->size() : recordEnd_;
    return text_->substr(record_, end - record_);
}

std::optional<std::string> QuorIterator::Field(int n) const {
    std::optional<std::string> record = Record();
    if (!record) return std::nullopt;
    std::optional<std::string> field = NthField(*record, n, separator);
    if (!field || field->empty()) return std::nullopt;
    return field;
}
