// The GIF kit's block parser: the header and global colour table, the
// extension and image blocks in front of each frame, the information walk
// over every frame, and playing one frame after another with the wrap to
// the first after the last.
#include "lib/gif/gif_decoder.h"

#include <cstring>

#include "lib/gif/gif_reader.h"

// Low byte first: 0x40, 0x01 gives 64 + 256 = 320.
static uint16_t u16_le(const uint8_t *bytes) {
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

// The callbacks and GIFFile are wiped too, so the caller has to fill them in after this call and
// before GIF_init.
void GIF_begin(GIFIMAGE *gif, uint8_t palette_type) {
    memset(gif, 0, sizeof(*gif));
    gif->ucPaletteType = palette_type;
}

int GIF_init(GIFIMAGE *gif) {
    // Emptying the window keeps bytes buffered from an earlier file from being taken for this
    // one's header.
    gif->iReadPos = 0;
    gif->iBufStart = 0;
    gif->iBufLen = 0;
    uint8_t header[13];
    if (!gif_read_bytes(gif, header, 13) || (memcmp(header, "GIF87a", 6) != 0 && memcmp(header, "GIF89a", 6) != 0)) {
        gif->iError = GIF_BAD_FILE;
        return 0;
    }
    gif->iCanvasWidth = u16_le(header + 6);
    gif->iCanvasHeight = u16_le(header + 8);
    if (gif->iCanvasWidth > GIF_MAX_WIDTH) {
        gif->iError = GIF_TOO_WIDE;
        return 0;
    }
    if (gif->iCanvasWidth == 0 || gif->iCanvasHeight == 0) {
        gif->iError = GIF_BAD_FILE;
        return 0;
    }
    uint8_t flags = header[10];
    gif->bGlobalTable = (flags & 0x80) != 0;
    if (gif->bGlobalTable) {
        // The low three bits give 2 to 256 entries: 7 yields 2 << 7 = 256, whose 768 bytes just
        // fill ucGlobal24. The count is stored less one so that 256 fits in a byte.
        int colours = 2 << (flags & 7);
        gif->ucGlobalColours = (uint8_t)(colours - 1);
        if (!gif_read_bytes(gif, gif->ucGlobal24, 3 * colours)) {
            gif->iError = GIF_EARLY_EOF;
            return 0;
        }
    }
    // Every rewind returns here, so extensions ahead of the first image are parsed again on each
    // loop and its control block takes effect each time.
    gif->iFirstFrame = gif->iReadPos;
    gif->iError = GIF_SUCCESS;
    return 1;
}

// The graphic control block's fields (after its size byte of 4).
static void read_control(const uint8_t *block, gif_frame_t *frame) {
    // A packed byte of 0x09 gives disposal 2 with transparency on.
    frame->disposal = (uint8_t)((block[0] >> 2) & 7);
    frame->has_transparency = (block[0] & 1) != 0;
    // The file counts hundredths of a second, so 5 becomes 50 ms.
    frame->delay_ms = u16_le(block + 1) * 10;
    frame->transparent = block[3];
}

enum parse_result_t { FOUND_IMAGE, END_OF_FRAMES, PARSE_ERROR };

// Reads blocks up to the next image descriptor, its local colour table (into
// ucFrame24 when table is not null) and its minimum code size.  A trailer or
// the end of the file between frames ends the frames.
static parse_result_t parse_to_image(GIFIMAGE *gif, gif_frame_t *frame, uint8_t *table, int *table_colours) {
    // A control block applies only to the image that follows it; without one, the frame has no
    // delay, no transparency and disposal 0.
    memset(frame, 0, sizeof(*frame));
    for (;;) {
        uint8_t kind;
        if (!gif_read_byte(gif, &kind) || kind == 0x3B) {
            return END_OF_FRAMES;
        }
        if (kind == 0x21) {
            uint8_t label, length;
            if (!gif_read_byte(gif, &label) || !gif_read_byte(gif, &length)) {
                gif->iError = GIF_EARLY_EOF;
                return PARSE_ERROR;
            }
            if (label == 0xF9 && length >= 4) {
                uint8_t block[4];
                if (!gif_read_bytes(gif, block, 4)) {
                    gif->iError = GIF_EARLY_EOF;
                    return PARSE_ERROR;
                }
                read_control(block, frame);
                // The four bytes read came out of the first sub-block, so only its remainder,
                // normally 0, is left to skip before the sub-blocks that follow.
                length = (uint8_t)(length - 4);
            }
            if (!gif_skip(gif, length) || !gif_skip_sub_blocks(gif)) {
                gif->iError = GIF_EARLY_EOF;
                return PARSE_ERROR;
            }
            continue;
        }
        if (kind != 0x2C) {
            gif->iError = GIF_DECODE_ERROR;
            return PARSE_ERROR;
        }
        uint8_t descriptor[9];
        if (!gif_read_bytes(gif, descriptor, 9)) {
            gif->iError = GIF_EARLY_EOF;
            return PARSE_ERROR;
        }
        frame->x = u16_le(descriptor);
        frame->y = u16_le(descriptor + 2);
        frame->width = u16_le(descriptor + 4);
        frame->height = u16_le(descriptor + 6);
        frame->interlaced = (descriptor[8] & 0x40) != 0;
        *table_colours = 0;
        if (descriptor[8] & 0x80) {
            int colours = 2 << (descriptor[8] & 7);
            // Both branches move past the table. The information walk passes null, which leaves
            // ucFrame24 untouched.
            bool read = table != nullptr ? gif_read_bytes(gif, table, 3 * colours) : gif_skip(gif, 3 * colours);
            if (!read) {
                gif->iError = GIF_EARLY_EOF;
                return PARSE_ERROR;
            }
            *table_colours = colours;
        }
        if (!gif_read_byte(gif, &frame->min_code_size)) {
            gif->iError = GIF_EARLY_EOF;
            return PARSE_ERROR;
        }
        // A limit of 8 keeps the clear code at 256 or below, so every pixel index fits in a byte
        // and in the 256-entry palette.
        if (frame->min_code_size < 1 || frame->min_code_size > 8) {
            gif->iError = GIF_DECODE_ERROR;
            return PARSE_ERROR;
        }
        return FOUND_IMAGE;
    }
}

static void restart(GIFIMAGE *gif) {
    gif->iReadPos = gif->iFirstFrame;
}

void GIF_getInfo(GIFIMAGE *gif, GIFINFO *info) {
    memset(info, 0, sizeof(*info));
    restart(gif);
    int32_t min_delay = INT32_MAX;
    gif_frame_t frame;
    int colours;
    // A frame counts only once its data has been skipped through to the terminator, so an image
    // cut off by the end of the file is left out of the totals.
    while (parse_to_image(gif, &frame, nullptr, &colours) == FOUND_IMAGE && gif_skip_sub_blocks(gif)) {
        info->iFrameCount++;
        info->iDuration += frame.delay_ms;
        if (frame.delay_ms > info->iMaxDelay) {
            info->iMaxDelay = frame.delay_ms;
        }
        if (frame.delay_ms < min_delay) {
            min_delay = frame.delay_ms;
        }
    }
    info->iMinDelay = info->iFrameCount > 0 ? min_delay : 0;
    // A broken block merely ends the walk: info keeps the frames counted before it, and the error
    // is cleared.
    gif->iError = GIF_SUCCESS;
    restart(gif);
}

// The frame's colours in both palette forms: its local table, else the
// global one; entries past the table are black.
static void make_palette(GIFIMAGE *gif, int local_colours) {
    // A count of 0 means parse_to_image found no local table, so ucFrame24 may still hold an
    // earlier frame's colours and is rebuilt from the global table.
    if (local_colours == 0) {
        memset(gif->ucFrame24, 0, sizeof(gif->ucFrame24));
        if (gif->bGlobalTable) {
            memcpy(gif->ucFrame24, gif->ucGlobal24, 3 * (gif->ucGlobalColours + 1));
        }
    } else if (local_colours < 256) {
        // The local table already sits at the front of ucFrame24; with 4 colours its 12 bytes stay
        // and the other 756 are cleared.
        memset(gif->ucFrame24 + 3 * local_colours, 0, 3 * (size_t)(256 - local_colours));
    }
    for (int i = 0; i < 256; i++) {
        const uint8_t *rgb = gif->ucFrame24 + 3 * i;
        // Red 255, 0, 0 packs to 0xF800 and is stored as 0x00F8 after the byte exchange.
        uint16_t colour = (uint16_t)(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
        gif->usPalette[i] = __builtin_bswap16(colour);
    }
}

// Between calls the playing position is just iReadPos, left behind the image data of the last
// frame. delay_ms is written only when the whole frame decoded.
int GIF_playFrame(GIFIMAGE *gif, int *delay_ms, void *user) {
    gif->iError = GIF_SUCCESS;
    // With at most one byte left there is room for nothing but a trailer, so playing wraps before
    // parsing.
    if (gif->iReadPos >= gif->GIFFile.iSize - 1) {
        restart(gif);
    }
    gif_frame_t frame;
    int colours = 0;
    parse_result_t result = parse_to_image(gif, &frame, gif->ucFrame24, &colours);
    // Extensions or stray bytes near the trailer can hide the end from the check above, so the
    // wrap may happen here instead. A second end straight after rewinding means the file has no
    // image, and giving up then prevents an endless loop.
    if (result == END_OF_FRAMES) {
        restart(gif);
        result = parse_to_image(gif, &frame, gif->ucFrame24, &colours);
        if (result == END_OF_FRAMES) {
            gif->iError = GIF_BAD_FILE;
            return -1;
        }
    }
    if (result == PARSE_ERROR) {
        return -1;
    }
    make_palette(gif, colours);
    GIFDRAW draw = {};
    draw.iX = frame.x;
    draw.iY = frame.y;
    // The width told to the draw function is capped to what ucLine holds, while gif_decode_image
    // gets the full frame width through frame, so that it still counts the dropped pixels and
    // keeps later lines aligned.
    draw.iWidth = frame.width < GIF_MAX_WIDTH ? frame.width : GIF_MAX_WIDTH;
    draw.iHeight = frame.height;
    draw.pUser = user;
    draw.pPixels = gif->ucLine;
    draw.pPalette = gif->usPalette;
    draw.pPalette24 = gif->ucFrame24;
    draw.ucTransparent = frame.transparent;
    draw.ucHasTransparency = frame.has_transparency;
    draw.ucDisposalMethod = frame.disposal;
    if (!gif_decode_image(gif, &frame, &draw)) {
        return -1;
    }
    *delay_ms = frame.delay_ms;
    // More frames follow unless only the trailer (or nothing) is left.
    uint8_t kind;
    int32_t here = gif->iReadPos;
    bool more = gif_read_byte(gif, &kind) && kind != 0x3B;
    // Putting the position back turns the read into a peek, so the next call parses this block
    // from its first byte. The window needs no repair, since it is checked against iReadPos on
    // each read.
    gif->iReadPos = here;
    return more ? 1 : 0;
}
