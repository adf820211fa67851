// Replays fuzz inputs without libFuzzer: feeds every file of the given
// directories (or the given files) to the target's entry function, so the
// normal build checks the corpus and the saved crash inputs on every run.
//     fuzz_x CORPUS_DIR [--optional DIR_THAT_MAY_BE_MISSING] ...
// A required directory that is missing or holds no input is a failure; a
// crash is the sanitizers' or the target's own abort.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular files in dir, sorted; none when dir cannot be listed.
bool ListFiles(const std::string& dir, std::vector<std::string>& files) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> inputs;
    bool optional = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--optional") {
            optional = true;
            continue;
        }
        if (IsDirectory(arg)) {
            std::vector<std::string> files;
            ListFiles(arg, files);
            if (files.empty() && !optional) {
                std::fprintf(stderr, "no inputs in %s\n", arg.c_str());
                return 1;
            }
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (!optional) {
            inputs.push_back(arg);
        }
        optional = false;
    }
    for (const std::string& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
