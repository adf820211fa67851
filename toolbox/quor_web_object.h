#pragma once
// The toolbox's page object: installation settings of quor.conf, the module
// and section a request names, the module configuration, the script
// environment, the request status and the output captured from the two
// scripts. pagegen, confmake and confval derive from it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/section_file.h"
#include "core/web_object.h"

class QuorIterator;
class QuorTemplate;

// Request status: 0 normal, 1 no module named, 2 fork failed, 3 a script
// failed to start (or exited with 3), else the last script's exit status.
inline constexpr int QUOR_STATUS_OK = 0;
inline constexpr int QUOR_STATUS_NO_MODULE = 1;
inline constexpr int QUOR_STATUS_FORK_FAILED = 2;
inline constexpr int QUOR_STATUS_EXEC_FAILED = 3;

// Where the toolbox tree lies when quor.conf names none.
inline constexpr std::string_view kDefaultQuorPath = "/usr/local/Quorvandile";

// The most "&"-separated pairs a request's data may hold; a request with
// more does nothing.
inline constexpr size_t kMaxFormFields = 1000;

class QuorWebObject : public WebObject {
public:
    // configDirectory: where quor.conf is read (the build's system
    // configuration directory; test builds point it elsewhere). Becomes the
    // superuser first; a failure is ignored. Started set-user-id or
    // set-group-id, it first keeps only the CGI environment, sets the umask
    // 022, serves only the web server's user, and as root drops every group
    // but 0 and checks the ownership of what it uses (Trusted).
    explicit QuorWebObject(std::string configDirectory);
    ~QuorWebObject() override;

    // A toolbox page is the HTTP header and what its template renders.
    int PrintHead() override { return 1; }
    // A request another origin's page made, or a refused one, gets the
    // header alone.
    int PrintBody() override;
    int DoGet() override;
    int DoPost() override;
    int PrintHtmlOpen() override { return 1; }
    int PrintHtmlClose() override { return 1; }

    virtual void Init();
    virtual void RegisterTemplateSources();
    virtual void CreateListIterator();
    // Content directory, "/", module, ".", id ("$$$" for an empty id); none
    // without a module, and none for an id that is not a plain name.
    virtual std::optional<std::string> ContentFilePath(std::string_view id) const;
    // Keys are taken with or without their trailing ':'.
    virtual int SetModuleValue(std::string_view key, std::string_view value);
    virtual std::optional<std::string> GetMainValue(std::string_view key) const;
    virtual std::optional<std::string> GetModuleValue(std::string_view key) const;
    virtual std::optional<std::string> GetPropertyValue(std::string_view key) const;
    virtual std::optional<std::string> GetStatusValue(std::string_view key) const;
    virtual void ReadMainConfig();
    virtual void ParseRequestPath();
    virtual void OpenModuleConfig();
    virtual void ReadSeparator();
    virtual void StoreFormFields();
    // Renders the template of the Templates directory into out; nothing when
    // out is null. False when the rendering passed the output limit: out
    // then holds an incomplete text.
    virtual bool WriteTemplate(std::string* out, std::string_view templateName);
    virtual void WriteTemplateFile(std::string_view templateName, const std::string& path);
    virtual void MergeTemplateFile(std::string_view templateName, const std::string& path,
                                   std::string_view partId, std::string_view commentString);
    virtual void ExportEnvironment();
    virtual void RunPreProcess();
    virtual void RunPostProcess();
    virtual void GenerateFiles();
    // The templates GenerateFiles renders, by name, as the module
    // configuration names them now.
    virtual std::vector<std::string> GeneratedTemplates() const;

    // Ends the request: line goes to standard error (the web server's error
    // log) and from then on nothing is stored, run, written or rendered, so
    // the response is the HTTP header alone. Only the first line is written.
    void Refuse(const std::string& line);
    // After a privileged start, as root: false, and the request refused, when
    // path exists and is not owned by root or is writable by its group or by
    // others. Always true otherwise (false once refused).
    bool Trusted(const std::string& path);

    // The page template's path for the current status and method; none
    // when the request names no module and no STATUS entry names a page.
    std::optional<std::string> ChooseTemplate() const;
    // Starts the script of that name in the Script directory with argv,
    // empty stdin, stdout captured; statusWord gets its result. None when it
    // could not start or exited with 3.
    std::optional<std::string> RunScript(std::string_view name, const std::vector<std::string>& argv,
                                         int& statusWord);

    const std::optional<std::string>& PreProcessOutput() const { return preProcessOutput; }
    const std::optional<std::string>& PostProcessOutput() const { return postProcessOutput; }
    char Separator() const { return separator; }
    const std::string& ConfigPath() const { return configPath; }
    const std::string& ContentPath() const { return contentPath; }
    const std::string& ScriptPath() const { return scriptPath; }
    const std::string& TemplatePath() const { return templatePath; }
    const std::optional<std::string>& ModuleName() const { return moduleName; }
    const std::optional<std::string>& SectionName() const { return sectionName; }
    int Status() const { return status; }
    // The template being rendered, or null between renderings.
    QuorTemplate* PageTemplate() const { return pageTemplate; }

protected:
    // Renders the chosen page template to the response, then drops the
    // scripts' output.
    void RenderPage();
    // Renders the template at path into out (the response when null).
    bool Render(const std::string& path, std::string* out);
    // The name of the PreProcess or PostProcess script for the status now.
    std::optional<std::string> ScriptName(const char* key) const;
    // Before a step that acts: the scripts and templates the request names
    // now pass Trusted (with the generated files' templates for a POST).
    bool NamedFilesTrusted(bool generates);
    // quor.conf, the tree and every directory above it, and the tree's four
    // directories pass the ownership checks.
    bool TreeTrusted();

    std::string configDirectory;
    std::unique_ptr<SectionFile> mainConfig;
    std::string quorPath;
    std::unique_ptr<SectionFile> moduleConfig;
    std::string contentPath;
    std::string configPath;
    std::string scriptPath;
    std::string templatePath;
    std::optional<std::string> imagesUrl;
    std::optional<std::string> admBinUrl;
    std::optional<std::string> adminUrl;
    std::optional<std::string> moduleName;
    std::optional<std::string> sectionName;
    // Owned by the rendering that made it; set only while it runs.
    QuorTemplate* pageTemplate = nullptr;
    // The list iterator of pageTemplate, deleted with it.
    std::unique_ptr<QuorIterator> listIterator;
    int status = QUOR_STATUS_OK;
    int forkErrno = 0;
    char separator = '|';
    std::optional<std::string> preProcessOutput;
    std::optional<std::string> postProcessOutput;
    // A privileged start that became root checks what it uses.
    bool checkOwnership = false;
    bool refused = false;
};

// The running page object; set by main before Init.
extern QuorWebObject* CurrentQuorObject;

// Key with its trailing ':' (added unless it ends with one).
std::string QuorKey(std::string_view key);
