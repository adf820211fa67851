// Form-field look-up and URL decoding: any request data is looked up safely;
// a value encoded as a browser or our own URL encoder does is found whole
// and decoded back to itself (up to its first NUL, which ends a value).

#include <cstdint>
#include <string>

#include "core/cgi.h"
#include "core/output.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Encoded as a form posts it: '+' for a blank, %XY for everything but
// letters and digits.
std::string FormEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c))
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UpToNul(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    std::string pattern = in.Piece();
    std::string value = in.Piece();
    std::string rest = in.Rest();

    // Whatever the data, a look-up finds at most what follows the pattern.
    std::optional<std::string> found = FormValue(pattern, rest);
    if (found) FUZZ_CHECK(found->size() <= rest.size());
    FUZZ_CHECK(!FormValue(pattern, std::nullopt));
    UrlDecode(rest);

    FUZZ_CHECK(UrlDecode(FormEncode(value)) == UpToNul(value));
    FUZZ_CHECK(UrlDecode(UrlEncode(value)) == UpToNul(value));

    // A field placed first is found whole, whatever follows it.
    const std::string name = "F" + std::to_string(size % 7) + "=";
    std::optional<std::string> field = FormValue(name, name + FormEncode(value) + "&" + rest);
    FUZZ_CHECK(field && *field == UpToNul(value));
    return 0;
}
