#include "core/output.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include <stdio_ext.h>

namespace {
// The most output kept back before it is handed on (output.h).
constexpr size_t kOutBlock = 64 * 1024;
}  // namespace

void Out(std::string_view text) {
    while (!text.empty()) {
        if (__fpending(stdout) + text.size() > kOutBlock) {
            std::fflush(stdout);
            if (text.size() > kOutBlock) {
                std::fwrite(text.data(), 1, kOutBlock, stdout);
                text.remove_prefix(kOutBlock);
                continue;
            }
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
}

void OutLine(std::string_view text) {
    Out(text);
    std::fputc('\n', stdout);
}

namespace {
// Room for any long in decimal, its sign included.
struct Decimal {
    char digits[24];
    std::string_view text;
    explicit Decimal(long n) {
        auto result = std::to_chars(digits, digits + sizeof digits, n);
        text = std::string_view(digits, static_cast<size_t>(result.ptr - digits));
    }
};
}  // namespace

void OutInt(long n) { Out(Decimal(n).text); }

void AppendInt(std::string& out, long n) { out += Decimal(n).text; }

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

constexpr char kHtmlSpecial[] = "&<>\"'";
constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};

// Which of kHtmlSpecial c is, or -1.
int HtmlSpecialIndex(char c) {
    switch (c) {
    case '&': return 0;
    case '<': return 1;
    case '>': return 2;
    case '"': return 3;
    case '\'': return 4;
    default: return -1;
    }
}

// Hands text to plain() and entity() in order: its runs without a special
// character whole, each special character as its entity.
template <typename Plain, typename Entity>
void EscapeHtml(std::string_view text, Plain plain, Entity entity) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (text.size() < 64) {
        // Short texts (names, values): one pass.
        const char* run = p;
        for (; p < end; ++p) {
            int i = HtmlSpecialIndex(*p);
            if (i < 0) continue;
            if (p > run) plain(std::string_view(run, static_cast<size_t>(p - run)));
            entity(kEntities[i]);
            run = p + 1;
        }
        if (end > run) plain(std::string_view(run, static_cast<size_t>(end - run)));
        return;
    }
    // Long texts: the next place of each special character, found with
    // memchr and looked for again only once it has been passed.
    auto find = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* next[5];
    for (int i = 0; i < 5; ++i) next[i] = find(p, kHtmlSpecial[i]);
    for (;;) {
        int which = 0;
        for (int i = 1; i < 5; ++i)
            if (next[i] < next[which]) which = i;
        const char* hit = next[which];
        if (hit > p) plain(std::string_view(p, static_cast<size_t>(hit - p)));
        if (hit == end) return;
        entity(kEntities[which]);
        p = hit + 1;
        next[which] = find(p, kHtmlSpecial[which]);
    }
}

}  // namespace

void OutHtml(std::string_view text) {
    auto out = [](std::string_view piece) { Out(piece); };
    EscapeHtml(text, out, out);
}

void AppendHtmlEscape(std::string& out, std::string_view text) {
    auto append = [&out](std::string_view piece) { out += piece; };
    EscapeHtml(text, append, append);
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendHtmlEscape(out, text);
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

void AppendUrlEncode(std::string& out, std::string_view text) {
    size_t plain = PlainPrefix(text, [](unsigned char c) { return !UrlKeeps(c); });
    out += text.substr(0, plain);
    for (char ch : text.substr(plain)) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (UrlKeeps(c)) {
            out += ch;
        } else {
            out += '%';
            AppendHexByte(out, c);
        }
    }
}

std::string UrlEncode(std::string_view text) {
    std::string out;
    AppendUrlEncode(out, text);
    return out;
}

void AppendJsEscape(std::string& out, std::string_view text) {
    size_t plain = PlainPrefix(text, JsChanges);
    out += text.substr(0, plain);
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
}

std::string JsEscape(std::string_view text) {
    std::string out;
    AppendJsEscape(out, text);
    return out;
}

void AppendScriptUrlAttrEscape(std::string& out, std::string_view text) {
    // No layer changes a name without these characters.
    if (PlainPrefix(text, [](unsigned char c) {
            return JsChanges(c) || c == '%' || c <= 0x20 || c == '&' || c == '>';
        }) == text.size()) {
        out += text;
        return;
    }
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
    AppendHtmlEscape(out, url);
}

std::string ScriptUrlAttrEscape(std::string_view text) {
    std::string out;
    AppendScriptUrlAttrEscape(out, text);
    return out;
}
