/*
 * Asks a separate program for a user's ids and reads back its one-line answer. LookUpUser finds
 * the program beside the running executable, spawns it with the names as arguments, collects its
 * standard output from a pipe, waits for it and hands the text to ParseUserIds. FormatUserIds
 * writes the form that ParseUserIds accepts, so the two must change together. The result starts as
 * kFailed, and each early return leaves it so.
 */
#include "framework/user_lookup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "core/util.h"

namespace {

constexpr size_t kMaxGroups = 65536;                 // the kernel's own limit
constexpr size_t kMaxAnswer = (kMaxGroups + 2) * 11;  // decimal 32-bit ids and blanks

std::optional<std::string> OwnDirectory() {
    std::string exe(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // is taken as cut.
    if (n <= 0 || static_cast<size_t>(n) >= exe.size()) return std::nullopt;
    exe.resize(static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return exe.substr(0, slash);
}

// Waits for the child even when the server started us with SIGCHLD ignored,
// which would otherwise lose its exit status.
class DefaultChildSignal {
public:
    DefaultChildSignal() {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGCHLD, &dfl, &old_);
    }
    ~DefaultChildSignal() { sigaction(SIGCHLD, &old_, nullptr); }
    DefaultChildSignal(const DefaultChildSignal&) = delete;
    DefaultChildSignal& operator=(const DefaultChildSignal&) = delete;

private:
    struct sigaction old_ {};
};

class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

}  // namespace

std::string FormatUserIds(const UserIds& ids) {
    std::string out = std::to_string(ids.uid) + ' ' + std::to_string(ids.gid);
    for (gid_t g : ids.groups) out += ' ' + std::to_string(g);
    out += '\n';
    return out;
}

// The final newline is required, as an answer without it may have been cut short. "10 20 20 30\n"
// gives uid 10, gid 20 and the groups 20 and 30.
std::optional<UserIds> ParseUserIds(std::string_view text) {
    if (text.size() < 2 || text.back() != '\n') return std::nullopt;
    text.remove_suffix(1);
    std::vector<unsigned> numbers;
    size_t pos = 0;
    while (true) {
        size_t end = text.find(' ', pos);
        std::string_view field = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // An empty field comes from a doubled, leading or trailing blank; a sign, a stray
        // character or a value too large for unsigned is refused too.
        if (field.empty() || ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
        numbers.push_back(value);
        if (numbers.size() > kMaxGroups + 2) return std::nullopt;
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    if (numbers.size() < 2) return std::nullopt;
    UserIds ids;
    ids.uid = numbers[0];
    ids.gid = numbers[1];
    ids.groups.assign(numbers.begin() + 2, numbers.end());
    return ids;
}

UserLookup LookUpUser(std::span<const std::string> names) {
    UserLookup result;
    std::optional<std::string> dir = OwnDirectory();
    if (!dir) return result;
    std::string program = *dir + '/' + std::string(kUserLookupProgram);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return result;
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    SpawnActions actions;
    // The duplicate on descriptor 1 survives the exec, while both original pipe ends close there
    // through O_CLOEXEC.
    if (!actions.ok() || posix_spawn_file_actions_adddup2(actions.get(), writer.get(), 1) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0)
        return result;

    std::vector<std::string> args{program};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* noEnvironment[] = {nullptr};  // nothing of the request reaches it

    // Must be in place before the spawn, since the child may end at once; it is undone on return,
    // after waitpid.
    DefaultChildSignal childSignal;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), noEnvironment) != 0)
        return result;
    // While this process holds a write end, read would never report the end of the answer.
    writer.Close();

    std::string answer;
    char buf[4096];
    bool tooLong = false;
    while (true) {
        ssize_t n = read(reader.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer.size() + static_cast<size_t>(n) > kMaxAnswer) {
            tooLong = true;
            break;
        }
        answer.append(buf, static_cast<size_t>(n));
    }
    reader.Close();  // a helper still writing gets EPIPE and ends
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (tooLong || !WIFEXITED(status)) return result;
    // Exit 1 means no such user only when nothing was written; other statuses, and exit 0 with an
    // answer that does not parse, stay kFailed.
    if (WEXITSTATUS(status) == 1 && answer.empty()) {
        result.status = UserLookup::kNone;
    } else if (WEXITSTATUS(status) == 0) {
        if (std::optional<UserIds> ids = ParseUserIds(answer)) {
            result.status = UserLookup::kFound;
            result.ids = std::move(*ids);
        }
    }
    return result;
}
