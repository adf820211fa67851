#pragma once
// All response output goes through here, and so does every escaping rule:
// element content and attributes, script string literals and URLs.

#include <cstdarg>
#include <string>
#include <string_view>

// Output is kept back in one block of 64 KiB and written to descriptor 1
// when the next text does not fit, by FlushOutput, and at exit (returning
// from main or exit(), never _exit). A longer response goes out in blocks of
// that size, so the block's pages are reused instead of fresh ones touched.
// Nothing passes stdio: text written through stdout itself keeps its order
// with this output only across a FlushOutput.
void Out(std::string_view text);
void OutLine(std::string_view text);  // text and "\n"
// Room for size bytes at the end of the response, which the caller fills at
// once (they count as written): for a text put together piece by piece.
// Null when size is more than one block (write it with Out then).
char* OutSpace(size_t size);
// A number in decimal, as "%d" or "%ld" prints it.
void OutInt(long n);
// The same digits held in the object, for a caller that puts a text together.
struct Decimal {
    explicit Decimal(long n);
    Decimal(const Decimal&) = delete;
    Decimal& operator=(const Decimal&) = delete;
    char digits[24];
    std::string_view text;  // in digits
};
// Out(HtmlEscape(text)), without making the escaped copy.
void OutHtml(std::string_view text);
// printf-style output, through Out.
void Outf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes what is kept back, then flushes stdout: before a fork or spawn,
// and before a long wait (reading a large request body).
void FlushOutput();
// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// &, <, >, " and ' as entities: safe in element content, attribute values
// and TEXTAREA. Plain text comes back unchanged.
std::string HtmlEscape(std::string_view text);
// Percent-encodes everything but letters, digits and "-_.~/,()!*:@$;" (so
// ordinary names pass unchanged); a blank is "%20".
std::string UrlEncode(std::string_view text);
// Out(UrlEncode(text)), without making the encoded copy. HtmlEscape keeps
// what UrlEncode gives, so this serves in an attribute value as it is.
void OutUrlEncoded(std::string_view text);
// For a single- or double-quoted script string literal: backslash escapes for
// \ ' " and control bytes, and "<" as \x3C so "</SCRIPT>" cannot close the
// element. Plain names come back unchanged.
std::string JsEscape(std::string_view text);
// A name in a script string literal of a javascript: URL that stands in an
// HTML attribute, quoted or not: JsEscape, then '%' and blanks percent-encoded
// (the URL layer decodes them back), then HtmlEscape. Plain names come back
// unchanged.
std::string ScriptUrlAttrEscape(std::string_view text);

// True when none of HtmlEscape, JsEscape and ScriptUrlAttrEscape (nor
// these layered on each other) changes text: an ordinary name.
bool ScriptAndHtmlEscapesKeep(std::string_view text);

// The same escapes (and a decimal number) appended to out, for a caller that
// builds a longer text piece by piece.
void AppendInt(std::string& out, long n);
void AppendHtmlEscape(std::string& out, std::string_view text);
void AppendUrlEncode(std::string& out, std::string_view text);
void AppendJsEscape(std::string& out, std::string_view text);
void AppendScriptUrlAttrEscape(std::string& out, std::string_view text);
