// Test-only CGI program over the bare page skeleton: tells which handler ran,
// the NAME field and, for a POST, what is still left on standard input.
#include <cstdio>
#include <string>

#include "core/cgi.h"
#include "core/output.h"
#include "core/web_object.h"

namespace {

std::string RestOfInput() {
    std::string rest;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) rest.append(buf, n);
    return rest;
}

class Probe : public WebObject {
public:
    Probe() {
        if (auto t = FormValue("TITLE=", cgi::RequestData)) title = *t;
        if (auto h = FormValue("HEAD=", cgi::RequestData)) headExtra = *h;
        if (auto b = FormValue("BODY=", cgi::RequestData)) bodyAttributes = *b;
    }
    int DoGet() override { return Report("GET"); }
    int DoPost() override {
        int result = Report("POST");
        Out("|rest=" + RestOfInput());
        return result;
    }

private:
    int Report(const char* handler) {
        Out(handler);
        Out("|NAME=");
        Out(FormValue("NAME=", cgi::RequestData).value_or("<none>"));
        // FAIL=1 makes the body report failure; the page must still close.
        return FormValue("FAIL=", cgi::RequestData) == "1" ? 0 : 1;
    }
};

}  // namespace

int main() {
    CgiRequest request;
    Probe page;
    return page.Run();
}
