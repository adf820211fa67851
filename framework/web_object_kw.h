#pragma once
// The editor page class under every editor program: configuration and user
// switch, document location and navigation, rights word and edit lock,
// message table and status line, and the document listings.
//
// main of an editor program: `int main() { return RunEditorPage<CopyKW>(); }`
// (save writes its own, since it starts the post-save command afterwards).
//
// A program's PrintBody:
//     WebObject::PrintBody();
//     if (!MayChangeFiles()) { PrintStatus(); return 0; }  // state 0, or 3 (programs that change files)
//     if (!ReadConfig()) { PrintStatus(); return 0; }      // state 201/202/3/0
//     if (!ResolveRequestLocation(sub)) { PrintStatus(); return 0; }  // state 0
//     LoadDocument();
//     ... own work, setting state (and SetMessageArg) ...
//     PrintStatus();

#include <sys/stat.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cgi.h"
#include "core/lock.h"
#include "core/section_file.h"
#include "core/util.h"
#include "core/web_object.h"

// ---- Rights word bits ------------------------------------------------------
inline constexpr int RIGHT_EDITOR = 0x1;             // login is in Editor:
inline constexpr int RIGHT_AUTHOR = 0x2;             // login is in the document's Author:
inline constexpr int RIGHT_TITLE = 0x4;              // grant Title:
inline constexpr int RIGHT_CONTENT = 0x8;            // grant Content:
inline constexpr int RIGHT_ABSTRACT = 0x10;          // grant Abstract:
inline constexpr int RIGHT_TEMPLATE = 0x20;          // grant Template:
inline constexpr int RIGHT_SHOW_SUBDOC_LIST = 0x40;  // grant ShowSubdocList:
inline constexpr int RIGHT_IN_SUBDOC_LIST = 0x80;    // grant InSubdocList:
inline constexpr int RIGHT_NEW_SUBDOC = 0x100;       // grant NewSubdoc:
inline constexpr int RIGHT_IS_NEW_DOCUMENT = 0x200;  // grant IsNewDocument:
inline constexpr int RIGHT_PICTURE = 0x400;          // grant Picture:
inline constexpr int RIGHT_PREVIEW = 0x800;          // grant Preview:
inline constexpr int LOCKED_BY_OTHER = 0x1000;       // another login holds the edit lock
inline constexpr int RIGHT_INPUT = 0x2000;           // grant Input:

// ---- EVENT values ----------------------------------------------------------
inline constexpr int EVENT_NONE = 0;                  // PATH_INFO names no publication
inline constexpr int EVENT_ENTER_SUBDOC = 100;        // enter SUBDOCUMENTNAME
inline constexpr int EVENT_ENTER_SUBDOC_2 = 102;      // same as 100
inline constexpr int EVENT_GO_UP = 103;               // go to the superior document
inline constexpr int EVENT_EDIT = 104;                // stay (default)
inline constexpr int EVENT_SAVE_AND_GENERATE = 105;   // store and regenerate the page
inline constexpr int EVENT_PREVIEW = 106;             // store and show the generated page
inline constexpr int EVENT_NEW_SUBDOC = 107;          // move to a new free subdocument name
inline constexpr int EVENT_GENERATE_TREE = 109;       // regenerate the tree below
inline constexpr int EVENT_SAVE_WITH_SUPERIOR = 111;  // store, regenerate, and the superior too

// ---- States outside the message table --------------------------------------
inline constexpr int NO_MESSAGE = 65535;          // print no status line
inline constexpr int ERR_NO_PUBLICATION = 201;    // publication not in section PATH
inline constexpr int ERR_NO_USER = 202;           // REMOTE_USER unset

// ---- Message table ids of the file names -----------------------------------
inline constexpr int kMessageCount = 54;
inline constexpr int MSG_CONFIG_FILE = 47;    // korvane.conf
inline constexpr int MSG_CONTENT_TXT = 48;    // content.txt
inline constexpr int MSG_ABSTRACT_TXT = 49;   // abstract.txt
inline constexpr int MSG_CONTENT_OD = 50;     // content.od
inline constexpr int MSG_NEWSUBDOC_OD = 51;   // newsubdoc.od
inline constexpr int MSG_HTACCESS = 52;       // .htaccess
inline constexpr int MSG_CONTENT_LOCK = 53;   // content.lock

// ---- Limits of what the fields hold ----------------------------------------
inline constexpr size_t kMaxPublication = 19;
inline constexpr size_t kMaxDocDir = 254;
inline constexpr size_t kMaxSelected = 100;
inline constexpr size_t kMaxMessageArg = 119;
inline constexpr size_t kMaxPath = 255;      // any file path the programs build

// Seconds a content.lock stays in force after its modification time.
inline constexpr long kLockSeconds = 180;
// A lock modified at `modified` is in force at `now` (a future time counts).
bool IsLockInForce(long long modified, long long now);

// The text of message id (0..53) in this build; "" outside the table.
// Id 0 ends with a blank and the support contact. Each message holds at most
// one "%s" (see FormatMessage).
const std::string& MessageTable(int id);
// Message id with its "%s" (if any) replaced by arg; for 201 and 202 the
// status texts of this build. "" for other ids.
std::string FormatMessage(int id, std::string_view arg);

// dir + "/" + name; none when the result would be longer than kMaxPath.
std::optional<std::string> MakePath(std::string_view dir, std::string_view name);
// SCRIPT_NAME cut at its last "/" ("" when unset; whole when it holds none).
std::string CgiDirectory();
// korvane.conf in the working directory when readable there, else in the
// system configuration directory.
std::string ConfigFilePath();
// korvane.conf as ConfigFilePath chooses it, read with one open: the working
// directory's copy when it can be read there, else the system one (an empty
// property file when that is missing too).
std::unique_ptr<SectionFile> LoadConfigFile();

class WebObjectKW : public WebObject {
public:
    WebObjectKW();
    ~WebObjectKW() override;

    // WebObject's GET/POST split: both do nothing here.
    int DoGet() override;
    int DoPost() override;

    // Refuses a request whose body was over the bound (BodyRefused), then
    // requires REMOTE_USER (else state 202), reads korvane.conf (working
    // directory first, then the system configuration directory), finds the
    // publication root in section PATH (else state 201), loads the root's
    // content.od and switches the user. Returns root and stores it in `root`;
    // none on failure, with state 3, 201, 202, or 0 when a privileged
    // process could not drop its rights.
    virtual std::optional<std::string> ReadConfig();
    // The request's body was longer than KORVANE_MAX_FORM_BYTES and left
    // unread (cgi::BodyTooLarge): state 3 with the system's text for EFBIG,
    // and true. The request then does nothing else. The constructor sets
    // that state already, for the programs that refuse a request before
    // reading their configuration (state 0 being their refusal); every
    // program then meets it in ReadConfig, and run, which reads its
    // configuration itself, asks it.
    bool BodyRefused();
    // Sets `publication` from PATH_INFO (a trailing "/" is removed from the
    // process-wide PATH_INFO itself) and returns the EVENT number (0 when no
    // publication). A name over 19 characters gives no publication.
    virtual int ParseRequest();
    // The status line for `state`, then the reload script when
    // NeedsWorkspaceReload holds. Nothing for NO_MESSAGE.
    virtual void PrintStatus();
    // Red status line: state <= 5. Overrides call this for the low ids.
    virtual bool IsError();
    // Add the WORKSPACE reload script to the status line.
    virtual bool NeedsWorkspaceReload();

    // Switches group and user to UID: (fallback "nobody", then 65535) and
    // reads Editor: into `editors`. False only when the process started
    // privileged and could not switch: it must then stop (state 0). Called
    // before anything changes the process's ids: whether it may switch at
    // all is judged by the ids it was started with.
    bool SwitchUser();

    // GLOBAL of the root content.od, else PROPERTIES of korvane.conf. An
    // empty value in GLOBAL hides the korvane.conf value.
    std::optional<std::string> GetConfig(std::string_view key) const;
    // ResourceURL:, else "/KorvaneResource".
    std::string GetResourceUrl() const;
    // Form value of pattern ("CONTENT=") in the request data; "" when absent.
    std::string GetFormField(std::string_view pattern) const;

    // ---- Requests that change files ----
    // Whether this request may change files: its method is exactly "POST"
    // (case-sensitive: not GET, HEAD, PUT or "post") and the browser does not
    // mark it as coming from another origin (IsCrossOriginRequest,
    // core/origin.h). A page of another site can make the user's browser send
    // a GET or HEAD with the user's login, and a POST with its own Origin or
    // Sec-Fetch-Site. Every program, or dialog apply path, that can change a
    // file asks this before it reads anything else; when false it changes
    // nothing and ends with message 0 (state 0, red).
    bool MayChangeFiles() const;

    // ---- Request names ----
    // A request field whose value becomes a file or directory name
    // ("SUBDOCUMENTNAME=", "COMPONENTNAME=", ...): its value decoded with
    // every byte kept, a decoded NUL included (FormName), none when absent.
    // Read names with this, never with GetFormField or FormValue, which cut
    // at a decoded NUL; IsSafeName and IsSafeArticlePath then refuse a value
    // holding NUL, CR or LF.
    std::optional<std::string> GetFormName(std::string_view pattern) const;
    // The name fields of the framework's programs.
    static const std::array<std::string_view, 5> kRequestNameFields;  // ARTICLEPATH= ... TEMPLATENAME=
    // False when one of kRequestNameFields, or of `more` (a program's own
    // name fields, as {"COMPONENTNAME=", "NEWNAME="}), holds a decoded NUL,
    // CR or LF byte, or a component beginning with ".kw-" (the editor's own
    // entries, core/lock.h). Such a request is refused whole: the program
    // changes nothing and ends with message 0. ResolveRequestLocation asks this for
    // kRequestNameFields; a program with names of its own asks it for them
    // before it acts.
    bool RequestNamesAreSound(std::initializer_list<std::string_view> more = {}) const;
    // PROPERTIES value of the current document; "" when absent/not loaded.
    std::string GetDocProperty(std::string_view key) const;
    // Loads docDir/content.od into docProps (empty when missing), its status
    // into docStat and the rights word. EVENT 107 without the editor bit gives
    // rights 2. Returns false (rights 0, empty docProps) when there is no
    // valid location (docDir empty or its paths too long).
    bool LoadDocument();
    // templateProps := TemplatesPath:/Template:/content.od, or an empty
    // property file when either is missing or Template: is not a single name.
    bool LoadTemplate();

    // ---- The current document's directory ----
    // With holdDocumentDir set, LoadDocument opens docDir (following links,
    // as a path through it does) and the page holds it while it works with
    // the document: content.od, the content.lock check, ReadInDocumentDir
    // and the listings of docDir go relative to it, without resolving its
    // path again. Otherwise, or where docDir cannot be opened, they go by
    // path. DocumentDirFd is the held directory while docDir is still the
    // one it was opened for; -1 otherwise.
    int DocumentDirFd() const;
    // The same, at its first entry for a listing: one listed before is
    // rewound, and a listing then shows its entries as they are now.
    int DocumentDirForListing();
    // docDir/name (name a plain file name) as ReadFile reads it; none when
    // that path would be longer than kMaxPath or cannot be read.
    std::optional<std::string> ReadInDocumentDir(const std::string& name, struct stat* st = nullptr) const;

    // ---- Location and navigation ----
    // docDir := root + path [+ "/"] + name, without a trailing "/". Over 254
    // characters: docDir := "" (no location) and false.
    bool SetDocumentDir(std::string_view path, std::string_view name);
    // Moves (path, name) into its subdocument sub.
    void EnterSubdocument(std::string& path, std::string& name, std::string_view sub);
    // Moves (path, name) to its superior; the name left goes to `selected`.
    void GoToSuperior(std::string& path, std::string& name);
    // Moves (path, name) to the first free "novy", "novy1", ... ("new" in the
    // English build) below it; docDir names the new (absent) directory.
    // False (docDir "") when the new directory's path would be too long.
    bool NewDocumentName(std::string& path, std::string& name);
    // Applies event (100/102 with a non-empty sub enter it, else become 104;
    // 103 goes up; 107 picks a new name) and sets docDir. An empty path counts
    // as "/". Returns 0, with docDir "" and state 0, when path, name or an
    // entered sub is outside its safe form or docDir would be too long.
    int ResolveLocation(int& event, std::string& path, std::string& name,
                        const std::optional<std::string>& sub);
    // articlePath/articleName := ARTICLEPATH/ARTICLENAME of the request (absent:
    // "/" and ""), then ResolveLocation(event, articlePath, articleName, sub).
    // Returns 0 with state 0 when RequestNamesAreSound() does not hold.
    int ResolveRequestLocation(const std::optional<std::string>& sub);

    // ---- Rights and lock ----
    // The rights word of REMOTE_USER on the document whose property file is
    // file (lock looked up in docDir). Sets messageArg to a lock holder.
    int ComputeRights(const SectionFile& file);
    // REMOTE_USER is in list (blanks or commas between logins); only the first
    // occurrence of the login is examined.
    bool IsUserInList(const std::optional<std::string>& list) const;
    // The login of another user holding docDir/content.lock (in force for
    // 180 s; a future time counts as in force); none when there is no such lock.
    // An existing lock that cannot be read counts as held by "".
    std::optional<std::string> LockHolder() const;
    // rights | bit when key in ENABLE-CHANGE of file is non-empty.
    static int EnableChangeBit(int rights, int bit, std::string_view key, const SectionFile& file);

    // ---- Locks between requests (core/lock.h) ----
    // Locks the current document (docDir) in mode; take it before the first
    // read of the document, and hold at most one such lock. An exclusive
    // holder also removes the temporaries a killed request left there. False,
    // with state 3 and the system's text ("No such file or directory" when
    // the document is gone, "Resource temporarily unavailable" when the lock
    // was not had in time), when not held.
    bool LockDocument(DocumentLock& lock, LockMode mode);
    // Writes docProps back whole. The publication root's content.od also
    // holds GLOBAL and the user settings, which other requests change: it
    // is written under its shared-file lock, with this request's SetValue
    // changes applied to the file as it is now (SectionFile::WriteShared).
    // False, with errno set, when it could not be written.
    // mode: how a document other than the root is written (WriteWholeFile).
    bool WriteDocProps(WriteMode mode = WriteMode::kDurable);
    // The current document is the publication root document, whose
    // content.od WriteDocProps writes as a shared file.
    bool AtPublicationRoot() const;

    // ---- Status line ----
    // The reload script of frame WORKSPACE (URL-encoded query values).
    void PrintWorkspaceReload();
    // Sets state 1 (not writable), 2 (cannot be created) or 3 (system error,
    // its text in messageArg) when path cannot be written; else no change.
    void CheckWritable(const std::string& path);
    // messageArg := name HTML-escaped, cut to 119 characters (never inside an
    // entity). For names and other plain text.
    void SetMessageArg(std::string_view text);
    // messageArg := markup the program built itself (names inside already
    // escaped), cut to 119 characters.
    void SetMessageMarkup(std::string_view html);
    // selected := name, cut to 100 characters.
    void SetSelected(std::string_view name);

    // ---- Fields (declaration order of the page class) ----
    std::unique_ptr<SectionFile> config;         // korvane.conf; set by ReadConfig
    std::unique_ptr<SectionFile> rootProps;      // root content.od; set by ReadConfig
    std::unique_ptr<SectionFile> docProps;       // current document's content.od (LoadDocument)
    std::unique_ptr<SectionFile> templateProps;  // its template's content.od (LoadTemplate)
    struct stat docStat {};                      // status of docDir/content.od; zero when missing
    std::optional<std::string> editors;          // Editor: value, none when absent
    int rights = 0;                              // rights word on the current document
    int event = 0;                               // EVENT of the request
    std::string publication;                     // publication name, at most 19 characters
    std::optional<std::string> root;             // publication root directory (ReadConfig)
    std::string docDir;                          // current document directory, at most 254; "" = none
    std::string selected;                        // subdocument to preselect, at most 100
    std::string articlePath = "/";               // ARTICLEPATH: superior's virtual path
    std::string articleName;                     // ARTICLENAME: directory name, "" for the root
    int state = 0;                               // message id of the status line
    std::string messageArg;                      // status message argument, at most 119 (escaped)
    // Set by a program that reads the document's texts or lists it after
    // LoadDocument: the directory is then opened once (DocumentDirFd).
    bool holdDocumentDir = false;

private:
    Fd docDirFd_;                // docDir as LoadDocument opened it
    std::string docDirFdFor_;    // the docDir it was opened for
    bool docDirListed_ = false;  // read by a listing since it was opened
};

// The running editor page object (not owned); set by main before Run. One
// per thread: the page workers of a tree regeneration each run their own.
// constinit: with no dynamic initialiser to check for, an access is a plain
// thread-local load (the optimised sanitizer build otherwise misreads the
// check of that initialiser as a null pointer).
extern constinit thread_local WebObjectKW* CurrentObject;

// The main of an editor program whose page object is Page: reads the request,
// runs the page as the current object and deletes it.
template <class Page>
int RunEditorPage() {
    CgiRequest request;
    auto page = std::make_unique<Page>();
    CurrentObject = page.get();
    page->Run();
    CurrentObject = nullptr;
    return 0;
}

// ---- Rights tests ----
// rights holds author, editor or bit, and not LOCKED_BY_OTHER.
bool CanDo(int rights, int bit);
// rights holds author or editor together with LOCKED_BY_OTHER.
bool IsLockedForOwner(int rights);

// ---- Reserved names and listings ----
// content.txt, abstract.txt, content.od, newsubdoc.od, content.lock,
// .htaccess, index.html: never components. InitReservedNames fills the
// table once (any thread may call it).
extern std::array<std::string, 7> ReservedNames;
void InitReservedNames();
// False for names beginning with "." and for the reserved names.
bool IsComponentName(std::string_view name);
// Byte-wise comparison (strcmp sign) and its negation.
int CompareNames(const std::string& a, const std::string& b);
int CompareNamesReverse(const std::string& a, const std::string& b);
// Sorts names with CompareNames (ascending) or CompareNamesReverse.
void SortNames(std::vector<std::string>& names, bool descending = false);

// A list filler: stores a list (none when the source cannot be read) and
// returns its length.
using ItemList = std::optional<std::vector<std::string>>;
using ItemLister = std::function<int(ItemList& items)>;
// One entry of a directory as the listing gives it: its name and its type
// (a dirent d_type: DT_DIR, DT_REG, or DT_LNK and DT_UNKNOWN where only the
// file status can tell).
struct DirEntry {
    std::string name;
    unsigned char type;
};
// The entries of dir but "." and "..", in directory order; false when dir
// cannot be read. With self, the directory's own status (dev, ino) too.
bool ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries, struct stat* self = nullptr);
// The same for a directory open as fd, read from its start (a descriptor
// just opened, such as a DocumentLock's; fd stays open). A read error ends
// the listing, as it does ReadDirectory's.
bool ReadDirectoryFd(int fd, std::vector<DirEntry>& entries);
// Whether an entry of dir is a directory or a regular file, links followed;
// the status is taken only where the listing's type cannot tell.
bool IsDirectoryEntry(const std::string& dir, const DirEntry& entry);
bool IsRegularEntry(const std::string& dir, const DirEntry& entry);
// While one exists, the listings of dir are served from entries (read once
// by the owner, which makes no change to dir meanwhile).
class ListingCache {
public:
    ListingCache(const std::string& dir, const std::vector<DirEntry>& entries);
    ~ListingCache();
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;
    static const std::vector<DirEntry>* Find(const std::string& dir);

private:
    const std::string& dir_;
    const std::vector<DirEntry>& entries_;
    const ListingCache* outer_;
};

// Subdirectories (following links) of CurrentObject->docDir, unsorted; never
// the editor's own (names beginning with ".kw-": documents being built or
// deleted).
int ListSubdocuments(ItemList& items);
// Regular files (following links) of CurrentObject->docDir that
// IsComponentName accepts, unsorted.
int ListComponents(ItemList& items);
