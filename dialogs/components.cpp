// components: works on the component files of a document. Inserting a link
// or a picture never leaves the browser (the page hands the text to the
// dialog window's AddText); deleting and renaming are POSTed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/lock.h"
#include "core/output.h"
#include "core/util.h"
#include "dialogs/dialog.h"
#include "dialogs/components_texts.h"
#include "workspace/select_html_object.h"

// The page's script: PossibleSubmit and SelectComponent.
void PrintComponentScript();
// The block shown when the document has no components.
void PrintNoComponents();

class ComponentsKW : public Dialog {
public:
    bool IsError() override;
    int PrintForm() override;
    int ApplyForm() override;

    // The COMPONENTNAME list over ListComponents.
    std::unique_ptr<SelectHTMLObject> CreateComponentList();
};

namespace {

constexpr int kDeleted = 43;
constexpr int kRenamed = 44;
constexpr int kNothingDone = 45;
constexpr int kNameRefused = 46;
constexpr int kLocked = 5;
constexpr int kSystemError = 3;

}  // namespace

void PrintComponentScript() {
    OutLine("<SCRIPT LANGUAGE=\"JavaScript\">");
    // A list item's name as the list printed it (" name" and a line end):
    // the option's text and value would have their blanks collapsed.
    OutLine(
        "function ItemName(opt){ var t=opt.textContent; if (t.charAt(0)==\" \") t=t.substring(1); "
        "if (t.charAt(t.length-1)==\"\\n\") t=t.substring(0,t.length-1); return t;}");
    // The name as a URL path segment: what would end or break the attribute
    // or the URL is percent-encoded, every other character stays.
    OutLine(
        "function ComponentSegment(name){ var s=\"\"; for (var i=0;i<name.length;i++){ "
        "var c=name.charAt(i); var n=name.charCodeAt(i); "
        "if (n<32 || n==127 || \" \\\"<>&%#?\".indexOf(c)>=0) s+=\"%\"+(n<16?\"0\":\"\")+n.toString(16).toUpperCase(); "
        "else s+=c;} return s;}");
    // The chosen item posts its name whole.
    Outf("function PossibleSubmit(){ var f=document.FORM; var sel=f.COMPONENTNAME; "
         "if (sel.selectedIndex>=0) sel.options[sel.selectedIndex].value=ItemName(sel.options[sel.selectedIndex]); "
         "if (f.ACTION[3].checked && f.NEWNAME.value==\"\") alert(\"%s\"); "
         "if (f.ACTION[0].checked || f.ACTION[1].checked){ "
         "if (sel.selectedIndex<0) return false; "
         "var component=ComponentSegment(sel.options[sel.selectedIndex].value); "
         "if (f.ACTION[0].checked) top.AddText(\"<A HREF=\\\"\"+component+\"\\\"> ?????? <\\/A>\"); "
         "else top.AddText(\"<IMG SRC=\\\"\"+component+\"\\\"> \"); return false;} "
         "return true;}\n",
         JsEscape(kComponentsTexts.noNameAlert).c_str());
    OutLine(
        "function SelectComponent(sel){ if (sel.selectedIndex>=0) "
        "document.FORM.NEWNAME.value=ItemName(sel.options[sel.selectedIndex]);}");
    // Enter in NEWNAME submits the form: Apply() alone decides what is
    // posted, so an insert never leaves the browser that way either.
    OutLine("document.FORM.onsubmit=function(){ Apply(); return false;};");
    OutLine("</SCRIPT>");
}

void PrintNoComponents() {
    Out("<BR><TABLE><TR><TD WIDTH=\"50\"></TD><TD>");
    Outf("<BR><BR><BR><CENTER><FONT COLOR=\"%s\">%s</FONT></CENTER>", "FF0000", kComponentsTexts.noComponents);
    Out("</TD></TR></TABLE>");
}

bool ComponentsKW::IsError() { return state > kRenamed || WebObjectKW::IsError(); }

std::unique_ptr<SelectHTMLObject> ComponentsKW::CreateComponentList() {
    auto list = std::make_unique<SelectHTMLObject>(ItemLister(ListComponents));
    list->SetAddButton(std::nullopt);
    list->SetRemoveButton(std::nullopt);
    list->SetList("COMPONENTNAME", 5, kComponentsTexts.listTitle);
    list->SetSelectAttributes("onChange=\"SelectComponent(this)\"");
    list->SetFontAttributes("SIZE=\"-1\"");
    list->SetColors("#0000FF", "#FFFFFF");
    return list;
}

int ComponentsKW::PrintForm() {
    const bool allowed = CanDo(rights, RIGHT_AUTHOR);
    PrintFormHeader("components", "", allowed, true);
    if (allowed) {
        std::unique_ptr<SelectHTMLObject> list = CreateComponentList();
        if (list->count() >= 1) {
            PrintComponentScript();
            Out("<TABLE><TR><TD VALIGN=\"TOP\" ALIGN=\"LEFT\">");
            Outf("<INPUT TYPE=\"RADIO\" NAME=\"ACTION\" VALUE=\"0\" CHECKED> <FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT> <BR>",
                 "#000000", kComponentsTexts.actions[0]);
            for (int i = 1; i < 4; ++i)
                Outf("<INPUT TYPE=\"RADIO\" NAME=\"ACTION\" VALUE=\"%d\"> <FONT SIZE=\"-1\" COLOR=\"%s\">%s</FONT> <BR>", i,
                     "#000000", kComponentsTexts.actions[i]);
            Out("&nbsp;&nbsp;<INPUT TYPE=\"TEXT\" NAME=\"NEWNAME\" VALUE=\"\" SIZE=\"10\">");
            Out("</TD><TD VALIGN=\"TOP\">");
            list->Print();
            Out("</TD></TR></TABLE></CENTER>");
        } else {
            PrintNoComponents();
        }
    } else {
        PrintNotAuthorised(true);
    }
    Out("</FORM>");
    return 1;
}

int ComponentsKW::ApplyForm() {
    // A name holding NUL, CR or LF, or naming one of the editor's own
    // entries, is refused whole (message 0).
    if (!RequestNamesAreSound({"COMPONENTNAME=", "NEWNAME="})) {
        state = 0;
        return 1;
    }
    state = kNothingDone;
    DocumentLock lock;
    if (CanDo(rights, RIGHT_AUTHOR)) {
        // The directory is read and changed under its lock, and the rights
        // are those of the document as it is now.
        if (!LockDocument(lock, LockMode::Exclusive)) return 1;
        LoadDocument();
    }
    if (CanDo(rights, RIGHT_AUTHOR)) {
        const std::string action = GetFormField("ACTION=");
        const std::string name = GetFormName("COMPONENTNAME=").value_or("");
        const std::string newName = GetFormName("NEWNAME=").value_or("");
        // Only a listed component: no reserved file, subdirectory or path.
        ItemList components;
        ListComponents(components);
        bool listed = false;
        if (components)
            for (const std::string& c : *components) listed = listed || c == name;
        std::optional<std::string> path = listed ? MakePath(docDir, name) : std::nullopt;
        if (path && action.starts_with('2')) {
            if (unlink(path->c_str()) == 0) {
                state = kDeleted;
                SetMessageArg(name);
            } else {
                state = kSystemError;
                SetMessageArg(std::strerror(errno));
            }
        } else if (path && action.starts_with('3')) {
            InitReservedNames();
            state = kNameRefused;
            SetMessageArg(newName);
            if (IsSafeName(newName) && IsComponentName(newName)) {
                std::optional<std::string> target = MakePath(docDir, newName);
                int error = target ? RenameNoReplace(*path, *target) : ENAMETOOLONG;
                if (error == 0) {
                    state = kRenamed;
                } else if (error != EEXIST) {
                    // A taken name stays 46; anything else is a failure.
                    state = kSystemError;
                    SetMessageArg(std::strerror(error));
                }
            }
        }
    }
    if (IsLockedForOwner(rights)) state = kLocked;
    if (!IsError()) Out("<SCRIPT LANGUAGE=\"JavaScript\"> top.TOOLBAR.UpdateProperties();</SCRIPT>");
    return 1;
}

int main() { return RunEditorPage<ComponentsKW>(); }
