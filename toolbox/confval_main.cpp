// confval: module configuration values, quor.conf values and content files
// from the command line.

#include <errno.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "toolbox/config_value.h"
#include "toolbox/privileged_start.h"

int main(int argc, char** argv) {
    if (StartedPrivileged()) {
        // Any local user could then write module files as root.
        const std::string line =
            std::string(program_invocation_short_name) + ": refuses to run set-user-id or set-group-id\n";
        if (write(2, line.data(), line.size()) < 0) {
        }
        return 1;
    }
    std::vector<std::string> words(argv, argv + argc);
    auto tool = std::make_unique<ConfigValue>(QUOR_CONFIG_DIRECTORY, words.empty() ? std::string() : words[0]);
    CurrentQuorObject = tool.get();
    tool->Dispatch(words);
    CurrentQuorObject = nullptr;
    return 0;
}
