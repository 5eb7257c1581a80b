// Fuzz target of the request head parser: the bytes are fed one at a time
// as the service receives them; every head that completes is routed, and
// the parser goes on with the next request as a new connection would.  Any
// input must leave every text field terminated within its buffer.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "supervisor/shared/web_workflow/routes.h"

static void check_terminated(const char *field, size_t size) {
    assert(memchr(field, '\0', size) != nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static _request request;
    memset(&request, 0, sizeof(request));
    _reset_request(&request);
    for (size_t i = 0; i < size; i++) {
        request_progress progress = request_feed_byte(&request, data[i], "OnNlY3JldA==");
        if (progress == REQUEST_MORE) {
            continue;
        }
        if (progress == REQUEST_DONE) {
            check_terminated(request.method, sizeof(request.method));
            check_terminated(request.path, sizeof(request.path));
            check_terminated(request.destination, sizeof(request.destination));
            check_terminated(request.origin, sizeof(request.origin));
            check_terminated(request.host, sizeof(request.host));
            web_route_t route = web_route(&request);
            assert(route.kind != ROUTE_PAGE || route.page != nullptr);
        }
        _reset_request(&request);
    }
    return 0;
}
