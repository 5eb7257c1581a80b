// The display stream's RFB session and encoder over displays made here: a
// framebuffer display whose memory the test writes, and a bus display read
// by rendering a real group through its display core.  A small RFB decoder
// turns the server's output back into pixels, so Raw and Hextile are held
// to the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_kind.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/web_workflow/display_stream_encoder.h"
#include "supervisor/shared/web_workflow/display_stream_rfb.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

// The display registry reaches for the console and auto-reload; these
// tests have neither.
displayio_group_t brasswick_splash;
void supervisor_start_terminal(uint16_t, uint16_t) {
}
void supervisor_stop_terminal(void) {
}
bool autoreload_ready(void) {
    return false;
}
// The console's interrupt character, which the board's REPL sets.
volatile int ql_interrupt_char = -1;

namespace {

using bytes = std::vector<uint8_t>;

// One display as the registry holds it. The object header comes first so that a pointer to the
// slot can be read as a plain object, and its type then leads to one of the kinds below. The frame
// memory sits beside the core, where `fake_memory` finds it; bus displays leave it zero.
struct fake_display_t {
    ql_obj_base_t base;
    displayio_display_core_t core;
    displayio_frame_memory_t fb;
};

// Hands out the description of the pixels, not a copy of them: the buffer it points at belongs to
// the test and must stay alive and in place for as long as a session may read it.
void fake_memory(void *display, displayio_frame_memory_t *fb) {
    *fb = static_cast<fake_display_t *>(display)->fb;
}
// The three kinds share the name and the core accessor and differ in `stream`: pixels read
// straight from memory, pixels rendered from the group, and in `other_kind` the member left out
// and so zero, which the tests expect to make the display unstreamable.
const displayio_kind_p_t framebuffer_kind = {.name = QL_QSTR_protocol_display_kind,
                                             .core = displayio_kind_core<fake_display_t>,
                                             .stream = DISPLAYIO_STREAM_MEMORY,
                                             .frame_memory = fake_memory};
const displayio_kind_p_t bus_kind = {.name = QL_QSTR_protocol_display_kind,
                                     .core = displayio_kind_core<fake_display_t>,
                                     .stream = DISPLAYIO_STREAM_RENDER};
const displayio_kind_p_t other_kind = {.name = QL_QSTR_protocol_display_kind,
                                       .core = displayio_kind_core<fake_display_t>};
QL_DEFINE_CONST_OBJ_TYPE(fake_framebuffer_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, protocol, &framebuffer_kind);
QL_DEFINE_CONST_OBJ_TYPE(fake_bus_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, protocol, &bus_kind);
QL_DEFINE_CONST_OBJ_TYPE(other_display_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, protocol, &other_kind);

// Puts a display of `type` into the first slot.
fake_display_t *install(const ql_obj_type_t *type, uint16_t width, uint16_t height,
                        const _displayio_colorspace_t &colorspace) {
    // Placement new with empty braces zeroes what the code below does not set, such as `fb` and
    // the current group, so nothing of a display installed earlier in the same test shows through.
    // The fake lives in the registry's own slot and must not outgrow it.
    fake_display_t *d = new (&displays[0]) fake_display_t{};
    d->base.type = type;
    d->core.colorspace = colorspace;
    d->core.area = {0, 0, (int16_t)width, (int16_t)height, nullptr};
    d->core.width = width;
    d->core.height = height;
    return d;
}

// Packed pixels run along the row unless the caller clears `pixels_in_byte_share_row` afterwards,
// as `UnusableDisplaysAreNotStreamed` does to get a display that is refused.
_displayio_colorspace_t colorspace(uint8_t depth, bool grayscale = false, bool reverse_pixels = false,
                                   bool reverse_bytes = false) {
    _displayio_colorspace_t cs = {};
    cs.depth = depth;
    cs.grayscale = grayscale;
    cs.pixels_in_byte_share_row = true;
    cs.reverse_pixels_in_byte = reverse_pixels;
    cs.reverse_bytes_in_word = reverse_bytes;
    return cs;
}

// RFB sends numbers high byte first. The casts keep just the low 16 bits, so `put32` can pass its
// whole value for the second half without masking it.
void put16(bytes &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
void put32(bytes &b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v);
}

// Builds a SetEncodings message: type 2, a padding byte, a 16-bit count, then 32 bits for each
// encoding. Negative numbers go out in two's complement, so -223 is sent as FF FF FF 21.
bytes set_encodings(std::initializer_list<int32_t> encodings) {
    bytes b = {2, 0};
    put16(b, (uint32_t)encodings.size());
    for (int32_t e : encodings) {
        put32(b, (uint32_t)e);
    }
    return b;
}

// The request names a region of one pixel at 0,0, yet the tests expect the whole display from it.
// This holds the session to answering with what is dirty, whatever region the viewer names.
bytes update_request(bool incremental) {
    bytes b = {3, (uint8_t)incremental};
    put16(b, 0), put16(b, 0), put16(b, 1), put16(b, 1);
    return b;
}

// A key event is 8 bytes: type 4, the down flag, two padding bytes and the 32-bit keysym. The
// framing tests further down count on this length.
bytes key_event(uint32_t keysym, bool down) {
    bytes b = {4, (uint8_t)down, 0, 0};
    put32(b, keysym);
    return b;
}

// The message is 20 bytes: the type with three padding bytes, then the 16-byte pixel format, which
// itself ends in three padding bytes. `TurnsLookingAnywhereAgreeWithTheSession` overwrites bytes 5
// and 6, the depth and the byte order flag, so their places matter.
bytes set_pixel_format(const pixel_format_t &f) {
    bytes b = {0, 0, 0, 0, f.bits_per_pixel, f.depth, (uint8_t)f.big_endian, (uint8_t)f.true_colour};
    for (uint16_t m : f.max) {
        put16(b, m);
    }
    for (uint8_t s : f.shift) {
        b.push_back(s);
    }
    b.insert(b.end(), {0, 0, 0});
    return b;
}

const bytes kClient38(bytes{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});

// One viewer's session, driven as display_stream.cpp drives it.
class Session {
public:
    // The session's state is the global `display_stream`, which borrows `message_` as its buffer,
    // so a new Session takes over from whichever was made before it. The buffer and the key queue
    // are set up before `rfb_start`, after which the server's version text is already waiting for
    // `receive`.
    explicit Session(bool websocket = false, bool keys = false) : message_(STREAM_MESSAGE_SIZE) {
        display_stream.message = message_.data();
        ringbuf_init(&display_stream.keys, display_stream.keys_buf, sizeof(display_stream.keys_buf));
        rfb_start(websocket, keys);
    }
    // `message_` is freed once this body has run, so the global must not keep pointing into it.
    ~Session() {
        display_stream.message = nullptr;
        display_stream.streaming = false;
    }
    // Feeds the viewer's bytes, at most `piece` at a time as a slow
    // network delivers them; false when the session ended the stream.
    bool send(const bytes &data, size_t piece = SIZE_MAX) {
        size_t at = 0;
        while (at < data.size()) {
            uint8_t *place;
            // The session says where its next bytes go and how many it can take. With no room the
            // rest of `data` is dropped and `send` still returns true, so true means that the
            // stream has not ended, not that each byte was taken.
            uint32_t room = rfb_input_room(&place);
            if (room == 0) {
                return true;
            }
            // The smallest of three limits wins: the session's room, what is left, and `piece`.
            // The default SIZE_MAX leaves the first two to decide. The room is asked for again
            // after each chunk, since handling the bytes changes it.
            uint32_t n = (uint32_t)std::min<size_t>({room, data.size() - at, piece});
            memcpy(place, data.data() + at, n);
            at += n;
            if (!rfb_input_received(n)) {
                return false;
            }
        }
        return true;
    }
    // Everything the server sends now, pictures included, as a viewer
    // receives it (websocket frame headers and all); `stopped` tells
    // whether the stream had to end.
    bytes receive(bool *stopped = nullptr) {
        bytes got;
        bool stop = false;
        for (;;) {
            // Pending output goes first: `_frame` turns it into a finished message between
            // `message_start` and `message_end`, and setting both to 0 marks that message as sent.
            // `_frame` has to use up `out_len`, or this loop would not end.
            if (display_stream.out_len > 0) {
                _frame();
                got.insert(got.end(), message_.begin() + display_stream.message_start,
                           message_.begin() + display_stream.message_end);
                display_stream.message_start = display_stream.message_end = 0;
                continue;
            }
            // The states are ordered, and those below `STATE_MESSAGE` belong to the handshake. No
            // picture is due then, nor while closing, so the loop ends once the waiting output has
            // been taken.
            if (display_stream.state < STATE_MESSAGE || display_stream.state == STATE_CLOSING) {
                break;
            }
            // A result other than the two handled below goes round the loop again, so that what
            // was filled gets framed and more is asked for, until nothing is left to send.
            fill_result result = _fill(UINT64_MAX);
            if (result == FILL_STOP) {
                stop = true;
                break;
            }
            if (result == FILL_NOTHING) {
                break;
            }
        }
        // A caller that passes no pointer does not expect the stream to end, so for it a stop is a
        // test failure. Tests of refused formats or sizes pass one and check the value themselves.
        if (stopped != nullptr) {
            *stopped = stop;
        } else {
            EXPECT_FALSE(stop) << "the stream ended";
        }
        return got;
    }
    // Version 3.8, security None, ServerInit; answers the ServerInit.
    bytes handshake() {
        // The first `receive` takes both the server's version text and its offer of security
        // types. The first `{1}` chooses security type None, and the second is the ClientInit with
        // its shared flag. Draining after each step leaves the last `receive` with nothing but the
        // ServerInit.
        EXPECT_TRUE(send(kClient38));
        receive();
        EXPECT_TRUE(send({1}));
        receive();
        EXPECT_TRUE(send({1}));
        return receive();
    }

private:
    bytes message_;
};

// A decoded picture: pixel values (in the viewer's format) by position.
struct picture_t {
    // The size is set by the test, not read from the data, since an update does not carry it.
    // `rects` and `subencodings` keep the order of arrival, so tests can check how a picture was
    // sent as well as what it shows.
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<std::array<uint32_t, 5>> rects;  // x, y, w, h, encoding
    std::vector<uint8_t> subencodings;           // of every Hextile tile, in order
    uint32_t at(uint32_t x, uint32_t y) const {
        return pixels[y * width + x];
    }
};

// Reads the server's bytes in wire order. It keeps a reference, not a copy, so the bytes must
// outlive it. A temporary passed to `decode` does, as it lives to the end of the full expression.
class Reader {
public:
    Reader(const bytes &b, uint32_t pixel_bytes, bool big_endian = false)
        : b_(b), pb_(pixel_bytes), big_(big_endian) {
    }
    // Reading past the end fails the test but yields 0 and does not move on, so a short update
    // cannot take the decoder outside the buffer, and `done` is true from then on.
    uint32_t u8() {
        EXPECT_LT(at_, b_.size()) << "the update is cut short";
        return at_ < b_.size() ? b_[at_++] : 0;
    }
    // The high byte is read in a statement of its own, because C++ does not fix the order in which
    // the two operands of `|` are evaluated. `u32` does the same for its halves.
    uint32_t u16() {
        uint32_t hi = u8();
        return hi << 8 | u8();
    }
    uint32_t u32() {
        uint32_t hi = u16();
        return hi << 16 | u16();
    }
    // Assembles a pixel of `pb_` bytes in the viewer's byte order. The bytes 00 F8 give 0xF800 in
    // little-endian and 0x00F8 in big-endian.
    uint32_t pixel() {
        uint32_t v = 0;
        for (uint32_t i = 0; i < pb_; i++) {
            uint32_t byte = u8();
            v = big_ ? v << 8 | byte : v | byte << (8 * i);
        }
        return v;
    }
    bool done() const {
        return at_ == b_.size();
    }

private:
    const bytes &b_;
    size_t at_ = 0;
    uint32_t pb_;
    bool big_;
};

// Decodes FramebufferUpdates (Raw and Hextile) into `pic`.
void decode_updates(const bytes &data, picture_t &pic, uint32_t pixel_bytes, bool big_endian = false) {
    Reader r(data, pixel_bytes, big_endian);
    // An ASSERT returns from this function alone, which is why it is void and separate from
    // `decode`. After a failure `pic` keeps what was decoded so far.
    while (!r.done()) {
        ASSERT_EQ(r.u8(), 0u) << "not a FramebufferUpdate";
        r.u8();
        uint32_t count = r.u16();
        for (uint32_t n = 0; n < count; n++) {
            // The initialisers of one declaration run from left to right, so the fields are read
            // in the order they have on the wire.
            uint32_t x = r.u16(), y = r.u16(), w = r.u16(), h = r.u16(), enc = r.u32();
            pic.rects.push_back({x, y, w, h, enc});
            ASSERT_LE(x + w, pic.width);
            ASSERT_LE(y + h, pic.height);
            if (enc == 0) {
                for (uint32_t j = 0; j < h; j++) {
                    for (uint32_t i = 0; i < w; i++) {
                        pic.pixels[(y + j) * pic.width + x + i] = r.pixel();
                    }
                }
                continue;
            }
            // The DesktopSize answer, encoding -223, is not decoded here and would fail this
            // check. The resize test therefore compares its bytes directly.
            ASSERT_EQ(enc, 5u) << "unknown encoding";
            // The colours live outside the tile loops because a Hextile tile may rely on those of
            // the tile before it. They start anew for each rectangle. A Raw tile leaves them as
            // they are here, so it is the list of subencodings in
            // `HextileReusesKnownBackgroundAndFallsBackToRawTiles` that holds the encoder to
            // sending the background again.
            uint32_t bg = 0, fg = 0;
            for (uint32_t ty = 0; ty < h; ty += 16) {
                for (uint32_t tx = 0; tx < w; tx += 16) {
                    // Tiles at the right and bottom edges are cut to the rectangle. In one 36
                    // pixels wide the tiles begin at 0, 16 and 32, and the last is 4 wide.
                    uint32_t tw = std::min(16u, w - tx), th = std::min(16u, h - ty);
                    uint32_t sub = r.u8();
                    pic.subencodings.push_back((uint8_t)sub);
                    auto put = [&](uint32_t i, uint32_t j, uint32_t v) {
                        pic.pixels[(y + ty + j) * pic.width + x + tx + i] = v;
                    };
                    // Bit 1 marks a Raw tile and overrules the other bits. The pixels follow at
                    // once, with no colours or subrectangles, so the rest of the tile's decoding
                    // is skipped.
                    if (sub & 1) {
                        for (uint32_t j = 0; j < th; j++) {
                            for (uint32_t i = 0; i < tw; i++) {
                                put(i, j, r.pixel());
                            }
                        }
                        continue;
                    }
                    if (sub & 2) {
                        bg = r.pixel();
                    }
                    if (sub & 4) {
                        fg = r.pixel();
                    }
                    // The whole tile takes the background first, whether it was sent now or
                    // remembered, and the subrectangles are then painted over it. Without bit 8
                    // there are none and the tile is finished.
                    for (uint32_t j = 0; j < th; j++) {
                        for (uint32_t i = 0; i < tw; i++) {
                            put(i, j, bg);
                        }
                    }
                    if (!(sub & 8)) {
                        continue;
                    }
                    uint32_t subrects = r.u8();
                    for (uint32_t k = 0; k < subrects; k++) {
                        // With bit 16 each subrectangle brings its own colour, sent ahead of its
                        // position; otherwise they share the foreground. Reading the colour after
                        // `xy` and `wh` would put the reader out of step.
                        uint32_t colour = (sub & 16) ? r.pixel() : fg;
                        uint32_t xy = r.u8(), wh = r.u8();
                        // Position and size are packed four bits each, and sizes are stored less
                        // one so that 16 fits. With `xy` 0x21 and `wh` 0x30 the subrectangle
                        // starts at column 2, row 1 and is 4 wide and 1 high.
                        uint32_t sx = xy >> 4, sy = xy & 15, sw = (wh >> 4) + 1, sh = (wh & 15) + 1;
                        ASSERT_LE(sx + sw, tw);
                        ASSERT_LE(sy + sh, th);
                        for (uint32_t j = sy; j < sy + sh; j++) {
                            for (uint32_t i = sx; i < sx + sw; i++) {
                                put(i, j, colour);
                            }
                        }
                    }
                }
            }
        }
    }
}

picture_t decode(const bytes &data, uint32_t width, uint32_t height, uint32_t pixel_bytes, bool big_endian = false) {
    picture_t pic;
    pic.width = width;
    pic.height = height;
    // The fill value marks pixels that no rectangle painted. It cannot equal a 16-bit pixel, so a
    // gap in the coverage shows up as a mismatch and not as plausible black.
    pic.pixels.assign(width * height, 0xDEADBEEF);
    decode_updates(data, pic, pixel_bytes, big_endian);
    return pic;
}

// An RGB565 value with enough variety to exercise every tile kind: flat
// areas, two-colour stripes, a few colours, and blocks of noise.
uint16_t pattern(uint32_t x, uint32_t y) {
    // The blocks are 64 by 16, the size of the stream's rectangles, so a rectangle holds one kind
    // of content and its four tiles are alike in kind. At 70,20 `bx` and `by` are both 1, which
    // picks case 2. The result depends on the position alone, so the code that fills the
    // framebuffer and the checks can both call it.
    uint32_t bx = x / 64, by = y / 16;
    switch ((bx + by) % 4) {
        case 0:
            return 0xF800;  // flat red
        case 1:
            return (x % 8) < 2 ? 0x001F : 0xFFFF;  // blue stripes on white
        case 2:
            // A tile of this kind holds up to six colours: the first factor gives 0, 0x03F0 or
            // 0x07E0 in columns four pixels wide, and rows divisible by 5 add 0x0801. That is too
            // many for one background and one foreground, so subrectangles need their own colours.
            return (uint16_t)(((x / 4) % 3) * 0x07E0 / 2 + (y % 5 == 0 ? 0x0801 : 0));  // several colours
        default:
            return (uint16_t)((x * 2654435761u + y * 40503u) >> 16);  // noise
    }
}

class DisplayStream : public CoreTest {
protected:
    // The slot is zeroed on both sides of a test, after the base class's set-up and before its
    // tear-down. A test that installs nothing thus finds an empty slot, and the base class does
    // not meet a display whose buffer and group belong to this test.
    void SetUp() override {
        CoreTest::SetUp();
        memset(&displays[0], 0, sizeof(displays[0]));
    }
    void TearDown() override {
        memset(&displays[0], 0, sizeof(displays[0]));
        CoreTest::TearDown();
    }

    // A little-endian RGB565 framebuffer display showing `pattern`.
    fake_display_t *rgb565_display(uint16_t width, uint16_t height, bool swapped = false) {
        // `assign` may move or shrink the storage, so a display made earlier by this method must
        // not be read afterwards. The `install` below replaces that display in the slot, together
        // with its pointer.
        fb_.assign(2u * width * height, 0);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                uint16_t v = pattern(x, y);
                // The low byte goes first unless `swapped`: 0xF800 is stored as 00 F8, or as F8 00
                // when swapped. The same flag reaches the colorspace, so the display describes its
                // memory as it really is.
                fb_[2 * (y * width + x) + (swapped ? 1 : 0)] = (uint8_t)v;
                fb_[2 * (y * width + x) + (swapped ? 0 : 1)] = (uint8_t)(v >> 8);
            }
        }
        fake_display_t *d = install(&fake_framebuffer_type, width, height, colorspace(16, false, false, swapped));
        // The last value is the length of a row in bytes, 2 for each pixel.
        d->fb = {fb_.data(), 0, 2u * width};
        return d;
    }

    std::vector<uint8_t> fb_;
};

TEST_F(DisplayStream, VersionAndSecurityHandshakes) {
    struct Case {
        const char *version;
        bytes security_offer;  // after the version
        uint8_t choice;        // 0: no choice is asked for
        bytes after_choice;
    };
    // A failed SecurityResult: the 32-bit value 1, then the length 25 of the reason, then the text
    // "Unsupported security type".
    const bytes refusal = {0, 0, 0, 1, 0, 0, 0, 25, 'U', 'n', 's', 'u', 'p', 'p', 'o', 'r', 't', 'e', 'd', ' ', 's',
                           'e', 'c', 'u', 'r', 'i', 't', 'y', ' ', 't', 'y', 'p', 'e'};
    // What the viewer's version changes: to 3.3 the server dictates the type as a 32-bit 1 and
    // asks for no choice; to 3.7 and later it offers a list of one type. Choosing None gets a
    // 32-bit 0 in reply from 3.8 on and nothing in 3.7.
    const Case cases[] = {
        {"RFB 003.003\n", {0, 0, 0, 1}, 0, {}},
        {"RFB 003.007\n", {1, 1}, 1, {}},
        {"RFB 003.008\n", {1, 1}, 1, {0, 0, 0, 0}},
        {"RFB 003.889\n", {1, 1}, 1, {0, 0, 0, 0}},  // later minor versions speak 3.8
        {"RFB 003.007\n", {1, 1}, 2, {0, 0, 0, 1}},  // 3.7 refuses without a reason
        {"RFB 003.008\n", {1, 1}, 2, refusal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version, 11) + " choosing " + std::to_string(c.choice));
        Session session;
        EXPECT_EQ(session.receive(), bytes(kClient38.begin(), kClient38.end()));
        ASSERT_TRUE(session.send(bytes(c.version, c.version + 12)));
        EXPECT_EQ(session.receive(), c.security_offer);
        if (c.choice != 0) {
            ASSERT_TRUE(session.send({c.choice}));
            EXPECT_EQ(session.receive(), c.after_choice);
        }
        // With 3.3 the session waits for ClientInit straight after the offer, since there is no
        // choice to make. A refused choice leaves it closing, with its answer still delivered.
        EXPECT_EQ(display_stream.state, c.choice == 2 ? STATE_CLOSING : STATE_CLIENT_INIT);
    }
}

TEST_F(DisplayStream, ForeignVersionTextEndsTheStream) {
    // Just the first 12 bytes of each text are sent, the length of an RFB version, so the second
    // text goes in without its newline.
    for (const char *text : {"RFB 004.000\n", "GET / HTTP/1\n"}) {
        Session session;
        EXPECT_FALSE(session.send(bytes(text, text + 12))) << text;
    }
}

TEST_F(DisplayStream, NoStreamableDisplayAnnouncesOneByOneAndSendsNoRectangles) {
    // The first slot empty, then holding a display kind the stream cannot read.
    for (const ql_obj_type_t *type : {(const ql_obj_type_t *)nullptr, &other_display_type}) {
        // The null entry must come first: it relies on the slot that SetUp zeroed, and the second
        // entry then fills that slot for good.
        if (type != nullptr) {
            install(type, 320, 240, colorspace(16));
        }
        Session session;
        bytes init = session.handshake();
        bytes expected = {0, 1, 0, 1, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0, 0, 0, 0, 29};
        const char name[] = "Native simulator - native_sim";
        expected.insert(expected.end(), name, name + 29);
        EXPECT_EQ(init, expected);
        ASSERT_TRUE(session.send(update_request(false)));
        EXPECT_EQ(session.receive(), bytes{});
    }
}

TEST_F(DisplayStream, FullUpdateOfRgb565FramebufferInRawAndHextile) {
    rgb565_display(320, 240);
    picture_t raw_picture, hextile_picture;
    for (bool hextile : {false, true}) {
        SCOPED_TRACE(hextile ? "Hextile" : "Raw");
        Session session;
        bytes init = session.handshake();
        // 320 x 240, 16 bits per pixel, depth 16, little-endian, true colour, 31/63/31 << 11/5/0.
        ASSERT_GE(init.size(), 20u);
        EXPECT_EQ(bytes(init.begin(), init.begin() + 20),
                  (bytes{1, 64, 0, 240, 16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0}));
        ASSERT_TRUE(session.send(hextile ? set_encodings({5, 0, -223}) : set_encodings({0, 5})));
        ASSERT_TRUE(session.send(update_request(false)));
        picture_t pic = decode(session.receive(), 320, 240, 2);
        // 320 by 240 splits into 5 columns and 15 rows of blocks of 64 by 16, which makes 75
        // rectangles with none cut short.
        ASSERT_EQ(pic.rects.size(), 75u);
        for (const auto &rect : pic.rects) {
            EXPECT_EQ(rect[2], 64u);
            EXPECT_EQ(rect[3], 16u);
            EXPECT_EQ(rect[4], hextile ? 5u : 0u);
        }
        // The viewer keeps the format that the server announced, which is the display's own
        // RGB565, so the decoded values compare with the pattern without conversion.
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                ASSERT_EQ(pic.at(x, y), pattern(x, y)) << "at " << x << "," << y;
            }
        }
        (hextile ? hextile_picture : raw_picture) = pic;
        // Nothing changed: an incremental request waits.
        ASSERT_TRUE(session.send(update_request(true)));
        EXPECT_EQ(session.receive(), bytes{});
    }
    // Hextile must have used its compact forms, not only Raw tiles.
    std::map<uint8_t, int> kinds;
    // The counts below tell the tile forms apart: 0 is a flat tile in the known background, 1 is
    // Raw, 8 without 16 has subrectangles in one foreground colour, and 8 with 16 has
    // subrectangles that carry their own. The pattern's red blocks, stripes, mixed columns and
    // noise are there to bring these out.
    for (uint8_t sub : hextile_picture.subencodings) {
        kinds[sub]++;
    }
    EXPECT_GT(kinds[0], 0);
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[8] + kinds[8 | 2] + kinds[8 | 4] + kinds[8 | 4 | 2], 0);
    EXPECT_GT(kinds[8 | 16] + kinds[8 | 16 | 2], 0);
}

TEST_F(DisplayStream, RectanglesCoverTheEdgesOfAnOddSize) {
    rgb565_display(100, 20);
    Session session;
    session.handshake();
    ASSERT_TRUE(session.send(update_request(false)));
    picture_t pic = decode(session.receive(), 100, 20, 2);
    // Rectangles come row by row, left to right. The width 100 splits into 64 and 36, the height
    // 20 into 16 and 4.
    std::vector<std::array<uint32_t, 5>> expected = {
        {0, 0, 64, 16, 0}, {64, 0, 36, 16, 0}, {0, 16, 64, 4, 0}, {64, 16, 36, 4, 0}};
    EXPECT_EQ(pic.rects, expected);
}

TEST_F(DisplayStream, HextileReusesKnownBackgroundAndFallsBackToRawTiles) {
    // 64 by 16 is exactly one rectangle of four tiles, so the tile sequence checked below cannot
    // be broken up by a second rectangle, where the remembered background starts over.
    fake_display_t *d = install(&fake_framebuffer_type, 64, 16, colorspace(32));
    std::vector<uint32_t> fb(64 * 16, 0x00123456);
    // The second tile: every pixel different.
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 16; x < 32; x++) {
            // Here `x` runs from 16 to 31, so the values run from 16 to 271 without repeating.
            // With 256 colours in a tile, listing subrectangles would cost more than the pixels
            // themselves.
            fb[y * 64 + x] = y * 16 + x;
        }
    }
    d->fb = {reinterpret_cast<const uint8_t *>(fb.data()), 0, 64 * 4};
    Session session;
    session.handshake();
    ASSERT_TRUE(session.send(set_encodings({5})));
    ASSERT_TRUE(session.send(update_request(false)));
    bytes data = session.receive();
    picture_t pic = decode(data, 64, 16, 4);
    // Flat tile: the background and nothing else; the noisy tile as Raw;
    // then the background again (Raw forgot it), then the known background.
    EXPECT_EQ(pic.subencodings, (bytes{2, 1, 2, 0}));
    // Header 4, rectangle 12, tile 1 + 4, Raw tile 1 + 1024, 1 + 4, 1.
    EXPECT_EQ(data.size(), 4u + 12 + 5 + 1025 + 5 + 1);
    for (uint32_t i = 0; i < 64 * 16; i++) {
        ASSERT_EQ(pic.pixels[i], fb[i] & 0xFFFFFF) << i;
    }
}

TEST_F(DisplayStream, EncodingOrderChoosesRawOrHextile) {
    rgb565_display(64, 16);
    struct Case {
        bytes encodings;
        uint32_t expected;
    };
    // The first encoding in the list that the server can send wins. Numbers it does not handle, 7
    // and 16 here, are passed over, and an empty list falls back to Raw.
    const Case cases[] = {
        {set_encodings({0, 5}), 0},
        {set_encodings({5, 0}), 5},
        {set_encodings({7, 16, 5}), 5},
        {set_encodings({}), 0},
    };
    for (const Case &c : cases) {
        Session session;
        session.handshake();
        ASSERT_TRUE(session.send(c.encodings));
        ASSERT_TRUE(session.send(update_request(false)));
        picture_t pic = decode(session.receive(), 64, 16, 2);
        ASSERT_EQ(pic.rects.size(), 1u);
        EXPECT_EQ(pic.rects[0][4], c.expected);
    }
}

TEST_F(DisplayStream, LongMessagesSplitAnywhereAreReadWhole) {
    rgb565_display(64, 16);
    bytes many = {2, 0, 0x0B, 0xB8};  // 3000 encodings, Hextile last
    for (int i = 0; i < 3000; i++) {
        // The fillers run from 1000 to 3998 and so never equal 0 or 5. Hextile appears in the last
        // place alone, and an update in Hextile proves that the list was read to its end.
        put32(many, i == 2999 ? 5 : 1000 + i);
    }
    bytes cut = {6, 0, 0, 0};
    put32(cut, 9000);
    cut.resize(cut.size() + 9000, 'x');
    // Pieces of 1, 3 and 5 bytes cut through headers and through the 4-byte encodings, and 4 lines
    // up with them. 20000 is longer than either message, so there the session's own room sets the
    // cuts. The update request after the cut text would be misread if the 9000 bytes were
    // miscounted.
    for (size_t piece : {1, 3, 4, 5, 4097, 20000}) {
        Session session;
        session.handshake();
        ASSERT_TRUE(session.send(many, piece)) << piece;
        ASSERT_TRUE(session.send(cut, piece)) << piece;
        ASSERT_TRUE(session.send(update_request(false), piece)) << piece;
        picture_t pic = decode(session.receive(), 64, 16, 2);
        ASSERT_EQ(pic.rects.size(), 1u) << piece;
        EXPECT_EQ(pic.rects[0][4], 5u) << "pieces of " << piece;
    }
}

TEST_F(DisplayStream, ViewerPixelFormatsAndRefusedOnes) {
    rgb565_display(64, 16);
    const uint32_t x = 3, y = 5;  // a flat red pixel of the pattern
    ASSERT_EQ(pattern(x, y), 0xF800);
    struct Case {
        pixel_format_t format;
        bool accepted;
        uint32_t red;  // the viewer's value of pure red
    };
    // Pure red is 31 of 31 in the display's format, so the expected value is the viewer's red
    // maximum moved by its shift: 7 for the 8-bit format, 31 << 10 for the 15-bit one. A shift of
    // 40 moves red out of the pixel and leaves 0. Refused are 24 bits per pixel, a maximum of 100,
    // which is not a power of two less one, a maximum of 0, one of 511, and a format without true
    // colour.
    const Case cases[] = {
        {{32, 24, false, true, {255, 255, 255}, {16, 8, 0}}, true, 0xFF0000},
        {{32, 24, true, true, {255, 255, 255}, {0, 8, 16}}, true, 0x0000FF},
        {{8, 8, false, true, {7, 7, 3}, {0, 3, 6}}, true, 7},
        {{16, 15, true, true, {31, 31, 31}, {10, 5, 0}}, true, 31u << 10},
        {{32, 24, false, true, {255, 255, 255}, {40, 8, 0}}, true, 0},  // a shift past the pixel
        {{24, 24, false, true, {255, 255, 255}, {16, 8, 0}}, false, 0},
        {{32, 24, false, true, {100, 255, 255}, {16, 8, 0}}, false, 0},
        {{32, 24, false, true, {0, 255, 255}, {16, 8, 0}}, false, 0},
        {{32, 24, false, true, {511, 255, 255}, {16, 8, 0}}, false, 0},
        {{8, 8, false, false, {7, 7, 3}, {0, 3, 6}}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << (int)c.format.bits_per_pixel << " max " << c.format.max[0]);
        Session session;
        session.handshake();
        // A refused format does not show here, as the message itself is taken. It shows in the
        // `receive` after the update request, which then reports a stop.
        ASSERT_TRUE(session.send(set_pixel_format(c.format)));
        ASSERT_TRUE(session.send(update_request(false)));
        bool stopped;
        bytes data = session.receive(&stopped);
        EXPECT_EQ(stopped, !c.accepted);
        if (c.accepted) {
            picture_t pic = decode(data, 64, 16, c.format.bits_per_pixel / 8, c.format.big_endian);
            EXPECT_EQ(pic.at(x, y), c.red);
        }
    }
}

TEST_F(DisplayStream, DisplayFormatsConvertToRgb) {
    // One row of pixels for each display format, read in the default
    // 32-bit viewer format (0xRRGGBB).
    struct Case {
        const char *name;
        _displayio_colorspace_t cs;
        bytes row;
        std::vector<uint32_t> rgb;
    };
    // Channels are scaled to 8 bits, rounding down. In RGB332, 0x49 holds red 2, green 2 and blue
    // 1: 2 * 255 / 7 gives 0x48 and 1 * 255 / 3 gives 0x55. In GRAY2 the lowest bits are the first
    // pixel, so 0b00011011 reads as 3, 2, 1, 0. The fourth byte of BGRX8888 has no effect.
    const Case cases[] = {
        {"BGRX8888", colorspace(32), {0x56, 0x34, 0x12, 0xEE}, {0x123456}},
        {"BGR888", colorspace(24), {0x56, 0x34, 0x12, 0x01, 0x02, 0x03}, {0x123456, 0x030201}},
        {"RGB565LE", colorspace(16), {0x1F, 0xF8}, {0xFF00FF}},
        {"RGB565BE", colorspace(16, false, false, true), {0x07, 0xE0}, {0x00FF00}},
        {"RGB332", colorspace(8), {0xE0, 0x1C, 0x03, 0x49}, {0xFF0000, 0x00FF00, 0x0000FF, 0x484855}},
        {"GRAY8", colorspace(8, true), {0x7F}, {0x7F7F7F}},
        {"RGBD4", colorspace(4), {0xA8}, {0xFF0000, 0xFF00FF}},  // low nibble first
        {"GRAY4 msb first", colorspace(4, true, true), {0xF5}, {0xFFFFFF, 0x555555}},
        {"GRAY2", colorspace(2, true), {0b00011011}, {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000}},
        {"GRAY1 msb first", colorspace(1, true, true), {0b10100000}, {0xFFFFFF, 0, 0xFFFFFF, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The width comes from the expected pixels, not from the bytes, so a row may end inside a
        // byte: GRAY1 uses four of its eight bits.
        uint16_t width = (uint16_t)c.rgb.size();
        fake_display_t *d = install(&fake_framebuffer_type, width, 1, c.cs);
        d->fb = {c.row.data(), 0, (uint32_t)c.row.size()};
        Session session;
        session.handshake();
        // Asked for explicitly because a display of 16 bits would otherwise be announced in its
        // own format, and the rows could not share one expected form.
        ASSERT_TRUE(session.send(set_pixel_format({32, 24, false, true, {255, 255, 255}, {16, 8, 0}})));
        ASSERT_TRUE(session.send(update_request(false)));
        picture_t pic = decode(session.receive(), width, 1, 4);
        EXPECT_EQ(pic.pixels, c.rgb);
    }
}

TEST_F(DisplayStream, UnusableDisplaysAreNotStreamed) {
    struct Case {
        const char *name;
        const ql_obj_type_t *type;
        uint16_t width, height;
        _displayio_colorspace_t cs;
        bool has_buffer;
    };
    _displayio_colorspace_t columns = colorspace(1, true);
    columns.pixels_in_byte_share_row = false;
    const Case cases[] = {
        {"framebuffer without a buffer", &fake_framebuffer_type, 64, 16, colorspace(16), false},
        {"bus display below 8 bits", &fake_bus_type, 64, 16, colorspace(4, true), false},
        {"wider than 1024", &fake_framebuffer_type, 1025, 16, colorspace(16), true},
        {"packed pixels along columns", &fake_framebuffer_type, 64, 16, columns, true},
    };
    // Big enough for the widest case, 1025 by 16 at 2 bytes per pixel, so a display that was
    // streamed against expectation would still be read within bounds and fail the check below
    // instead of crashing.
    static uint8_t memory[1025 * 16 * 2];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_display_t *d = install(c.type, c.width, c.height, c.cs);
        d->fb = {c.has_buffer ? memory : nullptr, 0, 2u * c.width};
        Session session;
        bytes init = session.handshake();
        ASSERT_GE(init.size(), 4u);
        // A refused display is announced as 1 by 1, the same answer as for no display at all.
        EXPECT_EQ(bytes(init.begin(), init.begin() + 4), (bytes{0, 1, 0, 1}));
    }
}

TEST_F(DisplayStream, BusDisplayIsReadByRenderingItsGroup) {
    fake_display_t *d = install(&fake_bus_type, 100, 20, colorspace_of(16));
    displayio_bitmap_t *bitmap = make_counting_bitmap(100, 20, 16);
    displayio_group_t *root = make_root();
    group_append(root, make_grid(bitmap, make_converter(DISPLAYIO_COLORSPACE_RGB565)));
    d->core.current_group = root;
    // The reference picture is rendered from the same group and colorspace by the scene helpers,
    // before the session starts. The comparison thus covers how the stream splits the display into
    // blocks and puts them in place, including those cut at the edges of 100 by 20.
    rendered_t expected = render(root, d->core.colorspace, area_of(0, 0, 100, 20));
    Session session;
    session.handshake();
    ASSERT_TRUE(session.send(update_request(false)));
    picture_t pic = decode(session.receive(), 100, 20, 2);
    ASSERT_EQ(pic.rects.size(), 4u);
    for (uint32_t i = 0; i < 100 * 20; i++) {
        ASSERT_EQ(pic.pixels[i], expected.pixel(d->core.colorspace, i)) << "pixel " << i;
    }
}

TEST_F(DisplayStream, OnlyDirtyBlocksAreSent) {
    rgb565_display(320, 240);
    Session session;
    session.handshake();
    ASSERT_TRUE(session.send(update_request(false)));
    session.receive();
    struct Case {
        int32_t x1, y1, x2, y2;
        std::vector<std::array<uint32_t, 2>> blocks;  // x, y of each rectangle
    };
    // The second corner is exclusive and blocks are 64 by 16. Columns 70 to 129 touch the blocks
    // at 64 and 128, while row 20 alone lies in the one at 16. The area from 63,15 to 65,17
    // straddles a corner and dirties four blocks. 300,230 falls in the block at 256,224, the last
    // one of the display.
    const Case cases[] = {
        {70, 20, 130, 21, {{64, 16}, {128, 16}}},
        {0, 0, 1, 1, {{0, 0}}},
        {63, 15, 65, 17, {{0, 0}, {64, 0}, {0, 16}, {64, 16}}},
        {300, 230, 2000, 2000, {{256, 224}}},  // what lies beyond the display is not sent
        {10, 10, 10, 20, {}},                   // empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        _mark_dirty(c.x1, c.y1, c.x2, c.y2);
        ASSERT_TRUE(session.send(update_request(true)));
        picture_t pic = decode(session.receive(), 320, 240, 2);
        std::vector<std::array<uint32_t, 2>> blocks;
        for (const auto &rect : pic.rects) {
            blocks.push_back({rect[0], rect[1]});
        }
        EXPECT_EQ(blocks, c.blocks);
        // A request that finds nothing dirty stays waiting. Clearing it here keeps one case from
        // answering in the place of another.
        display_stream.update_requested = false;
    }
}

TEST_F(DisplayStream, ResizeSendsDesktopSizeOrEndsTheStream) {
    for (bool desktop_size : {true, false}) {
        SCOPED_TRACE(desktop_size ? "DesktopSize listed" : "DesktopSize not listed");
        rgb565_display(100, 20);
        Session session;
        session.handshake();
        ASSERT_TRUE(session.send(desktop_size ? set_encodings({0, -223}) : set_encodings({0})));
        ASSERT_TRUE(session.send(update_request(false)));
        session.receive();
        // Blocks marked at the old size that the new one does not have.
        _mark_dirty(64, 0, 100, 20);
        // The new display takes the slot and reuses `fb_` while the session still remembers 100 by
        // 20. The session has to notice the change when the next update is asked for, before it
        // reads with the old size.
        rgb565_display(64, 32);
        ASSERT_TRUE(session.send(update_request(true)));
        bool stopped;
        bytes data = session.receive(&stopped);
        EXPECT_EQ(stopped, !desktop_size);
        if (desktop_size) {
            // An update with a single rectangle at 0,0 whose size is the new one, 64 by 32, and
            // whose encoding is FF FF FF 21, which is -223. No pixels follow it.
            bytes expected = {0, 0, 0, 1, 0, 0, 0, 0, 0, 64, 0, 32, 0xFF, 0xFF, 0xFF, 0x21};
            EXPECT_EQ(data, expected);
            // The next request gets the whole new display.
            ASSERT_TRUE(session.send(update_request(true)));
            picture_t pic = decode(session.receive(), 64, 32, 2);
            // Although the request is incremental, the size change has made everything dirty: 64
            // by 32 is two blocks of 64 by 16.
            EXPECT_EQ(pic.rects.size(), 2u);
        }
    }
}

TEST_F(DisplayStream, OutputIsFramedForWebsocketViewers) {
    rgb565_display(320, 240);
    Session session(true);
    bytes version = session.receive();
    // 0x82 is a final binary frame and 12 is its payload length. Frames from a server carry no
    // mask, so the text follows at once.
    EXPECT_EQ(version, (bytes{0x82, 12, 'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}));
    session.send(kClient38);
    session.receive();
    session.send({1});
    session.receive();
    session.send({1});
    session.receive();
    ASSERT_TRUE(session.send(update_request(false)));
    // Long frames carry a 16-bit length; unwrap them and decode.
    bytes framed = session.receive();
    // The payloads are joined before decoding, so an update may run across several frames, and
    // their boundaries need not match those of the RFB messages.
    bytes payload;
    size_t at = 0;
    while (at < framed.size()) {
        ASSERT_EQ(framed[at], 0x82);
        size_t len = framed[at + 1];
        size_t header = 2;
        // A length of 126 means that the real one follows in 16 bits, which makes the header 4
        // bytes. The 64-bit form marked by 127 is not expected, as a frame holds at most
        // `STREAM_OUTPUT_SIZE` bytes.
        if (len == 126) {
            len = (size_t)framed[at + 2] << 8 | framed[at + 3];
            header = 4;
        }
        ASSERT_LE(len, STREAM_OUTPUT_SIZE);
        ASSERT_LE(at + header + len, framed.size());
        payload.insert(payload.end(), framed.begin() + at + header, framed.begin() + at + header + len);
        at += header + len;
    }
    picture_t pic = decode(payload, 320, 240, 2);
    EXPECT_EQ(pic.rects.size(), 75u);
}

TEST_F(DisplayStream, ClientMessagesOfAnyLengthAreReadThrough) {
    rgb565_display(64, 16);
    Session session;
    session.handshake();
    // Cut text of 100000 bytes, 65535 encodings and a pointer event in
    // between other messages: all read and dropped.
    bytes cut = {6, 0, 0, 0};
    put32(cut, 100000);
    cut.resize(cut.size() + 100000, 'x');
    ASSERT_TRUE(session.send(cut));
    // 65535 is the largest count that the 16-bit field can hold. Hextile is again the last entry,
    // so the check on the rectangle shows that the whole list was read.
    bytes many = {2, 0, 0xFF, 0xFF};
    for (int i = 0; i < 65535; i++) {
        put32(many, i == 65534 ? 5 : 1000);
    }
    ASSERT_TRUE(session.send(many));
    ASSERT_TRUE(session.send({5, 1, 0, 10, 0, 20}));
    ASSERT_TRUE(session.send(update_request(false)));
    picture_t pic = decode(session.receive(), 64, 16, 2);
    ASSERT_EQ(pic.rects.size(), 1u);
    EXPECT_EQ(pic.rects[0][4], 5u);
    // Unknown message types end the stream.
    for (uint8_t type : {1, 7, 127, 255}) {
        // This session takes over the global state from the one above, which is not used again. It
        // completes the handshake first, so that the byte is read as a message type.
        Session bad;
        bad.handshake();
        EXPECT_FALSE(bad.send({type, 0, 0, 0})) << (int)type;
    }
}

TEST_F(DisplayStream, KeyEventsTypeIntoTheConsole) {
    struct Case {
        std::vector<std::pair<uint32_t, bool>> events;
        std::string typed;
    };
    // Releases type nothing. 0xFFE3 and 0xFFE4 are the two Control keys; while one is held a
    // letter or bracket keeps its low five bits, so d becomes 4 and [ becomes 0x1B, but a digit
    // stays itself. The literal "\x04" "1d" is split because the hex escape would otherwise
    // swallow the digits after it.
    const Case cases[] = {
        {{{'a', true}, {'a', false}, {'Z', true}}, "aZ"},
        {{{0xFF0D, true}, {0xFF8D, true}, {0xFF08, true}, {0xFF09, true}, {0xFF1B, true}}, "\r\r\x08\t\x1b"},
        {{{0xFF52, true}, {0xFF54, true}, {0xFF53, true}, {0xFF51, true}}, "\x1b[A\x1b[B\x1b[C\x1b[D"},
        {{{0xFF50, true}, {0xFF57, true}, {0xFFFF, true}}, "\x1b[H\x1b[F\x1b[3~"},
        {{{0xFFE3, true}, {'d', true}, {'1', true}, {0xFFE3, false}, {'d', true}}, "\x04" "1d"},
        {{{0xFFE4, true}, {'[', true}}, "\x1b"},
        {{{0xFFBE, true}, {0x263A, true}, {0x7F, true}}, ""},  // F1, a Unicode keysym, DEL: nothing
    };
    for (const Case &c : cases) {
        Session session(false, true);
        session.handshake();
        for (auto [keysym, down] : c.events) {
            ASSERT_TRUE(session.send(key_event(keysym, down)));
        }
        std::string typed;
        for (int ch; (ch = ringbuf_get(&display_stream.keys)) >= 0;) {
            typed += (char)ch;
        }
        EXPECT_EQ(typed, c.typed);
    }
    // A plain TCP viewer without the keys setting types nothing; a
    // websocket viewer always can.
    for (bool websocket : {false, true}) {
        Session session(websocket, false);
        session.handshake();
        ASSERT_TRUE(session.send(key_event('q', true)));
        EXPECT_EQ(ringbuf_num_filled(&display_stream.keys), websocket ? 1u : 0u);
    }
}

TEST_F(DisplayStream, ControlCInterruptsAndTheKeyQueueIsBounded) {
    Session session(true);
    session.handshake();
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(session.send(key_event('x', true)));
    }
    // The queue holds 16 keys. The other four were dropped, and `send` stayed true, so a console
    // that does not read cannot end the stream.
    EXPECT_EQ(ringbuf_num_filled(&display_stream.keys), 16u);
    // Control+C counts as an interrupt while the console's interrupt character is 3, the code that
    // c yields with Control held. It then empties the queue, full as it is, instead of joining it.
    ql_interrupt_char = 3;
    ASSERT_TRUE(session.send(key_event(0xFFE3, true)));
    ASSERT_TRUE(session.send(key_event('c', true)));
    ql_interrupt_char = -1;
    EXPECT_EQ(ringbuf_num_filled(&display_stream.keys), 0u);
    // The pending exception is taken out before it is checked, so that it is not left behind to be
    // raised later.
    ql_obj_t pending = QL_STATE_THREAD(ql_pending_exception);
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    EXPECT_EQ(pending, QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception)));
}

// Whether Ctrl-C was made pending since the last look; clears it.
bool interrupted(void) {
    bool pending = QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL;
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    return pending;
}

// A native call's turn looks through what the viewer sent beyond what the
// session has handled, from whatever place the session is at (inside a
// message, the encodings of a SetEncodings, cut text): it frames the
// messages as the session does, so bytes inside long messages that read as
// key events type nothing, and the Control+C among whole key events
// interrupts once.  The session then drops the keys typed through it and
// types those after it, as when it meets Control+C itself.
TEST_F(DisplayStream, InterruptKeyFoundAheadOfTheSessionCountsOnce) {
    const bytes control_c = key_event(0xFFE3, true);
    const bytes c = key_event('c', true);
    // Two key events of 8 bytes each, 16 bytes that would be a complete Control+C if read as
    // messages. They exactly fill the four encodings and the 16 bytes of cut text announced below,
    // so the framing stays correct around them.
    bytes look_alike = control_c;
    look_alike.insert(look_alike.end(), c.begin(), c.end());
    bytes stream = key_event('a', true);
    for (const bytes &part : {bytes{2, 0, 0, 4}, look_alike, bytes{5, 1, 0, 10, 0, 20}, bytes{6, 0, 0, 0, 0, 0, 0, 16},
                              look_alike, key_event('b', true), key_event(0xFFE3, true), key_event('c', true)}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    // The point, 82 bytes in, at which the one real Control+C is complete. The session meets it by
    // itself just when the split lies at or beyond this point.
    const size_t control_c_end = stream.size();
    // Control is released before the last two letters, which would otherwise be typed as control
    // characters.
    for (const bytes &part : {key_event('c', false), key_event(0xFFE3, false), key_event('d', true),
                              key_event('e', true)}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    ql_interrupt_char = 3;
    // Each possible cut is tried, including the empty first part and the empty second part.
    for (size_t split = 0; split <= stream.size(); split++) {
        Session session(true);
        session.handshake();
        ASSERT_TRUE(session.send(bytes(stream.begin(), stream.begin() + (ptrdiff_t)split)));
        bool by_the_session = interrupted();
        // The look starts from the session's place at this moment, so it must begin after the
        // first part is sent and before any byte is looked at.
        ASSERT_TRUE(rfb_look_start());
        for (size_t i = split; i < stream.size(); i++) {
            rfb_look(stream[i]);
        }
        rfb_look_count_interrupt();
        bool by_the_look = interrupted();
        // Looking does not consume: the session is handed again the bytes that the look has
        // already seen. It must then drop what was typed before the Control+C without raising a
        // second interrupt.
        ASSERT_TRUE(session.send(bytes(stream.begin() + (ptrdiff_t)split, stream.end())));
        EXPECT_EQ(by_the_session, split >= control_c_end) << "split at " << split;
        EXPECT_EQ(by_the_look, split < control_c_end) << "split at " << split;
        EXPECT_FALSE(interrupted()) << "split at " << split << ": the session counted it again";
        std::string typed;
        for (int ch; (ch = ringbuf_get(&display_stream.keys)) >= 0;) {
            typed += (char)ch;
        }
        EXPECT_EQ(typed, "de") << "split at " << split;
    }
    ql_interrupt_char = -1;
}

// The turn's copy of the session's framing is held to the session itself
// over random streams of every client message type (key events among cut
// text and encodings that read as key events, Control held across
// messages), cut at random places: the session handles a first part, a
// turn looks through the next, the session goes on (past the look or not),
// a second turn looks on from where the first stopped or from the
// session's new place, and the session ends the stream.  Each step
// interrupts exactly when the session alone would have met a Control+C in
// the bytes new to it, and the keys typed are those of the session alone.
TEST_F(DisplayStream, TurnsLookingAnywhereAgreeWithTheSession) {
    // The seed is fixed, so a failing trial fails again with the same numbers. The low bits of
    // such a generator repeat quickly, hence the shift by 8 before the remainder. `n` must not be
    // 0.
    uint32_t seed = 12345;
    auto random = [&seed](size_t n) {
        seed = seed * 1103515245u + 12345u;
        return (size_t)((seed >> 8) % n);
    };
    auto message = [&random]() -> bytes {
        switch (random(9)) {
            case 0: {
                bytes b = set_pixel_format(pixel_format_t{32, 24, false, true, {255, 255, 255}, {16, 8, 0}});
                b[5] = 4, b[6] = 1;  // a pixel format whose bytes read as a key event
                return b;
            }
            case 1: {
                bytes b = {2, 0};
                size_t n = random(4);
                put16(b, (uint32_t)n);
                for (size_t i = 0; i < n; i++) {
                    // Each encoding begins with the bytes 04 01, the start of a key press, so a
                    // look that lost its place in the list would take it for one.
                    put32(b, 0x04010000 + (uint32_t)random(3));
                }
                return b;
            }
            case 2:
                return update_request(random(2) != 0);
            case 3:
                return key_event("abd"[random(3)], random(4) != 0);
            case 4:
                return {5, 1, 0, 4, 0, 1};
            case 5: {
                bytes b = {6, 0, 0, 0};
                // The length may be 0, in which case the next message follows the header directly.
                size_t n = random(12);
                put32(b, (uint32_t)n);
                for (size_t i = 0; i < n; i++) {
                    b.push_back(i % 2 ? 4 : 1);
                }
                return b;
            }
            case 6:
                return key_event(0xFFE3 + (uint32_t)random(2), random(2) != 0);
            case 7:
                return key_event(random(2) ? 'c' : 'C', true);
            default:
                return key_event(0xFF52, true);
        }
    };
    auto typed = []() {
        std::string text;
        for (int ch; (ch = rfb_keys_take()) >= 0;) {
            text += (char)ch;
        }
        return text;
    };
    // Whether the session alone, having handled the stream's first `from`
    // bytes, is interrupted by those up to `to`.
    auto interrupts = [](const bytes &stream, size_t from, size_t to) {
        if (to <= from) {
            return false;
        }
        Session session(true);
        session.handshake();
        session.send(bytes(stream.begin(), stream.begin() + (ptrdiff_t)from));
        interrupted();
        session.send(bytes(stream.begin() + (ptrdiff_t)from, stream.begin() + (ptrdiff_t)to));
        return interrupted();
    };
    auto look = [](const bytes &stream, size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            rfb_look(stream[i]);
        }
    };
    ql_interrupt_char = 3;
    for (int trial = 0; trial < 600; trial++) {
        bytes stream;
        for (size_t m = 1 + random(8); m > 0; m--) {
            bytes b = message();
            stream.insert(stream.end(), b.begin(), b.end());
        }
        std::string alone;
        {
            Session session(true);
            session.handshake();
            // One byte at a time, so the reference does not depend on how the input is cut. An
            // interrupt also drops the keys typed before it, which `alone` therefore lacks.
            ASSERT_TRUE(session.send(stream, 1));
            interrupted();
            alone = typed();
        }
        // The session handles [0, a), the first turn looks through [a, b),
        // the session handles [a, c), the second turn looks through [b, d)
        // or, started again, [c, d); the session handles the rest.
        size_t size = stream.size();
        size_t a = random(size + 1);
        size_t b = a + random(size - a + 1);
        bool again = random(2) != 0;
        // Without a restart the session may not pass `b`, or the second look would carry on from
        // bytes that the session has already handled. With one it may go anywhere: if `size` is
        // 20, `a` 5 and `b` 12, `c` can be 17 and the second look begins there.
        size_t c = a + random((again ? size : b) - a + 1);
        size_t from = again ? c : b;
        size_t d = from + random(size - from + 1);
        size_t piece = random(2) ? 1 : SIZE_MAX;
        std::string where = "trial " + std::to_string(trial) + ": a " + std::to_string(a) + " b " + std::to_string(b) +
                            " c " + std::to_string(c) + " d " + std::to_string(d) + (again ? " again" : "");
        // Each range begins where the furthest reader so far stopped, so a Control+C counts for
        // whichever step reaches it first. With `a` 5, `b` 12, `c` 17, `d` 19 and size 20 the
        // steps own 0-5, 5-12, 12-17, 17-19 and 19-20. With `c` 8 and `d` 10 the third and fourth
        // are empty and the last owns 12-20. This is worked out before the session below, since
        // the replays share its global state.
        const bool expected[] = {interrupts(stream, 0, a), interrupts(stream, a, b), interrupts(stream, b, c),
                                 interrupts(stream, std::max(b, c), d),
                                 interrupts(stream, std::max({b, c, d}), size)};
        Session session(true);
        session.handshake();
        ASSERT_TRUE(session.send(bytes(stream.begin(), stream.begin() + (ptrdiff_t)a), piece));
        ASSERT_EQ(interrupted(), expected[0]) << where;
        ASSERT_TRUE(rfb_look_start());
        look(stream, a, b);
        // What the look found becomes a pending interrupt through this call, so it comes before
        // each check of `interrupted`.
        rfb_look_count_interrupt();
        ASSERT_EQ(interrupted(), expected[1]) << where << ": the first look";
        ASSERT_TRUE(session.send(bytes(stream.begin() + (ptrdiff_t)a, stream.begin() + (ptrdiff_t)c), piece));
        ASSERT_EQ(interrupted(), expected[2]) << where << ": the session after the first look";
        if (again) {
            ASSERT_TRUE(rfb_look_start());
            look(stream, c, d);
        } else {
            // No `rfb_look_start` here: the look has to keep its own place at `b` although the
            // session has moved on to `c` in the meantime.
            look(stream, b, d);
        }
        rfb_look_count_interrupt();
        ASSERT_EQ(interrupted(), expected[3]) << where << ": the second look";
        ASSERT_TRUE(session.send(bytes(stream.begin() + (ptrdiff_t)c, stream.end()), piece));
        ASSERT_EQ(interrupted(), expected[4]) << where << ": the session at the end";
        // Wherever the looks fell, the keys left at the end must be those of the undisturbed
        // session, neither lost nor typed twice.
        ASSERT_EQ(typed(), alone) << where;
    }
    // The character is a global, so leaving it at 3 would make Control+C interrupt in tests that
    // run later.
    ql_interrupt_char = -1;
}

} // namespace
