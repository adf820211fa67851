#include "core/output.h"

#include <cstdio>
#include <cstring>

void Out(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

void OutLine(std::string_view text) {
    Out(text);
    std::fputc('\n', stdout);
}

void Outf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

std::string FormatV(const char* format, va_list args) {
    va_list probe;
    va_copy(probe, args);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed <= 0) return {};
    std::string result(static_cast<size_t>(needed), '\0');
    // The string owns needed + 1 bytes: room for the terminating NUL too.
    std::vsnprintf(result.data(), result.size() + 1, format, args);
    return result;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FormatV(format, args);
    va_end(args);
    return result;
}

namespace {
bool HtmlChanges(unsigned char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }
}  // namespace

std::string HtmlEscape(std::string_view text) {
    size_t plain = 0;
    while (plain < text.size() && !HtmlChanges(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain == text.size()) return std::string(text);
    std::string out(text.substr(0, plain));
    out.reserve(text.size() + 16);
    for (char c : text.substr(plain)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char b) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}
}  // namespace

namespace {
bool UrlKeeps(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-_.~/,()!*:@$;", c) != nullptr);
}

// Characters of a script string literal that JsEscape changes.
bool JsChanges(unsigned char c) { return c == '\\' || c == '\'' || c == '"' || c < 0x20 || c == 0x7F || c == '<'; }

// The length of the prefix of text that pred leaves alone.
template <typename Pred>
size_t PlainPrefix(std::string_view text, Pred changes) {
    size_t i = 0;
    while (i < text.size() && !changes(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}
}  // namespace

std::string UrlEncode(std::string_view text) {
    size_t plain = PlainPrefix(text, [](unsigned char c) { return !UrlKeeps(c); });
    if (plain == text.size()) return std::string(text);
    std::string out(text.substr(0, plain));
    out.reserve(text.size() + 16);
    for (char ch : text.substr(plain)) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = UrlKeeps(c);
        if (keep) {
            out += ch;
        } else {
            out += '%';
            AppendHexByte(out, c);
        }
    }
    return out;
}

std::string JsEscape(std::string_view text) {
    size_t plain = PlainPrefix(text, JsChanges);
    if (plain == text.size()) return std::string(text);
    std::string out(text.substr(0, plain));
    out.reserve(text.size() + 16);
    for (char ch : text.substr(plain)) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '\'' || ch == '"') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F || ch == '<') {
            out += "\\x";
            AppendHexByte(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string ScriptUrlAttrEscape(std::string_view text) {
    // No layer changes a name without these characters.
    if (PlainPrefix(text, [](unsigned char c) {
            return JsChanges(c) || c == '%' || c <= 0x20 || c == '&' || c == '>';
        }) == text.size())
        return std::string(text);
    std::string url;
    for (char ch : JsEscape(text)) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '%' || c <= 0x20) {
            url += '%';
            AppendHexByte(url, c);
        } else {
            url += ch;
        }
    }
    return HtmlEscape(url);
}
