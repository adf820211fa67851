// duplicator: the form takes up a source document from the main window
// (hidden SOURCE_ fields) and, on apply, copies its directory below the
// document then selected there.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cgi.h"
#include "core/lock.h"
#include "core/output.h"
#include "core/util.h"
#include "dialogs/dialog.h"
#include "dialogs/duplicator_texts.h"

class Duplicator : public Dialog {
public:
    Duplicator();

    bool IsError() override;
    bool NeedsWorkspaceReload() override;
    int PrintForm() override;
    int ApplyForm() override;
};

namespace {

constexpr int kCopiedWithSubdocs = 36;
constexpr int kCopiedAlone = 37;
constexpr int kNoRight = 38;
constexpr int kNoSource = 39;
constexpr int kNoName = 40;
constexpr int kSystemError = 3;

std::optional<std::string> RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The entries of dir that a copy takes (not the names beginning with '.'),
// with their kinds (links not followed); false when it cannot be read.
bool Entries(const std::string& dir, std::vector<std::pair<std::string, bool>>& entries) {
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) return false;
    while (const dirent* entry = readdir(handle.get())) {
        if (entry->d_name[0] == '.') continue;
        std::string path = dir + "/" + entry->d_name;
        struct stat st;
        bool isDir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.emplace_back(entry->d_name, isDir);
    }
    return true;
}

// Every source and target path of a copy of source into a directory whose
// path has targetLength characters stays within the limit.
bool FitsTheLimit(const std::string& source, size_t targetLength, bool recursive) {
    std::vector<std::pair<std::string, bool>> entries;
    if (!Entries(source, entries)) return true;  // the copy reports it
    for (const auto& [name, isDir] : entries) {
        size_t to = targetLength + 1 + name.size();
        if (source.size() + 1 + name.size() > kMaxEntryPath || to > kMaxEntryPath) return false;
        if (isDir && recursive && !FitsTheLimit(source + "/" + name, to, true)) return false;
    }
    return true;
}

// Copies the document source into target (made already): its files and
// links, then, when recursive, each subdocument the same way. Each document
// is read under its shared lock, and no two are held at once. 0, or the
// error number of the first entry that could not be copied.
int CopyDocument(const std::string& source, const std::string& target, bool recursive) {
    DocumentLock lock;
    if (!lock.Acquire(source, LockMode::Shared)) return errno;
    int failure = CopyTree(source, target, false);
    std::vector<std::pair<std::string, bool>> entries;
    if (recursive && !Entries(source, entries) && failure == 0) failure = errno;
    lock.Release();
    for (const auto& [name, isDir] : entries) {
        if (!isDir) continue;
        int error = CopyDocument(source + "/" + name, target + "/" + name, true);
        if (failure == 0) failure = error;
    }
    return failure;
}

}  // namespace

Duplicator::Duplicator() {
    bodyAttributes = "BGCOLOR=\"#FFFFFF\" VLINK=\"#000000\" ALINK=\"#000000\" LINK=\"#000000\"";
}

bool Duplicator::IsError() { return state > kCopiedAlone || WebObjectKW::IsError(); }

bool Duplicator::NeedsWorkspaceReload() { return state == kCopiedWithSubdocs || state == kCopiedAlone; }

int Duplicator::PrintForm() {
    const std::string resources = GetResourceUrl();
    Out("<SCRIPT LANGUAGE=\"JavaScript\">\n"
        "function GetDocumentValues(){ var f=document.FORM; "
        "f.SOURCE_ARTICLEPATH.value=top.GetARTICLEPATH(); "
        "f.DESTINATION_ARTICLENAME.value=top.GetARTICLENAME(); "
        "f.SOURCE_ARTICLENAME.value=top.GetARTICLENAME(); "
        "if (f.SOURCE_ARTICLEPATH.value==\"/\" && f.SOURCE_ARTICLENAME.value==\"\") f.COPY_TYPE[1].checked=true;}\n"
        "function GetSubdocumentValues(){ var f=document.FORM; var sub=top.GetSUBDOCUMENTNAME(); "
        "if (sub==null) { f.SOURCE_ARTICLEPATH.value=\"\"; f.DESTINATION_ARTICLENAME.value=\"\"; "
        "f.SOURCE_ARTICLENAME.value=\"\"; return; } "
        "var p=top.GetARTICLEPATH(); "
        "f.SOURCE_ARTICLEPATH.value=p.length==1 ? p+top.GetARTICLENAME() : p+\"/\"+top.GetARTICLENAME(); "
        "f.DESTINATION_ARTICLENAME.value=sub; f.SOURCE_ARTICLENAME.value=sub;}\n"
        "</SCRIPT>");
    PrintFormHeader("duplicator", "", true, false);
    Out("<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD VALIGN=\"TOP\">");
    Outf("<TABLE><TR><TD BGCOLOR=\"%s\" ALIGN=\"CENTER\">&nbsp;&nbsp;<FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT>"
         "&nbsp;&nbsp;</TD><TD>",
         "#0000FF", "#FFFFFF", kDuplicatorTexts.nameLabel);
    Out("<INPUT TYPE=\"TEXT\" NAME=\"DESTINATION_ARTICLENAME\" SIZE=\"20\" VALUE=\"\"><BR>");
    Out("<INPUT TYPE=\"HIDDEN\" NAME=\"SOURCE_ARTICLENAME\" VALUE=\"\">");
    Out("<INPUT TYPE=\"HIDDEN\" NAME=\"SOURCE_ARTICLEPATH\" VALUE=\"\">");
    Out("</TD><TR><TD></TD><TD>");
    Outf("<INPUT TYPE=\"RADIO\" NAME=\"COPY_TYPE\" VALUE=\"0\" CHECKED> <FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT><BR>",
         "#000000", kDuplicatorTexts.withSubdocs);
    Outf("<INPUT TYPE=\"RADIO\" NAME=\"COPY_TYPE\" VALUE=\"1\"> <FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT><BR>",
         "#000000", kDuplicatorTexts.onlyDocument);
    Out("</TD></TR></TABLE>");
    Out("</TD><TD WIDTH=20></TD><TD VALIGN=\"TOP\">");
    Outf("<A HREF=\"javascript:GetDocumentValues()\"><IMG SRC=\"%s/takeUp.gif\" ALT=\"%s\" BORDER=0></A><P>",
         HtmlEscape(resources).c_str(), kDuplicatorTexts.takeUpAlt);
    Out("</TD></TR></TABLE></CENTER></FORM>");
    return 1;
}

int Duplicator::ApplyForm() {
    if (!CanDo(rights, RIGHT_NEW_SUBDOC)) {
        state = kNoRight;
        return 1;
    }
    // A name holding NUL, CR or LF, or naming one of the editor's own
    // entries, is refused whole (message 0).
    if (!RequestNamesAreSound({"SOURCE_ARTICLENAME=", "SOURCE_ARTICLEPATH=", "DESTINATION_ARTICLENAME="})) {
        state = 0;
        return 1;
    }
    const std::string sourceName = GetFormName("SOURCE_ARTICLENAME=").value_or("");
    const std::string sourcePath = GetFormName("SOURCE_ARTICLEPATH=").value_or("");
    const std::string name = GetFormName("DESTINATION_ARTICLENAME=").value_or("");
    const std::string copyType = GetFormField("COPY_TYPE=");

    state = 0;
    // A document is never named like one of a document's own files.
    if (!IsSafeName(name) || !IsComponentName(name)) state = kNoName;
    // Tested second: a missing source wins over a missing name.
    if (sourcePath.empty() || !IsSafeArticlePath(sourcePath) || (!sourceName.empty() && !IsSafeName(sourceName)))
        state = kNoSource;
    if (state != 0) return 1;

    std::string source = *root + sourcePath;
    if (sourcePath.size() != 1) source += '/';
    source += sourceName;
    // Only an existing document is copied: nothing is created for a source
    // that is gone or that no document path can reach.
    struct stat st;
    if (source.size() > kMaxPath || ::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        state = kNoSource;
        return 1;
    }

    // The destination reaches into the source through a link: as if inside.
    std::optional<std::string> realSource = RealPath(source), realDest = RealPath(docDir);
    const bool linkedInside = realSource && realDest && (*realDest + "/").starts_with(*realSource + "/");

    const std::string prefix = kDuplicatorTexts.prefix;
    auto failed = [this](int error) {
        state = kSystemError;
        SetMessageArg(std::strerror(error));
        return 1;
    };
    // Built out of sight, then moved into place under the first free name;
    // removed again, with what was copied, on any failure.
    StagedDocument copy;
    bool built = false, builtRecursive = false;
    for (long n = -1;; ++n) {
        std::string candidateName = n < 0 ? name : prefix + name + (n == 0 ? "" : std::to_string(n));
        std::optional<std::string> candidate = MakePath(docDir, candidateName);
        // A link, even to a directory, takes the name; a dangling one does
        // not, but cannot take a document's place either (EEXIST below).
        if (candidate && ::stat(candidate->c_str(), &st) == 0) continue;
        // Refused before anything is created: a copy whose paths would pass
        // the limit would lose the entries that do not fit.
        if (!candidate) return failed(ENAMETOOLONG);
        // A copy into the source itself, or below it, never descends (the
        // plain byte prefix of the two paths decides).
        const bool recursive = copyType.starts_with('0') && !candidate->starts_with(source) && !linkedInside;
        if (!FitsTheLimit(source, candidate->size(), recursive)) return failed(ENAMETOOLONG);
        if (!built) {
            CheckWritable(*candidate);
            if (state != 0) return 1;
        }
        // A name taken meanwhile can change whether the copy descends: it
        // is then built again for the next name.
        if (!built || builtRecursive != recursive) {
            if (!copy.Create(docDir)) return failed(errno);
            // Its entries must fit below the name it is built under too.
            if (!FitsTheLimit(source, copy.path().size(), recursive)) return failed(ENAMETOOLONG);
            if (int error = CopyDocument(source, copy.path(), recursive)) return failed(error);
            built = true;
            builtRecursive = recursive;
        }
        int error = copy.MoveTo(candidateName);
        if (error == EEXIST) continue;
        if (error != 0) return failed(error);
        SetSelected(candidateName);
        state = recursive ? kCopiedWithSubdocs : kCopiedAlone;
        SetMessageArg(sourceName);
        return 1;
    }
}

int main() { return RunEditorPage<Duplicator>(); }
