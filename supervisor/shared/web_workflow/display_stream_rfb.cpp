// The RFB session of the display stream: versions 3.3, 3.7 and 3.8 with
// the security type None only, then the client messages, each collected
// whole (at most 20 bytes) before it acts.  Lengths the viewer sends (the
// encodings of SetEncodings, the text of ClientCutText) are read in pieces
// of a fixed buffer, handled and dropped, never kept, so no message can
// make the board allocate or wait for more than 20 bytes.
#include "supervisor/shared/web_workflow/display_stream_rfb.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <deque>

#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/web_workflow/display_stream_encoder.h"

display_stream_t display_stream;

namespace {
// Long runs of input (the encodings of a SetEncodings, cut text) land
// here a piece at a time: few reads for a long message.
uint8_t bulk[4096];

constexpr char kVersion[] = "RFB 003.008\n";
constexpr char kRefusal[] = "Unsupported security type";
constexpr char kName[] = "Native simulator - native_sim";

enum : uint8_t {
    MSG_SET_PIXEL_FORMAT = 0,
    MSG_SET_ENCODINGS = 2,
    MSG_UPDATE_REQUEST = 3,
    MSG_KEY_EVENT = 4,
    MSG_POINTER_EVENT = 5,
    MSG_CLIENT_CUT_TEXT = 6,
};

// The whole length of each client message, by type (0: not a message).
constexpr uint8_t kMessageLength[] = {20, 0, 4, 10, 8, 6, 8};
static_assert(kMessageLength[MSG_SET_PIXEL_FORMAT] == 20 && kMessageLength[MSG_CLIENT_CUT_TEXT] == 8);

// The text of the keys that are not plain characters.
struct key_text_t {
    uint32_t keysym;
    const char *text;
};
constexpr key_text_t kKeyTexts[] = {
    {0xFF08, "\x08"},         {0xFF09, "\t"},           {0xFF0D, "\r"},           {0xFF8D, "\r"},
    {0xFF1B, "\x1b"},         {0xFF50, "\x1b[H"},       {0xFF51, "\x1b[D"},       {0xFF52, "\x1b[A"},
    {0xFF53, "\x1b[C"},       {0xFF54, "\x1b[B"},       {0xFF57, "\x1b[F"},       {0xFFFF, "\x1b[3~"},
};
constexpr uint32_t kControlLeft = 0xFFE3;
constexpr uint32_t kControlRight = 0xFFE4;
constexpr uint32_t kKeyTextMax = 4;

uint32_t get16(const uint8_t *p) {
    return (uint32_t)p[0] << 8 | p[1];
}

uint32_t get32(const uint8_t *p) {
    return get16(p) << 16 | get16(p + 2);
}

void out_bytes(const void *bytes, uint32_t len) {
    memcpy(_out(len), bytes, len);
}

void out32(uint32_t value) {
    rfb_put32(_out(4), value);
}
} // namespace

uint8_t *_out(uint32_t len) {
    display_stream_t &s = display_stream;
    assert(s.out_len + len <= STREAM_OUTPUT_SIZE);
    uint8_t *place = s.message + STREAM_FRAME_ROOM + s.out_len;
    s.out_len += len;
    return place;
}

void _frame(void) {
    display_stream_t &s = display_stream;
    uint8_t *m = s.message;
    if (!s.over_websocket) {
        s.message_start = STREAM_FRAME_ROOM;
    } else if (s.out_len <= 125) {
        m[2] = 0x82;
        m[3] = (uint8_t)s.out_len;
        s.message_start = 2;
    } else {
        m[0] = 0x82;
        m[1] = 126;
        m[2] = (uint8_t)(s.out_len >> 8);
        m[3] = (uint8_t)s.out_len;
        s.message_start = 0;
    }
    s.message_end = STREAM_FRAME_ROOM + s.out_len;
    s.out_len = 0;
}

void rfb_start(bool over_websocket, bool vnc_keys) {
    display_stream_t &s = display_stream;
    s.over_websocket = over_websocket;
    s.vnc_keys = vnc_keys;
    s.format = FORMAT_NONE;
    s.block = reinterpret_cast<uint32_t *>(s.message + STREAM_BLOCK_OFFSET);
    s.block_mask = reinterpret_cast<uint32_t *>(s.message + STREAM_MASK_OFFSET);
    s.message_start = s.message_end = s.out_len = 0;
    s.target = nullptr;
    s.target_fb = false;
    s.pixels = nullptr;
    s.first_pixel_offset = s.row_stride = 0;
    s.width = s.height = 0;
    s.rects_left = 0;
    s.next_block_row = 0;
    memset(s.dirty, 0, sizeof(s.dirty));
    memset(s.pending, 0, sizeof(s.pending));
    s.update_requested = s.use_hextile = s.raw_listed = s.desktop_size = s.next_pf_set = s.control_down = false;
    s.typed = s.counted = 0;
    rfb_keys_clear();
    out_bytes(kVersion, sizeof(kVersion) - 1);
    s.state = STATE_VERSION;
    s.input_len = 0;
    s.input_needed = sizeof(kVersion) - 1;
    s.streaming = true;
}

uint32_t rfb_input_room(uint8_t **place) {
    display_stream_t &s = display_stream;
    if (s.state == STATE_CLOSING || rfb_keys_full()) {
        return 0;
    }
    if (s.state == STATE_SKIP) {
        *place = bulk;
        return s.to_read < sizeof(bulk) ? s.to_read : sizeof(bulk);
    }
    if (s.state == STATE_ENCODINGS && s.input_len == 0) {
        // Whole encodings, never more than the message holds.
        *place = bulk;
        return 4 * s.to_read < sizeof(bulk) ? 4 * s.to_read : sizeof(bulk);
    }
    *place = s.input + s.input_len;
    return (uint32_t)(s.input_needed - s.input_len);
}

// Keys typed while the console's key ring is full wait here, in order, on
// the host (as the UART's read-ahead does), so that none is lost; with this
// many waiting, the viewer's messages stay in its socket.
std::deque<uint8_t> typed_ahead;
constexpr size_t kTypedAheadMax = 1024 * 1024;

void rfb_keys_clear(void) {
    ringbuf_clear(&display_stream.keys);
    std::deque<uint8_t>().swap(typed_ahead);
}

uint32_t rfb_keys_available(void) {
    return (uint32_t)(ringbuf_num_filled(&display_stream.keys) + typed_ahead.size());
}

bool rfb_keys_full(void) {
    return typed_ahead.size() >= kTypedAheadMax;
}

// Keys waiting behind the ring move into it as far as it has room.
static void refill_key_ring(void) {
    display_stream_t &s = display_stream;
    while (!typed_ahead.empty() && ringbuf_num_empty(&s.keys) > 0) {
        ringbuf_put(&s.keys, typed_ahead.front());
        typed_ahead.pop_front();
    }
}

int rfb_keys_take(void) {
    int byte = ringbuf_get(&display_stream.keys);
    refill_key_ring();
    return byte;
}

void rfb_keys_interrupt_char_armed(void) {
    display_stream_t &s = display_stream;
    // The ring's keys came before those waiting behind it: a match behind
    // drops the whole ring.
    auto last = std::find(typed_ahead.rbegin(), typed_ahead.rend(), (uint8_t)ql_interrupt_char);
    if (last != typed_ahead.rend()) {
        typed_ahead.erase(typed_ahead.begin(), last.base());
        ringbuf_clear(&s.keys);
    } else if (ringbuf_drop_through_last(&s.keys, (uint8_t)ql_interrupt_char) == 0) {
        return;
    }
    refill_key_ring();
    ql_sched_keyboard_interrupt();
}

// Each byte of a key's text: the interrupt character interrupts the
// program (and drops what was typed before it), others queue.  What a
// native call's turn counted already (up to its interrupt character) is
// dropped here.
static void _type(uint8_t byte) {
    display_stream_t &s = display_stream;
    if (s.typed++ < s.counted) {
        return;
    }
    if (byte == ql_interrupt_char) {
        rfb_keys_clear();
        ql_sched_keyboard_interrupt();
    } else if (typed_ahead.empty() && ringbuf_num_empty(&s.keys) > 0) {
        ringbuf_put(&s.keys, byte);
    } else {
        typed_ahead.push_back(byte);
    }
}

// The text a key event types into `text`; answers its length.  The
// Control keys type nothing and change `control_down`, which turns the
// letters and the keys from @ to _ into control characters.
static uint32_t key_text(uint32_t keysym, bool pressed, bool *control_down, uint8_t text[kKeyTextMax]) {
    if (keysym == kControlLeft || keysym == kControlRight) {
        *control_down = pressed;
        return 0;
    }
    if (!pressed) {
        return 0;
    }
    if (keysym >= 0x20 && keysym <= 0x7E) {
        uint8_t c = (uint8_t)keysym;
        text[0] = *control_down && keysym > 0x3F ? (uint8_t)(c & 0x1F) : c;
        return 1;
    }
    for (const key_text_t &key : kKeyTexts) {
        if (key.keysym == keysym) {
            uint32_t len = (uint32_t)strlen(key.text);
            assert(len <= kKeyTextMax);
            memcpy(text, key.text, len);
            return len;
        }
    }
    return 0;
}

void _key(uint32_t keysym, bool pressed) {
    display_stream_t &s = display_stream;
    uint8_t text[kKeyTextMax];
    uint32_t len = key_text(keysym, pressed, &s.control_down, text);
    for (uint32_t i = 0; i < len; i++) {
        _type(text[i]);
    }
}

namespace {
// A native call's turn looks through the viewer's input ahead of the
// session: the session's own framing of the client messages (the lengths
// of kMessageLength, the long parts of SetEncodings and ClientCutText),
// kept apart from it, and the text of each whole key event.
struct look_t {
    bool stopped;  // a message the session will refuse: nothing after it counts
    uint8_t head[8];  // the message's first bytes
    uint8_t have;     // bytes of the message seen
    uint8_t need;     // its length (1 until its type is seen)
    uint64_t skip;    // bytes of a long part still to pass over
    bool control_down;
    uint64_t typed;    // text bytes of the key events looked at, from the session's start
    uint64_t through;  // text bytes through the last interrupt character found
} look;
} // namespace

bool rfb_look_start(void) {
    display_stream_t &s = display_stream;
    look = {};
    look.control_down = s.control_down;
    look.typed = look.through = s.typed;
    look.need = 1;
    switch (s.state) {
        case STATE_MESSAGE:
            if (s.input_len > 0) {
                look.have = s.input_len;
                look.need = s.input_needed;
                memcpy(look.head, s.input, std::min<size_t>(s.input_len, sizeof(look.head)));
            }
            return true;
        case STATE_ENCODINGS:
            look.skip = 4 * (uint64_t)s.to_read - s.input_len;
            return true;
        case STATE_SKIP:
            look.skip = s.to_read;
            return true;
        default:
            look.stopped = true;
            return false;
    }
}

void rfb_look(uint8_t byte) {
    if (look.stopped) {
        return;
    }
    if (look.skip > 0) {
        look.skip--;
        return;
    }
    if (look.have < sizeof(look.head)) {
        look.head[look.have] = byte;
    }
    if (++look.have == 1) {
        look.need = byte < sizeof(kMessageLength) ? kMessageLength[byte] : 0;
        if (look.need == 0) {
            look.stopped = true;
            return;
        }
    }
    if (look.have < look.need) {
        return;
    }
    look.have = 0;
    switch (look.head[0]) {
        case MSG_SET_ENCODINGS:
            look.skip = 4 * (uint64_t)get16(look.head + 2);
            break;
        case MSG_CLIENT_CUT_TEXT:
            look.skip = get32(look.head + 4);
            break;
        case MSG_KEY_EVENT: {
            uint8_t text[kKeyTextMax];
            uint32_t len = key_text(get32(look.head + 4), look.head[1] != 0, &look.control_down, text);
            for (uint32_t i = 0; i < len; i++) {
                if (text[i] == ql_interrupt_char) {
                    look.through = look.typed + i + 1;
                }
            }
            look.typed += len;
            break;
        }
        default:
            break;
    }
}

bool rfb_look_goes_on(void) {
    return !look.stopped;
}

void rfb_look_count_interrupt(void) {
    display_stream_t &s = display_stream;
    if (look.through <= s.counted || look.through <= s.typed) {
        return;
    }
    // As on its arrival: what was typed before it goes, the program is
    // interrupted, and the session drops the text through it.
    s.counted = look.through;
    rfb_keys_clear();
    ql_sched_keyboard_interrupt();
}

static void _server_init(void) {
    display_stream_t &s = display_stream;
    _check_display();
    s.client_width = s.width;
    s.client_height = s.height;
    pixel_format_t format = _default_pixel_format();
    bool usable = _set_pixel_format(&format);
    assert(usable);
    (void)usable;
    // A size of 0 (no display) is announced as 1.
    uint8_t *place = rfb_put16(_out(4), s.width == 0 ? 1 : s.width);
    rfb_put16(place, s.height == 0 ? 1 : s.height);
    _put_pixel_format(_out(16), &format);
    out32(sizeof(kName) - 1);
    out_bytes(kName, sizeof(kName) - 1);
    _mark_all_dirty();
}

static bool handle_version(display_stream_t &s) {
    if (memcmp(s.input, "RFB 003.", 8) != 0) {
        return false;
    }
    s.minor_version = (uint8_t)(10 * s.input[9] + s.input[10] - 16);
    if (s.minor_version >= 7) {
        s.minor_version = s.minor_version == 7 ? 7 : 8;
        out_bytes("\x01\x01", 2);
        s.state = STATE_SECURITY;
    } else {
        s.minor_version = 3;
        out32(1);
        s.state = STATE_CLIENT_INIT;
    }
    return true;
}

static void handle_security(display_stream_t &s) {
    if (s.input[0] == 1) {
        if (s.minor_version == 8) {
            out32(0);
        }
        s.state = STATE_CLIENT_INIT;
        return;
    }
    out32(1);
    if (s.minor_version == 8) {
        out32(sizeof(kRefusal) - 1);
        out_bytes(kRefusal, sizeof(kRefusal) - 1);
    }
    s.state = STATE_CLOSING;
}

// A complete client message.
static void handle_message(display_stream_t &s) {
    const uint8_t *in = s.input;
    switch (in[0]) {
        case MSG_SET_PIXEL_FORMAT:
            s.next_pf = pixel_format_t{in[4], in[5], in[6] != 0, in[7] != 0,
                                       {(uint16_t)get16(in + 8), (uint16_t)get16(in + 10), (uint16_t)get16(in + 12)},
                                       {in[14], in[15], in[16]}};
            s.next_pf_set = true;
            break;
        case MSG_SET_ENCODINGS:
            s.use_hextile = s.raw_listed = s.desktop_size = false;
            s.to_read = get16(in + 2);
            if (s.to_read != 0) {
                s.state = STATE_ENCODINGS;
                s.input_needed = 4;
            }
            break;
        case MSG_UPDATE_REQUEST:
            if (in[1] == 0) {
                _mark_all_dirty();
            }
            s.update_requested = true;
            break;
        case MSG_KEY_EVENT:
            if (s.over_websocket || s.vnc_keys) {
                _key(get32(in + 4), in[1] != 0);
            }
            break;
        case MSG_CLIENT_CUT_TEXT:
            s.to_read = get32(in + 4);
            if (s.to_read != 0) {
                s.state = STATE_SKIP;
            }
            break;
        default:  // pointer events
            break;
    }
}

static void handle_encoding(display_stream_t &s, int32_t encoding) {
    if (encoding == ENCODING_RAW) {
        s.raw_listed = true;
    } else if (encoding == ENCODING_HEXTILE && !s.raw_listed) {
        s.use_hextile = true;
    } else if (encoding == ENCODING_DESKTOP_SIZE) {
        s.desktop_size = true;
    }
    if (--s.to_read == 0) {
        s.state = STATE_MESSAGE;
        s.input_needed = 1;
    }
}

// A complete item of input; false when the viewer broke the protocol.
static bool _handle_input(void) {
    display_stream_t &s = display_stream;
    uint8_t needed = 1;
    switch (s.state) {
        case STATE_VERSION:
            if (!handle_version(s)) {
                return false;
            }
            break;
        case STATE_SECURITY:
            handle_security(s);
            break;
        case STATE_CLIENT_INIT:
            _server_init();
            s.state = STATE_MESSAGE;
            break;
        case STATE_MESSAGE:
            if (s.input_len == 1) {
                uint8_t type = s.input[0];
                needed = type < sizeof(kMessageLength) ? kMessageLength[type] : 0;
                if (needed == 0) {
                    return false;
                }
                if (needed > 1) {
                    s.input_needed = needed;
                    return true;  // keep collecting the message
                }
            }
            handle_message(s);
            if (s.state == STATE_ENCODINGS) {
                needed = 4;
            }
            break;
        case STATE_ENCODINGS:
            handle_encoding(s, (int32_t)get32(s.input));
            needed = s.state == STATE_ENCODINGS ? 4 : 1;
            break;
        default:
            break;
    }
    s.input_len = 0;
    s.input_needed = needed;
    return true;
}

bool rfb_input_received(uint32_t n) {
    display_stream_t &s = display_stream;
    if (s.state == STATE_SKIP) {
        assert(n <= s.to_read);
        s.to_read -= n;
        if (s.to_read == 0) {
            s.state = STATE_MESSAGE;
            s.input_len = 0;
            s.input_needed = 1;
        }
        return true;
    }
    if (s.state == STATE_ENCODINGS && s.input_len == 0) {
        // Bytes in bulk: each whole encoding, then a split one's first
        // bytes kept to be completed in input.
        uint32_t whole = n / 4;
        assert(whole <= s.to_read);
        for (uint32_t i = 0; i < whole; i++) {
            handle_encoding(s, (int32_t)get32(bulk + 4 * i));
        }
        if (s.state == STATE_ENCODINGS) {
            s.input_len = (uint8_t)(n % 4);
            memcpy(s.input, bulk + 4 * whole, s.input_len);
        }
        return true;
    }
    s.input_len = (uint8_t)(s.input_len + n);
    assert(s.input_len <= s.input_needed);
    if (s.input_len < s.input_needed) {
        return true;
    }
    return _handle_input();
}
