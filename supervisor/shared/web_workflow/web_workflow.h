// The web service: a small HTTP/1.1 server inside the firmware, one
// connection at a time, served from a background callback of the
// supervisor.  All of its state is static, so it survives every interpreter
// start and clean-up.  This header joins its files: the service core
// (web_workflow.cpp), the reply forms (reply.cpp), the file API
// (file_api.cpp, with file_transfer.cpp and upload_aside.cpp), the device
// JSON (device_api.cpp), the websocket console (websocket.cpp) and the
// display stream (display_stream.cpp); client_deadline.h holds each
// client to its deadlines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/web_workflow/client_send.h"
#include "supervisor/shared/web_workflow/pages.h"
#include "supervisor/shared/web_workflow/request.h"
// The entry points the supervisor's workflows call.
#include "supervisor/workflow.h"

// The service's settings and sockets.
extern char _api_password[];  // Base64 of ":" and the password; empty: none
extern int32_t web_api_port;
extern socketpool_socketpool_obj_t web_pool;

// The address the service and the display stream listen on: the simulated
// board's network is the host's loopback, and they listen there only.
inline constexpr char WEB_LOOPBACK_TEXT[] = "127.0.0.1";

// How long, in all, a client's connection may hold the board waiting for
// room for its output (and how long a stream that does not hold it waits
// for progress) before the client is dropped.
constexpr uint32_t WEB_IDLE_TIMEOUT_MS = 3000;

// Receives from the client's connection through the service's read-ahead
// buffer (the head is parsed from it, and what follows the head is the
// body): at most `len` bytes, or a negative errno (-EAGAIN: nothing yet).
int web_workflow_recv(socketpool_socket_obj_t *socket, uint8_t *buf, uint32_t len);

// --- sending (reply.cpp) ---

// Sends all bytes to the client's connection, waiting while the host's
// buffer is full; with `flush` the last piece leaves at once (TCP_NODELAY).
// False when the connection failed or its waits added up to the idle
// time-out: the reply is cut short and the client dropped.
// Pieces without `flush` are gathered and leave with the next flushed piece
// (a flush of no bytes sends what is gathered).
bool web_workflow_send_raw(socketpool_socket_obj_t *socket, bool flush, const void *buf, size_t len);
// The client's connection (the one whose replies are gathered).
socketpool_socket_obj_t *web_workflow_client(void);
// Drops what was gathered for a connection that has ended, and its waits.
void web_workflow_forget_client(void);
bool _send_str(socketpool_socket_obj_t *socket, const char *text);
bool _send_final_str(socketpool_socket_obj_t *socket, const char *text);
// The texts in order, the last with flush; the list ends with a null.
bool _send_strs(socketpool_socket_obj_t *socket, const char *first, ...);
void _cors_header(socketpool_socket_obj_t *socket, const _request *request);

enum web_status : uint8_t {
    WEB_CONTINUE,
    WEB_CREATED,
    WEB_NO_CONTENT,
    WEB_BAD_REQUEST,
    WEB_UNAUTHORIZED,
    WEB_FORBIDDEN,
    WEB_NOT_FOUND,
    WEB_METHOD_NOT_ALLOWED,
    WEB_CONFLICT,
    WEB_REQUEST_TIMEOUT,
    WEB_PRECONDITION_FAILED,
    WEB_LENGTH_REQUIRED,
    WEB_PAYLOAD_TOO_LARGE,
    WEB_URI_TOO_LONG,
    WEB_EXPECTATION_FAILED,
    WEB_SERVER_ERROR,
    WEB_NOT_IMPLEMENTED,
    WEB_VOLUME_GONE,  // 503: the volume of a transfer was unmounted under it
    WEB_VOLUME_BUSY,  // 503: another thread's call is inside the volume now
    WEB_OTHER_VOLUME, // 409: a move would cross from one volume to another
    WEB_MOUNT_POINT,  // 409: a volume is mounted at the path or below it
    WEB_INTO_ITSELF,  // 409: a move would put a folder into itself
    WEB_BAD_NAME,     // 400: a name the volume cannot hold
    WEB_FOLDER_THERE, // 409: a file is meant where a folder is
    WEB_FILE_THERE,   // 409: a folder is meant where a file is
    WEB_FILE_HELD,    // 409: the program holds the file open for writing
    WEB_READ_ONLY,    // 409: the file is marked read-only
    WEB_NO_ROOM,      // 507: the folder has no room for another entry
};
// Every final reply says that the connection closes after it (one request
// per connection), so clients that reuse connections open a new one.
extern const char web_connection_close[];

// A reply of a status line, its fixed headers, the CORS block and no body
// (the short texts of the conflicts and of the volume replies excepted).
void _reply_plain(socketpool_socket_obj_t *socket, const _request *request, web_status status);
// A reply of the status line alone and "Connection: close", for a client
// whose head is broken or incomplete: nothing of the head is repeated.
void _reply_bare(socketpool_socket_obj_t *socket, web_status status);
// 401, or 403 when no password is stored.
void _reply_unauthorized(socketpool_socket_obj_t *socket, const _request *request);
void _reply_access_control(socketpool_socket_obj_t *socket, const _request *request);
void _reply_static(socketpool_socket_obj_t *socket, const web_page_t *page);

// Chunked JSON replies: the head, then chunks, then the empty chunk.
void _send_chunked_head(socketpool_socket_obj_t *socket, const _request *request);
bool _send_chunk(socketpool_socket_obj_t *socket, const char *text);
// Several texts as one chunk; the list ends with a null.
bool _send_chunks(socketpool_socket_obj_t *socket, const char *first, ...);
// Formatted text as one chunk (at most 255 bytes).
bool _print_chunk(socketpool_socket_obj_t *socket, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// --- the parts behind the routes ---

// The "/fs/" file API; true when the drive changed (an upload reports its
// change when its body has arrived).
bool _reply_file_api(socketpool_socket_obj_t *socket, _request *request);
void _reply_with_version_json(socketpool_socket_obj_t *socket, const _request *request);
void _reply_with_devices_json(socketpool_socket_obj_t *socket, const _request *request);
void _reply_with_diskinfo_json(socketpool_socket_obj_t *socket, const _request *request);
// The address text of the service ("127.0.0.1").
const char *web_workflow_ip_text(void);

// The volume fs is about to be unmounted (the filesystem's unmount hook;
// null: every volume, as the board ends): a transfer on it ends first, an
// upload undone and its client answered.
void web_workflow_volume_unmounting(supervisor_vfs_t *fs);

// --- the websocket console (websocket.cpp) ---
void websocket_init(void);
void _reply_websocket_upgrade(socketpool_socket_obj_t *socket, const _request *request);
