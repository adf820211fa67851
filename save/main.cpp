// save: stores a document posted by the workspace's form, generates pages,
// then starts the configured post-save command without waiting for it.

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cgi.h"
#include "core/output.h"
#include "save/save_kw.h"

int main() {
    CgiRequest request;

    std::optional<std::string> command;
    std::vector<std::string> args;
    {
        auto page = std::make_unique<SaveKW>();
        CurrentObject = page.get();
        page->Run();
        page->GetExecAfterSave(command, args);
        CurrentObject = nullptr;
    }
    if (!command) return 0;

    // The response is complete before the command can write to the same stream.
    FlushOutput();

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execv(command->c_str(), argv.data());
        _exit(127);  // nothing of the parent's buffers may be written twice
    }
    return 0;
}
