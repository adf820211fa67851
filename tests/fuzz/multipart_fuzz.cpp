// upload's multipart reader: any body is read within its data, and the file
// it hands on is never longer than the input. The input's first byte picks
// the mode: raw (the rest is the body as it arrives), or built (pieces give
// a boundary, the three values and the file, put together as a browser
// sends them), which must be read back exactly.

#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogs/multipart.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Outcome {
    MultipartResult result;
    UploadFields fields;
    std::string file;
};

Outcome Parse(const std::string& body) {
    Outcome o{MultipartResult::kMalformed, {}, {}};
    // fmemopen refuses an empty buffer: an empty body is a stream at its end.
    std::FILE* in = body.empty() ? std::fopen("/dev/null", "rb")
                                 : fmemopen(const_cast<char*>(body.data()), body.size(), "rb");
    if (!in) std::abort();
    o.result = ParseMultipart(in, o.fields, [&](std::string_view piece) {
        o.file.append(piece);
        return true;
    });
    std::fclose(in);
    return o;
}

std::string Part(const std::string& boundary, const std::string& name, const std::string& value,
                 const std::string* fileName = nullptr) {
    std::string part = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (fileName) part += "; filename=\"" + *fileName + "\"\r\nContent-Type: application/octet-stream";
    return part + "\r\n\r\n" + value + "\r\n";
}

bool Clean(const std::string& s, const char* refused) { return s.find_first_of(refused) == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    if (in.Byte() % 2 == 0) {
        std::string body = in.Rest();
        Outcome o = Parse(body);
        FUZZ_CHECK(o.file.size() <= body.size());
        if (o.result == MultipartResult::kRead) {
            FUZZ_CHECK(o.fields.values[UploadFields::kArticlePath].has_value());
            FUZZ_CHECK(o.fields.values[UploadFields::kArticleName].has_value());
            const std::optional<std::string>& source = o.fields.values[UploadFields::kSource];
            FUZZ_CHECK(source.has_value());
            FUZZ_CHECK(Clean(*source, "/\\"));
        }
        return 0;
    }

    std::string boundary = "--" + in.Piece();
    std::string path = in.Piece(), name = in.Piece(), destination = in.Piece(), fileName = in.Piece();
    std::string file = in.Rest();
    // What a browser never sends: a boundary that is no token, values that
    // hold the delimiter, quotes in the file name.
    const std::string delimiter = "\r\n--" + boundary;
    if (!Clean(boundary, "\r\n\"") || !Clean(fileName, "\"\r\n/\\")) return 0;
    // A value ends at the first delimiter: it must be the one after it.
    for (const std::string* v : {&path, &name, &destination, &file})
        if ((*v + delimiter).find(delimiter) != v->size()) return 0;
    // The last bytes of a file may begin the delimiter: that is data too.
    std::string body = Part(boundary, "ARTICLEPATH", path) + Part(boundary, "ARTICLENAME", name) +
                       Part(boundary, "DESTINATION", destination) + Part(boundary, "SOURCE", file, &fileName) +
                       "--" + boundary + "--\r\n";
    // A body that puts the file too late in the first window is refused.
    size_t fileStart = body.size() - file.size() - boundary.size() - 8;
    bool fits = fileStart + delimiter.size() <= kMultipartWindow || body.size() <= kMultipartWindow;
    if (!fits) return 0;
    Outcome o = Parse(body);
    FUZZ_CHECK(o.result == MultipartResult::kRead);
    FUZZ_CHECK(o.fields.values[UploadFields::kArticlePath] == path);
    FUZZ_CHECK(o.fields.values[UploadFields::kArticleName] == name);
    FUZZ_CHECK(o.fields.values[UploadFields::kDestination] == destination);
    FUZZ_CHECK(o.fields.values[UploadFields::kSource] == fileName);
    FUZZ_CHECK(o.file == file);
    return 0;
}
