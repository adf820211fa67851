#pragma once
// The base of the document dialogs. A dialog opens in the editor's dialog
// window (resources/dialog.html): a GET prints its form for the document the
// main window shows, any other request applies the posted form and answers
// with the status line alone, in the main window's STATUS frame.
//
// A dialog program is its class plus
//     int main() { return RunEditorPage<PropertiesKW>(); }
// Its PrintForm begins with PrintFormHeader and closes form FORM itself; its
// ApplyForm reports through state and messageArg. Dialog::PrintBody has then
// located the document (docDir, articlePath, articleName) and loaded it
// (docProps, rights).
//
// The window's contract: top.GetARTICLEPATH(), top.GetARTICLENAME(),
// top.GetSUBDOCUMENTNAME() (null when none is selected), top.AddText(text),
// and top.CHOOSER.button with Enable() and Disable(), whose click calls the
// page's Apply().

#include <string>
#include <string_view>

#include "framework/web_object_kw.h"

class Dialog : public WebObjectKW {
public:
    Dialog();

    // The request flow: configuration, location, document, then PrintForm
    // for a GET, or ApplyForm (when MayApply) and the status line otherwise.
    // An apply path with EVENT 107 ends at once with message 0.
    int PrintBody() override;

    // A checkbox bound to the document's PROPERTIES value of key: ticked for
    // a non-empty value. Grey and nameless (never posted) when not enabled.
    virtual void PrintCheckbox(std::string_view name, std::string_view label, std::string_view key,
                               bool enabled);
    // docProps PROPERTIES key := the posted value of fieldPattern ("NAME="),
    // "" when absent. In memory only: the caller writes the file.
    virtual void StoreCheckbox(std::string_view fieldPattern, std::string_view key);
    // "<A HREF="javascript:Apply()"> Execute </A><P>".
    virtual void PrintApplyLink();
    // The page script (Update() when withUpdate, Apply() and the enabled
    // CHOOSER button when applyEnabled, else the disabled button), then the
    // opening of form FORM, posting to program into frame STATUS, with the
    // hidden ARTICLEPATH and ARTICLENAME that Apply() fills. formAttributes
    // is markup the program built.
    virtual void PrintFormHeader(std::string_view program, std::string_view formAttributes,
                                 bool applyEnabled, bool withUpdate);
    virtual int PrintForm() = 0;
    virtual int ApplyForm() = 0;
    // Whether ApplyForm acts on the located document. When it does and the
    // document's files cannot be named within the path limit, the apply
    // path ends with message 3 instead.
    virtual bool InvolvesDocument() const { return true; }

    // The red refusal block: the lock text for an editor or author kept out
    // by another user's lock, else the not-authorised text.
    void PrintNotAuthorised(bool withTable);
    // A grey checkbox without a name showing a stored value (ticked when
    // non-empty); label is markup the program built.
    void PrintDisabledCheckbox(std::string_view value, std::string_view label);

    // The attribute text of a checkbox showing a stored flag: "CHECKED" for
    // a non-empty value, "" otherwise. The stored text itself never reaches
    // the tag.
    static const char* CheckedAttribute(std::string_view value);

    // Whether the apply path may change files: a POST, exactly, that no
    // other origin sent (MayChangeFiles).
    bool MayApply() const;
    // An apply path with EVENT 107. Only save creates a new document: any
    // other program would act on it with its creator's rights. Refused
    // before anything is read: the status line of message 0, and true.
    bool RefuseNewDocument();
    // The document's files cannot be named within the path limit: message 3
    // with the system's text for ENAMETOOLONG.
    void PathTooLong();
};
