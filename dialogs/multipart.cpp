#include "dialogs/multipart.h"

#include <algorithm>
#include <vector>

namespace {

// The read window: data_[0, size_) holds input not yet handed on.
class Window {
public:
    explicit Window(std::FILE* input) : input_(input), data_(kMultipartWindow) {}

    std::string_view View() const { return {data_.data(), size_}; }
    size_t size() const { return size_; }

    // Moves the unread rest, from pos on, to the front and fills the window
    // up. pos becomes 0. Returns the number of bytes read.
    size_t Refill(size_t& pos) {
        if (pos > size_) pos = size_;
        if (pos > 0) std::copy(data_.begin() + static_cast<long>(pos), data_.begin() + static_cast<long>(size_), data_.begin());
        size_ -= pos;
        pos = 0;
        size_t added = 0;
        while (size_ < data_.size()) {
            size_t n = std::fread(data_.data() + size_, 1, data_.size() - size_, input_);
            if (n == 0) break;
            size_ += n;
            added += n;
        }
        return added;
    }

private:
    std::FILE* input_;
    std::vector<char> data_;
    size_t size_ = 0;
};

// The quoted text that starts `skip` bytes after the first `marker` in
// header: none when the marker, the text start or its closing quote is
// missing.
std::optional<std::string> QuotedAfter(std::string_view header, std::string_view marker, size_t skip,
                                       bool& malformed) {
    size_t at = header.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    size_t start = at + skip;
    size_t quote = start <= header.size() ? header.find('"', start) : std::string_view::npos;
    if (quote == std::string_view::npos) {
        malformed = true;
        return std::nullopt;
    }
    return std::string(header.substr(start, quote - start));
}

// The last element of a client path: after the later of the last backslash
// and the last slash.
std::string LastPathElement(const std::string& name) {
    size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

MultipartResult ParseMultipart(std::FILE* input, UploadFields& fields,
                               const std::function<bool(std::string_view)>& writeFile) {
    constexpr auto kMalformed = MultipartResult::kMalformed;
    Window window(input);
    size_t pos = 0;
    window.Refill(pos);

    size_t cr = window.View().find('\r');
    if (cr == std::string_view::npos || cr == 0) return kMalformed;
    // What ends a value: CR LF and the boundary line.
    const std::string delimiter = "\r\n" + std::string(window.View().substr(0, cr));
    pos = cr + 2;
    if (pos > window.size()) return kMalformed;

    for (int part = 0; part < 4; ++part) {
        size_t headerEnd = window.View().find("\r\n\r\n", pos);
        if (headerEnd == std::string_view::npos) {
            window.Refill(pos);
            headerEnd = window.View().find("\r\n\r\n", pos);
            if (headerEnd == std::string_view::npos) return kMalformed;
        }
        std::string_view header = window.View().substr(pos, headerEnd - pos);
        size_t body = headerEnd + 4;

        bool malformed = false;
        std::optional<std::string> name = QuotedAfter(header, "name=", 6, malformed);
        if (!name) return kMalformed;
        std::optional<std::string> fileName = QuotedAfter(header, "filename=", 10, malformed);
        if (malformed) return kMalformed;
        int entry = -1;
        for (size_t i = 0; i < UploadFields::kKeys.size(); ++i) {
            if (*name + "=" == UploadFields::kKeys[i]) entry = static_cast<int>(i);
        }
        if (entry < 0 || fields.values[entry]) return kMalformed;
        // SOURCE is the file, and only SOURCE: its name is never taken from
        // a value part, nor a path or name from a file part.
        if (fileName.has_value() != (entry == UploadFields::kSource)) return kMalformed;

        if (fileName) {
            // The boundary line must fit behind the body start.
            if (body + delimiter.size() > window.size()) return kMalformed;
            for (;;) {
                size_t end = window.View().find(delimiter, body);
                if (end != std::string_view::npos) {
                    if (end > body && !writeFile(window.View().substr(body, end - body)))
                        return MultipartResult::kWriteFailed;
                    pos = end + delimiter.size();
                    break;
                }
                // The last bytes may begin the delimiter: keep them.
                size_t keep = window.size() - (delimiter.size() - 1);
                if (keep > body && !writeFile(window.View().substr(body, keep - body)))
                    return MultipartResult::kWriteFailed;
                body = std::max(body, keep);
                if (window.Refill(body) == 0) return kMalformed;
            }
            fields.values[entry] = LastPathElement(*fileName);
        } else {
            size_t end = window.View().find(delimiter, body);
            if (end == std::string_view::npos) {
                window.Refill(body);
                end = window.View().find(delimiter, body);
                if (end == std::string_view::npos) return kMalformed;
            }
            fields.values[entry] = std::string(window.View().substr(body, end - body));
            pos = end + delimiter.size();
        }

        if (part == 3) break;
        // "--" after the boundary line closes the body.
        if (window.size() - pos < 2) window.Refill(pos);
        if (window.View().substr(pos, 2) == "--") break;
    }

    const auto& v = fields.values;
    if (!v[UploadFields::kArticlePath] || !v[UploadFields::kArticleName] || !v[UploadFields::kSource])
        return kMalformed;
    return MultipartResult::kRead;
}
