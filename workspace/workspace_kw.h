#pragma once
// The workspace program's page object: the editing form EDIT of one document
// in frame WORKSPACE, the subdocument list it writes into frame SUBDOC, the
// toolbar switching script, and the start or error page when the
// publication cannot be opened.
//
// Every value from a document, a user or the request is escaped for the
// place it is printed in, so the browser shows and posts back exactly the
// stored bytes; the template's own Type:, Size:, Parameters: and item titles
// are the administrator's markup and are printed as given.

#include <optional>
#include <string>
#include <string_view>

#include "framework/web_object_kw.h"
#include "workspace/user_settings.h"

class WorkspaceKW : public WebObjectKW {
public:
    WorkspaceKW();
    ~WorkspaceKW() override;

    int PrintBody() override;

    // selected := SELECTED of the request, unless navigation has set it.
    void TakeSelected();
    // content and abstract := the document's two texts ("" when missing).
    int ReadDocumentTexts();

    // Pieces of form EDIT, in page order.
    void PrintHiddenFields(bool longHead);
    void PrintTitleField(int rights, std::string_view title);
    void PrintNameField(int rights);
    int PrintTemplateList(int rights);
    // Hidden SUBDOCUMENTNAME and the script that rewrites frame SUBDOC;
    // returns the number of subdocuments.
    int PrintSubdocumentList();
    void PrintDocumentLink();
    void PrintInputItems(int rights);
    void PrintAbstractArea(int rights, std::string_view abstractText);
    void PrintContentArea(int rights, std::string_view contentText);
    void PrintWarning();
    // Switches toolbar buttons 7, 8, 6, 2, 3 and 4 by the rights word and
    // the number of subdocuments.
    void PrintToolbarUpdate(int subdocCount);
    // Banner and text for states 201 and 202; the name form for 201.
    void PrintStartPage();

    std::string docPath = "/";               // ARTICLEPATH as navigation leaves it
    std::string docName;                     // ARTICLENAME as navigation leaves it
    std::optional<std::string> subdocName;   // SUBDOCUMENTNAME of the request
    std::string content;                     // content.txt
    std::string abstract;                    // abstract.txt
    UserSettings userSettings;               // REMOTE_USER's, once the configuration is read
};

// UpdateToolbar disabling buttons 0 to 10, run at once.
void PrintToolbarDisabled();
// "top.TOOLBAR.EnableButton(n);" / "...DisableButton(n);"; nothing for n < 0.
void PrintEnableButton(int n);
void PrintDisableButton(int n);
