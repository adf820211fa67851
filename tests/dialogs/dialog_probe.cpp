// Test-only dialog over the Dialog base. Query fields of the GET steer the
// form: PROGRAM (default "probe"), ATTR (form attributes), APPLY=1, UPDATE=1,
// ENABLED=1 (the Flag checkbox), TABLE=1 (the refusal block in its table),
// LINK=1 (the apply link). A POST stores FLAG as Flag:, writes content.od
// and reports state 32.
#include "core/output.h"
#include "dialogs/dialog.h"

namespace {

class ProbeDialog : public Dialog {
public:
    int PrintForm() override {
        std::string program = GetFormField("PROGRAM=");
        PrintFormHeader(program.empty() ? "probe" : program, GetFormField("ATTR="),
                        GetFormField("APPLY=") == "1", GetFormField("UPDATE=") == "1");
        PrintCheckbox("FLAG", "Flag", "Flag:", GetFormField("ENABLED=") == "1");
        PrintNotAuthorised(GetFormField("TABLE=") == "1");
        if (GetFormField("LINK=") == "1") PrintApplyLink();
        OutLine("</FORM>");
        return 1;
    }
    int ApplyForm() override {
        StoreCheckbox("FLAG=", "Flag:");
        docProps->Write();
        state = 32;
        return 1;
    }
};

}  // namespace

int main() { return RunEditorPage<ProbeDialog>(); }
