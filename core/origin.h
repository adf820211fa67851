#pragma once
// Cross-site request refusal from the headers browsers send: every program
// that can change a file asks this before it does.

#include <optional>
#include <string>

// True when the browser marks the request as coming from another origin:
// Sec-Fetch-Site present and neither "same-origin" nor "none"; without it,
// an Origin that is present and names another host and port than Host
// ("null" counts as another; hosts compare case-insensitively; a missing
// port is 80 for http and 443 for https). Neither header: not a browser's
// cross-site request, so false.
bool IsCrossOrigin(const std::optional<std::string>& secFetchSite,
                   const std::optional<std::string>& origin,
                   const std::optional<std::string>& host);
// The same for this process's request (HTTP_SEC_FETCH_SITE, HTTP_ORIGIN,
// HTTP_HOST).
bool IsCrossOriginRequest();
