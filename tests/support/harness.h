#pragma once
// Black-box harness: runs a built program as a web server would (only the
// environment given, a chosen working directory, given stdin bytes) and
// fixture helpers that lay out small publication trees in temporary dirs.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

struct Result {
    std::string out;   // exact stdout bytes
    int status = -1;   // exit status; 128 + signal when killed by one
    std::string err;   // stderr bytes (also passed on to the test's stderr)
};

using Env = std::map<std::string, std::string>;

// Path of a built program: Program("save", "en") -> <build>/bin/en/save,
// Program("confval") -> <build>/bin/confval. A test-only program (a probe),
// which is never built among the programs to install, is found in
// <build>/tests/bin instead: Program("kw_probe", "en") ->
// <build>/tests/bin/en/kw_probe.
std::string Program(const std::string& name, const std::string& lang = "");

// Runs program with exactly env (nothing inherited), in cwd, with stdin.
// With fileSizeLimit, the program runs with that limit on the size of the
// files it writes (RLIMIT_FSIZE, SIGXFSZ ignored): a write past it fails
// (EFBIG), as one on a full disk does.
Result Run(const std::string& program, const Env& env, const std::string& cwd,
           std::string_view stdinBytes = {}, const std::vector<std::string>& args = {},
           std::optional<unsigned long> fileSizeLimit = std::nullopt);

// Runs program as Run does, as the user uid and group gid with the
// supplementary groups given, none by default (through setpriv; the caller
// must be root).
Result RunAs(uid_t uid, gid_t gid, const std::string& program, const Env& env, const std::string& cwd,
             std::string_view stdinBytes = {}, const std::vector<std::string>& args = {},
             const std::vector<gid_t>& groups = {});

// Copies program to path with owner, group and mode, as a set-user-id or
// set-group-id program is installed (the caller must be root). False, with a
// test failure naming the step, when a step fails.
bool InstallCopy(const std::string& program, const std::string& path, uid_t owner, gid_t group, mode_t mode);

// A CGI request: REQUEST_METHOD, PATH_INFO, SCRIPT_NAME, REMOTE_USER and the
// form data (as the query for GET, as the body for POST).
struct Request {
    std::string method = "GET";
    std::string pathInfo;        // empty: unset
    std::string scriptName;      // empty: unset
    std::string remoteUser;      // empty: unset
    std::string data;            // query string or body
    Env extra;                   // further variables
    bool setPathInfo = true, setRemoteUser = true;
    std::optional<unsigned long> fileSizeLimit;  // as for Run
};
Env CgiEnv(const Request& r);
Result RunCgi(const std::string& program, const Request& r, const std::string& cwd);

// A temporary directory removed with everything in it at the end of scope.
class TempDir {
public:
    TempDir();
    // Below parent instead of /tmp.
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // this path + "/" + rel
    std::string operator/(const std::string& rel) const;
private:
    std::string path_;
};

// Writes bytes to path, creating the parent directories.
void WriteFile(const std::string& path, std::string_view bytes);
void MakeDirs(const std::string& path);
// The file's bytes; "<missing>" when it cannot be read.
std::string Slurp(const std::string& path);
bool Exists(const std::string& path);
// Waits (up to 10 s) until some process waits for an flock on path, as
// /proc/locks shows it; false when none did.
bool WaitForLockWaiter(const std::string& path);
// The same for the directory or file whose inode is inode; the waiting
// process's id, 0 when none waited.
pid_t WaitForLockWaiterPid(ino_t inode);
// Every file and directory below dir, by its path relative to dir, with its
// bytes ("<dir>" for a directory): compared before and after a request to
// show that it changed nothing.
std::map<std::string, std::string> Snapshot(const std::string& dir);
// The names in dir, dot names included (not "." and ".."), sorted.
std::vector<std::string> ListNames(const std::string& dir);

// A section ("@NAME\n{\n" entries "}\n") from key/value pairs in order;
// keys carry their colon.
std::string Section(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& entries);

// Percent-encodes a form value the way a browser does (blank as '+').
std::string FormEncode(std::string_view v);
// "a=1&b=2" from pairs, values form-encoded.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace harness
