#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace harness {

// The second directory is returned unchecked, so a program found in neither shows up later as
// status 127 from Run.
std::string Program(const std::string& name, const std::string& lang) {
    auto in = [&](const std::string& dir) { return lang.empty() ? dir + "/" + name : dir + "/" + lang + "/" + name; };
    std::string program = in(KORVANE_BIN_DIR);
    if (access(program.c_str(), X_OK) == 0) return program;
    return in(KORVANE_TEST_BIN_DIR);
}

Result Run(const std::string& program, const Env& env, const std::string& cwd,
           std::string_view stdinBytes, const std::vector<std::string>& args,
           std::optional<unsigned long> fileSizeLimit) {
    // Stdin from a file so that a program that does not read it never blocks us.
    char inName[] = "/tmp/korvane-stdin-XXXXXX";
    int inFd = mkstemp(inName);
    if (inFd < 0) throw std::runtime_error("mkstemp failed");
    unlink(inName);
    if (!stdinBytes.empty() &&
        write(inFd, stdinBytes.data(), stdinBytes.size()) != static_cast<ssize_t>(stdinBytes.size()))
        throw std::runtime_error("stdin write failed");
    lseek(inFd, 0, SEEK_SET);

    // Stderr to a file as well: nothing to drain while stdout is read.
    char errName[] = "/tmp/korvane-stderr-XXXXXX";
    int errFd = mkstemp(errName);
    if (errFd < 0) throw std::runtime_error("mkstemp failed");
    unlink(errName);

    int pipeFd[2];
    if (pipe(pipeFd) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inFd, 0);
        dup2(pipeFd[1], 1);
        dup2(errFd, 2);
        close(pipeFd[0]);
        close(pipeFd[1]);
        close(inFd);
        close(errFd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across execve
            rlimit limit{static_cast<rlim_t>(*fileSizeLimit), RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFd[1]);
    close(inFd);
    Result r;
    char buf[65536];
    for (;;) {
        ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(pipeFd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
    lseek(errFd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = read(errFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.err.append(buf, static_cast<size_t>(n));
    }
    close(errFd);
    // What the program said stays visible in the test's log.
    if (!r.err.empty() && write(2, r.err.data(), r.err.size()) < 0) {
    }
    return r;
}

Result RunAs(uid_t uid, gid_t gid, const std::string& program, const Env& env, const std::string& cwd,
             std::string_view stdinBytes, const std::vector<std::string>& args, const std::vector<gid_t>& groups) {
    std::string groupList;
    for (gid_t g : groups) groupList += (groupList.empty() ? "" : ",") + std::to_string(g);
    std::vector<std::string> words{"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                   groups.empty() ? "--clear-groups" : "--groups=" + groupList, program};
    words.insert(words.end(), args.begin(), args.end());
    return Run("/usr/bin/setpriv", env, cwd, stdinBytes, words);
}

bool InstallCopy(const std::string& program, const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    std::error_code ec;
    std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy " << program << " to " << path << ": " << ec.message();
        return false;
    }
    // chown clears the set-id bits, so the mode comes after it.
    if (chown(path.c_str(), owner, group) != 0 || chmod(path.c_str(), mode) != 0) {
        ADD_FAILURE() << "cannot give " << path << " its owner and mode: " << std::strerror(errno);
        return false;
    }
    return true;
}

// The entries of extra come first and are overwritten by the fields that are set. An empty method,
// path, script name or user sets no variable, but QUERY_STRING is set even when empty.
Env CgiEnv(const Request& r) {
    Env env = r.extra;
    if (!r.method.empty()) env["REQUEST_METHOD"] = r.method;
    if (r.setPathInfo && !r.pathInfo.empty()) env["PATH_INFO"] = r.pathInfo;
    if (!r.scriptName.empty()) env["SCRIPT_NAME"] = r.scriptName;
    if (r.setRemoteUser && !r.remoteUser.empty()) env["REMOTE_USER"] = r.remoteUser;
    if (!r.method.empty() && r.method[0] == 'P') {
        env["CONTENT_LENGTH"] = std::to_string(r.data.size());
        if (!env.count("CONTENT_TYPE")) env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    } else {
        env["QUERY_STRING"] = r.data;
    }
    return env;
}

Result RunCgi(const std::string& program, const Request& r, const std::string& cwd) {
    bool post = !r.method.empty() && r.method[0] == 'P';
    return Run(program, CgiEnv(r), cwd, post ? std::string_view(r.data) : std::string_view(), {},
               r.fileSizeLimit);
}

TempDir::TempDir() : TempDir("/tmp") {}

TempDir::TempDir(const std::string& parent) {
    std::string name = parent + "/korvane-test-XXXXXX";
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed below " + parent);
    path_ = name;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only directories behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a directory on its next step, so the mode is changed first. Links
        // are left out because chmod would follow them to their target.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& rel) const { return path_ + "/" + rel; }

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void WriteFile(const std::string& path, std::string_view bytes) {
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string rel = entry.path().string().substr(dir.size());
        files[rel] = entry.is_directory() ? "<dir>" : Slurp(entry.path().string());
    }
    return files;
}

bool Exists(const std::string& path) {
    // Not following links, lstat lets a dangling one count as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Section(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string s = "@" + name + "\n{\n";
    for (const auto& [k, v] : entries) s += k + " " + v + "\n";
    return s + "}\n";
}

std::string FormEncode(std::string_view v) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte above 127 gives hex indexes from 0 to 15: 0xE9 becomes "%E9".
    for (unsigned char c : v) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; }
    }
    return out;
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string s;
    for (const auto& [k, v] : fields) {
        if (!s.empty()) s += '&';
        s += k + "=" + FormEncode(v);
    }
    return s;
}

bool WaitForLockWaiter(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    return WaitForLockWaiterPid(st.st_ino) != 0;
}

pid_t WaitForLockWaiterPid(ino_t ino) {
    // A waiter's line: "N: -> FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE 0 EOF".
    const std::string inode = ":" + std::to_string(ino) + " ";
    for (int i = 0; i < 2000; ++i) {
        const std::string locks = Slurp("/proc/locks");
        size_t line = 0;
        while (line < locks.size()) {
            size_t end = locks.find('\n', line);
            if (end == std::string::npos) end = locks.size();
            const std::string text(locks.data() + line, end - line);
            if (text.find("-> FLOCK") != std::string::npos && text.find(inode) != std::string::npos) {
                std::istringstream fields(text);
                std::string field;
                // "N:", "->", "FLOCK", "ADVISORY", "WRITE", then the pid.
                for (int k = 0; k < 5; ++k) fields >> field;
                long pid = 0;
                fields >> pid;
                if (pid > 0) return static_cast<pid_t>(pid);
            }
            line = end + 1;
        }
        usleep(5000);
    }
    return 0;
}

}  // namespace harness
