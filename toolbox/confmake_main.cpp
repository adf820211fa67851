// confmake: a module's configuration form, its stored settings, and the
// configuration files generated from them.

#include <memory>

#include "core/cgi.h"
#include "toolbox/make_config.h"

int main() {
    CgiRequest request;
    auto page = std::make_unique<MakeConfig>(QUOR_CONFIG_DIRECTORY);
    CurrentQuorObject = page.get();
    page->Init();
    page->Run();
    CurrentQuorObject = nullptr;
    return 0;
}
