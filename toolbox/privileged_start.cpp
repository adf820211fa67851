#include "toolbox/privileged_start.h"

#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/build_config.h"
#include "core/output.h"

extern char** environ;

namespace {

// What a web server sets for a CGI program; nothing else of what a
// privileged start inherits may reach the request or its scripts.
constexpr std::string_view kCgiNames[] = {
    "AUTH_TYPE", "CONTENT_LENGTH", "CONTENT_TYPE", "CONTEXT_DOCUMENT_ROOT", "CONTEXT_PREFIX", "DATE_GMT",
    "DATE_LOCAL", "DOCUMENT_NAME", "DOCUMENT_PATH_INFO", "DOCUMENT_ROOT", "DOCUMENT_URI", "GATEWAY_INTERFACE",
    "HTTPS", "LAST_MODIFIED", "PATH_INFO", "PATH_TRANSLATED", "QUERY_STRING", "QUERY_STRING_UNESCAPED",
    "REMOTE_ADDR", "REMOTE_HOST", "REMOTE_IDENT", "REMOTE_PORT", "REMOTE_USER", "REDIRECT_QUERY_STRING",
    "REDIRECT_STATUS", "REDIRECT_URL", "REQUEST_METHOD", "REQUEST_SCHEME", "REQUEST_URI", "SCRIPT_FILENAME",
    "SCRIPT_NAME", "SCRIPT_URI", "SCRIPT_URL", "SERVER_ADMIN", "SERVER_NAME", "SERVER_ADDR", "SERVER_PORT",
    "SERVER_PROTOCOL", "SERVER_SIGNATURE", "SERVER_SOFTWARE", "UNIQUE_ID", "USER_NAME", "TZ",
};

constexpr const char* kPrivilegedPath = "/usr/local/bin:/usr/bin:/bin";

// Interpreters read a proxy from the name in any case ("HTTP_proxy" too).
bool IsProxyName(std::string_view name) {
    constexpr std::string_view kProxy = "HTTP_PROXY";
    if (name.size() != kProxy.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if ((name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]) != kProxy[i]) return false;
    return true;
}

bool IsCgiName(std::string_view name) {
    if (name.substr(0, 5) == "HTTP_") return !IsProxyName(name);
    if (name.substr(0, 4) == "SSL_") return true;
    for (std::string_view n : kCgiNames)
        if (name == n) return true;
    return false;
}

// The rule itself, on a status stat() gave.
std::optional<std::string> Untrusted(const struct stat& st) {
    if (st.st_uid != 0) return Format("owned by user id %u, not by root", static_cast<unsigned>(st.st_uid));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("writable by its group or by others");
    return std::nullopt;
}

}  // namespace

bool StartedPrivileged() { return getauxval(AT_SECURE) != 0; }

void ReduceToCgiEnvironment() {
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos || !IsCgiName(entry.substr(0, eq))) continue;
        kept.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    clearenv();
    // The first of two entries of one name is the one getenv gave.
    for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 0);
    setenv("PATH", kPrivilegedPath, 1);
}

std::optional<std::string> CallerRefusal() {
    const uid_t caller = getuid();
    const passwd* server = getpwnam(KORVANE_HTTPD_USER);
    if (server != nullptr && server->pw_uid == caller) return std::nullopt;
    return Format("started set-user-id or set-group-id by user id %u, not by the web server's user %s",
                  static_cast<unsigned>(caller), KORVANE_HTTPD_USER);
}

std::optional<std::string> UntrustedFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return path + ": " + std::strerror(errno);
    }
    if (std::optional<std::string> why = Untrusted(st)) return path + ": " + *why;
    return std::nullopt;
}

std::optional<std::string> UntrustedDirectory(const std::string& dir, bool mayBeMissing) {
    char resolved[PATH_MAX];
    if (realpath(dir.empty() ? "/" : dir.c_str(), resolved) == nullptr) {
        if (mayBeMissing && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
        return dir + ": " + std::strerror(errno);
    }
    std::string path = resolved;
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
        if (std::optional<std::string> why = Untrusted(st)) return path + ": " + *why;
        if (path == "/") return std::nullopt;
        size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}
