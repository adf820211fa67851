/*
 * Checks the rule that tells whether a request comes from another origin, first as a function of
 * three optional values, then through the environment variables that carry the request headers. In
 * the table a fetch-site value, when present, decides alone; otherwise origin is compared with
 * host, ignoring letter case and the scheme's default port. The second test changes the process's
 * environment step by step, so its order matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/origin.h"

namespace {

// nullopt stands for an absent header, which is not the same as an empty one: an empty site counts
// as cross-origin, an absent one leaves the decision to origin and host.
struct Case {
    std::optional<std::string> site, origin, host;
    bool cross;
};

TEST(OriginTest, RuleTable) {
    const std::optional<std::string> none;
    const Case cases[] = {
        {none, none, "a.example", false},                 // not from a browser
        {none, none, none, false},
        {"same-origin", "http://evil", "a.example", false},  // the fetch header decides
        {"none", none, "a.example", false},
        {"same-site", none, "a.example", true},
        {"cross-site", "http://a.example", "a.example", true},
        {"", none, "a.example", true},
        {none, "http://a.example", "a.example", false},
        {none, "http://A.Example", "a.EXAMPLE", false},
        {none, "http://a.example:80", "a.example", false},
        {none, "http://a.example", "a.example:80", false},
        {none, "https://a.example", "a.example:443", false},
        {none, "https://a.example", "a.example", false},
        {none, "https://a.example", "a.example:80", true},
        {none, "http://a.example:8080", "a.example:8080", false},
        {none, "http://a.example:8080", "a.example:8081", true},
        {none, "http://a.example:8080", "a.example", true},
        {none, "http://b.example", "a.example", true},
        {none, "null", "a.example", true},
        {none, "file://", "a.example", true},
        {none, "http://a.example", none, true},
        {none, "http://user@a.example", "a.example", true},
        {none, "http://a.example:x", "a.example:x", true},
        {none, "http://[::1]:8080", "[::1]:8080", false},
        {none, "http://[::1]", "[::1]:80", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCrossOrigin(c.site, c.origin, c.host), c.cross)
            << "site=" << c.site.value_or("-") << " origin=" << c.origin.value_or("-")
            << " host=" << c.host.value_or("-");
    }
}

TEST(OriginTest, ReadsTheRequestHeaders) {
    setenv("HTTP_HOST", "a.example", 1);
    setenv("HTTP_ORIGIN", "http://b.example", 1);
    unsetenv("HTTP_SEC_FETCH_SITE");
    EXPECT_TRUE(IsCrossOriginRequest());
    // Origin and host still differ here, so the change from true to false comes from the fetch
    // header alone.
    setenv("HTTP_SEC_FETCH_SITE", "same-origin", 1);
    EXPECT_FALSE(IsCrossOriginRequest());
    unsetenv("HTTP_SEC_FETCH_SITE");
    unsetenv("HTTP_ORIGIN");
    EXPECT_FALSE(IsCrossOriginRequest());
    unsetenv("HTTP_HOST");
}

}  // namespace
