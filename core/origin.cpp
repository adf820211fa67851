/*
 * Decides from three header values whether a browser request comes from another origin.
 * IsCrossOriginRequest takes them from the environment and IsCrossOrigin judges them: by
 * Sec-Fetch-Site alone when it is present, otherwise by Origin against Host, both brought to one
 * lower-case host:port text.
 */
#include "core/origin.h"

#include <cstdlib>
#include <string_view>

namespace {

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable is kept apart from an empty one: an empty Sec-Fetch-Site is present and so
    // counts as cross-origin.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// host[:port] with the port made explicit; none when malformed.
std::optional<std::string> HostPort(std::string_view authority, std::string_view defaultPort) {
    if (authority.empty()) return std::nullopt;
    size_t colon = authority.rfind(':');
    // An IPv6 literal holds colons inside its brackets.
    size_t bracket = authority.rfind(']');
    // "[::1]:8080" has its last colon after the bracket, so 8080 is the port; in "[::1]" it lies
    // inside and the default port is added.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        std::string_view port = authority.substr(colon + 1);
        if (port.empty() || colon == 0) return std::nullopt;
        for (char c : port)
            if (c < '0' || c > '9') return std::nullopt;
        return Lower(authority.substr(0, colon)) + ":" + std::string(port);
    }
    return Lower(authority) + ":" + std::string(defaultPort);
}

}  // namespace

bool IsCrossOrigin(const std::optional<std::string>& secFetchSite,
                   const std::optional<std::string>& origin,
                   const std::optional<std::string>& host) {
    if (secFetchSite) return *secFetchSite != "same-origin" && *secFetchSite != "none";
    if (!origin) return false;
    std::string_view o = *origin;
    std::string_view port;
    if (o.substr(0, 7) == "http://") {
        port = "80";
        o.remove_prefix(7);
    } else if (o.substr(0, 8) == "https://") {
        port = "443";
        o.remove_prefix(8);
    } else {
        return true;  // "null", or a scheme that is not the editor's
    }
    if (!o.empty() && o.back() == '/') o.remove_suffix(1);
    if (o.find_first_of("/?#@") != std::string_view::npos) return true;
    if (!host) return true;
    auto from = HostPort(o, port);
    auto to = HostPort(*host, port);
    return !from || !to || *from != *to;
}

bool IsCrossOriginRequest() {
    return IsCrossOrigin(Env("HTTP_SEC_FETCH_SITE"), Env("HTTP_ORIGIN"), Env("HTTP_HOST"));
}
