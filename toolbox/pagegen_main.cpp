// pagegen: module pages rendered from templates, and the list of a module's
// active member modules.

#include <memory>

#include "core/cgi.h"
#include "toolbox/create_page.h"

int main() {
    CgiRequest request;
    auto page = std::make_unique<CreatePage>(QUOR_CONFIG_DIRECTORY);
    CurrentQuorObject = page.get();
    page->Init();
    page->Run();
    CurrentQuorObject = nullptr;
    return 0;
}
