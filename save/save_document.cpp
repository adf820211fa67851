// Storing a document: rename, texts, properties and input items by the
// user's rights, then the page or its preview; and saving with the superior.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/cgi.h"
#include "core/lock.h"
#include "core/util.h"
#include "save/new_doc_list.h"
#include "save/save_kw.h"

namespace {

const char kDefaultTemplate[] = "default";

}  // namespace

bool SaveKW::WriteDocumentFile(StagedFiles& files, int dirFd, std::string_view fileName, std::string_view text) {
    // The names a document's files must keep are checked on the path.
    if (!MakePath(docDir, fileName)) {
        errno = ENAMETOOLONG;
        return false;
    }
    errno = 0;
    // A text that did not change keeps its file.
    if (files.Stage(dirFd, std::string(fileName), text, true)) return true;
    if (errno == 0) errno = EIO;
    return false;
}

std::string SaveKW::ReadDocumentFile(std::string_view fileName) {
    std::optional<std::string> path = MakePath(docDir, fileName);
    if (!path) return "";
    return ReadFile(*path).value_or("");
}

void SaveKW::LoadTexts() {
    content = ReadDocumentFile(MessageTable(MSG_CONTENT_TXT));
    abstract = ReadDocumentFile(MessageTable(MSG_ABSTRACT_TXT));
}

void SaveKW::ReloadProperties() {
    std::string path = MakePath(docDir, MessageTable(MSG_CONTENT_OD)).value_or("");
    docProps = std::make_unique<SectionFile>(path, docStat);
    rights = ComputeRights(*docProps);
}

std::optional<std::string> SaveKW::RenameTarget(int ev) {
    std::optional<std::string> newName = GetFormName("NEW_ARTICLE_NAME=");
    SetMessageArg(articleName);
    if (ev == EVENT_PREVIEW || !newName || *newName == articleName) return std::nullopt;
    // The publication root is no sibling of anything: it is never renamed.
    if (!CanDo(rights, RIGHT_AUTHOR) || articleName.empty()) {
        state = 24;
        return std::nullopt;
    }
    SetMessageArg(*newName);
    std::string target = docDir.substr(0, docDir.rfind('/') + 1) + *newName;
    struct stat st;
    // The renamed document's files must stay nameable, as LoadDocument asks,
    // and its name must not take the place of one of the superior's own files.
    InitReservedNames();
    if (!IsSafeName(*newName) || !IsComponentName(*newName) || target.size() > kMaxDocDir ||
        !MakePath(target, MessageTable(MSG_CONTENT_LOCK)) || lstat(target.c_str(), &st) == 0) {
        state = 23;
        return std::nullopt;
    }
    return newName;
}

void SaveKW::TakeName(const std::string& name) {
    articleName = name;
    SetDocumentDir(articlePath, articleName);
    // The properties read stay; only their file has another path now.
    docProps = std::make_unique<SectionFile>(MakePath(docDir, MessageTable(MSG_CONTENT_OD)).value_or(""),
                                             docProps->text());
}

bool SaveKW::RenameDocument(const std::string& newName, NewDocListLock& list) {
    const std::string oldName = articleName;
    const std::string target = docDir.substr(0, docDir.rfind('/') + 1) + newName;
    if (RenameNoReplace(docDir, target) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY)
            state = 23;
        else
            WriteFailed(errno);
        return false;
    }
    MarkDirectoryChanged(docDir.substr(0, docDir.rfind('/')));
    // The old line is the one replaced: articleName still holds the old name.
    if (!list.Update(articlePath, oldName, true, NewDocEntry(articlePath, newName))) {
        const int saved = errno;
        // A rename that cannot be recorded is undone: the document keeps its name.
        if (RenameNoReplace(target, docDir) != 0) {
            TakeName(newName);
            renamed = true;
        }
        WriteFailed(saved);
        return false;
    }
    TakeName(newName);
    renamed = true;
    return true;
}

void SaveKW::UndoRename(const std::string& oldName, NewDocListLock& list) {
    const std::string back = docDir.substr(0, docDir.rfind('/') + 1) + oldName;
    // Where the old name was taken meanwhile, the document keeps the new one
    // (and the workspace follows it there).
    if (RenameNoReplace(docDir, back) != 0) return;
    // The list as it was before the rename, the lines below the document
    // included. Should it not be written back, the new line names a document
    // that is gone: the next rewrite of the list drops it.
    list.Restore();
    TakeName(oldName);
    renamed = false;
}

std::optional<std::string> SaveKW::RefusedField() {
    if (CanDo(rights, RIGHT_TITLE) && !SectionFile::CanStore(GetFormField("TITLE="))) return std::string("TITLE");
    std::optional<std::string> templateName = FormValue("TEMPLATENAME=", cgi::RequestData);
    if (templateName && !IsSafeName(*templateName)) templateName.reset();
    if (CanDo(rights, RIGHT_TEMPLATE) && templateName && !SectionFile::CanStore(*templateName))
        return std::string("TEMPLATENAME");
    if (!CanDo(rights, RIGHT_INPUT)) return std::nullopt;
    // The items come from the template that the document will name.
    std::optional<std::string> named = CanDo(rights, RIGHT_TEMPLATE)
                                           ? templateName.value_or(kDefaultTemplate)
                                           : docProps->GetValue("PROPERTIES", "Template:");
    std::optional<std::string> dir = GetConfig("TemplatesPath:");
    std::string path;
    if (named && dir && IsSafeName(*named)) {
        if (auto templateDir = MakePath(*dir, *named)) path = MakePath(*templateDir, MessageTable(MSG_CONTENT_OD)).value_or("");
    }
    SectionFile items(path);
    for (int n = 1;; ++n) {
        std::string section = "ITEM" + std::to_string(n);
        if (!items.GetValue(section, "Title:")) break;
        std::optional<std::string> name = items.GetValue(section, "Name:");
        if (!name || name->empty()) continue;
        std::optional<std::string> value = FormValue(*name + "=", cgi::RequestData);
        if (value && !SectionFile::CanStore(*value)) return name;
    }
    return std::nullopt;
}

void SaveKW::SaveDocument(int ev) {
    // A value the store would refuse is never reported as saved: nothing of
    // the request is stored, the rename included.
    if (std::optional<std::string> field = RefusedField()) {
        state = 3;
        SetMessageArg(*field);
        return;
    }
    const std::optional<std::string> newName = RenameTarget(ev);
    if (state != 0) return;

    content = GetFormField("CONTENT=");
    if (std::optional<std::string> posted = FormValue("ABSTRACT=", cgi::RequestData))
        abstract = std::move(*posted);
    else
        abstract = ReadDocumentFile(MessageTable(MSG_ABSTRACT_TXT));
    std::string title = GetFormField("TITLE=");
    std::optional<std::string> templateName = GetFormName("TEMPLATENAME=");
    if (templateName && !IsSafeName(*templateName)) templateName.reset();

    // A template change is reported only where the new name is stored: the
    // stored name must occur in it (a request without a usable name stores
    // the default one). Without the right, or under another user's lock,
    // nothing changes and nothing is reported as changed.
    bool templateChanged = false;
    if (std::optional<std::string> stored = docProps->GetValue("PROPERTIES", "Template:")) {
        templateChanged = CanDo(rights, RIGHT_TEMPLATE) &&
                          templateName.value_or(kDefaultTemplate).find(*stored) == std::string::npos;
    }
    if (!templateName) templateName = kDefaultTemplate;

    auto release = [this] {
        content.clear();
        abstract.clear();
    };
    // All or nothing: every file of the request is written beside the one it
    // replaces and flushed, relative to the document's directory (so that
    // it moves with a rename), before the rename and before any takes its
    // place. A file that cannot be written removes them all: nothing is
    // stored and nothing renamed.
    StagedFiles files;
    Fd ownDir;
    int dirFd = docLock.fd();
    if (dirFd < 0) {
        ownDir.Reset(open(docDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dirFd = ownDir.get();
    }
    auto failed = [this, &files, &release] {
        const int saved = errno != 0 ? errno : EIO;
        files.Drop();
        WriteFailed(saved);
        release();
    };
    if (dirFd < 0) return failed();
    bool stored = false;  // something of the document is written
    if (CanDo(rights, RIGHT_CONTENT)) {
        if (!WriteDocumentFile(files, dirFd, MessageTable(MSG_CONTENT_TXT), content)) return failed();
        stored = true;
    }
    if (CanDo(rights, RIGHT_ABSTRACT)) {
        if (!WriteDocumentFile(files, dirFd, MessageTable(MSG_ABSTRACT_TXT), abstract)) return failed();
        stored = true;
    }
    if (CanDo(rights, RIGHT_TITLE)) docProps->SetValue("PROPERTIES", "Title:", title);
    if (CanDo(rights, RIGHT_TEMPLATE)) docProps->SetValue("PROPERTIES", "Template:", *templateName);

    // The items of the template named now: a changed template supplies them.
    LoadTemplate();
    for (int n = 1;; ++n) {
        std::string section = "ITEM" + std::to_string(n);
        if (!templateProps->GetValue(section, "Title:")) break;
        std::optional<std::string> name = templateProps->GetValue(section, "Name:");
        if (!name || name->empty()) continue;
        std::optional<std::string> value = FormValue(*name + "=", cgi::RequestData);
        if (value && CanDo(rights, RIGHT_INPUT)) docProps->SetValue("INPUT", *name + ":", *value);
    }
    templateProps.reset();

    const bool writeProps = CanDo(rights, 0xeffc);
    // The root's content.od also holds what other requests store: it is
    // written through its own lock, last.
    const bool sharedProps = AtPublicationRoot();
    if (writeProps && !sharedProps) {
        errno = 0;
        if (!docProps->Stage(files, dirFd, MessageTable(MSG_CONTENT_OD))) return failed();
    }
    stored = stored || writeProps;
    if (!files.Flush()) return failed();

    // The rename and its list line under the list's lock: no other request
    // sees the document gone from the list's old line before it is replaced.
    NewDocListLock list;
    const std::string oldName = articleName;
    if (newName) {
        errno = 0;
        if (!root || !list.Acquire(*root)) return failed();
        if (!RenameDocument(*newName, list)) {
            files.Drop();
            return release();
        }
    }
    if (!files.Commit()) {
        const int saved = errno != 0 ? errno : EIO;
        if (renamed) UndoRename(oldName, list);
        WriteFailed(saved);
        return release();
    }
    list.Release();
    if (writeProps && sharedProps && !WriteOwnProps(WriteMode::kDurableBatch)) return failed();
    if (renamed) state = 18;
    if (templateChanged) state = 22;

    // The page tells the time of the write that made it, not that of the load.
    if (CanDo(rights, 0xeffc) && ::stat(docProps->path().c_str(), &docStat) != 0) docStat = {};
    if (ev == EVENT_SAVE_AND_GENERATE && CanDo(rights, 0x4fc)) {
        GenerateHTML(EVENT_SAVE_AND_GENERATE, "index.html");
        if (state == 0) state = 15;
    }
    if (ev == EVENT_PREVIEW) {
        state = 25;
        if (CanDo(rights, RIGHT_PREVIEW)) {
            GenerateHTML(EVENT_PREVIEW, "");
            if (!writeFailed) state = 16;
        }
    }
    // A store without regeneration is a save all the same.
    if (state == 0 && stored) state = 15;
    if ((rights & LOCKED_BY_OTHER) && state == 0) state = 28;
    release();
}

void SaveKW::SaveWithSuperior() {
    event = EVENT_SAVE_AND_GENERATE;
    SaveDocument(EVENT_SAVE_AND_GENERATE);
    const int first = state;
    if (!articleName.empty() && !IsError()) {
        const std::string keptName = articleName;
        const std::string keptPath = articlePath;
        // The superior's page is generated with the superior's location.
        size_t slash = keptPath.rfind('/');
        articleName = keptPath.substr(slash + 1);
        articlePath = slash == 0 ? std::string("/") : keptPath.substr(0, slash);
        int ev = EVENT_SAVE_AND_GENERATE;
        // One document lock at a time: the document is written, and its
        // superior's page is generated from the superior read under its own.
        docLock.Release();
        DocumentLock superiorLock;
        if (ResolveLocation(ev, articlePath, articleName, std::nullopt) &&
            LockDocument(superiorLock, LockMode::Shared)) {
            ReloadProperties();
            if (rights & LOCKED_BY_OTHER) {
                state = 29;
            } else {
                LoadTexts();
                GenerateHTML(EVENT_SAVE_AND_GENERATE, "index.html");
                content.clear();
                abstract.clear();
                if (!writeFailed) state = 19;
            }
        }
        articleName = keptName;
        articlePath = keptPath;
    }
    // articleName already holds the new name after a rename.
    if (first == 18 && state == 19) state = 20;
    if (first == 22 && state == 19) state = 22;
}
