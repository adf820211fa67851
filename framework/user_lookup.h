#pragma once
// The user database, asked through a small program of our own.
//
// The editor programs are linked statically for a fast start, and a static
// program cannot use the C library's name services. Only a process that may
// switch users needs them (root, or a set-user-id install), so that process
// runs the look-up program installed beside it, a dynamically linked one
// that asks the C library, and reads its answer from a pipe.
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Installed in the same directory as every editor program.
inline constexpr std::string_view kUserLookupProgram = "korvane-userdb";

struct UserIds {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups, the primary group included
    bool operator==(const UserIds&) const = default;
};

struct UserLookup {
    enum Status { kFound, kNone, kFailed };
    Status status = kFailed;
    UserIds ids;  // when kFound
};

// The first of names that the user database knows. kNone when it knows none
// of them; kFailed when the look-up program could not answer.
UserLookup LookUpUser(std::span<const std::string> names);

// The look-up program's answer: "UID GID GROUP...\n" in decimal.
std::string FormatUserIds(const UserIds& ids);
std::optional<UserIds> ParseUserIds(std::string_view text);
