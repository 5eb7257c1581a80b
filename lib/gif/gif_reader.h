// What the block parser and the LZW decoder of the GIF kit share: the
// buffered window over the caller's file and the frame being decoded.
#pragma once
#include "lib/gif/gif_decoder.h"

// The frame an image descriptor (and the control block before it) gives.
struct gif_frame_t {
    int x, y, width, height;
    bool interlaced;
    bool has_transparency;
    uint8_t transparent;
    uint8_t disposal;
    int delay_ms;
    uint8_t min_code_size;
};

// The byte at the logical position, which then advances; false at the end
// of the file (the position stays).
bool gif_read_byte(GIFIMAGE *gif, uint8_t *byte);
// n bytes into out; false when the file ends first.
bool gif_read_bytes(GIFIMAGE *gif, uint8_t *out, int n);
// Moves the logical position by n bytes without reading them; false when
// that passes the end of the file.
bool gif_skip(GIFIMAGE *gif, int32_t n);
// Skips data sub-blocks up to and past their zero-length terminator.
bool gif_skip_sub_blocks(GIFIMAGE *gif);
// Decodes the image data of frame (after its minimum code size byte) and
// draws its lines; false with iError set on an error.
bool gif_decode_image(GIFIMAGE *gif, const gif_frame_t *frame, GIFDRAW *draw);
