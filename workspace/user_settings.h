#pragma once
// Per-user interface settings: one section per login in the publication
// root's content.od. The empty text always stands for the default.

#include <string>
#include <string_view>

class WebObjectKW;

// The value of key (with its ':') in the section named by REMOTE_USER of
// page.rootProps; "" when the file is not loaded, the user has no section,
// the key is missing or its value is empty.
std::string GetUserSetting(const WebObjectKW& page, std::string_view key);
