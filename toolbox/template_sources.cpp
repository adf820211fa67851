#include "toolbox/template_sources.h"

#include <climits>
#include <cstdlib>

#include "toolbox/list_iterator.h"

// Until the page object is in place the sources have nothing to answer from.

std::optional<std::string> SourceQuor(const std::string&, int*) { return std::nullopt; }
std::optional<std::string> SourceModule(const std::string&, int*) { return std::nullopt; }
std::optional<std::string> SourceStatus(const std::string&, int*) { return std::nullopt; }
std::optional<std::string> SourceProperties(const std::string&, int*) { return std::nullopt; }
std::optional<std::string> SourceContent(const std::string&, int*) { return std::nullopt; }
std::optional<std::string> SourceScript(const std::string&, int*) { return std::nullopt; }

bool IsContentId(const std::string& id) {
    return id != "." && id != ".." && id.find('/') == std::string::npos;
}

std::optional<std::string> ContentFileText(const std::string&) { return std::nullopt; }

char PageSeparator() { return '|'; }

std::optional<std::string> SourceItem(const std::string& key, int*) {
    if (!CurrentIterator || key.empty()) return std::nullopt;
    if (key == "Record") return CurrentIterator->Record();
    if (key == "Index") return std::to_string(CurrentIterator->Index());
    long n = std::strtol(key.c_str(), nullptr, 10);
    if (n <= 0 || n > INT_MAX) return std::nullopt;
    return CurrentIterator->Field(static_cast<int>(n));
}
