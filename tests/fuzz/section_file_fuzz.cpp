// The section-file store. The first byte picks the mode:
// - even: the rest is a whole file; look-ups and changes with names taken
//   from the input, then what is written reads back as the same text, and a
//   locked rewrite (WriteShared) of the unchanged file gives that text too;
// - odd: the rest is a series of changes to a store that only the store has
//   written (names from a small alphabet, values any bytes): after each one
//   its value reads back as set, every earlier key keeps its value, and the
//   file round-trips.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/section_file.h"
#include "core/util.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string Trim(std::string value) {
    value = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
    size_t begin = 0, end = value.size();
    while (begin < end && IsBlank(value[begin])) ++begin;
    while (end > begin && IsBlank(value[end - 1])) --end;
    return value.substr(begin, end - begin);
}

// A name of one to three letters of a small alphabet, so names repeat.
std::string Name(fuzz::Reader& in) {
    static const char kLetters[] = "ABCab";
    unsigned char b = in.Byte();
    std::string name;
    for (int i = 0; i <= b % 3; ++i) name += kLetters[(b >> (2 + i)) % 5];
    return name;
}

void CheckRoundTrip(SectionFile& file) {
    const std::string text = file.text();
    FUZZ_CHECK(file.length() == static_cast<int>(text.size()) + 1);
    FUZZ_CHECK(file.Write());
    FUZZ_CHECK(SectionFile(file.path()).text() == text);
    // Nobody changed the file since: replaying our changes on it gives ours.
    FUZZ_CHECK(file.WriteShared());
    FUZZ_CHECK(file.text() == text);
    FUZZ_CHECK(SectionFile(file.path()).text() == text);
}

void RawFile(fuzz::Reader& in, const std::string& path) {
    std::string section = in.Piece(), key = in.Piece(), value = in.Piece();
    std::string text = in.Rest();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    SectionFile file(path);
    FUZZ_CHECK(file.text() == text.substr(0, text.find('\0')));
    file.GetValue(section, key);
    const std::string before = file.text();
    int replaced = file.SetValue(section, key, value);
    if (replaced == 1) FUZZ_CHECK(file.GetValue(section, key).has_value());
    if (!SectionFile::CanStore(value)) FUZZ_CHECK(file.text() == before);
    file.GetValue(section, key);
    file.SetValue(key, section, value);
    CheckRoundTrip(file);
}

void StoreWritten(fuzz::Reader& in, const std::string& path) {
    std::remove(path.c_str());
    SectionFile file(path);
    std::map<std::pair<std::string, std::string>, std::string> expected;
    for (int step = 0; !in.empty() && step < 64; ++step) {
        std::string section = Name(in);
        std::string key = Name(in) + ":";
        std::string value = in.Piece();
        file.SetValue(section, key, value);
        if (SectionFile::CanStore(value)) expected[{section, key}] = Trim(value);
        for (const auto& [where, v] : expected) {
            std::optional<std::string> got = file.GetValue(where.first, where.second);
            FUZZ_CHECK(got.has_value());
            FUZZ_CHECK(*got == v);
        }
    }
    CheckRoundTrip(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchDir() + "/content.od";
    fuzz::Reader in(data, size);
    if (in.Byte() % 2 == 0)
        RawFile(in, path);
    else
        StoreWritten(in, path);
    return 0;
}
