#include "toolbox/quor_web_object.h"

#include <errno.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/build_config.h"
#include "core/cgi.h"
#include "core/origin.h"
#include "core/output.h"
#include "core/util.h"
#include "toolbox/list_iterator.h"
#include "toolbox/privileged_start.h"
#include "toolbox/quor_template.h"

QuorWebObject* CurrentQuorObject = nullptr;

std::string QuorKey(std::string_view key) {
    std::string k(key);
    if (k.empty() || k.back() != ':') k += ':';
    return k;
}

namespace {

// The number of "&"-separated pairs of data; an empty remainder after a
// final "&" is none.
size_t FieldCount(std::string_view data) {
    if (data.empty()) return 0;
    return static_cast<size_t>(std::count(data.begin(), data.end(), '&')) + (data.back() == '&' ? 0 : 1);
}

}  // namespace

QuorWebObject::QuorWebObject(std::string configDirectory) : configDirectory(std::move(configDirectory)) {
    const bool privileged = StartedPrivileged();
    if (privileged) {
        // Whoever started us chose everything we inherit.
        ReduceToCgiEnvironment();
        umask(022);
        if (std::optional<std::string> why = CallerRefusal()) Refuse(*why);
    }
    // The toolbox manages files of the whole system; run unprivileged, it
    // manages what its user may write.
    if (!refused && setreuid(0, 0) != 0) {
    }
    if (privileged && !refused && geteuid() == 0) {
        // The caller's groups would stay ours, and reach every file we make.
        if (setgroups(0, nullptr) != 0 || setregid(0, 0) != 0)
            Refuse(Format("cannot leave the caller's groups: %s", std::strerror(errno)));
        checkOwnership = true;
        QuorTemplateFileCheck = [](const std::string& path) {
            return CurrentQuorObject != nullptr && CurrentQuorObject->Trusted(path);
        };
    }
    mainConfig = std::make_unique<SectionFile>(this->configDirectory + "/quor.conf");
}

void QuorWebObject::Refuse(const std::string& line) {
    if (refused) return;
    refused = true;
    std::string text = std::string(program_invocation_short_name) + ": " + line + "\n";
    if (write(2, text.data(), text.size()) < 0) {
        // No error log to tell.
    }
}

bool QuorWebObject::Trusted(const std::string& path) {
    if (refused) return false;
    if (!checkOwnership) return true;
    if (std::optional<std::string> why = UntrustedFile(path)) {
        Refuse(*why);
        return false;
    }
    return true;
}

bool QuorWebObject::TreeTrusted() {
    if (!Trusted(configDirectory + "/quor.conf")) return false;
    // A tree that is not there holds nothing to use; one that is must be
    // root's all the way up.
    std::optional<std::string> why = UntrustedDirectory(quorPath, false);
    for (const std::string* dir : {&configPath, &contentPath, &templatePath, &scriptPath})
        if (!why) why = UntrustedDirectory(*dir, true);
    if (why) Refuse(*why);
    return !why;
}

bool QuorWebObject::NamedFilesTrusted(bool generates) {
    if (!checkOwnership) return !refused;
    for (const char* key : {"PreProcess", "PostProcess"})
        if (std::optional<std::string> name = ScriptName(key))
            if (!Trusted(scriptPath + "/" + *name)) return false;
    if (generates)
        for (const std::string& name : GeneratedTemplates())
            if (!Trusted(templatePath + "/" + name)) return false;
    if (std::optional<std::string> page = ChooseTemplate())
        if (!Trusted(*page)) return false;
    return true;
}

QuorWebObject::~QuorWebObject() = default;

void QuorWebObject::Init() {
    if (refused) return;
    if (cgi::BodyTooLarge) {
        Refuse(Format("a request body of %ld bytes is over the bound of %ld", cgi::CONTENT_LENGTH,
                      static_cast<long>(KORVANE_MAX_FORM_BYTES)));
        return;
    }
    if (cgi::RequestData) {
        size_t fields = FieldCount(*cgi::RequestData);
        if (fields > kMaxFormFields) {
            Refuse(Format("the request holds %zu fields, more than %zu", fields, kMaxFormFields));
            return;
        }
    }
    ReadMainConfig();
    if (checkOwnership && !TreeTrusted()) return;
    ParseRequestPath();
    if (checkOwnership && moduleName && !Trusted(configPath + "/" + *moduleName + ".od")) return;
    OpenModuleConfig();
    ReadSeparator();
    ExportEnvironment();
    if (chdir(scriptPath.c_str()) != 0) {
        // Scripts then start from wherever the server started us.
    }
}

void QuorWebObject::ReadMainConfig() {
    std::string root = mainConfig->GetValue("DEFAULT", "QuorPath:").value_or(std::string(kDefaultQuorPath));
    // An empty QuorPath: puts the four directories below "/".
    quorPath = root.empty() ? std::string("/") : root;
    configPath = root + "/Config";
    templatePath = root + "/Templates";
    contentPath = root + "/Content";
    scriptPath = root + "/Script";
    imagesUrl = mainConfig->GetValue("DEFAULT", "ImagesURL:").value_or("/Images");
    admBinUrl = mainConfig->GetValue("DEFAULT", "AdmBinURL:").value_or("/AdmBin");
    adminUrl = mainConfig->GetValue("DEFAULT", "AdminURL:").value_or("/Admin");
}

void QuorWebObject::ParseRequestPath() {
    moduleName.reset();
    sectionName.reset();
    if (!cgi::PATH_INFO || cgi::PATH_INFO->empty()) {
        status = QUOR_STATUS_NO_MODULE;
        return;
    }
    std::string_view rest = std::string_view(*cgi::PATH_INFO).substr(1);
    size_t slash = rest.find('/');
    std::string module(rest.substr(0, slash));
    // No section part, or an empty one ("/links/"), is the default section.
    std::string section = slash == std::string_view::npos || slash + 1 == rest.size()
                              ? std::string("DEFAULT")
                              : std::string(rest.substr(slash + 1));
    // The module becomes a file name, the section a section-file name.
    if (!IsSafeName(module) || HoldsNulOrLineBreak(section) || section.find_first_of("@{}") != std::string::npos) {
        status = QUOR_STATUS_NO_MODULE;
        return;
    }
    moduleName = std::move(module);
    sectionName = std::move(section);
}

void QuorWebObject::OpenModuleConfig() {
    // Without a module the configuration is empty and never written: a path
    // no file can have.
    moduleConfig = std::make_unique<SectionFile>(moduleName ? configPath + "/" + *moduleName + ".od" : std::string());
}

void QuorWebObject::ReadSeparator() {
    std::optional<std::string> value = mainConfig->GetValue("DEFAULT", "Separator:");
    separator = value && !value->empty() ? (*value)[0] : '|';
}

std::optional<std::string> QuorWebObject::ContentFilePath(std::string_view id) const {
    if (!moduleName) return std::nullopt;
    // A content id names a file of the module, never a path elsewhere.
    if (!id.empty() && !IsSafeName(id)) return std::nullopt;
    return contentPath + "/" + *moduleName + "." + (id.empty() ? std::string("$$$") : std::string(id));
}

int QuorWebObject::SetModuleValue(std::string_view key, std::string_view value) {
    if (!moduleName || !sectionName) return 0;
    return moduleConfig->SetValue(*sectionName, QuorKey(key), value);
}

std::optional<std::string> QuorWebObject::GetMainValue(std::string_view key) const {
    std::string k = QuorKey(key);
    if (k == "ImagesURL:" && imagesUrl) return imagesUrl;
    if (k == "AdmBinURL:" && admBinUrl) return admBinUrl;
    if (k == "AdminURL:" && adminUrl) return adminUrl;
    return mainConfig->GetValue("DEFAULT", k);
}

std::optional<std::string> QuorWebObject::GetModuleValue(std::string_view key) const {
    if (!sectionName || !moduleConfig) return std::nullopt;
    return moduleConfig->GetValue(*sectionName, QuorKey(key));
}

std::optional<std::string> QuorWebObject::GetPropertyValue(std::string_view key) const {
    if (!moduleConfig) return std::nullopt;
    return moduleConfig->GetValue("PROPERTIES", QuorKey(key));
}

std::optional<std::string> QuorWebObject::GetStatusValue(std::string_view key) const {
    if (status == QUOR_STATUS_OK) return std::nullopt;
    std::string bare(key);
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    std::string numbered = Format("%s%d:", bare.c_str(), status);
    std::optional<std::string> value;
    if (moduleConfig) value = moduleConfig->GetValue("STATUS", numbered);
    if (!value) value = mainConfig->GetValue("STATUS", numbered);
    if (!value) value = mainConfig->GetValue("STATUS", bare + ":");
    return value;
}

void QuorWebObject::StoreFormFields() {
    if (!cgi::RequestData || refused) return;
    std::string_view data = *cgi::RequestData;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t amp = data.find('&', pos);
        std::string_view pair = data.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        pos = amp == std::string_view::npos ? data.size() : amp + 1;
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;  // a name without a value is no field
        std::string_view name = pair.substr(0, eq);
        if (name.empty() || name[0] == '_') continue;
        // What runs and what is written stay the administrator's choice: the
        // comment string and the part id of a generated file as well, since
        // they are written into it as they are. The module file reads a key
        // after blanks as that key.
        std::string_view read = name.substr(std::min(name.size(), name.find_first_not_of(" \t")));
        bool reserved = false;
        for (std::string_view prefix : {"PreProcess", "PostProcess", "Template", "ConfigOut"})
            if (read.substr(0, prefix.size()) == prefix) reserved = true;
        // Nor may a key line read as the start of a section, nor as another
        // key than the field's own (a script sees it as FORM_<name>): the
        // module file reads a line as the key it begins with, after blanks.
        if (!read.empty() && read[0] == '@') reserved = true;
        if (read.size() != name.size() || name.find(':') != std::string_view::npos) reserved = true;
        if (reserved || HoldsNulOrLineBreak(name)) continue;
        std::string value = UrlDecode(pair.substr(eq + 1));
        value.resize(std::min(value.size(), value.find_first_of("\r\n")));
        SetModuleValue(name, value);
    }
}

std::optional<std::string> QuorWebObject::ChooseTemplate() const {
    std::optional<std::string> name;
    if (status != QUOR_STATUS_OK) name = GetStatusValue("Template");
    if (!name) name = GetModuleValue("Template" + cgi::REQUEST_METHOD);
    if (!name && moduleName) name = *moduleName + cgi::REQUEST_METHOD + ".htmt";
    if (!name) return std::nullopt;
    return templatePath + "/" + *name;
}

namespace {

// Statuses after which nothing is stored, generated or post-processed.
bool Stops(int status) { return status >= 1 && status <= 99; }

}  // namespace

int QuorWebObject::PrintBody() {
    // Nothing is stored, run or written for it.
    if (refused || IsCrossOriginRequest()) return 1;
    return WebObject::PrintBody();
}

int QuorWebObject::DoGet() {
    if (!NamedFilesTrusted(false)) return 1;
    RunPreProcess();
    if (refused) return 1;
    if (Stops(status))
        OpenModuleConfig();
    else
        RunPostProcess();
    RenderPage();
    return 1;
}

int QuorWebObject::DoPost() {
    if (!NamedFilesTrusted(true)) return 1;
    RunPreProcess();
    if (refused) return 1;
    if (Stops(status)) {
        OpenModuleConfig();
    } else {
        // What runs and renders after storing, as the script may have left it.
        if (!NamedFilesTrusted(true)) return 1;
        StoreFormFields();
        if (moduleName) moduleConfig->Write();
        GenerateFiles();
        RunPostProcess();
    }
    RenderPage();
    return 1;
}
