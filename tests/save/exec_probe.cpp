// Stands in for a post-save command: writes its arguments, its user id and
// one inherited variable to $PROBE_OUT, whole, through a rename.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("PROBE_OUT");
    if (!out) return 2;
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
    text += "uid=" + std::to_string(geteuid()) + "\n";
    const char* user = std::getenv("REMOTE_USER");
    text += std::string("REMOTE_USER=") + (user ? user : "") + "\n";
    std::string tmp = std::string(out) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 3;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
