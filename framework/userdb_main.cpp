// korvane-userdb NAME...: the ids of the first NAME the user database knows,
// as "UID GID GROUP...\n" (its supplementary groups, the primary one
// included), exit 0; nothing and exit 1 when it knows none of them. Run only
// by the editor programs (see user_lookup.h), with an empty environment.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/user_lookup.h"

namespace {

// Every end goes through _exit: started from a set-user-id program, the
// process cannot be traced, and the sanitizer build's leak check at exit
// would fail it.
[[noreturn]] void End(int status) { _exit(status); }

}  // namespace

int main(int argc, char** argv) {
    // Beside programs a web server runs, it may itself be run as one: answer
    // nothing there.
    if (argc < 2 || std::getenv("GATEWAY_INTERFACE")) End(2);
    for (int i = 1; i < argc; ++i) {
        const passwd* entry = getpwnam(argv[i]);
        if (!entry) continue;
        UserIds ids;
        ids.uid = entry->pw_uid;
        ids.gid = entry->pw_gid;
        const std::string login = entry->pw_name;
        int count = 32;
        ids.groups.resize(static_cast<size_t>(count));
        while (getgrouplist(login.c_str(), ids.gid, ids.groups.data(), &count) < 0) {
            if (count <= static_cast<int>(ids.groups.size())) End(3);
            ids.groups.resize(static_cast<size_t>(count));
        }
        ids.groups.resize(static_cast<size_t>(count));
        const std::string answer = FormatUserIds(ids);
        End(std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() && std::fflush(stdout) == 0
                ? 0
                : 3);
    }
    End(1);
}
