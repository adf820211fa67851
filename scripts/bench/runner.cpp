// Whole-process timer for the benchmarks: started as root, it drops to the
// given unprivileged user once, then starts every command the same way, the
// way a web server starts a CGI program: only the given environment, the
// given working directory, standard input from a file and standard output a
// pipe that it reads to the end. The commands take turns (A B C A B C ...)
// so that drift of the machine hits all of them; it prints each command's
// median wall time and its ratio to the first command's median.
//
//   runner [--uid N --gid N] [--runs N] [--warmup N] [--dir DIR]
//          [--stdin FILE] [--env NAME=VALUE]... [--prepare 'PROG ARG...']
//          -- LABEL PROG [ARG...] [-- LABEL PROG [ARG...]]...
//
// --prepare runs (untimed, as the same user, same directory) before every
// timed run of every command. The first command is the baseline.
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> ns;
    long bytes = -1;
    int status = 0;
};

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "runner: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

std::vector<char*> Pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// One run; returns its wall time in ns, the bytes it printed and its status.
double RunOnce(std::vector<std::string>& argv, std::vector<std::string>& env, const std::string& dir,
               const std::string& input, long& bytes, int& status) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> a = Pointers(argv);
    std::vector<char*> e = Pointers(env);
    double t0 = Now();
    pid_t pid;
    int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
    close(out[1]);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        errno = rc;
        Die(a[0]);
    }
    static char buf[1 << 16];
    bytes = 0;
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += n;
    }
    close(out[0]);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Now() - t0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) words.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    long uid = -1, gid = -1;
    int runs = 200, warmup = 3;
    std::string dir, input = "/dev/null";
    std::vector<std::string> env, prepare;
    std::vector<Command> commands;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "runner: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--uid") uid = std::atol(next().c_str());
        else if (a == "--gid") gid = std::atol(next().c_str());
        else if (a == "--runs") runs = std::atoi(next().c_str());
        else if (a == "--warmup") warmup = std::atoi(next().c_str());
        else if (a == "--dir") dir = next();
        else if (a == "--stdin") input = next();
        else if (a == "--env") env.push_back(next());
        else if (a == "--prepare") prepare = Split(next());
        else if (a == "--") break;
        else {
            std::fprintf(stderr, "runner: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    while (i < argc && std::strcmp(argv[i], "--") == 0) {
        ++i;
        Command c;
        if (i >= argc) break;
        c.label = argv[i++];
        while (i < argc && std::strcmp(argv[i], "--") != 0) c.argv.push_back(argv[i++]);
        if (c.argv.empty()) {
            std::fprintf(stderr, "runner: command %s has no program\n", c.label.c_str());
            return 2;
        }
        commands.push_back(std::move(c));
    }
    if (commands.empty() || runs < 1) {
        std::fprintf(stderr, "usage: runner [options] -- LABEL PROG [ARG...] [-- ...]\n");
        return 2;
    }
    if (gid >= 0) {
        if (setgroups(0, nullptr) != 0 || setregid(gid, gid) != 0) Die("setregid");
    }
    if (uid >= 0 && setreuid(uid, uid) != 0) Die("setreuid");

    long dummyBytes;
    int dummyStatus;
    auto prep = [&] {
        if (!prepare.empty()) RunOnce(prepare, env, dir, "/dev/null", dummyBytes, dummyStatus);
    };
    for (int w = 0; w < warmup; ++w)
        for (Command& c : commands) {
            prep();
            RunOnce(c.argv, env, dir, input, c.bytes, c.status);
        }
    for (int r = 0; r < runs; ++r)
        for (Command& c : commands) {
            prep();
            c.ns.push_back(RunOnce(c.argv, env, dir, input, c.bytes, c.status));
        }
    double base = Median(commands[0].ns);
    for (Command& c : commands) {
        double m = Median(c.ns);
        std::printf("%-14s median %10.1f us  x%.2f of %s  (%ld bytes out, exit %d)\n", c.label.c_str(),
                    m / 1000, m / base, commands[0].label.c_str(), c.bytes,
                    WIFEXITED(c.status) ? WEXITSTATUS(c.status) : -1);
    }
    return 0;
}
