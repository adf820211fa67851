// The disk's baseline for tree regeneration: for every directory listed in
// LIST (one a line) it creates a new file, writes SIZE bytes into it and
// renames it over DIR/NAME, without fsync: what writing every page costs at
// the least.
//   write_loop LIST NAME SIZE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_loop LIST NAME SIZE\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::string name = argv[2];
    const std::string page(static_cast<size_t>(std::atol(argv[3])), 'x');
    std::string dir;
    long failed = 0;
    while (std::getline(list, dir)) {
        std::string temp = dir + "/.loop.tmp";
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            ++failed;
            continue;
        }
        if (write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) ++failed;
        close(fd);
        if (rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
