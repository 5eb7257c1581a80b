// The web service's request head: one record per connection, filled one
// byte at a time as the bytes arrive, so parsing can stop after any byte and
// go on at the next pass.  The body is not read here (the file API reads it).
#pragma once
#include <cstddef>
#include <cstdint>

enum request_state : uint8_t {
    REQUEST_METHOD = 0,
    REQUEST_PATH = 1,
    REQUEST_VERSION = 2,
    REQUEST_HEADER_KEY = 3,
    REQUEST_HEADER_VALUE = 4,
    REQUEST_BODY = 5,
};

// The longest request path and header value kept: room for "/fs/" and a
// few directories around the longest name the FAT engine gives (765 bytes
// of UTF-8), every byte of it percent-escaped.
constexpr uint32_t WEB_PATH_LIMIT = 3072;

// Each text field holds at most its limit and a NUL; longer input is cut
// (a path or destination that does not fit is refused, never used cut).
struct _request {
    request_state state;
    char method[8 + 1];
    char path[WEB_PATH_LIMIT + 1];
    char destination[WEB_PATH_LIMIT + 1];
    char header_key[64 + 1];
    char header_value[WEB_PATH_LIMIT + 1];
    char origin[64];
    char host[64];
    uint32_t content_length;
    // Bytes stored in the field being parsed (for a header value one more,
    // for the version the bytes matched).
    uint32_t offset;
    uint64_t timestamp_ms;
    uint8_t hosts;       // Host fields sent: 0, 1, or 2 for two or more
    bool redirect;       // Host named the default local host name
    bool done;           // the head is complete
    bool in_progress;    // a byte of this request has arrived
    bool authenticated;  // Authorization matched the stored credential
    bool expect;         // Expect: 100-continue
    bool expect_unknown; // an Expect naming anything else, which the service cannot meet
    bool json;           // Accept: application/json
    bool websocket;      // Upgrade: websocket
    bool new_socket;     // accepted, no byte yet
    bool has_destination;  // this request sent an X-Destination that fits
    bool path_too_long;    // the path did not fit `path`
    bool value_too_long;   // the header value being read did not fit
    bool has_length;       // a usable Content-Length was sent
    bool bad_length;       // a Content-Length that is not one plain 32-bit decimal
    bool transfer_coding;  // a Transfer-Encoding was sent (no length then)
    bool expect_lf;        // a CR ended the last line: the next byte must be LF
    char websocket_key[25];
};

// The host name that makes every path 404: a client asking for it by name
// has not reached this board.
extern const char web_default_hostname[];

// Back to the state of a fresh request.  `destination` keeps its text;
// `has_destination` says whether this request sent one.
void _reset_request(_request *request);

enum request_progress : uint8_t {
    REQUEST_MORE,   // the head goes on
    REQUEST_DONE,   // the head is complete (the blank line's LF consumed)
    REQUEST_ERROR,  // the head breaks the protocol; answer 501
    REQUEST_BAD,    // a line break inside a line (a bare CR or LF); answer 400
};

// Feeds one byte of the head.  `credential` is the Base64 text an
// Authorization header must carry after "Basic " (empty: none matches).
request_progress request_feed_byte(_request *request, uint8_t byte, const char *credential);
