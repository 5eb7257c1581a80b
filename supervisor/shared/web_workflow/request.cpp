// The request head parser: a state machine over single bytes with fixed
// buffers, and the handful of headers the service acts on.
#include "supervisor/shared/web_workflow/request.h"

#include <cstring>
#include <strings.h>

const char web_default_hostname[] = "brasswick.local";

void _reset_request(_request *request) {
    request->state = REQUEST_METHOD;
    request->origin[0] = '\0';
    request->host[0] = '\0';
    request->content_length = 0;
    request->offset = 0;
    request->timestamp_ms = 0;
    request->hosts = 0;
    request->redirect = false;
    request->done = false;
    request->in_progress = false;
    request->authenticated = false;
    request->expect = false;
    request->expect_unknown = false;
    request->json = false;
    request->websocket = false;
    request->new_socket = false;
    request->has_destination = false;
    request->path_too_long = false;
    request->value_too_long = false;
    request->has_length = false;
    request->bad_length = false;
    request->transfer_coding = false;
    request->expect_lf = false;
    request->websocket_key[0] = '\0';
}

static void copy_text(char *dest, size_t size, const char *src) {
    size_t len = strnlen(src, size - 1);
    memcpy(dest, src, len);
    dest[len] = '\0';
}

// The leading decimal digits (none: 0); larger values wrap as the field does.
template <typename T>
static T leading_number(const char *text) {
    T value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (T)(*text - '0');
    }
    return value;
}

// The comparison takes the same time wherever the texts differ, so the
// reply's timing tells nothing about the stored credential.
static bool same_text(const char *a, const char *b) {
    size_t len = strlen(b);
    if (strlen(a) != len) {
        return false;
    }
    uint8_t diff = 0;
    for (size_t i = 0; i < len; i++) {
        diff |= (uint8_t)(a[i] ^ b[i]);
    }
    return diff == 0;
}

static void apply_authorization(_request *r, const char *value, const char *credential) {
    r->authenticated = credential[0] != '\0' && strncmp(value, "Basic ", 6) == 0 && same_text(value + 6, credential);
}

static void apply_host(_request *r, const char *value, const char *) {
    // A second Host is never the one acted on: which of the two a proxy
    // in front checked is unknown, so the request is refused whole.
    if (r->hosts++ > 0) {
        r->hosts = 2;
        return;
    }
    // A Host too long for the field is kept whole-or-nothing: cut, it could
    // read as another host.
    copy_text(r->host, sizeof(r->host), strlen(value) < sizeof(r->host) ? value : "?");
    size_t n = strlen(web_default_hostname);
    r->redirect = strncmp(value, web_default_hostname, n) == 0 && (value[n] == '\0' || value[n] == ':');
}

// Only one plain decimal length that fits 32 bits frames a body: a sign, a
// hexadecimal or wrapping value, or a second Content-Length could make the
// service read another body than the client sent.
static void apply_content_length(_request *r, const char *value, const char *) {
    size_t digits = strspn(value, "0123456789");
    size_t rest = digits + strspn(value + digits, " \t");
    uint64_t length = 0;
    bool usable = digits > 0 && value[rest] == '\0' && !r->has_length && !r->bad_length && !r->value_too_long;
    for (size_t i = 0; usable && i < digits; i++) {
        length = length * 10 + (uint64_t)(value[i] - '0');
        usable = length <= UINT32_MAX;
    }
    r->has_length = usable;
    r->bad_length = !usable;
    r->content_length = usable ? (uint32_t)length : 0;
}

static void apply_transfer_encoding(_request *r, const char *, const char *) {
    r->transfer_coding = true;
}

static void apply_expect(_request *r, const char *value, const char *) {
    // Only the exact token asks for 100 Continue; another spelling of it is
    // taken as no expectation (the body follows), any other value is one the
    // service cannot meet (417).
    r->expect = strcmp(value, "100-continue") == 0;
    r->expect_unknown = value[0] != '\0' && strcasecmp(value, "100-continue") != 0;
}

static void apply_accept(_request *r, const char *value, const char *) {
    r->json = strcasecmp(value, "application/json") == 0;
}

static void apply_origin(_request *r, const char *value, const char *) {
    copy_text(r->origin, sizeof(r->origin), value);
}

static void apply_timestamp(_request *r, const char *value, const char *) {
    r->timestamp_ms = leading_number<uint64_t>(value);
}

static void apply_upgrade(_request *r, const char *value, const char *) {
    r->websocket = strcmp(value, "websocket") == 0;
}

static void apply_websocket_key(_request *r, const char *value, const char *) {
    if (strlen(value) == 24) {
        memcpy(r->websocket_key, value, 25);
    }
}

static void apply_destination(_request *r, const char *value, const char *) {
    copy_text(r->destination, sizeof(r->destination), value);
    r->has_destination = !r->value_too_long;
}

struct header_handler {
    const char *name;
    void (*apply)(_request *r, const char *value, const char *credential);
};

static const header_handler kHeaders[] = {
    {"Authorization", apply_authorization},
    {"Host", apply_host},
    {"Content-Length", apply_content_length},
    {"Transfer-Encoding", apply_transfer_encoding},
    {"Expect", apply_expect},
    {"Accept", apply_accept},
    {"Origin", apply_origin},
    {"X-Timestamp", apply_timestamp},
    {"Upgrade", apply_upgrade},
    {"Sec-WebSocket-Key", apply_websocket_key},
    {"X-Destination", apply_destination},
};

static void apply_header(_request *r, const char *credential) {
    for (const header_handler &h : kHeaders) {
        if (strcasecmp(r->header_key, h.name) == 0) {
            h.apply(r, r->header_value, credential);
            return;
        }
    }
}

// Stores a byte of a text field while it has room (limit bytes kept);
// false when the byte did not fit.
static bool store(char *field, uint32_t *offset, uint32_t at, uint32_t limit, uint8_t byte) {
    if (at < limit) {
        field[at] = (char)byte;
        (*offset)++;
        return true;
    }
    return false;
}

static bool line_break(uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

static const char kVersion[] = "HTTP/1.1\r";

request_progress request_feed_byte(_request *r, uint8_t byte, const char *credential) {
    // Lines end with CR LF and nowhere else: a bare CR or LF could smuggle a
    // header line into a value the service repeats (the Origin).
    if (r->expect_lf) {
        if (byte != '\n') {
            return REQUEST_BAD;
        }
        r->expect_lf = false;
        if (r->state == REQUEST_BODY) {
            r->done = true;
            return REQUEST_DONE;
        }
        return REQUEST_MORE;
    }
    switch (r->state) {
        case REQUEST_METHOD:
            if (line_break(byte)) {
                return REQUEST_BAD;
            }
            if (byte == ' ') {
                r->method[r->offset] = '\0';
                r->offset = 0;
                r->state = REQUEST_PATH;
            } else {
                store(r->method, &r->offset, r->offset, sizeof(r->method) - 1, byte);
            }
            break;
        case REQUEST_PATH:
            if (line_break(byte)) {
                return REQUEST_BAD;
            }
            if (byte == ' ') {
                r->path[r->offset] = '\0';
                r->offset = 0;
                r->state = REQUEST_VERSION;
            } else if (!store(r->path, &r->offset, r->offset, sizeof(r->path) - 1, byte)) {
                r->path_too_long = true;
            }
            break;
        case REQUEST_VERSION:
            if (byte != (uint8_t)kVersion[r->offset]) {
                return byte == '\n' ? REQUEST_BAD : REQUEST_ERROR;
            }
            r->offset++;
            if (r->offset == sizeof(kVersion) - 1) {
                r->offset = 0;
                r->state = REQUEST_HEADER_KEY;
                r->expect_lf = true;
            }
            break;
        case REQUEST_HEADER_KEY:
            if (byte == '\r' && r->offset == 0) {
                r->state = REQUEST_BODY;
                r->expect_lf = true;
            } else if (line_break(byte)) {
                return REQUEST_BAD;
            } else if (byte == ':') {
                r->header_key[r->offset] = '\0';
                r->offset = 0;
                r->value_too_long = false;
                r->state = REQUEST_HEADER_VALUE;
            } else {
                store(r->header_key, &r->offset, r->offset, sizeof(r->header_key) - 1, byte);
            }
            break;
        case REQUEST_HEADER_VALUE:
            if (r->offset == 0 && byte != '\r') {
                // An empty value may come without its space ("Host:").
                if (byte != ' ') {
                    return REQUEST_ERROR;
                }
                r->offset = 1;
            } else if (byte == '\r') {
                r->offset = r->offset == 0 ? 1 : r->offset;
                r->header_value[r->offset - 1] = '\0';
                r->offset = 0;
                r->state = REQUEST_HEADER_KEY;
                r->expect_lf = true;
                apply_header(r, credential);
            } else if (byte == '\n') {
                return REQUEST_BAD;
            } else if (!store(r->header_value, &r->offset, r->offset - 1, sizeof(r->header_value) - 1, byte)) {
                r->value_too_long = true;
            }
            break;
        case REQUEST_BODY:
            // Reached only through the blank line's CR, whose LF ends the head.
            return REQUEST_BAD;
    }
    return REQUEST_MORE;
}
