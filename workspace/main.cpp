#include <memory>

#include "core/cgi.h"
#include "workspace/workspace_kw.h"

int main() {
    CgiRequest request;
    auto page = std::make_unique<WorkspaceKW>();
    CurrentObject = page.get();
    page->Run();
    CurrentObject = nullptr;
    return 0;
}
