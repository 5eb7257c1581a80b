// The route table of the service.  Pages and JSON paths need no
// authentication except the file API, the editor and the serial console.
#include "supervisor/shared/web_workflow/routes.h"

#include <cstring>
#include <strings.h>

bool web_method_is(const _request *request, const char *name) {
    return strcasecmp(request->method, name) == 0;
}

static bool starts_with(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool _origin_ok(const _request *request) {
    const char *origin = request->origin;
    if (origin[0] == '\0') {
        return true;
    }
    size_t scheme = starts_with(origin, "http://") ? 7 : starts_with(origin, "https://") ? 8 : 0;
    if (scheme == 0 || request->host[0] == '\0') {
        return false;
    }
    if (strcmp(request->host, origin + scheme) == 0) {
        return true;
    }
    // The host part alone, up to a port; the origin itself stays whole, as
    // the reply's CORS block must name it exactly for the browser.
    const char *host = origin + scheme;
    size_t host_len = strcspn(host, ":");
    return host_len == 9 && strncmp(host, "localhost", 9) == 0;
}

// An IPv4 address in dotted decimal: four numbers of at most 255.
static bool ipv4_literal(const char *text, size_t len) {
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t digits = 0;
        unsigned value = 0;
        while (i < len && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + (unsigned)(text[i++] - '0');
            digits++;
        }
        if (digits == 0 || value > 255) {
            return false;
        }
        parts++;
        if (parts < 4) {
            if (i >= len || text[i] != '.') {
                return false;
            }
            i++;
        }
    }
    return i == len;
}

// An IPv6 address in brackets: hexadecimal digits, colons and the dots of
// an embedded IPv4 address.
static bool ipv6_literal(const char *text, size_t len) {
    return len > 2 && text[0] == '[' && text[len - 1] == ']' &&
           strspn(text + 1, "0123456789abcdefABCDEF:.") == len - 2 && memchr(text, ':', len) != nullptr;
}

bool _host_ok(const _request *request) {
    const char *host = request->host;
    const char *close = strchr(host, ']');
    const char *colon = strchr(close != nullptr ? close : host, ':');
    size_t name_len = colon != nullptr ? (size_t)(colon - host) : strlen(host);
    if (colon != nullptr) {
        size_t digits = strspn(colon + 1, "0123456789");
        if (digits == 0 || digits > 5 || colon[1 + digits] != '\0') {
            return false;
        }
    }
    // The simulated board has no host name of its own (its version JSON
    // names none); the default local name was answered 404 before this.
    return ipv4_literal(host, name_len) || ipv6_literal(host, name_len) ||
           (name_len == 9 && strncasecmp(host, "localhost", 9) == 0);
}

static web_route_t route(web_route_kind kind, const web_page_t *page = nullptr) {
    return web_route_t{kind, page};
}

static web_route_t page_or_missing(const char *path) {
    const web_page_t *page = web_page_find(path);
    return page != nullptr ? route(ROUTE_PAGE, page) : route(ROUTE_NOT_FOUND);
}

static const struct {
    const char *rest;
    web_route_kind kind;
} kDeviceJson[] = {
    {"/devices.json", ROUTE_DEVICES_JSON},
    {"/version.json", ROUTE_VERSION_JSON},
    {"/diskinfo.json", ROUTE_DISKINFO_JSON},
};

static web_route_t route_bk(_request *request) {
    if (web_method_is(request, "OPTIONS")) {
        return route(ROUTE_PREFLIGHT);
    }
    if (!web_method_is(request, "GET")) {
        return route(ROUTE_METHOD_NOT_ALLOWED);
    }
    const char *rest = request->path + 3;
    for (const auto &json : kDeviceJson) {
        if (strcmp(rest, json.rest) == 0) {
            return route(json.kind);
        }
    }
    if (strcmp(rest, "/serial/") == 0 || strcmp(rest, "/display/") == 0) {
        if (!request->authenticated) {
            return route(ROUTE_UNAUTHORIZED);
        }
        return request->websocket ? route(ROUTE_WEBSOCKET_UPGRADE) : page_or_missing(request->path);
    }
    return route(ROUTE_NOT_FOUND);
}

// The methods the file API serves; any other is answered 405, not left
// without a reply.
static const char *const kFileApiMethods[] = {"GET", "PUT", "DELETE", "MOVE"};

static bool file_api_method(const _request *request) {
    for (const char *method : kFileApiMethods) {
        if (web_method_is(request, method)) {
            return true;
        }
    }
    return false;
}

web_route_t web_route(_request *request) {
    // Without exactly one Host the request names no board for certain.
    if (request->hosts != 1) {
        return route(ROUTE_BAD_REQUEST);
    }
    if (request->redirect) {
        return route(ROUTE_NOT_FOUND);
    }
    if (!_host_ok(request) || !_origin_ok(request)) {
        return route(ROUTE_FORBIDDEN);
    }
    if (request->path_too_long) {
        return route(ROUTE_URI_TOO_LONG);
    }
    if (request->bad_length) {
        return route(ROUTE_BAD_REQUEST);
    }
    if (request->expect_unknown) {
        return route(ROUTE_EXPECTATION_FAILED);
    }
    const char *path = request->path;
    if (starts_with(path, "/fs/")) {
        if (web_method_is(request, "OPTIONS")) {
            return route(ROUTE_PREFLIGHT);
        }
        if (!request->authenticated) {
            return route(ROUTE_UNAUTHORIZED);
        }
        return route(file_api_method(request) ? ROUTE_FILE_API : ROUTE_METHOD_NOT_ALLOWED);
    }
    if (strcmp(path, "/edit/") == 0) {
        return request->authenticated ? page_or_missing(path) : route(ROUTE_UNAUTHORIZED);
    }
    if (strcmp(path, "/code/") == 0) {
        return page_or_missing(path);
    }
    if (starts_with(path, "/bk/")) {
        return route_bk(request);
    }
    if (!web_method_is(request, "GET")) {
        return route(ROUTE_METHOD_NOT_ALLOWED);
    }
    return page_or_missing(path);
}
