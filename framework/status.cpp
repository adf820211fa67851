#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/build_config.h"
#include "core/cgi.h"
#include "core/output.h"
#include "core/util.h"
#include "framework/texts.h"
#include "framework/web_object_kw.h"

namespace {

// Cuts escaped text to limit characters without splitting an entity.
std::string CutEscaped(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t amp = text.rfind('&', limit - 1);
    if (amp != std::string::npos) {
        size_t semi = text.find(';', amp);
        if (semi == std::string::npos || semi >= limit) limit = amp;
    }
    text.resize(limit);
    return text;
}

}  // namespace

const std::string& MessageTable(int id) {
    // Each text is made on its first use (a request needs only a few of
    // them), once, whichever thread asks first. (A mutex, not call_once,
    // whose every first call costs a system call to wake waiters.)
    static std::array<std::string, kMessageCount> table;
    static std::array<std::atomic<bool>, kMessageCount> made{};
    static std::mutex making;
    static const std::string none;
    if (id < 0 || id >= kMessageCount) return none;
    if (!made[id].load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(making);
        if (!made[id].load(std::memory_order_relaxed)) {
            table[id] = kFrameworkTexts.messages[id];
            if (id == 0) {
                table[0] += " ";
                table[0] += KORVANE_SUPPORT_CONTACT;
            }
            made[id].store(true, std::memory_order_release);
        }
    }
    return table[id];
}

std::string FormatMessage(int id, std::string_view arg) {
    if (id == ERR_NO_PUBLICATION) return kFrameworkTexts.noPublication;
    if (id == ERR_NO_USER) return kFrameworkTexts.noUser;
    std::string text = MessageTable(id);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

void WebObjectKW::SetMessageArg(std::string_view text) {
    messageArg = CutEscaped(HtmlEscape(text), kMaxMessageArg);
}

void WebObjectKW::SetMessageMarkup(std::string_view html) {
    messageArg = std::string(html.substr(0, kMaxMessageArg));
}

void WebObjectKW::SetSelected(std::string_view name) {
    selected = std::string(name.substr(0, kMaxSelected));
}

bool WebObjectKW::IsError() { return state <= 5; }

bool WebObjectKW::NeedsWorkspaceReload() { return false; }

void WebObjectKW::PrintStatus() {
    if (state == NO_MESSAGE) return;
    const std::tm now = LocalNow();
    const std::string time = TimeText(now);
    const std::string date = DateText(now);
    Out("<CENTER> <FONT COLOR=\"#");
    Out(IsError() ? "FF0000" : "0000FF");
    Out("\" SIZE=\"-1\">");
    // A state without a text is an internal error.
    bool known = (state >= 0 && state < kMessageCount) || state == ERR_NO_PUBLICATION ||
                 state == ERR_NO_USER;
    Out(FormatMessage(known ? state : 0, messageArg));
    Out("</FONT><FONT SIZE=\"-1\">&nbsp;&nbsp;&nbsp;[");
    Out(time);
    Out(" &nbsp;");
    Out(date);
    Out("]</FONT></CENTER>");
    if (NeedsWorkspaceReload()) PrintWorkspaceReload();
}

void WebObjectKW::PrintWorkspaceReload() {
    // PATH_INFO arrives decoded: encode it again so the publication name stays one path.
    std::string url = CgiDirectory() + "/workspace" + UrlEncode(cgi::PATH_INFO.value_or(""));
    Out("<SCRIPT LANGUAGE=\"JAVASCRIPT\">                top.WORKSPACE.location=\"");
    Out(JsEscape(url));
    Out("?ARTICLEPATH=");
    Out(UrlEncode(articlePath));
    Out("&ARTICLENAME=");
    Out(UrlEncode(articleName));
    Out("&SELECTED=");
    Out(UrlEncode(selected));
    Out("\";              </SCRIPT>");
}

void WebObjectKW::CheckWritable(const std::string& path) {
    if (access(path.c_str(), W_OK) == 0) return;
    const int err = errno;
    if (err == ENOENT) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return;
        CheckWritable(path.substr(0, slash));
        // The parent's denial means the target cannot be created.
        if (state == 1) state = 2;
        return;
    }
    if (err == EACCES) {
        state = 1;
        return;
    }
    state = 3;
    SetMessageArg(std::strerror(err));
}
