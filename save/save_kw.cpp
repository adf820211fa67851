#include "save/save_kw.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/cgi.h"
#include "core/output.h"
#include "core/util.h"

SaveKW::SaveKW() {
    bodyAttributes = "BGCOLOR=\"#FFFFFF\"";
}

// The post-save command outlives the page object: main takes it over first.
SaveKW::~SaveKW() = default;

bool SaveKW::IsError() {
    return state > 22 || WebObjectKW::IsError();
}

bool SaveKW::NeedsWorkspaceReload() {
    // After a rename the workspace must follow the document to its new name,
    // whatever went wrong afterwards.
    return state == 17 || state == 18 || state == 20 || state == 22 || state == 23 || renamed;
}

int SaveKW::PrintHttpHeader() {
    if (event != EVENT_PREVIEW) return WebObjectKW::PrintHttpHeader();
    Out("Content-type: text/html\n"
        "Content-Security-Policy: sandbox allow-scripts allow-popups allow-forms\n\n");
    return 1;
}

int SaveKW::PrintBody() {
    WebObject::PrintBody();
    // Every action of save changes files, a preview and a regeneration too.
    if (MayChangeFiles() && ReadConfig()) {
        // A location that is refused, or whose files cannot be named, does
        // nothing and ends with message 0.
        // A document is written by one request at a time, and read under the
        // same lock; a new document and the pages of a tree take theirs as
        // they come to them.
        const bool writes = event != EVENT_NEW_SUBDOC && event != EVENT_GENERATE_TREE;
        if (ResolveRequestLocation(std::nullopt) && (!writes || LockDocument(docLock, LockMode::Exclusive)) &&
            LoadDocument()) {
            if (rootProps) {
                std::optional<std::string> command = rootProps->GetValue("GLOBAL", "ExecAfterSave:");
                if (command && !command->empty()) execCommand = std::move(command);
            }
            switch (event) {
            case EVENT_NEW_SUBDOC: CreateSubdocument(); break;
            case EVENT_GENERATE_TREE: GenerateTree(); break;
            case EVENT_SAVE_WITH_SUPERIOR: SaveWithSuperior(); break;
            default: SaveDocument(event); break;
            }
        }
    }
    // What was stored is on the disk before the status says so: a store
    // whose directory cannot be flushed is not reported as done.
    if (!SyncChangedDirectories() && !IsError()) WriteFailed(errno);
    PrintStatus();
    if (execCommand) PrepareExecAfterSave();
    return 0;
}

void SaveKW::PrepareExecAfterSave() {
    if (IsError() || state == 16 || state == 21) {
        execCommand.reset();
        return;
    }
    // A command is always a path; a bare name is never searched for.
    size_t slash = execCommand->rfind('/');
    if (slash == std::string::npos) {
        execCommand.reset();
        return;
    }
    execArgs = {execCommand->substr(slash + 1), root.value_or(""), articlePath, articleName};
}

void SaveKW::GetExecAfterSave(std::optional<std::string>& command, std::vector<std::string>& args) {
    command = std::move(execCommand);
    args = std::move(execArgs);
    execCommand.reset();
    execArgs.clear();
}

void SaveKW::WriteFailed(int savedErrno) {
    writeFailed = true;
    state = 3;
    failedErrno = savedErrno;
    if (!isWorker) SetMessageArg(std::strerror(savedErrno != 0 ? savedErrno : EIO));
}

namespace {

// A target that is no regular file is refused without an errno of its own,
// or with a stale one from resolving a link to it: name the refusal itself.
void SettleErrno(const std::string& path) {
    const int saved = errno;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        errno = S_ISDIR(st.st_mode) ? EISDIR : EIO;
    else
        errno = saved != 0 ? saved : EIO;
}

}  // namespace

bool SaveKW::WriteWhole(const std::string& path, std::string_view data, WriteMode mode) {
    errno = 0;
    if (WriteWholeFile(path, data, mode)) return true;
    SettleErrno(path);
    return false;
}

bool SaveKW::WritePage(const std::string& path, std::string_view data) {
    if (!pageGate) return WriteWhole(path, data, WriteMode::kGenerated);
    errno = 0;
    if (WriteGeneratedFile(path, data, pageGate, &pendingPage)) {
        pendingPath = path;
        return true;
    }
    SettleErrno(path);
    return false;
}

bool SaveKW::CommitPage(PendingReplace& pending, const std::string& path) {
    errno = 0;
    if (pending.Commit()) return true;
    SettleErrno(path);
    return false;
}

bool SaveKW::WriteProps(const SectionFile& file) {
    errno = 0;
    if (file.Write(WriteMode::kDurableBatch)) return true;
    SettleErrno(file.path());
    return false;
}

bool SaveKW::WriteOwnProps(WriteMode mode) {
    if (WriteDocProps(mode)) return true;
    SettleErrno(docProps->path());
    return false;
}
