// The scripts around a request: their environment, and starting one with
// empty input while its whole output is captured.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

#include "core/cgi.h"
#include "core/output.h"
#include "core/util.h"
#include "toolbox/quor_web_object.h"

extern char** environ;

namespace {

// Names a program or the shell it starts reads before it runs anything
// else: a posted field never sets them.
constexpr std::string_view kStartupNames[] = {
    "BASH_ENV", "ENV", "IFS", "GCONV_PATH", "GETCONF_DIR", "HOSTALIASES", "LOCALDOMAIN", "LOCPATH",
    "MALLOC_ARENA_MAX", "MALLOC_CHECK_", "MALLOC_TRACE", "NIS_PATH", "NLSPATH", "RES_OPTIONS",
    "RESOLV_HOST_CONF", "TMPDIR", "TZDIR", "GLIBC_TUNABLES", "SHELLOPTS", "BASHOPTS", "PS4",
    "PROMPT_COMMAND", "CDPATH", "GLOBIGNORE", "PATH", "HOME", "SHELL", "PERL5OPT", "PERL5LIB",
    "PERLLIB", "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "RUBYOPT", "RUBYLIB", "NODE_OPTIONS",
};

bool IsShellIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool MayExport(std::string_view name) {
    if (!IsShellIdentifier(name)) return false;
    if (name.substr(0, 3) == "LD_" || name.substr(0, 10) == "BASH_FUNC_") return false;
    for (std::string_view n : kStartupNames)
        if (name == n) return false;
    return true;
}

// How long a script's output may stay silent after the script has ended
// before a process it left behind is taken to hold the pipe open.
constexpr auto kQuietAfterExit = std::chrono::seconds(1);

}  // namespace

void QuorWebObject::ExportEnvironment() {
    // What the program was started with keeps its value.
    std::set<std::string, std::less<>> inherited;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        inherited.emplace(entry.substr(0, entry.find('=')));
    }
    if (cgi::RequestData) {
        std::string_view data = *cgi::RequestData;
        size_t pos = 0;
        while (pos < data.size()) {
            size_t amp = data.find('&', pos);
            std::string_view pair =
                data.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
            pos = amp == std::string_view::npos ? data.size() : amp + 1;
            size_t eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            std::string name(pair.substr(0, eq));
            if (!MayExport(name) || inherited.count(name) != 0) continue;
            setenv(name.c_str(), UrlDecode(pair.substr(eq + 1)).c_str(), 1);
        }
    }
    // Without a module these are empty, so no posted field stands in for them.
    setenv("MODULENAME", moduleName.value_or("").c_str(), 1);
    setenv("SECTION", sectionName.value_or("").c_str(), 1);
    setenv("TemplatePath", templatePath.c_str(), 1);
    setenv("ContentPath", contentPath.c_str(), 1);
    setenv("ScriptPath", scriptPath.c_str(), 1);
    setenv("ConfigPath", configPath.c_str(), 1);
    setenv("ImagesURL", imagesUrl.value_or("").c_str(), 1);
    setenv("AdmBinURL", admBinUrl.value_or("").c_str(), 1);
    setenv("AdminURL", adminUrl.value_or("").c_str(), 1);
    setenv("SEPARATOR", std::string(1, separator).c_str(), 1);
}

std::optional<std::string> QuorWebObject::RunScript(std::string_view name, const std::vector<std::string>& argv,
                                                    int& statusWord) {
    setenv("STATUS", std::to_string(statusWord).c_str(), 1);
    std::string path = scriptPath + "/" + std::string(name);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        forkErrno = errno;
        statusWord = QUOR_STATUS_FORK_FAILED;
        return std::nullopt;
    }
    Fd inRead(in[0]), inWrite(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0) {
        forkErrno = errno;
        statusWord = QUOR_STATUS_FORK_FAILED;
        return std::nullopt;
    }
    Fd outRead(out[0]), outWrite(out[1]);

    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // Started with SIGCHLD ignored, the system would reap the script itself
    // and its exit status would be lost.
    signal(SIGCHLD, SIG_DFL);
    // Nothing buffered may reach the response twice.
    FlushOutput();
    pid_t child = fork();
    if (child < 0) {
        forkErrno = errno;
        statusWord = QUOR_STATUS_FORK_FAILED;
        return std::nullopt;
    }
    if (child == 0) {
        // Move both ends clear of 0 and 1 before they take those places.
        int inFd = fcntl(inRead.get(), F_DUPFD, 3);
        int outFd = fcntl(outWrite.get(), F_DUPFD, 3);
        if (inFd < 0 || outFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0) _exit(QUOR_STATUS_EXEC_FAILED);
        close(inFd);
        close(outFd);
        signal(SIGPIPE, SIG_DFL);
        execve(path.c_str(), cargv.data(), environ);
        _exit(QUOR_STATUS_EXEC_FAILED);
    }
    inRead.Close();
    inWrite.Close();  // the script reads end of file at once
    outWrite.Close();

    std::string output;
    int waitStatus = 0;
    bool exited = false;
    auto lastHeard = std::chrono::steady_clock::now();
    char buffer[65536];
    for (;;) {
        pollfd p{outRead.get(), POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            ssize_t n = read(outRead.get(), buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;  // end of file
            output.append(buffer, static_cast<size_t>(n));
            lastHeard = std::chrono::steady_clock::now();
            continue;
        }
        if (!exited) {
            pid_t done = waitpid(child, &waitStatus, WNOHANG);
            if (done == child) {
                exited = true;
                lastHeard = std::chrono::steady_clock::now();
            } else if (done < 0 && errno != EINTR) {
                break;
            }
        } else if (std::chrono::steady_clock::now() - lastHeard >= kQuietAfterExit) {
            break;  // the script is gone; what holds the pipe is not waited for
        }
    }
    if (!exited) {
        while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
    statusWord = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 0;
    if (statusWord == QUOR_STATUS_EXEC_FAILED) return std::nullopt;
    return output;
}

void QuorWebObject::RunPreProcess() {
    std::optional<std::string> name;
    if (status >= 150) name = GetStatusValue("PreProcess");
    if (!name) name = GetModuleValue("PreProcess");
    if (!name) return;
    moduleConfig.reset();
    preProcessOutput = RunScript(*name, {*name}, status);
    OpenModuleConfig();
}

void QuorWebObject::RunPostProcess() {
    std::optional<std::string> name;
    if (status >= 150) name = GetStatusValue("PostProcess");
    if (!name) name = GetModuleValue("PostProcess");
    if (!name) return;
    moduleConfig.reset();
    postProcessOutput = RunScript(*name, {*name}, status);
    OpenModuleConfig();
}
