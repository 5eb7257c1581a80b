// The web service core: start-up from the settings, the listening and
// client sockets, the background pass that accepts one connection at a time
// and parses its request head byte by byte, the router, and the web part of
// the status bar.  A request suspends auto-reload from its first byte to its
// end; one that changed the drive then triggers it.
#include "supervisor/shared/web_workflow/web_workflow.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "py/nlr.h"
#include "py/qlstate.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/base64.h"
#include "supervisor/shared/web_workflow/client_deadline.h"
#include "supervisor/shared/web_workflow/display_stream.h"
#include "supervisor/shared/web_workflow/file_transfer.h"
#include "supervisor/shared/web_workflow/routes.h"
#include "supervisor/shared/web_workflow/websocket.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/socket_wake.h"
#include "supervisor/workflow.h"

socketpool_socketpool_obj_t web_pool;
int32_t web_api_port = 80;
// ":" and a password of up to 62 characters is 63 bytes: 84 in Base64.
char _api_password[88];


namespace {
socketpool_socket_obj_t listening;
socketpool_socket_obj_t active;
char web_instance_name[50];
_request active_request;
// What has arrived on `active` and is not parsed or read yet.  Reading in
// pieces rather than single bytes matters: each receive lets simulated
// time pass.
struct {
    uint8_t data[1024];
    uint32_t start;
    uint32_t end;
} inbox;

// The service's address (WEB_LOOPBACK_TEXT) as a number.
constexpr uint32_t kLoopback = 0x7F000001;

bool _last_enabled;
uint32_t _last_ip;
int32_t _last_web_api_port = 80;
} // namespace

const char *web_workflow_ip_text(void) {
    return WEB_LOOPBACK_TEXT;
}

static bool started(void) {
    return web_pool.base.type == &socketpool_socketpool_type;
}

// Reads the password into the credential buffer and encodes ":" and it in
// place.  An empty password counts as none.
static bool read_password(void) {
    if (settings_get_str("BRASSWICK_WEB_API_PASSWORD", _api_password + 1, 63) != SETTINGS_OK ||
        _api_password[1] == '\0') {
        memset(_api_password, 0, sizeof(_api_password));
        return false;
    }
    _api_password[0] = ':';
    bool encoded = _base64_in_place(_api_password, strlen(_api_password), sizeof(_api_password));
    assert(encoded);
    return true;
}

// A port the service cannot listen on (another program has it) is worth a
// warning on the host's terminal, once per port: the start is tried again at
// every VM start and clean-up.
static int32_t _reported_port;

static void _report_listen_failure(size_t bind_error) {
    if (web_api_port == _reported_port) {
        return;
    }
    _reported_port = web_api_port;
    port_log_warning("web_workflow", "the web service cannot listen on %s:%d: %s", WEB_LOOPBACK_TEXT, (int)web_api_port,
            bind_error != 0 ? strerror((int)bind_error) : "listen failed");
}

static bool _open_listening(void) {
    if (web_api_port <= 0 || web_api_port > 65535) {
        return false;
    }
    if (!socketpool_socket(&web_pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listening)) {
        return false;
    }
    common_hal_socketpool_socket_settimeout(&listening, 0);
    bool ok = false;
    size_t bind_error = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        bind_error = common_hal_socketpool_socket_bind(&listening, WEB_LOOPBACK_TEXT, strlen(WEB_LOOPBACK_TEXT), web_api_port);
        ok = bind_error == 0 && common_hal_socketpool_socket_listen(&listening, 1);
        nlr_pop();
    }
    if (!ok) {
        _report_listen_failure(bind_error);
        common_hal_socketpool_socket_close(&listening);
    } else {
        _reported_port = 0;
    }
    return ok;
}

// Reads and drops what the client has already sent beyond what was used
// (the body of a refused request): closing on unread bytes resets the
// connection, and the client could lose the reply.  Bounded, so a client
// that keeps sending cannot hold the service, and read in large pieces:
// each receive costs the board a step, however few bytes it brings.
static void drop_unread(void) {
    static uint8_t scratch[4096];
    for (uint32_t dropped = 0; dropped < 64 * 1024 && common_hal_socketpool_socket_get_connected(&active);) {
        int received = web_workflow_recv(&active, scratch, sizeof(scratch));
        if (received <= 0) {
            return;
        }
        dropped += (uint32_t)received;
    }
}

// Ends the client's connection; a request it left unfinished no longer
// holds auto-reload back.
static void _end_connection(void) {
    if (web_transfer_active()) {
        web_transfer_abort(&active_request);
    }
    if (active_request.in_progress) {
        autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    }
    drop_unread();
    _reset_request(&active_request);
    common_hal_socketpool_socket_close(&active);
    web_workflow_forget_client();
    inbox.start = inbox.end = 0;
}

// A download is cut short (the client sees it incomplete); an upload is
// undone, and its client still sending hears why its file did not arrive.
// This runs outside the service's passes (the program unmounts, or ends),
// and its sends and receives run the queued background work: a pass run
// there would take the client's connection for a new request, its body
// parsed as a head and answered a second time.  No pass runs meanwhile,
// as none runs inside another.
template <typename Ends>
static void cut_transfer(Ends ends) {
    background_callback_prevent();
    bool uploading = web_transfer_active() && !web_transfer_sends();
    if (ends()) {
        if (uploading) {
            _reply_plain(&active, &active_request, WEB_VOLUME_GONE);
        }
        _end_connection();
    }
    background_callback_allow();
}

void web_workflow_volume_unmounting(supervisor_vfs_t *fs) {
    cut_transfer([fs] { return web_transfer_ends_with(fs); });
}

// A volume mounted over the transfer's path hides its file: the transfer
// ends as at an unmount, while its own volume still works.
static void volume_mounted(void) {
    cut_transfer([] { return web_transfer_ends_if_hidden(&active_request); });
}

// The most clients the board's going answers besides the one served: those
// the listening socket holds (its backlog is one; more may have come).
constexpr uint32_t kAnsweredAtTheEnd = 4;

// The board goes (its end, a reset): a client not yet answered, whether its
// connection was accepted (its request begun, or no byte of it come yet) or
// waits in the listening socket's queue (its upload's body on its way), is
// answered 503 "The volume was unmounted." before its connection closes.
// Left there, its connection would be reset as the socket closes, and a
// client sending its body would hear nothing.
static void answer_the_waiting(void) {
    background_callback_prevent();
    if (common_hal_socketpool_socket_get_connected(&active) &&
        (active_request.in_progress || active_request.new_socket)) {
        _reply_plain(&active, &active_request, WEB_VOLUME_GONE);
        _end_connection();
    }
    for (uint32_t answered = 0; answered < kAnsweredAtTheEnd && !common_hal_socketpool_socket_get_closed(&listening);
         answered++) {
        common_hal_socketpool_socket_close(&active);
        if (socketpool_socket_accept(&listening, nullptr, &active) < 0) {
            break;
        }
        common_hal_socketpool_socket_settimeout(&active, 0);
        _reset_request(&active_request);
        _reply_plain(&active, &active_request, WEB_VOLUME_GONE);
        _end_connection();
    }
    background_callback_allow();
}

void supervisor_web_workflow_end(void) {
    if (started()) {
        web_workflow_volume_unmounting(nullptr);
        answer_the_waiting();
    }
}

static const filesystem_service_hooks_t kServiceHooks = {web_workflow_volume_unmounting, volume_mounted,
                                                         web_transfer_writes_within};

socketpool_socket_obj_t *web_workflow_client(void) {
    return &active;
}

int web_workflow_recv(socketpool_socket_obj_t *socket, uint8_t *buf, uint32_t len) {
    assert(socket == &active);
    if (inbox.start == inbox.end && len >= sizeof(inbox.data)) {
        int received = socketpool_socket_recv_into(socket, buf, len);
        if (received > 0) {
            web_deadline_moved((uint32_t)received);
        }
        return received;
    }
    if (inbox.start == inbox.end) {
        int received = socketpool_socket_recv_into(socket, inbox.data, sizeof(inbox.data));
        if (received <= 0) {
            return received;
        }
        web_deadline_moved((uint32_t)received);
        inbox.start = 0;
        inbox.end = (uint32_t)received;
    }
    uint32_t n = inbox.end - inbox.start < len ? inbox.end - inbox.start : len;
    memcpy(buf, inbox.data + inbox.start, n);
    inbox.start += n;
    return (int)n;
}

bool supervisor_start_web_workflow(void) {
    mcu_reset_reason_t reason = common_hal_mcu_processor_get_reset_reason();
    if (reason == MCU_RESET_REASON_BROWNOUT || reason == MCU_RESET_REASON_RESCUE_DEBUG) {
        return false;
    }
    if (!started()) {
        if (settings_get_str("BRASSWICK_WEB_INSTANCE_NAME", web_instance_name, sizeof(web_instance_name)) !=
                SETTINGS_OK ||
            web_instance_name[0] == '\0') {
            strcpy(web_instance_name, "Native simulator - native_sim");
        }
        settings_get_int("BRASSWICK_WEB_API_PORT", &web_api_port);
        if (!read_password()) {
            return false;
        }
        web_pool.base.type = &socketpool_socketpool_type;
        filesystem_set_service_hooks(&kServiceHooks);
        socketpool_socket_reset(&listening);
        socketpool_socket_reset(&active);
        websocket_init();
        display_stream_init();
        int32_t vnc_port = 0;
        bool vnc_keys = false;
        settings_get_int("BRASSWICK_WEB_VNC_PORT", &vnc_port);
        settings_get_bool("BRASSWICK_WEB_VNC_KEYS", &vnc_keys);
        display_stream_set_vnc(vnc_port, vnc_keys);
    }
    // A client's connection goes on across interpreter starts and
    // clean-ups: its request (or a download running while the program
    // ends) is served to its end rather than dropped without a reply.
    if (common_hal_socketpool_socket_get_closed(&listening)) {
        if (!_open_listening()) {
            return false;
        }
        display_stream_listen(&web_pool);
    }
    socketpool_socket_poll_resume();
    return true;
}

static bool _reply(socketpool_socket_obj_t *socket, _request *request) {
    web_route_t route = web_route(request);
    switch (route.kind) {
        case ROUTE_NOT_FOUND:
            _reply_plain(socket, request, WEB_NOT_FOUND);
            break;
        case ROUTE_FORBIDDEN:
            _reply_plain(socket, request, WEB_FORBIDDEN);
            break;
        case ROUTE_UNAUTHORIZED:
            _reply_unauthorized(socket, request);
            break;
        case ROUTE_METHOD_NOT_ALLOWED:
            _reply_plain(socket, request, WEB_METHOD_NOT_ALLOWED);
            break;
        case ROUTE_PREFLIGHT:
            _reply_access_control(socket, request);
            break;
        case ROUTE_FILE_API:
            return _reply_file_api(socket, request);
        case ROUTE_PAGE:
            _reply_static(socket, route.page);
            break;
        case ROUTE_VERSION_JSON:
            _reply_with_version_json(socket, request);
            break;
        case ROUTE_DEVICES_JSON:
            _reply_with_devices_json(socket, request);
            break;
        case ROUTE_DISKINFO_JSON:
            _reply_with_diskinfo_json(socket, request);
            break;
        case ROUTE_WEBSOCKET_UPGRADE:
            _reply_websocket_upgrade(socket, request);
            break;
        case ROUTE_BAD_REQUEST:
            _reply_plain(socket, request, WEB_BAD_REQUEST);
            break;
        case ROUTE_URI_TOO_LONG:
            _reply_plain(socket, request, WEB_URI_TOO_LONG);
            break;
        case ROUTE_EXPECTATION_FAILED:
            _reply_plain(socket, request, WEB_EXPECTATION_FAILED);
            break;
    }
    return false;
}

// Ends a request whose reply is complete: the connection closes, and an
// auto-reload follows a change of the drive.
static void _finish(bool reload) {
    _end_connection();
    if (reload) {
        autoreload_trigger();
    }
}

// What the transfer waits for at the end of this pass.
static web_transfer_step transfer_wait;

// Moves the request's body while the socket takes or gives data; the pass
// ends when it would block or the transfer's budget is spent, and the
// socket's readiness asks for the next one (arm_wake_ups).  A client too
// slow for its deadline is dropped: an upload is undone, and a client still
// sending hears why.
static void serve_transfer(void) {
    bool reload = false;
    web_transfer_step step = web_transfer_continue(&active, &active_request, &reload);
    transfer_wait = step;
    if (step == TRANSFER_DONE) {
        _finish(reload);
    } else if ((step == TRANSFER_WAIT_READ || step == TRANSFER_WAIT_WRITE) && web_deadline_passed()) {
        bool sending = web_transfer_sends();
        web_transfer_abort(&active_request);
        if (!sending) {
            _reply_plain(&active, &active_request, WEB_REQUEST_TIMEOUT);
        }
        _end_connection();
    }
}

// The most of a request head one pass parses: a client sending a head
// without end cannot hold the pass (the board, the program and its end);
// the rest waits for the next pass, and the head's deadline ends it.
constexpr uint32_t kHeadBytesPerPass = 4096;

// Parses what has arrived of the request head; a complete head is answered
// and the connection closed (after its body, when one follows).
static void _process_request(socketpool_socket_obj_t *socket, _request *request) {
    for (uint32_t parsed = 0;; parsed++) {
        uint8_t byte;
        int received = parsed < kHeadBytesPerPass ? web_workflow_recv(socket, &byte, 1) : -EAGAIN;
        if (received != 1) {
            if (received != -EAGAIN) {
                _end_connection();
                return;
            }
            // A head that is not complete in time (one dripping a byte at
            // a time, one without end, or none at all) is answered and
            // dropped.
            if (web_deadline_passed()) {
                _reply_bare(socket, WEB_REQUEST_TIMEOUT);
                _end_connection();
            }
            return;
        }
        if (!request->in_progress) {
            autoreload_suspend(AUTORELOAD_SUSPEND_WEB);
            request->in_progress = true;
            request->new_socket = false;
        }
        request_progress progress = request_feed_byte(request, byte, _api_password);
        if (progress == REQUEST_ERROR || progress == REQUEST_BAD) {
            _reply_bare(socket, progress == REQUEST_ERROR ? WEB_NOT_IMPLEMENTED : WEB_BAD_REQUEST);
            _end_connection();
            return;
        }
        if (progress == REQUEST_DONE) {
            break;
        }
    }
    web_deadline_head_done();
    bool reload = _reply(socket, request);
    if (web_transfer_active()) {
        serve_transfer();
        return;
    }
    _finish(reload);
}

static void request_web_pass(void *) {
    supervisor_workflow_request_background();
}

// Asks for the next pass when `socket` can be read (or written).
static void wake_on(socketpool_socket_obj_t *socket, bool writable) {
    if (socket->num >= 0) {
        supervisor_socket_wake_on(socket, writable, request_web_pass, nullptr);
    }
}

// The wake-ups of the next pass: the socket the service waits on is ready,
// so data moves without waiting for the next tick.  The tick's poll stays
// as the fallback (and drops a client past its deadline).
static void arm_wake_ups(bool busy) {
    socketpool_socket_poll_resume();
    // While a client is served, a waiting one would wake every pass.
    if (!common_hal_socketpool_socket_get_closed(&listening) && !busy) {
        wake_on(&listening, false);
    }
    // A transfer whose budget was spent asks for the next pass the same way:
    // its socket is ready, so the notice comes at the idle that follows
    // this pass (a wake-up asked for inside the pass would be forgotten by
    // that idle).
    bool writing = transfer_wait == TRANSFER_WAIT_WRITE || (transfer_wait == TRANSFER_AGAIN && web_transfer_sends());
    if (busy) {
        wake_on(&active, writing);
        // What a pass left in the inbox tells no socket readiness.
        if (inbox.start < inbox.end) {
            supervisor_workflow_request_background();
        }
    }
    websocket_wake_on_input();
    display_stream_wake_on_input();
}

// A pass is under way.
static bool serving;

// The service's file work is not cut by what stops the program: a card's
// transfer gives way to a pending exception, and a write cut there leaves
// the FAT engine's call half done (an upload's clusters taken with no entry
// owning them, its file aside kept).  A pass runs with the program's
// pending exception set aside and the board's end held; both are in force
// again after it, and the program is stopped then.  A native call's turn
// inside the pass (the file work's) takes no console input meanwhile: the
// pass may be changing the console's state (`serving`).
template <typename Work>
static void apart_from_the_program(Work work) {
    serving = true;
    port_board_end_hold(true);
    ql_obj_t pending = __atomic_exchange_n(&QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL, __ATOMIC_SEQ_CST);
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        work();
        nlr_pop();
    }
    ql_obj_t none = QL_OBJ_NULL;
    if (pending != QL_OBJ_NULL) {
        __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &none, pending, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
    }
    port_board_end_hold(false);
    serving = false;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
}

// The most connections one pass accepts: clients connecting one after
// another without pause cannot hold the pass; the next one waits for the
// next pass, which the listening socket asks for at once.
constexpr uint32_t kAcceptsPerPass = 1;

static void serve_pass(void) {
    transfer_wait = TRANSFER_IDLE;
    bool busy = false;
    // A pass inside a block device's work (a card's transfer runs the
    // background) serves no client: its file work would start inside the
    // FAT engine's call under way.  The next pass serves it.
    uint32_t accepts = 0;
    for (bool device_free = !filesystem_device_busy(); device_free; accepts++) {
        if (common_hal_socketpool_socket_get_connected(&active)) {
            if (web_transfer_active()) {
                serve_transfer();
            } else {
                _process_request(&active, &active_request);
            }
        } else if (!common_hal_socketpool_socket_get_closed(&active)) {
            _end_connection();
        }
        busy = common_hal_socketpool_socket_get_connected(&active) &&
               (active_request.in_progress || active_request.new_socket);
        if (busy) {
            // One client at a time: it keeps the slot until its request
            // ends or it misses its deadline (client_deadline.h).
            break;
        }
        if (common_hal_socketpool_socket_get_closed(&listening) || accepts == kAcceptsPerPass) {
            break;
        }
        common_hal_socketpool_socket_close(&active);
        int accepted = socketpool_socket_accept(&listening, nullptr, &active);
        if (accepted == -EBADF) {
            common_hal_socketpool_socket_close(&listening);
            break;
        }
        if (accepted < 0) {
            break;
        }
        common_hal_socketpool_socket_settimeout(&active, 0);
        _reset_request(&active_request);
        active_request.new_socket = true;
        web_deadline_accepted();
    }
    websocket_background();
    display_stream_background();
    arm_wake_ups(busy);
}

void supervisor_web_workflow_background(void *data) {
    (void)data;
    apart_from_the_program(serve_pass);
}

void supervisor_web_workflow_turn(void) {
    if (!serving) {
        websocket_turn();
    }
}

void supervisor_web_workflow_status(void) {
    _last_enabled = true;
    _last_ip = kLoopback;
    _last_web_api_port = web_api_port;
    serial_write(WEB_LOOPBACK_TEXT);
    if (web_api_port != 80) {
        char port[12];
        snprintf(port, sizeof(port), ":%d", (int)web_api_port);
        serial_write(port);
    }
}

bool supervisor_web_workflow_status_dirty(void) {
    return !_last_enabled || _last_ip != kLoopback || _last_web_api_port != web_api_port;
}
