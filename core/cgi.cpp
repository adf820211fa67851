#include "core/cgi.h"

#include "core/build_config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace cgi {
std::string REQUEST_METHOD = "GET";
std::optional<std::string> PATH_INFO;
std::optional<std::string> SCRIPT_NAME;
std::optional<std::string> QUERY_STRING;
std::optional<std::string> REMOTE_USER;
std::optional<std::string> CONTENT_TYPE;
long CONTENT_LENGTH = 0;
std::optional<std::string> RequestData;
bool BodyTooLarge = false;
}  // namespace cgi

namespace {

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Leading digits count, so "12abc" gives 12; text without a number and negative values give 0. A
// number too large for long becomes LONG_MAX, which still means "there is a body". errno is
// cleared first because strtol leaves it alone on success.
long ContentLength() {
    const char* value = std::getenv("CONTENT_LENGTH");
    if (value == nullptr) return 0;
    errno = 0;
    long n = std::strtol(value, nullptr, 10);
    if (errno == ERANGE && n > 0) return LONG_MAX;
    return n > 0 ? n : 0;
}

// Up to length bytes, in chunks: the announced length is not trusted for
// an allocation. Ends at the end of input or at a NUL byte.
std::string ReadBody(std::FILE* input, long length) {
    std::string body;
    constexpr size_t kChunk = 65536;
    size_t wanted = static_cast<size_t>(length);
    char chunk[kChunk];
    while (body.size() < wanted) {
        // Asking for no more than the rest matters: a server may keep the input open after the
        // body, and a larger read could then wait for bytes that do not come.
        size_t n = std::fread(chunk, 1, std::min(kChunk, wanted - body.size()), input);
        if (n == 0) break;
        body.append(chunk, n);
    }
    size_t nul = body.find('\0');
    if (nul != std::string::npos) body.resize(nul);
    return body;
}

// An absent value has no prefix, so a request without CONTENT_TYPE counts as non-multipart.
bool StartsWith(const std::optional<std::string>& text, std::string_view prefix) {
    return text && text->compare(0, prefix.size(), prefix) == 0;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

CgiRequest::CgiRequest(std::FILE* input) {
    std::optional<std::string> method = Env("REQUEST_METHOD");
    cgi::PATH_INFO = Env("PATH_INFO");
    cgi::SCRIPT_NAME = Env("SCRIPT_NAME");
    cgi::QUERY_STRING = Env("QUERY_STRING");
    cgi::REMOTE_USER = Env("REMOTE_USER");
    cgi::CONTENT_TYPE = Env("CONTENT_TYPE");
    cgi::CONTENT_LENGTH = ContentLength();
    if (method) {
        cgi::REQUEST_METHOD = *method;
    } else {
        // Outside a web server: no query either.
        cgi::REQUEST_METHOD = "GET";
        cgi::QUERY_STRING = "";
    }
    // A multipart body stays on the input for the program to read itself.
    bool readBody = cgi::CONTENT_LENGTH != 0 &&
                    (cgi::REQUEST_METHOD.compare(0, 1, "G") == 0 ||
                     !StartsWith(cgi::CONTENT_TYPE, "multipart/form-data"));
    cgi::BodyTooLarge = readBody && cgi::CONTENT_LENGTH > KORVANE_MAX_FORM_BYTES;
    if (cgi::BodyTooLarge)
        cgi::RequestData = std::string();
    else if (readBody && input != nullptr)
        cgi::RequestData = ReadBody(input, cgi::CONTENT_LENGTH);
    else if (readBody)
        cgi::RequestData = std::string();
    else
        cgi::RequestData = cgi::QUERY_STRING;
}

CgiRequest::~CgiRequest() = default;

namespace {

// The raw value of the first occurrence of pattern in data, up to '&'.
std::optional<std::string_view> RawValue(std::string_view pattern, const std::optional<std::string>& data) {
    if (!data) return std::nullopt;
    // The result is a view into data and is valid only as long as that string lives unchanged.
    std::string_view text = *data;
    size_t at = text.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    // For "A=1&B=2" and "B=", at is 4, eq 5, begin 6 and end 7, which gives "2".
    size_t eq = text.find('=', at);
    size_t begin = eq == std::string_view::npos ? text.size() : eq + 1;
    size_t end = text.find('&', at);
    if (end == std::string_view::npos) end = text.size();
    // An empty field such as "B=&C=1" yields an empty value, which callers can tell from a missing
    // field (none).
    if (end <= begin) return std::string_view();
    return text.substr(begin, end - begin);
}

std::string Decode(std::string_view text, bool keepNul) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c == '%') {
            bool first = i + 1 < text.size() && IsHexDigit(text[i + 1]);
            // Tested only after a valid first digit, so "%G1" is not taken for a one-digit code.
            bool second = first && i + 2 < text.size() && IsHexDigit(text[i + 2]);
            char byte = '%';  // a '%' without a hex digit stands for itself
            if (second)
                byte = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            else if (first)
                byte = static_cast<char>(HexValue(text[i + 1]));
            // At the end of the text fewer than three characters may be left: in "%4" the index
            // stops at the size instead of passing it.
            i = std::min(i + 3, text.size());
            // "a%00b" gives "a" without keepNul and three bytes with it.
            if (byte == '\0' && !keepNul) break;
            out += byte;
        } else {
            if (c == '\0' && !keepNul) break;
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> FormValue(std::string_view pattern, const std::optional<std::string>& data) {
    std::optional<std::string_view> raw = RawValue(pattern, data);
    if (!raw) return std::nullopt;
    return UrlDecode(*raw);
}

std::optional<std::string> FormName(std::string_view pattern, const std::optional<std::string>& data) {
    std::optional<std::string_view> raw = RawValue(pattern, data);
    if (!raw) return std::nullopt;
    return UrlDecodeBytes(*raw);
}

std::string UrlDecode(std::string_view text) { return Decode(text, false); }

std::string UrlDecodeBytes(std::string_view text) { return Decode(text, true); }
