#include "workspace/user_settings.h"

#include "core/cgi.h"
#include "framework/web_object_kw.h"

std::string GetUserSetting(const WebObjectKW& page, std::string_view key) {
    if (!page.rootProps || !cgi::REMOTE_USER || cgi::REMOTE_USER->empty()) return "";
    return page.rootProps->GetValue(*cgi::REMOTE_USER, key).value_or("");
}
