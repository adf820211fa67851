#pragma once
// The variable sources the toolbox adds to every template it renders. Each
// answers from the running page object, CurrentQuorObject, and returns a new
// value or none. Key matching is exact; the other keys go to the page
// object's look-ups, which take them with or without their trailing ":".
//
//   Quor        any key: a DEFAULT value of quor.conf
//   Module      Name, Section, or a key of the request's module section
//   Status      a STATUS entry for the request's status (none while it is 0)
//   Properties  a key of the module's PROPERTIES section
//   Content     the whole content file of an id ("" is the module list)
//   Script      PreProcess, PostProcess: their captured output; any other
//               name: the output of that script, started now
//   Item        Record, Index, or field n (from 1) of CurrentIterator's record

#include <optional>
#include <string>

#include "toolbox/quor_template.h"

std::optional<std::string> SourceQuor(const std::string& key, int* flag);
std::optional<std::string> SourceModule(const std::string& key, int* flag);
std::optional<std::string> SourceStatus(const std::string& key, int* flag);
std::optional<std::string> SourceProperties(const std::string& key, int* flag);
std::optional<std::string> SourceContent(const std::string& key, int* flag);
std::optional<std::string> SourceScript(const std::string& key, int* flag);
std::optional<std::string> SourceItem(const std::string& key, int* flag);

// The seven in the order a page registers them, after the engine's own three:
//     for (const ToolboxSource& s : kToolboxSources) t.AddSource(s.name, s.callback);
struct ToolboxSource {
    const char* name;
    SourceCallback callback;
};
inline constexpr ToolboxSource kToolboxSources[] = {
    {"Quor", SourceQuor},       {"Module", SourceModule},   {"Status", SourceStatus},
    {"Properties", SourceProperties}, {"Content", SourceContent}, {"Script", SourceScript},
    {"Item", SourceItem},
};

// The whole content file id of the running page's module; none when there
// is no page, no module, no readable file, or the id is not a plain name
// (it holds "/" or is "." or "..").
std::optional<std::string> ContentFileText(const std::string& id);
// The running page's field separator ("|" without a page).
char PageSeparator();
