// Routing of a complete request head: which reply it gets, decided from the
// head alone (no I/O), in the order the service checks: one Host, the
// default host name, the Host and the Origin, then the path.
#pragma once
#include "supervisor/shared/web_workflow/pages.h"
#include "supervisor/shared/web_workflow/request.h"

enum web_route_kind : uint8_t {
    ROUTE_NOT_FOUND,
    ROUTE_FORBIDDEN,
    ROUTE_UNAUTHORIZED,  // 401, or 403 when no password is stored
    ROUTE_METHOD_NOT_ALLOWED,
    ROUTE_PREFLIGHT,
    ROUTE_FILE_API,
    ROUTE_PAGE,
    ROUTE_VERSION_JSON,
    ROUTE_DEVICES_JSON,
    ROUTE_DISKINFO_JSON,
    ROUTE_WEBSOCKET_UPGRADE,
    ROUTE_BAD_REQUEST,  // no Host or two, or a Content-Length that frames no body reliably
    ROUTE_URI_TOO_LONG, // the path did not fit: acting on it cut would hit another file
    ROUTE_EXPECTATION_FAILED,  // an Expect other than 100-continue
};

struct web_route_t {
    web_route_kind kind;
    const web_page_t *page;  // for ROUTE_PAGE
};

// Whether a browser page of the request's Origin may use the service: no
// Origin, or an http or https Origin naming the Host the request was sent
// to, or localhost.  Other schemes (and "null") are refused.
bool _origin_ok(const _request *request);

// Whether the Host names this board: an IP address literal or "localhost",
// each with an optional port (an empty Host names none).
// Any other name is a page of another site that reached the board through
// its DNS (rebinding), which must not get at the drive or the board's id.
bool _host_ok(const _request *request);

web_route_t web_route(_request *request);

// Whether the method is `name`, compared without regard to case.
bool web_method_is(const _request *request, const char *name);
