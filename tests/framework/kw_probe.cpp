// Test-only editor program: runs the framework's steps and shows what they
// left behind, then the status line. Form fields steer it:
//   DUMP=1      print the framework's fields before the status line
//   CONF=key    with DUMP, also GetConfig of key
//   TEMPLATE=1  with DUMP, also LoadTemplate and the template's ITEM1 Name:
//   LIST=1      with DUMP, also the sorted listings
//   STATE=n     state to report; ARG=text messageArg (escaped)
//   CHECK=path  CheckWritable(path) after STATE
//   RELOAD=1    ask for the workspace reload script
//   ERRFROM=n   count states from n up as errors as well
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "core/cgi.h"
#include "core/output.h"
#include "framework/web_object_kw.h"

namespace {

class ProbeKW : public WebObjectKW {
public:
    int PrintBody() override {
        WebObject::PrintBody();
        if (!ReadConfig()) {
            PrintStatus();
            return 0;
        }
        if (!ResolveRequestLocation(FormValue("SUBDOCUMENTNAME=", cgi::RequestData))) {
            PrintStatus();
            return 0;
        }
        LoadDocument();
        if (GetFormField("DUMP=") == "1") Dump();
        if (auto s = FormValue("STATE=", cgi::RequestData)) state = std::atoi(s->c_str());
        if (auto a = FormValue("ARG=", cgi::RequestData)) SetMessageArg(*a);
        if (auto c = FormValue("CHECK=", cgi::RequestData)) CheckWritable(*c);
        PrintStatus();
        return 0;
    }

    bool IsError() override {
        std::string from = GetFormField("ERRFROM=");
        if (!from.empty() && state >= std::atoi(from.c_str())) return true;
        return WebObjectKW::IsError();
    }

    bool NeedsWorkspaceReload() override { return GetFormField("RELOAD=") == "1"; }

private:
    static void Line(const std::string& key, const std::string& value) { OutLine(key + "=" + value); }

    static void List(const std::string& key, ItemList& items, int count) {
        std::string text = items ? std::to_string(count) + ":" : "none";
        if (items) {
            SortNames(*items);
            for (const auto& n : *items) text += " " + n;
        }
        Line(key, text);
    }

    void Dump() {
        OutLine("<PRE>");
        Line("publication", publication);
        Line("event", std::to_string(event));
        Line("pathInfo", cgi::PATH_INFO.value_or("<unset>"));
        Line("root", root.value_or("<none>"));
        Line("docDir", docDir);
        Line("articlePath", articlePath);
        Line("articleName", articleName);
        Line("selected", selected);
        Line("rights", Format("0x%X", static_cast<unsigned>(rights)));
        Line("messageArg", messageArg);
        Line("editors", editors.value_or("<none>"));
        Line("ids", Format("%d %d %d %d", static_cast<int>(getuid()), static_cast<int>(geteuid()),
                           static_cast<int>(getgid()), static_cast<int>(getegid())));
        Line("groups", std::to_string(getgroups(0, nullptr)));
        Line("resource", GetResourceUrl());
        Line("title", GetDocProperty("Title:"));
        std::string key = GetFormField("CONF=");
        if (!key.empty()) Line("conf", GetConfig(key).value_or("<none>"));
        if (GetFormField("TEMPLATE=") == "1") {
            LoadTemplate();
            Line("template", templateProps->GetValue("ITEM1", "Name:").value_or("<none>"));
        }
        if (GetFormField("LIST=") == "1") {
            ItemList subs, comps;
            int n = ListSubdocuments(subs);
            List("subdocuments", subs, n);
            n = ListComponents(comps);
            List("components", comps, n);
        }
        OutLine("</PRE>");
    }
};

}  // namespace

int main() { return RunEditorPage<ProbeKW>(); }
