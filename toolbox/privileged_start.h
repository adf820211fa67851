#pragma once
// What a toolbox program started set-user-id or set-group-id trusts: only
// the variables a web server passes a CGI program, only the web server's
// user as its caller, and only files and directories that root alone can
// change.

#include <optional>
#include <string>

// True when the program was started set-user-id or set-group-id (the C
// library's secure mode).
bool StartedPrivileged();

// Keeps of the environment only the CGI variables a web server sets (and
// names beginning with HTTP_, but HTTP_PROXY in any case, or SSL_), then sets
// PATH=/usr/local/bin:/usr/bin:/bin.
void ReduceToCgiEnvironment();

// Why the real user may not use a privileged start: none when it is the web
// server's user (KORVANE_HTTPD_USER).
std::optional<std::string> CallerRefusal();

// Why path (links followed) may not be trusted, as "path: reason": it is not
// owned by root, or its group or others may write it. None when it passes,
// and when it does not exist (then nothing is read from it).
std::optional<std::string> UntrustedFile(const std::string& path);

// The same for the directory dir, resolved with realpath, and every
// directory above it up to "/" (the line names the one that fails). A dir
// that does not exist passes when mayBeMissing, and fails otherwise.
std::optional<std::string> UntrustedDirectory(const std::string& dir, bool mayBeMissing);
