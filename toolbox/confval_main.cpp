// confval: module configuration values, quor.conf values and content files
// from the command line.

#include <memory>
#include <string>
#include <vector>

#include "toolbox/config_value.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    auto tool = std::make_unique<ConfigValue>(QUOR_CONFIG_DIRECTORY, words.empty() ? std::string() : words[0]);
    CurrentQuorObject = tool.get();
    tool->Dispatch(words);
    CurrentQuorObject = nullptr;
    return 0;
}
