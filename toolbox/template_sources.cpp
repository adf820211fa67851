#include "toolbox/template_sources.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "core/util.h"
#include "toolbox/list_iterator.h"
#include "toolbox/quor_web_object.h"

namespace {

// No page to answer, or an empty key (none from every source but Content).
bool NothingToAsk(const std::string& key) { return key.empty() || !CurrentQuorObject; }

}  // namespace

std::optional<std::string> SourceQuor(const std::string& key, int*) {
    if (NothingToAsk(key)) return std::nullopt;
    return CurrentQuorObject->GetMainValue(key);
}

std::optional<std::string> SourceModule(const std::string& key, int*) {
    if (NothingToAsk(key)) return std::nullopt;
    if (key == "Name") return CurrentQuorObject->ModuleName();
    if (key == "Section") return CurrentQuorObject->SectionName();
    return CurrentQuorObject->GetModuleValue(key);
}

std::optional<std::string> SourceStatus(const std::string& key, int*) {
    if (NothingToAsk(key)) return std::nullopt;
    return CurrentQuorObject->GetStatusValue(key);
}

std::optional<std::string> SourceProperties(const std::string& key, int*) {
    if (NothingToAsk(key)) return std::nullopt;
    return CurrentQuorObject->GetPropertyValue(key);
}

std::optional<std::string> SourceContent(const std::string& key, int*) {
    return ContentFileText(key);
}

std::optional<std::string> SourceScript(const std::string& key, int*) {
    if (NothingToAsk(key)) return std::nullopt;
    QuorWebObject& page = *CurrentQuorObject;
    if (key == "PreProcess" && page.PreProcessOutput()) return page.PreProcessOutput();
    if (key == "PostProcess" && page.PostProcessOutput()) return page.PostProcessOutput();
    // A status word of its own, so the page's status stays; the script sees
    // the page's status as it stands.
    int status = page.Status();
    return page.RunScript(key, std::vector<std::string>{key}, status);
}

std::optional<std::string> SourceItem(const std::string& key, int*) {
    if (!CurrentIterator || key.empty()) return std::nullopt;
    if (key == "Record") return CurrentIterator->Record();
    if (key == "Index") return std::to_string(CurrentIterator->Index());
    long n = std::strtol(key.c_str(), nullptr, 10);
    if (n <= 0 || n > INT_MAX) return std::nullopt;
    return CurrentIterator->Field(static_cast<int>(n));
}

std::optional<std::string> ContentFileText(const std::string& id) {
    if (!CurrentQuorObject) return std::nullopt;
    // The page's path of a content id refuses what is not a plain name.
    std::optional<std::string> path = CurrentQuorObject->ContentFilePath(id);
    if (!path) return std::nullopt;
    return ReadFile(*path);
}

char PageSeparator() { return CurrentQuorObject ? CurrentQuorObject->Separator() : '|'; }
