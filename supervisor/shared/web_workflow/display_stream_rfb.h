// The display stream's RFB session: the version and security hand-shake,
// the client messages read into a small fixed buffer one message at a time,
// key events turned into console input, and the output collected behind
// room for a websocket frame header.  No sockets here: display_stream.cpp
// moves the bytes.
#pragma once
#include <cstdint>

#include "supervisor/shared/web_workflow/display_stream_state.h"

// A new viewer: everything but the output buffer (already in `message`) is
// reset, and the server's version text is queued.
void rfb_start(bool over_websocket, bool vnc_keys);
// Where the next received bytes go, and how many are wanted at most
// (0 in STATE_CLOSING: nothing more is read).
uint32_t rfb_input_room(uint8_t **place);
// `n` bytes arrived at the place given; false when the viewer broke the
// protocol and the stream must end.
bool rfb_input_received(uint32_t n);

// Room for `len` more output bytes (the caller never passes 8188 in all).
uint8_t *_out(uint32_t len);
// Frames the collected output for sending (from message_start to
// message_end): a binary websocket frame, or bare for plain TCP.
void _frame(void);
// The text typed by viewers, for the console: its key ring, then the keys
// typed while that was full.  rfb_keys_full: so many wait that the
// viewer's messages are left in its socket until the console reads.
void rfb_keys_clear(void);
uint32_t rfb_keys_available(void);
int rfb_keys_take(void);
bool rfb_keys_full(void);
// The interrupt character was armed: keys the console has not read (in the
// ring, or typed while it was full) count as still arriving, so the last
// interrupt character among them counts now, as on its arrival (dropping
// itself and every key before it).
void rfb_keys_interrupt_char_armed(void);
// A key event; its text, if any, goes to the console's key queue.
void _key(uint32_t keysym, bool pressed);

// The look of a native call's turn through the viewer's input the session
// has not handled: rfb_look_start from the session's place (false in the
// hand-shake, where nothing is typed), rfb_look for each byte after it in
// order, whole key events' text looked through for the interrupt
// character.  rfb_look_count_interrupt: the last one found counts now, as
// on its arrival (the keys typed before it dropped, the program
// interrupted), and the session drops the text through it when it handles
// those events.  rfb_look_goes_on: false after a message the session will
// refuse.
bool rfb_look_start(void);
void rfb_look(uint8_t byte);
bool rfb_look_goes_on(void);
void rfb_look_count_interrupt(void);
