// Routing of complete request heads, the Origin rules among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "supervisor/shared/web_workflow/routes.h"

namespace {

// Checks which kind of answer the router picks for a finished request head, and in what order its
// refusals win over one another. Requests are filled in by hand rather than parsed, so a test can
// set one flag or field and leave the rest acceptable. The helper starts from a reset request and
// gives it one valid Host, because a missing, repeated or foreign Host would be refused before the
// path mattered. A test of another rule then changes only what it is about.
_request make(const char *method, const char *path, bool authenticated = false) {
    _request r;
    memset(&r, 0, sizeof(r));
    _reset_request(&r);
    strcpy(r.method, method);
    strcpy(r.path, path);
    r.authenticated = authenticated;
    strcpy(r.host, "127.0.0.1:8080");
    r.hosts = 1;
    return r;
}

TEST(Routes, TableOfPathsMethodsAndAuthentication) {
    // Under /fs/, a missing login wins over the method, so COPY without one is 401 while FROB with
    // one is 405; OPTIONS is answered without a login. Methods match in any case. The pages /edit/
    // and /code/ accept other methods than GET, unlike "/". The two /bk/ socket paths need a login
    // first, and then the websocket flag chooses between the upgrade and the page.
    const struct {
        const char *method, *path;
        bool authenticated, websocket;
        web_route_kind kind;
    } cases[] = {
        {"GET", "/", false, false, ROUTE_PAGE},
        {"GET", "/style.css", false, false, ROUTE_PAGE},
        {"GET", "/favicon.ico", false, false, ROUTE_PAGE},
        {"POST", "/", false, false, ROUTE_METHOD_NOT_ALLOWED},
        {"GET", "/nothing.html", false, false, ROUTE_NOT_FOUND},
        {"GETTINGLONG", "/", false, false, ROUTE_METHOD_NOT_ALLOWED},
        {"GET", "/fs/", false, false, ROUTE_UNAUTHORIZED},
        {"get", "/fs/code.py", true, false, ROUTE_FILE_API},
        {"FROB", "/fs/code.py", true, false, ROUTE_METHOD_NOT_ALLOWED},
        {"COPY", "/fs/", false, false, ROUTE_UNAUTHORIZED},
        {"options", "/fs/x", false, false, ROUTE_PREFLIGHT},
        {"GET", "/edit/", false, false, ROUTE_UNAUTHORIZED},
        {"POST", "/edit/", true, false, ROUTE_PAGE},
        {"DELETE", "/code/", false, false, ROUTE_PAGE},
        {"GET", "/bk/version.json", false, false, ROUTE_VERSION_JSON},
        {"GET", "/bk/devices.json", false, false, ROUTE_DEVICES_JSON},
        {"GET", "/bk/diskinfo.json", false, false, ROUTE_DISKINFO_JSON},
        {"POST", "/bk/version.json", false, false, ROUTE_METHOD_NOT_ALLOWED},
        {"OPTIONS", "/bk/version.json", false, false, ROUTE_PREFLIGHT},
        {"GET", "/bk/serial/", false, true, ROUTE_UNAUTHORIZED},
        {"GET", "/bk/serial/", true, false, ROUTE_PAGE},
        {"GET", "/bk/serial/", true, true, ROUTE_WEBSOCKET_UPGRADE},
        {"GET", "/bk/display/", false, true, ROUTE_UNAUTHORIZED},
        {"GET", "/bk/display/", false, false, ROUTE_UNAUTHORIZED},
        {"GET", "/bk/display/", true, false, ROUTE_PAGE},
        {"GET", "/bk/display/", true, true, ROUTE_WEBSOCKET_UPGRADE},
        {"GET", "/display.js", false, false, ROUTE_PAGE},
        {"GET", "/bk/other", true, false, ROUTE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        _request r = make(c.method, c.path, c.authenticated);
        r.websocket = c.websocket;
        web_route_t route = web_route(&r);
        EXPECT_EQ(route.kind, c.kind) << c.method << " " << c.path;
        if (route.kind == ROUTE_PAGE) {
            // Stops the test here on a null page, since the next line reads through the pointer.
            ASSERT_NE(route.page, nullptr);
            EXPECT_STREQ(route.page->route, c.path);
        }
    }
}

TEST(Routes, DefaultHostNameAnswersNotFoundEverywhere) {
    _request r = make("GET", "/");
    // The Host text stays a valid address, so the flag alone must cause the 404.
    r.redirect = true;
    EXPECT_EQ(web_route(&r).kind, ROUTE_NOT_FOUND);
}

TEST(Routes, OriginRules) {
    const struct {
        const char *origin, *host;
        bool ok;
    } cases[] = {
        {"", "127.0.0.1:8080", true},
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"https://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://localhost", "board:1", true},
        {"http://localhost:3000", "board:1", true},
        {"https://localhost:3000", "board:1", true},
        {"http://evil.example:8080", "127.0.0.1:8080", false},
        {"https://evil.example", "127.0.0.1:8080", false},
        {"http://localhost.evil.example", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080", "", false},
        {"null", "127.0.0.1:8080", false},
        {"file://", "127.0.0.1:8080", false},
        {"ws://127.0.0.1:8080", "127.0.0.1:8080", false},
    };
    for (const auto &c : cases) {
        _request r = make("GET", "/bk/serial/", true);
        strcpy(r.origin, c.origin);
        strcpy(r.host, c.host);
        EXPECT_EQ(_origin_ok(&r), c.ok) << c.origin << " with Host " << c.host;
        // The check has to skip the scheme without altering the stored text.
        EXPECT_STREQ(r.origin, c.origin) << "the origin stays whole for the CORS block";
    }
}

// DNS rebinding: a page of another site whose name resolves to the board
// sends that name as Host; only addresses and localhost name the board.
TEST(Routes, HostRules) {
    // The whole value must fit: four numbers up to 255, localhost in any case, or a bracketed IPv6
    // address, each with an optional port. An address that merely starts a longer name, an empty
    // port, a six-digit port and an unclosed bracket are all refused.
    const struct {
        const char *host;
        bool ok;
    } cases[] = {
        {"", false},
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"10.0.0.255:80", true},
        {"localhost", true},
        {"LocalHost:3000", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"rebind.attacker.example", false},
        {"rebind.attacker.example:8080", false},
        {"localhost.attacker.example", false},
        {"127.0.0.1.attacker.example", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:123456", false},
        {"127.0.0.1:80x", false},
        {"256.0.0.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"[::1", false},
        {"[evil]", false},
        {"?", false},
    };
    for (const auto &c : cases) {
        _request r = make("GET", "/bk/version.json");
        strcpy(r.host, c.host);
        EXPECT_EQ(_host_ok(&r), c.ok) << c.host;
        // The version page needs no login, so the Host alone decides between the answer and 403.
        EXPECT_EQ(web_route(&r).kind, c.ok ? ROUTE_VERSION_JSON : ROUTE_FORBIDDEN) << c.host;
    }
    // No Host, or more than one (whichever came first), is a bad request.
    for (uint8_t hosts : {0, 2}) {
        _request r = make("GET", "/bk/version.json");
        // The Host text itself is still a good one; the count must be looked at on its own.
        r.hosts = hosts;
        EXPECT_EQ(web_route(&r).kind, ROUTE_BAD_REQUEST) << (int)hosts;
    }
    // The default local name keeps its 404, whatever the Origin.
    _request r = make("GET", "/");
    strcpy(r.host, "brasswick.local");
    // This name is neither an address nor localhost, so the redirect flag has to be tested before
    // the Host rule, which would answer 403.
    r.redirect = true;
    EXPECT_EQ(web_route(&r).kind, ROUTE_NOT_FOUND);
}

// A path cut to fit, or a body length that cannot be trusted, is acted on
// nowhere: not even a DELETE of a directory the cut path happens to name.
TEST(Routes, CutPathsAndBadLengthsAreRefused) {
    for (const char *method : {"DELETE", "PUT", "GET", "MOVE"}) {
        // Logged in and on a path that would otherwise be served, so a refusal can come only from
        // the flag set below.
        _request r = make(method, "/fs/long", true);
        r.path_too_long = true;
        EXPECT_EQ(web_route(&r).kind, ROUTE_URI_TOO_LONG) << method;
        // A fresh request drops path_too_long, so the next refusal is due to the length alone.
        r = make(method, "/fs/a.txt", true);
        r.bad_length = true;
        EXPECT_EQ(web_route(&r).kind, ROUTE_BAD_REQUEST) << method;
    }
}

TEST(Routes, RefusedOriginIsForbiddenBeforeAnyPath) {
    // With a good Origin this would be a preflight answer, which needs no login, so the Origin has
    // to be judged before the method and the path.
    _request r = make("OPTIONS", "/fs/", true);
    strcpy(r.origin, "http://evil.example");
    EXPECT_EQ(web_route(&r).kind, ROUTE_FORBIDDEN);
}

} // namespace
