// The display stream: the first display shown to one remote RFB viewer at a
// time, reached through the web service's authenticated websocket
// "/bk/display/" or, when BRASSWICK_WEB_VNC_PORT is set, over plain TCP on
// that port of 127.0.0.1.  A new viewer replaces the current one.  Key
// events become console input (over plain TCP only with
// BRASSWICK_WEB_VNC_KEYS).  Passes run at the end of the web service's
// pass, at least 20 ms apart and about 8 ms long.
#pragma once
#include <cstdint>

#include "shared-module/displayio/area.h"
#include "shared-module/displayio/display_core.h"

struct socketpool_socket_obj_t;
struct socketpool_socketpool_obj_t;

// At the web service's first start: closed sockets, an empty key queue.
void display_stream_init(void);
void display_stream_set_vnc(int32_t port, bool keys);
// Opens the TCP listener when a port is set and it is not open yet.
void display_stream_listen(socketpool_socketpool_obj_t *pool);
// Gives a connection (a websocket after its upgrade, or an accepted TCP
// viewer) to the stream; `socket` is left closed.
void display_stream_handoff(socketpool_socket_obj_t *socket, bool websocket);
// One pass: accept, read client messages, send pictures.
void display_stream_background(void);
// Asks for a pass when the viewer has sent something or a TCP viewer
// waits to be accepted.
void display_stream_wake_on_input(void);
// Every supervisor tick while a pass is due (interrupt context).
void display_stream_tick(void);
// A display refreshed `area`: marked dirty when it is the streamed one.
void display_stream_area_updated(displayio_display_core_t *core, const displayio_area_t *area);
// A native call's turn (inside websocket_turn's reading): the viewer's
// input that arrived is received ahead, and an interrupt key among it
// counts.
void display_stream_turn(void);
// The console's input from the viewer's keys.
uint32_t display_stream_available(void);
int display_stream_read_char(void);
void display_stream_interrupt_char_armed(void);
