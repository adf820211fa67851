// Configuration files generated from templates after a POST: whole files,
// or the part between two markers of an existing file.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/output.h"
#include "core/util.h"
#include "toolbox/quor_web_object.h"

namespace {

// Where the merged text waits before it is copied over the target. Fixed:
// the toolbox may run as the superuser, so no variable chooses it.
constexpr const char* kTempDirectory = "/tmp";

}  // namespace

std::vector<std::string> QuorWebObject::GeneratedTemplates() const {
    std::vector<std::string> names;
    for (int group = 0;; ++group) {
        std::string suffix = group == 0 ? std::string() : std::to_string(group);
        std::optional<std::string> templateName = GetModuleValue("ConfigOutTemplate" + suffix);
        if (!templateName || !GetModuleValue("ConfigOutFile" + suffix)) return names;
        names.push_back(std::move(*templateName));
    }
}

void QuorWebObject::GenerateFiles() {
    std::string defaultComment = mainConfig->GetValue("DEFAULT", "CommentChar:").value_or("#");
    for (int group = 0; !refused; ++group) {
        std::string suffix = group == 0 ? std::string() : std::to_string(group);
        std::optional<std::string> templateName = GetModuleValue("ConfigOutTemplate" + suffix);
        std::optional<std::string> target = GetModuleValue("ConfigOutFile" + suffix);
        if (!templateName || !target) return;
        std::string comment = GetModuleValue("ConfigOutCommentChar" + suffix).value_or(defaultComment);
        std::optional<std::string> partId = GetModuleValue("ConfigOutPartID" + suffix);
        std::string path = !target->empty() && (*target)[0] == '/' ? *target : contentPath + "/" + *target;
        if (partId)
            MergeTemplateFile(*templateName, path, *partId, comment);
        else
            WriteTemplateFile(*templateName, path);
    }
}

void QuorWebObject::WriteTemplateFile(std::string_view templateName, const std::string& path) {
    // A target that cannot be opened for writing gets nothing rendered (a
    // template's scripts do not run for it). A new one starts empty; a pipe
    // without a reader does not hold the request.
    if (!Trusted(templatePath + "/" + std::string(templateName))) return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return;
    close(fd);
    std::string text;
    // A rendering cut short at the output limit is no file: the old stays.
    if (!WriteTemplate(&text, templateName)) return;
    // Readers see the old file or the new one, never a part of it.
    WriteWholeFile(path, text);
}

void QuorWebObject::MergeTemplateFile(std::string_view templateName, const std::string& path,
                                      std::string_view partId, std::string_view commentString) {
    if (!Trusted(templatePath + "/" + std::string(templateName))) return;
    std::optional<std::string> old = ReadFile(path);
    if (!old) return;
    std::string module = moduleName.value_or("");
    std::string part(partId), comment(commentString);
    std::string begin = Format("%s[Quorvandile.%s.%s]", comment.c_str(), module.c_str(), part.c_str());
    std::string end = Format("%s[/Quorvandile.%s.%s]", comment.c_str(), module.c_str(), part.c_str());
    size_t b = old->find(begin);
    size_t e = old->find(end);
    bool hasBegin = b != std::string::npos, hasEnd = e != std::string::npos;
    if (hasBegin != hasEnd) return;
    // An end marker before the begin marker marks no part: keeping the file
    // is safer than repeating or losing the text between them.
    if (hasBegin && e < b + begin.size()) return;

    std::string rendered;
    if (!WriteTemplate(&rendered, templateName)) return;
    std::string text;
    if (hasBegin)
        text = old->substr(0, b + begin.size()) + rendered + old->substr(e);
    else
        text = *old + begin + rendered + end;

    std::string temp = std::string(kTempDirectory) + "/quorvandile.XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool written = true;
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    written = close(fd) == 0 && written;
    // Copied in place, the target keeps its owner and permissions.
    if (written) CopyFile(temp, path);
    unlink(temp.c_str());
}
