// upload: stores a file sent from the browser as the document's main text,
// its abstract or one of its components. The form is multipart: the body
// stays on standard input for ParseMultipart, which streams the file into an
// unnamed temporary file; the target is then replaced whole from it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/cgi.h"
#include "core/lock.h"
#include "core/output.h"
#include "core/util.h"
#include "dialogs/dialog.h"
#include "dialogs/multipart.h"
#include "dialogs/upload_texts.h"

namespace {

constexpr int kNotWritable = 1;
constexpr int kSystemError = 3;
constexpr int kNoRight = 4;
constexpr int kLocked = 5;
constexpr int kMainTextStored = 6;
constexpr int kAbstractStored = 7;
constexpr int kFileStored = 8;
constexpr int kFileReplaced = 9;
constexpr int kNoFileChosen = 40;

// Block size of the reads of the body and the writes of the temporary file.
constexpr size_t kIoBlock = 1 << 20;

// A new file in the system's temporary directory that only its owner can
// read, created exclusively and without a name, so that nothing stays
// behind, however the process ends. -1 (errno set) when it cannot be made.
int CreateTemporaryFile() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && env[0] == '/' ? env : P_tmpdir;
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a fresh name, unlinked at once.
    std::string pattern = dir + "/upload.XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

class UploadKW : public Dialog {
public:
    UploadKW() {
        state = 0;
        articlePath.clear();
        articleName.clear();
        bodyAttributes = "BGCOLOR=\"#FFFFFF\"";
    }

    int PrintBody() override;
    bool IsError() override { return state > 9 || state <= 5; }
    bool NeedsWorkspaceReload() override { return state == kMainTextStored || state == kAbstractStored; }
    int PrintForm() override;
    int ApplyForm() override;
    // A malformed body ends the page after its head.
    int PrintHtmlClose() override { return malformed_ ? 1 : Dialog::PrintHtmlClose(); }

    void PrintRadio(const char* name, const char* label, const char* value, const char* attributes);

private:
    // Stores the file now in temp_ at target for destination, or says why not.
    void Store(char destination, const std::string& fileName);

    bool malformed_ = false;
    Fd temp_;
};

int UploadKW::PrintBody() {
    WebObject::PrintBody();
    if (RefuseNewDocument()) return 0;
    if (!ReadConfig()) {
        PrintStatus();
        return 0;
    }
    if (cgi::REQUEST_METHOD == "GET") {
        PrintForm();
        return 1;
    }
    // The body of any other request than a same-origin POST stays unread.
    if (MayApply()) ApplyForm();
    else state = 0;
    if (!malformed_) PrintStatus();
    return 1;
}

void UploadKW::PrintRadio(const char* name, const char* label, const char* value, const char* attributes) {
    Outf("<INPUT TYPE=\"RADIO\" NAME=\"%s\" VALUE=\"%s\" %s>&nbsp;&nbsp;<FONT SIZE=\"-1\" COLOR=\"#000000\">%s</FONT><BR>",
         name, value, attributes, label);
}

int UploadKW::PrintForm() {
    if (!ResolveRequestLocation(std::nullopt)) {
        PrintStatus();
        return 0;
    }
    LoadDocument();
    bool mainText = CanDo(rights, RIGHT_CONTENT);
    bool abstractText = CanDo(rights, RIGHT_ABSTRACT);
    bool componentRight = CanDo(rights, RIGHT_AUTHOR);
    bool anyRight = mainText || abstractText || componentRight;
    PrintFormHeader("upload", "ENCTYPE=\"multipart/form-data\"", anyRight, true);
    OutLine("<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>");
    if (abstractText) PrintRadio("DESTINATION", kUploadTexts.abstract, "2", "");
    if (mainText) PrintRadio("DESTINATION", kUploadTexts.mainText, "1", "");
    if (componentRight) PrintRadio("DESTINATION", kUploadTexts.components, "3", "CHECKED");
    if (anyRight) OutLine("<P><INPUT TYPE=\"FILE\" NAME=\"SOURCE\"><BR>");
    else PrintNotAuthorised(false);
    OutLine("</TD></TR></TABLE></FORM>");
    return 1;
}

int UploadKW::ApplyForm() {
    // The page head leaves before a long body is read.
    FlushOutput();
    if (!std::getenv("CONTENT_LENGTH")) {
        malformed_ = true;
        return 0;
    }
    temp_.Reset(CreateTemporaryFile());
    if (temp_.get() < 0) {
        state = kSystemError;
        SetMessageArg(std::strerror(errno));
        return 0;
    }
    // Input and the temporary file go in large blocks: the window's pieces
    // are small. Memory stays bounded by these two buffers.
    // (Only a multipart body is still unread: a buffer is set before any read.)
    if (cgi::CONTENT_TYPE && cgi::CONTENT_TYPE->rfind("multipart/form-data", 0) == 0)
        std::setvbuf(stdin, nullptr, _IOFBF, kIoBlock);
    UploadFields fields;
    int writeError = 0;
    std::string pending;
    pending.reserve(kIoBlock);
    auto flush = [&] {
        if (WriteAll(temp_.get(), pending)) {
            pending.clear();
            return true;
        }
        writeError = errno;
        return false;
    };
    MultipartResult result = ParseMultipart(stdin, fields, [&](std::string_view piece) {
        if (pending.size() + piece.size() > kIoBlock && !flush()) return false;
        if (piece.size() >= kIoBlock) {
            if (WriteAll(temp_.get(), piece)) return true;
            writeError = errno;
            return false;
        }
        pending.append(piece);
        return true;
    });
    if (result == MultipartResult::kRead && !flush()) result = MultipartResult::kWriteFailed;
    if (result == MultipartResult::kMalformed) {
        malformed_ = true;
        return 0;
    }
    if (result == MultipartResult::kWriteFailed) {
        state = kSystemError;
        SetMessageArg(std::strerror(writeError ? writeError : EIO));
        return 0;
    }

    articlePath = *fields.values[UploadFields::kArticlePath];
    articleName = *fields.values[UploadFields::kArticleName];
    if (!ResolveLocation(event, articlePath, articleName, std::nullopt)) return 0;
    SetMessageArg(articleName);
    // The body is read: the document is locked only for the store, and read
    // under its lock.
    DocumentLock lock;
    if (!LockDocument(lock, LockMode::Exclusive)) return 0;
    if (!LoadDocument()) {
        PathTooLong();
        return 0;
    }
    const std::string destination = fields.values[UploadFields::kDestination].value_or("");
    Store(destination.empty() ? '\0' : destination[0], *fields.values[UploadFields::kSource]);
    // The temporary file has no name: closing it removes it.
    temp_.Reset(-1);
    if (IsLockedForOwner(rights)) state = kLocked;
    return 1;
}

void UploadKW::Store(char destination, const std::string& fileName) {
    std::optional<std::string> target;
    int right = 0;
    std::string component = fileName;
    switch (destination) {
    case '1':
        target = MakePath(docDir, MessageTable(MSG_CONTENT_TXT));
        right = RIGHT_CONTENT;
        break;
    case '2':
        target = MakePath(docDir, MessageTable(MSG_ABSTRACT_TXT));
        right = RIGHT_ABSTRACT;
        break;
    case '3':
        // A name that holds a line break or NUL names no file of ours.
        if (HoldsNulOrLineBreak(fileName)) return;
        InitReservedNames();
        if (!component.empty() && !IsComponentName(component)) component += "_";
        // Whatever the reader gave, the component stays inside the document.
        if (!component.empty() && !IsSafeName(component)) return;
        target = MakePath(docDir, component);
        right = RIGHT_AUTHOR;
        break;
    default:
        return;  // no destination chosen: nothing to store
    }
    if (!CanDo(rights, right)) {
        state = kNoRight;
        return;
    }
    // The user chose no file: nothing replaces what the document holds.
    if (fileName.empty()) {
        state = kNoFileChosen;
        return;
    }
    if (!target) {
        state = kSystemError;
        SetMessageArg(std::strerror(ENAMETOOLONG));
        return;
    }
    CheckWritable(*target);
    struct stat old {};
    // The target is replaced where it is, never written through a link.
    if (state == 0 && lstat(target->c_str(), &old) == 0) {
        if (S_ISLNK(old.st_mode)) {
            state = kNotWritable;
        } else if (S_ISDIR(old.st_mode)) {
            state = kSystemError;
            SetMessageArg(std::strerror(EISDIR));
        }
    }
    if (state != 0) return;
    struct stat st {};
    bool existed = lstat(target->c_str(), &st) == 0;
    errno = 0;
    if (!WriteWholeFileFrom(*target, temp_.get())) {
        state = kSystemError;
        SetMessageArg(std::strerror(errno ? errno : EIO));
        return;
    }
    switch (destination) {
    case '1': state = kMainTextStored; break;
    case '2': state = kAbstractStored; break;
    default:
        state = existed ? kFileReplaced : kFileStored;
        SetMessageArg(fileName);
    }
}

}  // namespace

int main() { return RunEditorPage<UploadKW>(); }
