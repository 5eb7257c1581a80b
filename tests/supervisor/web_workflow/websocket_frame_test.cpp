// The websocket frame reader and the text frame header (the hand-shake's
// accept key is checked against RFC 6455's example by the board test).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "supervisor/shared/web_workflow/websocket_frame.h"

namespace {

// Entries of events and controls are pushed together, so controls[i] is what the control buffer
// held when events[i] came back. That also goes for a protocol error, whose entry is merely
// whatever the buffer held then.
struct Fed {
    std::string data;                    // payload bytes of data frames
    std::vector<websocket_event> events;  // every event but NONE and DATA
    std::vector<std::string> controls;   // the control payload at each PING or CLOSE
};

// Feeds the bytes to a reader.  The tests' readers start zeroed, as a
// connection's does: reset leaves the masking key as it was.
Fed feed(websocket_frame_t *frame, const std::vector<uint8_t> &bytes) {
    Fed fed;
    for (uint8_t b : bytes) {
        uint8_t out = 0;
        websocket_event e = websocket_frame_feed(frame, b, &out);
        if (e == WEBSOCKET_DATA) {
            fed.data += (char)out;
        } else if (e != WEBSOCKET_NONE) {
            fed.events.push_back(e);
            // Copied at once, because later control frames are read from the same field, and by
            // explicit length, so a zero byte in the payload does not cut it short.
            fed.controls.emplace_back((const char *)frame->control, frame->control_len);
        }
    }
    return fed;
}

// Builds a frame as a client sends it: the given first byte, the mask bit with the length, the
// key, then the payload XORed with the key. Up to 125 the length sits in the second byte; above
// that the marker 126 and two bytes, high one first, carry it (300 becomes 01 2C). There is no
// eight-byte form here, so a payload must stay below 65536 bytes.
std::vector<uint8_t> masked(uint8_t first, const std::string &payload, const uint8_t key[4]) {
    std::vector<uint8_t> frame = {first};
    if (payload.size() <= 125) {
        frame.push_back((uint8_t)(0x80 | payload.size()));
    } else {
        frame.push_back(0x80 | 126);
        frame.push_back((uint8_t)(payload.size() >> 8));
        frame.push_back((uint8_t)payload.size());
    }
    frame.insert(frame.end(), key, key + 4);
    for (size_t i = 0; i < payload.size(); i++) {
        // The key position counts from the start of this frame's payload: 'H' at 0 gives 0x48 ^
        // 0x37 = 0x7f, and the byte at 4 uses key[0] again.
        frame.push_back((uint8_t)payload[i] ^ key[i % 4]);
    }
    return frame;
}

const uint8_t kKey[4] = {0x37, 0xfa, 0x21, 0x3d};

TEST(WebsocketFrame, MaskedTextFrameOfRfc6455) {
    websocket_frame_t frame{};
    websocket_frame_reset(&frame);
    // Written out by hand so that the reader is checked without masked(). 0x85 is the mask bit
    // plus length 5, the next four bytes are the key, and the last byte, 0x58 ^ 0x37 = 'o', shows
    // the key wrapping round.
    Fed fed = feed(&frame, {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    EXPECT_EQ(fed.data, "Hello");
    EXPECT_EQ(frame.frame_index, 0) << "ready for the next frame";
}

TEST(WebsocketFrame, FramesInARowEmptyOnesSkipped) {
    websocket_frame_t frame{};
    websocket_frame_reset(&frame);
    // An empty frame has to end at its last key byte. A reader that waited for payload would
    // swallow the first byte of the next frame.
    std::vector<uint8_t> bytes = masked(0x81, "", kKey);
    // A text frame without the final bit, its continuation, and an empty binary frame. The reader
    // reports no message boundaries, so the pieces come out as one run of data.
    for (const auto &part : {masked(0x01, "print(", kKey), masked(0x80, "6*7)\r", kKey), masked(0x82, "", kKey)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // 300 bytes is past the 125 that fit the second byte, so this frame goes through the two-byte
    // length.
    std::string big(300, 'x');
    std::vector<uint8_t> large = masked(0x81, big, kKey);
    bytes.insert(bytes.end(), large.begin(), large.end());
    Fed fed = feed(&frame, bytes);
    EXPECT_EQ(fed.data, "print(6*7)\r" + big);
    EXPECT_TRUE(fed.events.empty());
}

// Payload taken in pieces wherever the reader says it can be, bytes fed
// elsewhere: the same data as feeding every byte.
TEST(WebsocketFrame, PayloadTakenInPiecesMatchesBytes) {
    std::string payload;
    for (int i = 0; i < 1000; i++) {
        payload += (char)('a' + i % 26);
    }
    std::vector<uint8_t> bytes = masked(0x82, payload, kKey);
    const std::vector<uint8_t> ping = masked(0x89, "hi", kKey), tail = masked(0x80, "end", kKey);
    bytes.insert(bytes.end(), ping.begin(), ping.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // 1, 3 and 7 are no multiples of four, so the key position must carry over from one piece to
    // the next. 4096 is more than the frame holds and takes the payload in one go.
    for (uint32_t piece : {1u, 3u, 7u, 4096u}) {
        websocket_frame_t frame{};
        websocket_frame_reset(&frame);
        std::string data;
        size_t pings = 0;
        for (size_t at = 0; at < bytes.size();) {
            // Asked again before each step. It must be zero inside headers and inside the ping's
            // payload, otherwise "hi" would be taken as data and the ping would never be reported.
            uint32_t ready = websocket_frame_payload_ready(&frame);
            if (ready > 0) {
                // The reader knows only the length the header announced, so the bytes really left
                // in the input must limit the piece too.
                uint32_t n = std::min<uint32_t>({ready, piece, (uint32_t)(bytes.size() - at)});
                std::vector<uint8_t> taken(bytes.begin() + (long)at, bytes.begin() + (long)(at + n));
                // Unmasks in place: the copy holds masked bytes before the call and plain ones
                // after it.
                websocket_frame_take_payload(&frame, taken.data(), n);
                data.append(taken.begin(), taken.end());
                at += n;
                continue;
            }
            uint8_t out = 0;
            websocket_event e = websocket_frame_feed(&frame, bytes[at++], &out);
            if (e == WEBSOCKET_DATA) {
                data += (char)out;
            }
            pings += e == WEBSOCKET_PING;
        }
        EXPECT_EQ(data, payload + "end") << "pieces of " << piece;
        EXPECT_EQ(pings, 1u) << "pieces of " << piece;
        EXPECT_EQ(frame.frame_index, 0) << "pieces of " << piece;
    }
}

TEST(WebsocketFrame, PingAndCloseCarryTheirPayloadWhole) {
    websocket_frame_t frame{};
    websocket_frame_reset(&frame);
    std::vector<uint8_t> bytes = masked(0x89, "ping", kKey);
    std::vector<uint8_t> empty_ping = masked(0x89, "", kKey);
    // The close payload is a status code with its high byte first, 0x03e8 = 1000.
    std::vector<uint8_t> close = masked(0x88, "\x03\xe8", kKey);
    bytes.insert(bytes.end(), empty_ping.begin(), empty_ping.end());
    bytes.insert(bytes.end(), close.begin(), close.end());
    Fed fed = feed(&frame, bytes);
    ASSERT_EQ(fed.events.size(), 3u);
    EXPECT_EQ(fed.events[0], WEBSOCKET_PING);
    EXPECT_EQ(fed.controls[0], "ping");
    EXPECT_EQ(fed.events[1], WEBSOCKET_PING);
    // An empty ping must also reset the control length, or the "ping" of the frame before would
    // show up here again.
    EXPECT_EQ(fed.controls[1], "");
    EXPECT_EQ(fed.events[2], WEBSOCKET_CLOSE);
    EXPECT_EQ(fed.controls[2], "\x03\xe8");
    EXPECT_TRUE(fed.data.empty());
}

TEST(WebsocketFrame, PongsAndReservedOpcodesAreSkippedByLength) {
    websocket_frame_t frame{};
    websocket_frame_reset(&frame);
    // A skipped frame still has to be counted exactly: one byte too many or too few and the "ok"
    // frame would be read from the wrong place. The 200 byte frame does the same through the
    // two-byte length.
    std::vector<uint8_t> bytes = masked(0x8A, "unsolicited", kKey);
    for (const auto &part : {masked(0x83, std::string(200, 'r'), kKey), masked(0x81, "ok", kKey)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    Fed fed = feed(&frame, bytes);
    EXPECT_EQ(fed.data, "ok");
    EXPECT_TRUE(fed.events.empty());
}

TEST(WebsocketFrame, ControlFrameOver125BytesIsAProtocolError) {
    websocket_frame_t frame{};
    websocket_frame_reset(&frame);
    // A ping whose two-byte length is 0x007E = 126, the smallest one over the limit. Just one
    // event may come out of all eight bytes.
    Fed fed = feed(&frame, {0x89, 0x80 | 126, 0x00, 0x7E, 1, 2, 3, 4});
    ASSERT_EQ(fed.events.size(), 1u);
    EXPECT_EQ(fed.events[0], WEBSOCKET_PROTOCOL_ERROR);
}

TEST(WebsocketFrame, EightByteLengthIsTakenWhole) {
    // 3 bytes: the frame ends after them.
    websocket_frame_t frame{};
    websocket_frame_reset(&frame);
    // 127 without the mask bit announces eight length bytes, high one first, and no key: the
    // payload follows directly.
    Fed fed = feed(&frame, {0x82, 127, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'});
    EXPECT_EQ(fed.data, "abc") << "unmasked frames keep the previous key (none here)";
    EXPECT_EQ(frame.frame_index, 0);

    // 2**33 + 3 bytes: what follows the first 3 is payload too, however
    // much it looks like a frame (here a close).
    websocket_frame_reset(&frame);
    // The length bytes read 0x0000000200000003. A reader that kept the low 32 bits would see 3,
    // end the frame after "abc" and report 0x88 0x00 as an empty close.
    fed = feed(&frame, {0x82, 127, 0, 0, 0, 0x02, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c', 0x88, 0x00});
    // The length is given because the expected text ends in a zero byte.
    EXPECT_EQ(fed.data, std::string("abc\x88\x00", 5));
    EXPECT_TRUE(fed.events.empty());
    EXPECT_EQ(websocket_frame_payload_ready(&frame), UINT32_MAX) << "as much as can be taken at once";
    // Five payload bytes were consumed, which leaves 2**33 - 2. That does not fit the 32-bit
    // result of payload_ready, hence the cap checked above.
    EXPECT_EQ(frame.payload_remaining, 0x200000003u - 5);
}

TEST(WebsocketFrame, TextHeaderSizes) {
    // The lengths sit around the changes of form: 125 is the last to fit the second byte, 65535
    // the last to fit two bytes, and 70000 = 0x11170 needs eight. The headers carry no mask bit.
    const struct {
        uint32_t length;
        std::vector<uint8_t> header;
    } cases[] = {
        {0, {0x81, 0}},
        {125, {0x81, 125}},
        {200, {0x81, 126, 0x00, 0xC8}},
        {65535, {0x81, 126, 0xFF, 0xFF}},
        {70000, {0x81, 127, 0, 0, 0, 0, 0x00, 0x01, 0x11, 0x70}},
    };
    for (const auto &c : cases) {
        // Ten bytes hold the longest form: two bytes and an eight-byte length.
        uint8_t header[10];
        size_t n = websocket_text_header(header, c.length);
        EXPECT_EQ(std::vector<uint8_t>(header, header + n), c.header) << c.length;
    }
}

} // namespace
