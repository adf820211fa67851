#include "framework/web_object_kw.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/build_config.h"
#include "core/cgi.h"
#include "core/origin.h"
#include "core/output.h"
#include "core/util.h"
#include "framework/texts.h"
#include "framework/user_lookup.h"

constinit thread_local WebObjectKW* CurrentObject = nullptr;

std::optional<std::string> MakePath(std::string_view dir, std::string_view name) {
    if (dir.size() + 1 + name.size() > kMaxPath) return std::nullopt;
    std::string path(dir);
    path += '/';
    path += name;
    return path;
}

std::string CgiDirectory() {
    if (!cgi::SCRIPT_NAME) return "";
    const std::string& s = *cgi::SCRIPT_NAME;
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(0, slash);
}

std::string ConfigFilePath() {
    const std::string& name = MessageTable(MSG_CONFIG_FILE);
    if (access(name.c_str(), R_OK) == 0) return name;
    return std::string(KORVANE_SYSCONFDIR) + "/" + name;
}

std::unique_ptr<SectionFile> LoadConfigFile() {
    const std::string& name = MessageTable(MSG_CONFIG_FILE);
    if (std::optional<std::string> text = ReadFile(name)) return std::make_unique<SectionFile>(name, std::move(text));
    return std::make_unique<SectionFile>(std::string(KORVANE_SYSCONFDIR) + "/" + name);
}

namespace {

// Leading decimal number as the C conversion reads it; no digits give 0.
int DecimalPrefix(const std::string& text) {
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

WebObjectKW::WebObjectKW() {
    event = WebObjectKW::ParseRequest();
    // Whatever refuses such a request first, this is its answer.
    BodyRefused();
}

WebObjectKW::~WebObjectKW() = default;

int WebObjectKW::DoGet() { return 0; }
int WebObjectKW::DoPost() { return 0; }

int WebObjectKW::ParseRequest() {
    if (!cgi::PATH_INFO) return EVENT_NONE;
    int number = EVENT_EDIT;
    if (auto value = FormValue("EVENT=", cgi::RequestData)) number = DecimalPrefix(*value);
    std::string& pathInfo = *cgi::PATH_INFO;
    if (!pathInfo.empty() && pathInfo.back() == '/') pathInfo.pop_back();
    std::string name = pathInfo.size() > 1 ? pathInfo.substr(1) : "";
    // A longer name is no publication: never cut into another one.
    publication = name.size() > kMaxPublication ? "" : name;
    return publication.empty() ? EVENT_NONE : number;
}

bool WebObjectKW::BodyRefused() {
    if (!cgi::BodyTooLarge) return false;
    state = 3;
    SetMessageArg(std::strerror(EFBIG));
    return true;
}

std::optional<std::string> WebObjectKW::ReadConfig() {
    if (BodyRefused()) return std::nullopt;
    if (!cgi::REMOTE_USER) {
        state = ERR_NO_USER;
        return std::nullopt;
    }
    config = LoadConfigFile();
    std::optional<std::string> value;
    if (!publication.empty()) value = config->GetValue("PATH", publication + ":");
    std::optional<std::string> propsPath;
    if (value && !value->empty()) propsPath = MakePath(*value, MessageTable(MSG_CONTENT_OD));
    if (!propsPath) {
        state = ERR_NO_PUBLICATION;
        return std::nullopt;
    }
    rootProps = std::make_unique<SectionFile>(*propsPath);
    if (!SwitchUser()) {
        state = 0;
        return std::nullopt;
    }
    root = *value;
    return root;
}

bool WebObjectKW::SwitchUser() {
    std::optional<std::string> name = GetConfig("UID:");
    editors = GetConfig("Editor:");
    // An ordinary user's process with nothing set-id about it can become no
    // other user or group: every call below would leave it as it is, so no
    // user database is consulted (the usual case: the web server's user).
    // The ids come from what exec handed over (no system call): this runs
    // once, at the start of a request, before anything could change them,
    // and exec makes the saved ids the effective ones. A missing entry reads
    // as 0, which takes the full path below.
    const unsigned long ruid = getauxval(AT_UID), euid = getauxval(AT_EUID);
    const unsigned long rgid = getauxval(AT_GID), egid = getauxval(AT_EGID);
    if (ruid == euid && euid != 0 && rgid == egid) return true;

    const std::vector<std::string> names{name.value_or(""), "nobody"};
    // Flushed before the look-up program is spawned, as before every fork;
    // here, since the look-up module is linked without the response output.
    FlushOutput();
    const UserLookup found = LookUpUser(name ? std::span(names) : std::span(names).subspan(1));
    UserIds ids{65535, 65535, {}};
    if (found.status == UserLookup::kFound) ids = found.ids;

    if (geteuid() != 0) {
        // Unprivileged: each call does what it may (a set-user-id program
        // still sets its real user), and we go on whatever they give.
        [[maybe_unused]] int group = setregid(ids.gid, ids.gid);
        [[maybe_unused]] int user = setreuid(ids.uid, ids.uid);
        return true;
    }
    // Root never goes on as root for want of an answer.
    if (found.status == UserLookup::kFailed) return false;
    // Groups first, while we may still change them; then group, then user.
    bool ok = setgroups(ids.groups.size(), ids.groups.data()) == 0;
    ok = ok && setregid(ids.gid, ids.gid) == 0;
    ok = ok && setreuid(ids.uid, ids.uid) == 0;
    return ok && getuid() == ids.uid && geteuid() == ids.uid && getgid() == ids.gid && getegid() == ids.gid;
}

std::optional<std::string> WebObjectKW::GetConfig(std::string_view key) const {
    if (rootProps) {
        if (auto v = rootProps->GetValue("GLOBAL", key)) return v;
    }
    if (config) return config->GetValue("PROPERTIES", key);
    return std::nullopt;
}

std::string WebObjectKW::GetResourceUrl() const {
    return GetConfig("ResourceURL:").value_or("/KorvaneResource");
}

std::string WebObjectKW::GetFormField(std::string_view pattern) const {
    return FormValue(pattern, cgi::RequestData).value_or("");
}

bool WebObjectKW::MayChangeFiles() const {
    return cgi::REQUEST_METHOD == "POST" && !IsCrossOriginRequest();
}

const std::array<std::string_view, 5> WebObjectKW::kRequestNameFields = {
    "ARTICLEPATH=", "ARTICLENAME=", "SUBDOCUMENTNAME=", "NEW_ARTICLE_NAME=", "TEMPLATENAME="};

std::optional<std::string> WebObjectKW::GetFormName(std::string_view pattern) const {
    return FormName(pattern, cgi::RequestData);
}

bool WebObjectKW::RequestNamesAreSound(std::initializer_list<std::string_view> more) const {
    auto sound = [this](std::string_view pattern) {
        std::optional<std::string> value = GetFormName(pattern);
        return !value || (!HoldsNulOrLineBreak(*value) && !HoldsReservedComponent(*value));
    };
    for (std::string_view pattern : kRequestNameFields)
        if (!sound(pattern)) return false;
    for (std::string_view pattern : more)
        if (!sound(pattern)) return false;
    return true;
}

std::string WebObjectKW::GetDocProperty(std::string_view key) const {
    if (!docProps) return "";
    return docProps->GetValue("PROPERTIES", key).value_or("");
}

bool WebObjectKW::LoadDocument() {
    docProps.reset();
    docStat = {};
    rights = 0;
    docDirFd_.Close();
    docDirFdFor_.clear();
    docDirListed_ = false;
    std::optional<std::string> path;
    // Every file of the document must be addressable, the lock included.
    if (!docDir.empty() && MakePath(docDir, MessageTable(MSG_CONTENT_LOCK)))
        path = MakePath(docDir, MessageTable(MSG_CONTENT_OD));
    if (!path) {
        docProps = std::make_unique<SectionFile>("");
        return false;
    }
    if (holdDocumentDir) {
        docDirFd_.Reset(open(docDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (docDirFd_.get() >= 0) docDirFdFor_ = docDir;
    }
    if (const int dirFd = DocumentDirFd(); dirFd >= 0) {
        const std::string& name = MessageTable(MSG_CONTENT_OD);
        errno = 0;
        std::optional<std::string> text = ReadFileAt(dirFd, name, &docStat);
        // As SectionFile(path, st) has it: a file that exists but cannot be
        // read still has its status.
        if (!text && errno != ENOENT && fstatat(dirFd, name.c_str(), &docStat, 0) != 0) docStat = {};
        docProps = std::make_unique<SectionFile>(*path, std::move(text));
    } else {
        docProps = std::make_unique<SectionFile>(*path, docStat);
    }
    rights = ComputeRights(*docProps);
    // The creator of a new document acts as its author.
    if (event == EVENT_NEW_SUBDOC && !(rights & RIGHT_EDITOR)) rights = RIGHT_AUTHOR;
    return true;
}

int WebObjectKW::DocumentDirFd() const {
    return docDirFd_.get() >= 0 && docDirFdFor_ == docDir ? docDirFd_.get() : -1;
}

int WebObjectKW::DocumentDirForListing() {
    const int fd = DocumentDirFd();
    if (fd < 0) return -1;
    // Where a fresh open would start: rewinding shows the directory as it is now.
    if (docDirListed_ && lseek(fd, 0, SEEK_SET) != 0) return -1;
    docDirListed_ = true;
    return fd;
}

std::optional<std::string> WebObjectKW::ReadInDocumentDir(const std::string& name, struct stat* st) const {
    const int dirFd = DocumentDirFd();
    if (dirFd >= 0 && docDir.size() + 1 + name.size() <= kMaxPath) return ReadFileAt(dirFd, name, st);
    std::optional<std::string> path = MakePath(docDir, name);
    if (!path) {
        if (st) *st = {};
        return std::nullopt;
    }
    return ReadFile(*path, st);
}

bool WebObjectKW::LoadTemplate() {
    std::optional<std::string> name;
    if (docProps) name = docProps->GetValue("PROPERTIES", "Template:");
    std::optional<std::string> dir = GetConfig("TemplatesPath:");
    std::string path;
    if (name && dir && IsSafeName(*name)) {
        if (auto templateDir = MakePath(*dir, *name)) {
            if (auto file = MakePath(*templateDir, MessageTable(MSG_CONTENT_OD))) path = *file;
        }
    }
    templateProps = std::make_unique<SectionFile>(path);
    return true;
}

bool WebObjectKW::SetDocumentDir(std::string_view path, std::string_view name) {
    docDir.clear();
    if (!root) return false;
    std::string dir = *root;
    dir += path;
    if (!name.empty()) {
        if (path.size() > 1) dir += '/';
        dir += name;
    }
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir.size() > kMaxDocDir) return false;
    docDir = std::move(dir);
    return true;
}

void WebObjectKW::EnterSubdocument(std::string& path, std::string& name, std::string_view sub) {
    if (!name.empty()) {
        if (path.size() != 1) path += '/';
        path += name;
    }
    name = std::string(sub);
}

void WebObjectKW::GoToSuperior(std::string& path, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    SetSelected(name);
    name = path.substr(slash + 1);
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WebObjectKW::NewDocumentName(std::string& path, std::string& name) {
    const std::string base = kFrameworkTexts.newDocumentBase;
    for (long i = 0;; ++i) {
        std::string candidate = i == 0 ? base : base + std::to_string(i);
        std::string p = path;
        std::string n = name;
        EnterSubdocument(p, n, candidate);
        if (!SetDocumentDir(p, n)) return false;
        struct stat st;
        if (::stat(docDir.c_str(), &st) != 0) {
            path = std::move(p);
            name = std::move(n);
            return true;
        }
    }
}

int WebObjectKW::ResolveLocation(int& ev, std::string& path, std::string& name,
                                 const std::optional<std::string>& sub) {
    auto refuse = [this] {
        docDir.clear();
        state = 0;
        return 0;
    };
    if (path.empty()) path = "/";
    if (!IsSafeArticlePath(path)) return refuse();
    if (!name.empty() && !IsSafeName(name)) return refuse();
    if (ev == EVENT_ENTER_SUBDOC || ev == EVENT_ENTER_SUBDOC_2) {
        // The form always posts SUBDOCUMENTNAME; empty means none chosen.
        if (sub && !sub->empty()) {
            if (!IsSafeName(*sub)) return refuse();
            EnterSubdocument(path, name, *sub);
        } else {
            ev = EVENT_EDIT;
        }
    }
    if (ev == EVENT_GO_UP) GoToSuperior(path, name);
    if (ev == EVENT_NEW_SUBDOC && !NewDocumentName(path, name)) return refuse();
    if (!SetDocumentDir(path, name)) return refuse();
    return 1;
}

int WebObjectKW::ResolveRequestLocation(const std::optional<std::string>& sub) {
    articlePath = GetFormName("ARTICLEPATH=").value_or("/");
    articleName = GetFormName("ARTICLENAME=").value_or("");
    if (!RequestNamesAreSound()) {
        docDir.clear();
        state = 0;
        return 0;
    }
    return ResolveLocation(event, articlePath, articleName, sub);
}

bool WebObjectKW::LockDocument(DocumentLock& lock, LockMode mode) {
    if (docDir.empty() || !lock.Acquire(docDir, mode)) {
        state = 3;
        SetMessageArg(std::strerror(docDir.empty() ? ENOENT : errno));
        return false;
    }
    if (mode == LockMode::Exclusive) lock.RemoveStaleTemporaries();
    return true;
}

bool WebObjectKW::AtPublicationRoot() const {
    if (!root) return false;
    std::string rootDir = *root;
    while (rootDir.size() > 1 && rootDir.back() == '/') rootDir.pop_back();
    return docDir == rootDir;
}

bool WebObjectKW::WriteDocProps(WriteMode mode) {
    if (!docProps) return false;
    errno = 0;
    bool ok = AtPublicationRoot() ? docProps->WriteShared() : docProps->Write(mode);
    if (!ok && errno == 0) errno = EIO;
    return ok;
}
