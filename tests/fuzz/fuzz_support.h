#pragma once
// What the fuzz targets share: a scratch directory of the process, removed
// at exit, and a check that aborts (a finding) with its condition.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        // Memory-backed where there is such a file system: the store syncs
        // every file it writes, which would make each input wait for a disk.
        std::error_code ec;
        std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/korvane-fuzz-XXXXXX";
        char* name = pattern.data();
        if (!mkdtemp(name)) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string kept = name;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(kept, ec);
        });
        return kept;
    }();
    return dir;
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// Reads the input as a series of pieces: a length byte and that many bytes.
class Reader {
public:
    Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    unsigned char Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string Piece() {
        size_t n = Byte();
        n = std::min(n, size_ - pos_);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return s;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzz

#define FUZZ_CHECK(cond) ((cond) ? static_cast<void>(0) : ::fuzz::Fail(#cond, __FILE__, __LINE__))
