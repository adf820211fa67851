#pragma once
// upload's reader of its "multipart/form-data" body: the parts ARTICLEPATH,
// ARTICLENAME, DESTINATION and SOURCE (the file), read through a window of
// 15000 bytes. The file's bytes are handed on in pieces as they arrive, so
// memory stays bounded whatever the file's size.

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Input is read in blocks of up to this many bytes.
inline constexpr size_t kMultipartWindow = 15000;

struct UploadFields {
    enum { kArticlePath, kArticleName, kDestination, kSource };
    // The field names, each followed by "=".
    static constexpr std::array<const char*, 4> kKeys = {"ARTICLEPATH=", "ARTICLENAME=", "DESTINATION=",
                                                         "SOURCE="};
    // None until a part fills it; SOURCE holds the file's name (its last
    // path element), the file's bytes went to the sink.
    std::array<std::optional<std::string>, 4> values;
};

enum class MultipartResult {
    kRead,         // the fields are filled; DESTINATION may be missing
    kMalformed,    // the body cannot be read as the form sends it
    kWriteFailed,  // the sink refused a piece of the file
};

// Reads the body from input. The boundary line is the first line; a part's
// value (a file's bytes) ends at the first CR LF followed by the boundary
// line, so the boundary line alone inside a file is data. Reading stops after
// the closing boundary line or the fourth part. Malformed: no CR in the
// first window, an empty boundary line, part headers whose end or whose
// closing quote is missing, a field name that is none of the four or comes
// twice, a SOURCE part that is no file or a file part that is no SOURCE, a value longer than a refilled window holds, a file body that
// starts too late in the window for the boundary line to fit behind it,
// input that ends before a part's boundary line, and a body without
// ARTICLEPATH, ARTICLENAME or SOURCE.
MultipartResult ParseMultipart(std::FILE* input, UploadFields& fields,
                               const std::function<bool(std::string_view)>& writeFile);
