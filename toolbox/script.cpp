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
#include <map>
#include <set>

#include "core/cgi.h"
#include "core/output.h"
#include "core/util.h"
#include "toolbox/quor_web_object.h"

extern char** environ;

namespace {

bool IsShellIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Posted fields reach scripts under this prefix only: no name of a web
// user's choosing can change how a script or a program it starts behaves.
constexpr std::string_view kFieldPrefix = "FORM_";

// How long a script's output may stay silent after the script has ended
// before a process it left behind is taken to hold the pipe open.
constexpr auto kQuietAfterExit = std::chrono::seconds(1);

}  // namespace

void QuorWebObject::ExportEnvironment() {
    // A FORM_ variable the program was started with keeps its value (a
    // privileged start kept none).
    std::set<std::string, std::less<>> inherited;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        if (entry.substr(0, kFieldPrefix.size()) == kFieldPrefix) inherited.emplace(entry.substr(0, entry.find('=')));
    }
    // A later pair of a name replaces an earlier one; each name is set once.
    std::map<std::string, std::string, std::less<>> fields;
    if (cgi::RequestData) {
        std::string_view data = *cgi::RequestData;
        size_t pos = 0;
        while (pos < data.size()) {
            size_t amp = data.find('&', pos);
            std::string_view pair =
                data.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
            pos = amp == std::string_view::npos ? data.size() : amp + 1;
            size_t eq = pair.find('=');
            if (eq == std::string_view::npos || !IsShellIdentifier(pair.substr(0, eq))) continue;
            std::string name = std::string(kFieldPrefix) + std::string(pair.substr(0, eq));
            if (inherited.count(name) != 0) continue;
            fields[std::move(name)] = UrlDecode(pair.substr(eq + 1));
        }
    }
    for (const auto& [name, value] : fields) setenv(name.c_str(), value.c_str(), 1);
    // Without a module the first two are empty.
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
    std::string path = scriptPath + "/" + std::string(name);
    if (!Trusted(path)) return std::nullopt;
    setenv("STATUS", std::to_string(statusWord).c_str(), 1);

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

std::optional<std::string> QuorWebObject::ScriptName(const char* key) const {
    std::optional<std::string> name;
    if (status >= 150) name = GetStatusValue(key);
    if (!name) name = GetModuleValue(key);
    return name;
}

void QuorWebObject::RunPreProcess() {
    std::optional<std::string> name = ScriptName("PreProcess");
    if (!name) return;
    moduleConfig.reset();
    preProcessOutput = RunScript(*name, {*name}, status);
    OpenModuleConfig();
}

void QuorWebObject::RunPostProcess() {
    std::optional<std::string> name = ScriptName("PostProcess");
    if (!name) return;
    moduleConfig.reset();
    postProcessOutput = RunScript(*name, {*name}, status);
    OpenModuleConfig();
}
