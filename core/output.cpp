#include "core/output.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The most output kept back before it is handed on (output.h).
constexpr size_t kOutBlock = 64 * 1024;
char pending[kOutBlock];
size_t pendingSize = 0;
bool flushAtExit = false;

// All of it to standard output. After a failed write the rest is dropped,
// as stdio drops it: the reader is gone, nothing can be done about it.
void WriteOut(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(1, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void SendPending() {
    const size_t size = pendingSize;
    pendingSize = 0;
    WriteOut(pending, size);
}
}  // namespace

void FlushOutput() {
    SendPending();
    std::fflush(stdout);
}

namespace {
// Out of a text that does not fit behind what is kept back, or the first.
__attribute__((noinline)) void OutSlowly(std::string_view text) {
    if (text.size() <= kOutBlock - pendingSize) {
        if (text.empty()) return;  // its data may be null
        std::memcpy(pending + pendingSize, text.data(), text.size());
        pendingSize += text.size();
        // Returning from main and exit() both send what is kept back.
        // Registered here, not by CgiRequest: the command-line tool
        // (confval) writes without one.
        if (!flushAtExit) {
            flushAtExit = true;
            std::atexit(FlushOutput);
        }
        return;
    }
    SendPending();
    while (text.size() > kOutBlock) {
        WriteOut(text.data(), kOutBlock);
        text.remove_prefix(kOutBlock);
    }
    Out(text);
}
}  // namespace

// The common case, a text that fits once the flush at exit is registered,
// makes no call but the copy.
void Out(std::string_view text) {
    const size_t kept = pendingSize;
    if (text.size() <= kOutBlock - kept && flushAtExit) {
        if (text.empty()) return;  // its data may be null
        pendingSize = kept + text.size();
        std::memcpy(pending + kept, text.data(), text.size());
        return;
    }
    OutSlowly(text);
}

char* OutSpace(size_t size) {
    if (size > kOutBlock) return nullptr;
    if (size > kOutBlock - pendingSize) SendPending();
    char* to = pending + pendingSize;
    if (size == 0) return to;
    pendingSize += size;
    if (!flushAtExit) {
        flushAtExit = true;
        std::atexit(FlushOutput);
    }
    return to;
}

void OutLine(std::string_view text) {
    Out(text);
    Out("\n");
}

// Written from the end of its own buffer.
Decimal::Decimal(long n) {
    char* end = digits + sizeof digits;
    char* p = end;
    // In unsigned arithmetic, so that the smallest long has its digits too.
    unsigned long u = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0) *--p = '-';
    text = std::string_view(p, static_cast<size_t>(end - p));
}

void OutInt(long n) { Out(Decimal(n).text); }

void AppendInt(std::string& out, long n) { out += Decimal(n).text; }

void Outf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char text[256];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof text) Out(std::string_view(text, static_cast<size_t>(n)));
    else if (n > 0) Out(FormatV(format, again));
    va_end(again);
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

// Which of kHtmlSpecial each byte is, or -1.
constexpr std::array<signed char, 256> kHtmlSpecialIndex = [] {
    std::array<signed char, 256> index{};
    index.fill(-1);
    for (int i = 0; i < 5; ++i) index[static_cast<unsigned char>(kHtmlSpecial[i])] = static_cast<signed char>(i);
    return index;
}();

int HtmlSpecialIndex(char c) { return kHtmlSpecialIndex[static_cast<unsigned char>(c)]; }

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
// A byte set as a table, made from its rule once, at compile time.
using ByteSet = std::array<bool, 256>;
template <typename Rule>
constexpr ByteSet MakeByteSet(Rule rule) {
    ByteSet set{};
    for (int c = 0; c < 256; ++c) set[c] = rule(static_cast<unsigned char>(c));
    return set;
}

constexpr bool IsUrlKept(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    for (char k : std::string_view("-_.~/,()!*:@$;"))
        if (c == static_cast<unsigned char>(k)) return true;
    return false;
}
constexpr ByteSet kUrlKeeps = MakeByteSet(IsUrlKept);
bool UrlKeeps(unsigned char c) { return kUrlKeeps[c]; }

// Characters of a script string literal that JsEscape changes.
constexpr ByteSet kJsChanges = MakeByteSet(
    [](unsigned char c) { return c == '\\' || c == '\'' || c == '"' || c < 0x20 || c == 0x7F || c == '<'; });
bool JsChanges(unsigned char c) { return kJsChanges[c]; }

// Characters that one of ScriptUrlAttrEscape's layers changes.
constexpr ByteSet kScriptUrlAttrChanges = MakeByteSet([](unsigned char c) {
    return kJsChanges[c] || c == '%' || c <= 0x20 || c == '&' || c == '>';
});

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

void OutUrlEncoded(std::string_view text) {
    for (;;) {
        size_t plain = PlainPrefix(text, [](unsigned char c) { return !UrlKeeps(c); });
        Out(text.substr(0, plain));
        if (plain == text.size()) return;
        const unsigned char c = static_cast<unsigned char>(text[plain]);
        const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
        Out(std::string_view(encoded, 3));
        text.remove_prefix(plain + 1);
    }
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

bool ScriptAndHtmlEscapesKeep(std::string_view text) {
    // The layers' set holds JsEscape's and HtmlEscape's too.
    static_assert(kScriptUrlAttrChanges['&'] && kScriptUrlAttrChanges['<'] && kScriptUrlAttrChanges['>'] &&
                  kScriptUrlAttrChanges['"'] && kScriptUrlAttrChanges['\'']);
    return PlainPrefix(text, [](unsigned char c) { return kScriptUrlAttrChanges[c]; }) == text.size();
}

void AppendScriptUrlAttrEscape(std::string& out, std::string_view text) {
    // No layer changes a name without these characters.
    if (ScriptAndHtmlEscapesKeep(text)) {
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
