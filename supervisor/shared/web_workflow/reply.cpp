// The reply forms of the web service: the low-level send, status-line
// replies with the CORS block, the preflight, the stored pages and chunked
// JSON.  Replies are sequences of constant texts; only the last piece of a
// reply is flushed, so heads and small bodies leave in few segments.
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "py/runtime.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/client_deadline.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "supervisor/shared/web_workflow/websocket.h"

// Whether the client has held the board for the idle time-out in all, or
// stopped moving bytes for longer than it; the first call of a wait starts
// the latter.
static bool idle_expired(web_idle_t *idle) {
    if (idle->since_ms == WEB_NO_WAIT || idle->held_ms >= WEB_IDLE_TIMEOUT_MS) {
        return true;
    }
    uint64_t now = supervisor_ticks_ms64() + 1;
    if (idle->since_ms == 0) {
        idle->since_ms = now;
        return false;
    }
    return now - idle->since_ms > WEB_IDLE_TIMEOUT_MS;
}

// A client whose send failed or timed out is dropped at once, so that its
// unread output holds the board for one time-out at most: every later send
// to it fails without waiting.  A client that is there but takes nothing
// is closed.  One whose send failed is gone (its connection reset or
// closed): it can send nothing more, but what it sent before it went is
// still to be read, so its socket is only marked gone and its reader takes
// the rest up to the end.  The service's own client is only marked gone as
// well; the service's next pass ends its connection with the clean-up that
// goes with it (an upload undone, auto-reload resumed).
static void drop(socketpool_socket_obj_t *socket, bool gone) {
    if (gone || socket == web_workflow_client()) {
        socket->connected = false;
    } else {
        common_hal_socketpool_socket_close(socket);
    }
}

int web_workflow_send_some(socketpool_socket_obj_t *socket, web_idle_t *idle, const void *buf, size_t len) {
    if (!common_hal_socketpool_socket_get_connected(socket)) {
        return -1;
    }
    bool client = socket == web_workflow_client();
    int sent = socketpool_socket_send(socket, static_cast<const uint8_t *>(buf), (uint32_t)len);
    // Part of a frame that may not wait leaves the client's stream cut: the
    // client is dropped as if nothing had gone.
    bool cut = idle != nullptr && idle->since_ms == WEB_NO_WAIT && sent >= 0 && (size_t)sent < len;
    if (sent > 0 && !cut) {
        if (idle != nullptr) {
            web_idle_progress(idle);
        }
        if (client) {
            web_deadline_moved((uint32_t)sent);
        }
        return sent;
    }
    // The client's connection is held to its deadlines as well (a client
    // reading a long listing a byte at a time is dropped).
    if (sent == -EAGAIN && (idle == nullptr || !idle_expired(idle)) && !(client && web_deadline_passed())) {
        return 0;
    }
    drop(socket, sent < 0 && sent != -EAGAIN);
    return -1;
}

static bool set_nodelay(socketpool_socket_obj_t *socket, int on) {
    return common_hal_socketpool_socket_setsockopt(socket, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY, &on,
                                                   sizeof(on)) == 0;
}

// A control frame leaves at once, whole (no delay for more bytes).
bool web_workflow_send_now(socketpool_socket_obj_t *socket, const void *buf, size_t len) {
    web_idle_t no_wait = {WEB_NO_WAIT};
    bool nodelay = set_nodelay(socket, 1);
    bool ok = web_workflow_send_some(socket, &no_wait, buf, len) == (int)len;
    if (nodelay && ok) {
        set_nodelay(socket, 0);
    }
    return ok;
}

bool web_workflow_send_all(socketpool_socket_obj_t *socket, web_idle_t *idle, const void *buf, size_t len) {
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        int sent = web_workflow_send_some(socket, idle, bytes, len);
        if (sent < 0) {
            return false;
        }
        if (sent == 0) {
            websocket_send_waits(socket);
            // The board's end and a Ctrl-C stop the wait at once: the client
            // is dropped as at its time-out, its frame being cut.
            if (ql_hal_is_interrupted() || port_board_end_requested()) {
                drop(socket, false);
                return false;
            }
            uint64_t start = supervisor_ticks_ms64();
            port_task_sleep_ms(1);
            idle->held_ms += (uint32_t)(supervisor_ticks_ms64() - start);
        }
        bytes += sent;
        len -= (size_t)sent;
    }
    return true;
}

namespace {
// The pieces of a reply to the client, gathered until its last (flushed)
// piece: a reply leaves in one send instead of one per constant text.
struct {
    size_t len;
    uint8_t data[1460];
} gathered;
// What the client's connection has waited for so far.
web_idle_t client_idle;

bool send_all(socketpool_socket_obj_t *socket, const uint8_t *bytes, size_t len) {
    assert(socket == web_workflow_client());
    return web_workflow_send_all(socket, &client_idle, bytes, len);
}
} // namespace

bool web_workflow_send_raw(socketpool_socket_obj_t *socket, bool flush, const void *buf, size_t len) {
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    if (len <= sizeof(gathered.data) - gathered.len) {
        memcpy(gathered.data + gathered.len, bytes, len);
        gathered.len += len;
        len = 0;
        if (!flush) {
            return true;
        }
    }
    bool nodelay = flush && len == 0 && set_nodelay(socket, 1);
    bool ok = send_all(socket, gathered.data, gathered.len);
    gathered.len = 0;
    if (nodelay) {
        set_nodelay(socket, 0);
    }
    if (len == 0 || !ok) {
        return ok;
    }
    nodelay = flush && set_nodelay(socket, 1);
    ok = send_all(socket, bytes, len);
    if (nodelay) {
        set_nodelay(socket, 0);
    }
    return ok;
}

void web_workflow_forget_client(void) {
    gathered.len = 0;
    client_idle = {};
}

bool _send_str(socketpool_socket_obj_t *socket, const char *text) {
    return web_workflow_send_raw(socket, false, text, strlen(text));
}

bool _send_final_str(socketpool_socket_obj_t *socket, const char *text) {
    return web_workflow_send_raw(socket, true, text, strlen(text));
}

bool _send_strs(socketpool_socket_obj_t *socket, const char *first, ...) {
    assert(first != nullptr);
    va_list ap;
    va_start(ap, first);
    bool ok = true;
    const char *text = first;
    while (text != nullptr && ok) {
        const char *next = va_arg(ap, const char *);
        ok = web_workflow_send_raw(socket, next == nullptr, text, strlen(text));
        text = next;
    }
    va_end(ap);
    return ok;
}

// Never the last piece of a reply, so nothing of it is flushed.
void _cors_header(socketpool_socket_obj_t *socket, const _request *request) {
    const char *texts[] = {"Access-Control-Allow-Credentials: true\r\n", "Vary: Origin, Accept, Upgrade\r\n",
                           "Access-Control-Allow-Origin: ", request->origin[0] != '\0' ? request->origin : "*",
                           "\r\n"};
    for (const char *text : texts) {
        _send_str(socket, text);
    }
}

static const struct {
    const char *status_line;
    const char *headers;  // between the status line and the CORS block
    const char *end;      // after the CORS block
} kPlain[] = {
    [WEB_CONTINUE] = {"HTTP/1.1 100 Continue\r\n", "", "\r\n"},
    [WEB_CREATED] = {"HTTP/1.1 201 Created\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_NO_CONTENT] = {"HTTP/1.1 204 No Content\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_BAD_REQUEST] = {"HTTP/1.1 400 Bad Request\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_UNAUTHORIZED] = {"HTTP/1.1 401 Unauthorized\r\n",
                          "Content-Length: 0\r\nWWW-Authenticate: Basic realm=\"Brasswick\"\r\n", "\r\n"},
    [WEB_FORBIDDEN] = {"HTTP/1.1 403 Forbidden\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_NOT_FOUND] = {"HTTP/1.1 404 Not Found\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_METHOD_NOT_ALLOWED] = {"HTTP/1.1 405 Method Not Allowed\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_CONFLICT] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 19\r\n", "\r\nUSB storage active."},
    [WEB_REQUEST_TIMEOUT] = {"HTTP/1.1 408 Request Timeout\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_PRECONDITION_FAILED] = {"HTTP/1.1 412 Precondition Failed\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_LENGTH_REQUIRED] = {"HTTP/1.1 411 Length Required\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_PAYLOAD_TOO_LARGE] = {"HTTP/1.1 413 Payload Too Large\r\n", "Content-Length: 50\r\n",
                               "\r\nThe volume has not enough free space for the file."},
    [WEB_URI_TOO_LONG] = {"HTTP/1.1 414 URI Too Long\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_EXPECTATION_FAILED] = {"HTTP/1.1 417 Expectation Failed\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_SERVER_ERROR] = {"HTTP/1.1 500 Internal Server Error\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_NOT_IMPLEMENTED] = {"HTTP/1.1 501 Not Implemented\r\n", "Content-Length: 0\r\n", "\r\n"},
    [WEB_VOLUME_GONE] = {"HTTP/1.1 503 Service Unavailable\r\n", "Content-Length: 25\r\n",
                         "\r\nThe volume was unmounted."},
    [WEB_VOLUME_BUSY] = {"HTTP/1.1 503 Service Unavailable\r\n", "Content-Length: 19\r\n",
                         "\r\nThe volume is busy."},
    [WEB_OTHER_VOLUME] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 37\r\n",
                          "\r\nThe destination is on another volume."},
    [WEB_MOUNT_POINT] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 26\r\n",
                         "\r\nA volume is mounted there."},
    [WEB_INTO_ITSELF] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 36\r\n",
                         "\r\nA folder can't be moved into itself."},
    [WEB_BAD_NAME] = {"HTTP/1.1 400 Bad Request\r\n", "Content-Length: 122\r\n",
                      "\r\nThe volume cannot hold that name (a character of \" * : < > ? \\ |, a control "
                      "character, a final dot or space, or too long)."},
    [WEB_FOLDER_THERE] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 30\r\n",
                         "\r\nA folder is there, not a file."},
    [WEB_FILE_THERE] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 30\r\n", "\r\nA file is there, not a folder."},
    [WEB_FILE_HELD] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 42\r\n",
                         "\r\nThe program has the file open for writing."},
    [WEB_READ_ONLY] = {"HTTP/1.1 409 Conflict\r\n", "Content-Length: 22\r\n", "\r\nThe file is read-only."},
    [WEB_NO_ROOM] = {"HTTP/1.1 507 Insufficient Storage\r\n", "Content-Length: 60\r\n",
                     "\r\nNo room for another entry: the folder or the volume is full."},
};

const char web_connection_close[] = "Connection: close\r\n";

void _reply_plain(socketpool_socket_obj_t *socket, const _request *request, web_status status) {
    _send_str(socket, kPlain[status].status_line);
    _send_str(socket, kPlain[status].headers);
    if (status != WEB_CONTINUE) {
        _send_str(socket, web_connection_close);
    }
    _cors_header(socket, request);
    _send_final_str(socket, kPlain[status].end);
}

void _reply_bare(socketpool_socket_obj_t *socket, web_status status) {
    _send_strs(socket, kPlain[status].status_line, web_connection_close, "\r\n", nullptr);
}

void _reply_unauthorized(socketpool_socket_obj_t *socket, const _request *request) {
    _reply_plain(socket, request, _api_password[0] != '\0' ? WEB_UNAUTHORIZED : WEB_FORBIDDEN);
}

void _reply_access_control(socketpool_socket_obj_t *socket, const _request *request) {
    _send_strs(socket, "HTTP/1.1 204 No Content\r\n", "Content-Length: 0\r\n",
               "Access-Control-Expose-Headers: Access-Control-Allow-Methods\r\n",
               "Access-Control-Allow-Headers: X-Timestamp, X-Destination, Content-Type, Authorization\r\n",
               "Access-Control-Allow-Methods:GET, OPTIONS, PUT, DELETE, MOVE", "\r\n", web_connection_close,
               nullptr);
    _cors_header(socket, request);
    _send_final_str(socket, "\r\n");
}

void _reply_static(socketpool_socket_obj_t *socket, const web_page_t *page) {
    char length[16];
    snprintf(length, sizeof(length), "%u", (unsigned)page->length);
    _send_strs(socket, "HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n", "Content-Length: ", length, "\r\n",
               "Content-Type: ", page->content_type, "\r\n", "Cache-Control: max-age=31536000\r\n",
               "Vary: Accept\r\n", web_connection_close, "\r\n", nullptr);
    web_workflow_send_raw(socket, true, page->data, page->length);
}

void _send_chunked_head(socketpool_socket_obj_t *socket, const _request *request) {
    _send_str(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n");
    _send_str(socket, web_connection_close);
    _cors_header(socket, request);
    _send_str(socket, "\r\n");
}

// One chunk of the texts, whose lengths add up to `len`.
static bool send_chunk_of(socketpool_socket_obj_t *socket, size_t len, const char *const *texts, size_t n) {
    char size[16];
    snprintf(size, sizeof(size), "%X\r\n", (unsigned)len);
    bool ok = _send_str(socket, size);
    for (size_t i = 0; i < n && ok; i++) {
        ok = _send_str(socket, texts[i]);
    }
    return ok && web_workflow_send_raw(socket, len == 0, "\r\n", 2);
}

bool _send_chunk(socketpool_socket_obj_t *socket, const char *text) {
    return send_chunk_of(socket, strlen(text), &text, 1);
}

bool _send_chunks(socketpool_socket_obj_t *socket, const char *first, ...) {
    const char *texts[8];
    size_t n = 0;
    size_t len = 0;
    va_list ap;
    va_start(ap, first);
    for (const char *text = first; text != nullptr; text = va_arg(ap, const char *)) {
        assert(n < 8);
        texts[n++] = text;
        len += strlen(text);
    }
    va_end(ap);
    return send_chunk_of(socket, len, texts, n);
}

bool _print_chunk(socketpool_socket_obj_t *socket, const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    return _send_chunk(socket, text);
}
