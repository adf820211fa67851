#pragma once
// The save program's page object: stores a document, renames it, creates a
// subdocument, generates pages (one, with the superior, a whole tree) or
// previews one, and prepares the post-save command that main starts.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lock.h"
#include "core/section_file.h"
#include "core/template_syntax.h"
#include "framework/web_object_kw.h"

class NewDocListLock;
class TreeWorkers;

class SaveKW : public WebObjectKW {
public:
    SaveKW();
    ~SaveKW() override;

    // A preview (EVENT 106) prints a page whose HTML is its authors': the
    // response runs it sandboxed, in an opaque origin that can neither read
    // the editor's pages nor pass the origin check of the programs.
    int PrintHttpHeader() override;
    int PrintBody() override;
    bool IsError() override;
    bool NeedsWorkspaceReload() override;

    // Builds the argument vector of the post-save command or drops it.
    void PrepareExecAfterSave();
    // Hands the command and its four arguments over; none when nothing runs.
    void GetExecAfterSave(std::optional<std::string>& command, std::vector<std::string>& args);

    // Storing (save_document.cpp).
    void SaveDocument(int event);
    // The new name that NEW_ARTICLE_NAME asks for, when the document may
    // take it; none when no rename is asked, or it is refused (state 23, 24).
    std::optional<std::string> RenameTarget(int event);
    // Renames the document to newName and replaces its line in the list,
    // whose lock the caller holds; the document then has the new name.
    // False when it is not renamed: state 23 for a name taken meanwhile, 3
    // for a failure.
    bool RenameDocument(const std::string& newName, NewDocListLock& list);
    void SaveWithSuperior();
    // Writes text as the new file fileName of the document open as dirFd,
    // staged in files. False, with errno set, when it could not be written.
    bool WriteDocumentFile(StagedFiles& files, int dirFd, std::string_view fileName, std::string_view text);
    // The whole file docDir/fileName, "" when missing.
    std::string ReadDocumentFile(std::string_view fileName);
    void LoadTexts();
    void ReloadProperties();

    // Page generation (generate.cpp). fileName is used for 105 and 107 only;
    // any other event previews into the response.
    void GenerateHTML(int event, std::string_view fileName);
    // The comment that opens every generated page.
    static std::string GeneratorBanner();
    std::string ChooseNewTemplate();
    // The template file at path, read once per request: a tree of pages
    // shares its text (none when it cannot be read), and each page object
    // what the template engine found in it.
    struct ReadTemplate {
        const std::optional<std::string>* text = nullptr;
        TemplateParseCache parsed;
    };
    ReadTemplate& Template(const std::string& path);
    void CreateSubdocument();
    void GenerateTree();

    // One page of a tree regeneration, as the walk found it: its document
    // locked (shared) and listed.
    struct TreePage {
        std::string docDir, articlePath, articleName;
        DocumentLock lock;
        std::shared_ptr<const std::vector<DirEntry>> entries;  // none when not listed
    };
    // Generates the page under its lock (the caller lets it go): state 26
    // and its link for a bad template, WriteFailed when it cannot be written.
    void GenerateTreePage(TreePage& page);
    // A page object for a worker thread of a tree regeneration: the
    // configuration and request of this one, the template texts shared.
    std::unique_ptr<SaveKW> MakeTreeWorker() const;
    // The error of the last WriteFailed.
    int failedErrno = 0;
    // Set on a worker's page object: the failure's text is made by the
    // request's own object (strerror is no function for several threads).
    bool isWorker = false;
    // On a worker: asked before the page replaces the old one (it waits for
    // the pages before it); false: it does not.
    std::function<bool()> pageGate;

    // Page object fields read by the template interpreter and the template
    // data operations. content and abstract hold at least "" while a page is
    // generated.
    std::string content;
    std::string abstract;
    std::optional<SectionFile> itemProps;      // property file of the current loop item
    // The current item's texts are read when first asked for (a template that
    // shows none of them reads no text file): use ItemAbstract and ItemContent.
    std::optional<std::string> itemAbstract;   // none when the item has no abstract.txt
    std::optional<std::string> itemContent;    // none when the item has no content.txt
    const std::optional<std::string>& ItemAbstract();
    const std::optional<std::string>& ItemContent();
    struct stat itemStat {};                   // never cleared; zero before the first item
    // The item status as the template reads it: on a worker, a page that
    // reads it before it loads an item gets the one the page before it in
    // the walk ended with (inheritItemStat), as in one thread.
    const struct stat& ItemStat();
    void SetItemStat(const struct stat& st);
    bool itemStatKnown = true;                 // false: still the previous page's
    std::function<struct stat()> inheritItemStat;
    int itemCount = 0;
    std::vector<std::string> items;            // the one item list that template loops walk

    // --- template data ---
    // What templates read (template_data.cpp). i is the 0-based loop turn; it
    // may run past the list while a loop completes its last cycle of
    // segments. Every loader replaces the item list; an entry whose paths
    // would be longer than kMaxPath is left out of the list.
    // Subdocuments: dir "" (or beginning with a blank) = the document's own
    // (only when ShowSubdocList: is set); "/x" = from the root; else relative.
    int LoadSubdocumentList(std::string_view dir, bool reverse);
    // 0 when item i is hidden (InSubdocList: empty or missing); beyond the
    // list the item data is cleared and the answer is 1.
    int LoadSubdocument(int i, std::string_view dir);
    int LoadComponentList();                  // component files, directory order
    int StatComponent(int i);                 // itemStat of component i; always 1
    int LoadNewDocumentList();                // lines of root/newsubdoc.od
    int LoadNewDocument(int i);               // newest first; always 1
    int LoadItemList(std::string_view name);  // INPUT name: split at ","
    void FreeItemList();
    void FreeSubdocument();                   // drops the current item's data
    const std::string* GetSubdocName(int i) const;
    const std::string* GetNewdocPath(int i) const;
    std::optional<std::string> GetItemName(int i) const;
    std::optional<std::string> GetItemProperty(std::string_view section, std::string_view key) const;
    const struct stat* GetItemStat(int i);
    std::string GetItemTime();
    std::string GetItemDate();
    std::string GetItemISODate();
    std::string GetArticleTime() const;
    std::string GetArticleDate() const;
    std::string GetArticleISODate() const;
    std::optional<std::string> GetArticleProperty(std::string_view section, std::string_view key) const;
    bool UsesParagraphTags() const;
    std::string GetBaseURL() const;
    std::optional<std::string> GetNewsURL() const;
    std::optional<std::string> GetSuperdocTitle() const;
    std::optional<std::string> GetGlobal(std::string_view key) const;
    std::string GetEditURL() const;
    std::string GetEditEvent() const;
    // --- end template data ---

private:
    friend class TreeWorkers;
    struct DirId {
        dev_t dev;
        ino_t ino;
    };
    // One document of a tree and the documents below it; ancestors are the
    // directories above it, so a link back up the tree is not followed.
    void GenerateTreeStep(TreeWorkers& workers, std::vector<DirId>& ancestors, const std::string& dir,
                          const std::string& path, const std::string& name);
    // Ends the action with message 3 and the system's text for savedErrno.
    void WriteFailed(int savedErrno);
    // Whole-file writes whose failure leaves a meaningful errno.
    // The user's own files are flushed (their directories once, before the
    // status is printed); generated pages are not.
    static bool WriteWhole(const std::string& path, std::string_view data,
                           WriteMode mode = WriteMode::kDurableBatch);
    // A generated page. On a worker (pageGate set) a page replaced by rename
    // is left in pendingPage for the tree to commit in its turn; a change in
    // place waits for that turn (pageGate).
    bool WritePage(const std::string& path, std::string_view data);
    // Renames a pending page over the old one; false with errno as for a
    // failed write of path.
    static bool CommitPage(PendingReplace& pending, const std::string& path);
    PendingReplace pendingPage;
    std::string pendingPath;
    static bool WriteProps(const SectionFile& file);
    // docProps of the current document (the root's under its shared lock,
    // at once whatever the mode).
    bool WriteOwnProps(WriteMode mode);
    // Back to oldName after a rename whose store failed, under the list's lock.
    void UndoRename(const std::string& oldName, NewDocListLock& list);
    // The location and property file's path of the document under name.
    void TakeName(const std::string& name);
    // The name of the first form field whose posted value the section-file
    // store would refuse (its braces do not pair up), among those this save
    // would store; none when all can be stored.
    std::optional<std::string> RefusedField();

    DocumentLock docLock;               // the current document's, while it is written

    // Where the current item's texts are, until they are read.
    std::optional<std::string> itemAbstractPath;
    std::optional<std::string> itemContentPath;

    // The texts of the templates, shared by the request's page objects.
    struct TemplateTexts {
        std::mutex mutex;
        std::map<std::string, std::optional<std::string>> texts;  // never moved once read
    };
    std::shared_ptr<TemplateTexts> templateTexts = std::make_shared<TemplateTexts>();
    std::map<std::string, ReadTemplate> templates;  // never moved once made

    std::optional<std::string> execCommand;
    std::vector<std::string> execArgs;  // program name, root, path, name once prepared
    bool writeFailed = false;           // a write failed: the action stops
    bool renamed = false;               // the document has its new name now
    bool inTree = false;                // a tree regeneration is running
};
