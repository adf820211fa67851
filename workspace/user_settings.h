#pragma once
// Per-user interface settings: one section per login in the publication
// root's content.od. The empty text always stands for the default.

#include <optional>
#include <string>
#include <string_view>

#include "core/section_file.h"

class WebObjectKW;

// The value of key (with its ':') in the section named by REMOTE_USER of
// page.rootProps; "" when the file is not loaded, the user has no section,
// the key is missing or its value is empty.
std::string GetUserSetting(const WebObjectKW& page, std::string_view key);

// The same settings with the user's section found once, for a page that
// reads several of them. Valid while page.rootProps stays as it was.
class UserSettings {
public:
    UserSettings() = default;  // no settings: every value is ""
    explicit UserSettings(const WebObjectKW& page);

    // GetUserSetting's value, as a view into page.rootProps's text.
    std::string_view Get(std::string_view key) const;
    // The setting has a value: a switch that is on.
    bool IsSet(std::string_view key) const { return !Get(key).empty(); }

private:
    const SectionFile* file_ = nullptr;
    std::optional<SectionFile::Block> block_;
};
