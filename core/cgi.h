#pragma once
// The CGI request: environment captured once per process, the request's form
// data, form-field look-up and URL decoding, and the high-byte code table.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace cgi {
// Set by the CgiRequest constructor. "none" where the variable is unset.
extern std::string REQUEST_METHOD;               // "GET" when unset
extern std::optional<std::string> PATH_INFO;     // editors strip a trailing '/'
extern std::optional<std::string> SCRIPT_NAME;
extern std::optional<std::string> QUERY_STRING;  // "" when REQUEST_METHOD is unset
extern std::optional<std::string> REMOTE_USER;
extern std::optional<std::string> CONTENT_TYPE;
extern long CONTENT_LENGTH;                      // 0 when unset or not positive
extern std::optional<std::string> RequestData;   // body, or QUERY_STRING
// The request announced a body to read that is longer than
// KORVANE_MAX_FORM_BYTES: none of it was read and RequestData is "". Each
// program decides how to refuse it.
extern bool BodyTooLarge;
}  // namespace cgi

// Scope object built first in every CGI main. Reads the environment and,
// where the request has a non-multipart body, CONTENT_LENGTH bytes of input.
// The response goes through Out (core/output.h), which keeps it back in one
// block: call FlushOutput() before a fork or spawn, and leave by returning
// from main or by exit(), never by _exit, in the parent.
class CgiRequest {
public:
    CgiRequest() : CgiRequest(stdin) {}
    explicit CgiRequest(std::FILE* input);
    ~CgiRequest();
    CgiRequest(const CgiRequest&) = delete;
    CgiRequest& operator=(const CgiRequest&) = delete;
};

// The URL-decoded value after the first occurrence of pattern ("NAME=") in
// data, up to the next '&'. None when data is none or the pattern is absent.
std::optional<std::string> FormValue(std::string_view pattern, const std::optional<std::string>& data);

// The value of a field that names a file or directory, decoded like
// FormValue but with every byte kept, a decoded NUL included: a name is never
// silently cut, so that IsSafeName (core/util.h) can refuse it whole.
std::optional<std::string> FormName(std::string_view pattern, const std::optional<std::string>& data);

// '+' -> blank, "%XY" -> one byte ("%X" with one hex digit: X alone). A '%'
// whose next character is no hex digit gives '%' and still takes the two
// characters after it. A decoded NUL ends the result.
std::string UrlDecode(std::string_view text);
// The same, but a decoded NUL is kept and decoding goes on after it.
std::string UrlDecodeBytes(std::string_view text);

// Code table: entry i replaces byte 0x80 + i.
extern const unsigned char TransliterationTable[128];
extern const unsigned char* CurrentCodeTable;
// Replaces every byte >= 0x80 through table (CurrentCodeTable when null).
void ConvertHighBytes(std::string& text, const unsigned char* table = nullptr);
