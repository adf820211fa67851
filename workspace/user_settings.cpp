/*
 * Looks up the logged-in user's section once and answers each key from it, turning an absent file,
 * user, section or key alike into an empty text.
 */
#include "workspace/user_settings.h"

#include "core/cgi.h"
#include "framework/web_object_kw.h"

std::string GetUserSetting(const WebObjectKW& page, std::string_view key) {
    return std::string(UserSettings(page).Get(key));
}

UserSettings::UserSettings(const WebObjectKW& page) {
    if (!page.rootProps || !cgi::REMOTE_USER || cgi::REMOTE_USER->empty()) return;
    file_ = page.rootProps.get();
    block_ = file_->FindBlock(*cgi::REMOTE_USER);
}

std::string_view UserSettings::Get(std::string_view key) const {
    if (!block_) return {};
    return file_->GetValueView(*block_, key).value_or(std::string_view());
}
