/*
 * Answers one command per run for reading or setting configuration values. Dispatch picks the
 * command; those that work on a module put their words in moduleArgument and sectionArgument
 * before calling Init. ParseRequestPath checks these two and turns them into moduleName and
 * sectionName, and the get and set commands go no further when moduleName is empty.
 */
#include "toolbox/config_value.h"

#include "core/output.h"
#include "core/util.h"

ConfigValue::ConfigValue(std::string configDirectory, std::string programPath)
    : QuorWebObject(std::move(configDirectory)), programPath(std::move(programPath)) {}

void ConfigValue::ParseRequestPath() {
    std::string module = moduleArgument.value_or("Main");
    std::string section = sectionArgument.value_or("DEFAULT");
    // Cleared before the check, so a refused name leaves both empty instead of keeping those of an
    // earlier call.
    moduleName.reset();
    sectionName.reset();
    // The same names a request path may give: a module file of the Config
    // directory and a section name that cannot break the file.
    if (!IsSafeName(module) || HoldsNulOrLineBreak(section) || section.find_first_of("@{}") != std::string::npos) {
        status = QUOR_STATUS_NO_MODULE;
        return;
    }
    moduleName = std::move(module);
    sectionName = std::move(section);
}

void ConfigValue::CmdGet(const std::string& module, const std::string& section, const std::string& key) {
    moduleArgument = module;
    sectionArgument = section;
    Init();
    if (!moduleName || key.empty()) return;
    if (std::optional<std::string> value = GetModuleValue(key)) Out(*value);
}

void ConfigValue::CmdSet(const std::string& module, const std::string& section, const std::string& key,
                         const std::string& value) {
    moduleArgument = module;
    sectionArgument = section;
    Init();
    if (!moduleName || key.empty()) return;
    SetModuleValue(key, value);
    // SetModuleValue comes first, so that Write has the new value to store.
    moduleConfig->Write();
}

void ConfigValue::CmdMainValue(const std::string& key) {
    // The main configuration belongs to no module, so neither module words nor Init are needed
    // here.
    if (key.empty()) return;
    if (std::optional<std::string> value = GetMainValue(key)) Out(*value);
}

void ConfigValue::CmdContent(const std::string& module, const std::string& id) {
    moduleArgument = module;
    sectionArgument = "DEFAULT";
    Init();
    if (std::optional<std::string> path = ContentFilePath(id))
        if (std::optional<std::string> text = ReadFile(*path)) Out(*text);
}

void ConfigValue::CmdContentPath(const std::string& module, const std::string& id) {
    moduleArgument = module;
    sectionArgument = "DEFAULT";
    Init();
    if (std::optional<std::string> path = ContentFilePath(id)) Out(*path);
}

void ConfigValue::Usage() {
    size_t slash = programPath.rfind('/');
    // Points into programPath, which must stay unchanged while name is used. For
    // "/usr/bin/confval" the last slash is at 8, so name starts at 9 and reads "confval"; without
    // a slash the whole path is shown.
    const char* name = slash == std::string::npos ? programPath.c_str() : programPath.c_str() + slash + 1;
    Outf("Usage: %s -g <MODULE> <SECTION> <KEY>\n", name);
    Outf("       %s -s <MODULE> <SECTION> <KEY> <VALUE>\n", name);
    Outf("       %s -i <KEY>\n", name);
    Outf("       %s -c <MODULE> <ContentFileID>\n", name);
    Outf("       %s -cp <MODULE> <ContentFileID>\n", name);
    Out("\n  -g \t\t get a value of KEY in config file of MODULE in SECTION\n");
    Out("  -s \t\t set a VALUE of KEY in config file of MODULE in SECTION\n");
    Out("  -i \t\t get a value of KEY in main config file\n");
    Out("  -c \t\t get a path to file \"ContentFileID\" of MODULE in Content directory\n");
}

void ConfigValue::Dispatch(const std::vector<std::string>& w) {
    const std::string option = w.size() > 1 ? w[1] : std::string();
    // Word counts include the program name and must match exactly: "confval -g Main DEFAULT Key"
    // is 5 words. One word more or less falls through to Usage.
    if (w.size() == 5 && option == "-g")
        CmdGet(w[2], w[3], w[4]);
    else if (w.size() == 6 && option == "-s")
        CmdSet(w[2], w[3], w[4], w[5]);
    else if (w.size() == 3 && option == "-i")
        CmdMainValue(w[2]);
    else if (w.size() == 4 && option == "-c")
        CmdContent(w[2], w[3]);
    else if (w.size() == 4 && option == "-cp")
        CmdContentPath(w[2], w[3]);
    else
        Usage();
}
