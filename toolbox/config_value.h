#pragma once
// confval: reads and sets module configuration values from the command
// line; the module and section come from its words instead of PATH_INFO.

#include <optional>
#include <string>
#include <vector>

#include "toolbox/quor_web_object.h"

class ConfigValue : public QuorWebObject {
public:
    ConfigValue(std::string configDirectory, std::string programPath);

    void ParseRequestPath() override;

    void CmdGet(const std::string& module, const std::string& section, const std::string& key);
    void CmdSet(const std::string& module, const std::string& section, const std::string& key,
                const std::string& value);
    void CmdMainValue(const std::string& key);
    void CmdContent(const std::string& module, const std::string& id);
    void CmdContentPath(const std::string& module, const std::string& id);
    void Usage();

    // Runs the command the words name (the program name first); the usage
    // text for any other line.
    void Dispatch(const std::vector<std::string>& words);

private:
    std::string programPath;
    std::optional<std::string> moduleArgument;
    std::optional<std::string> sectionArgument;
};
