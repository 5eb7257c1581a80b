// LZW decoding of one GIF image: codes read least significant bit first
// from the data sub-blocks, strings rebuilt from the prefix and suffix
// tables, pixels gathered into lines that go to the draw function in row
// order (interlaced images in their four passes).
#include "lib/gif/gif_reader.h"

namespace {

// The code reader over the image's data sub-blocks.
struct code_reader_t {
    GIFIMAGE *gif;
    uint32_t bits;
    int n_bits;
    int block_left;  // bytes left in the current sub-block
    bool ended;      // the terminator was read
    bool eof;        // the file ended inside the data
};

// The next code, or -1 when the data ends.
int next_code(code_reader_t *reader, int code_size) {
    while (reader->n_bits < code_size) {
        if (reader->ended) {
            return -1;
        }
        uint8_t byte;
        if (reader->block_left == 0) {
            if (!gif_read_byte(reader->gif, &byte)) {
                reader->eof = true;
                reader->ended = true;
                return -1;
            }
            if (byte == 0) {
                reader->ended = true;
                return -1;
            }
            reader->block_left = byte;
        }
        if (!gif_read_byte(reader->gif, &byte)) {
            reader->eof = true;
            reader->ended = true;
            return -1;
        }
        reader->block_left--;
        reader->bits |= (uint32_t)byte << reader->n_bits;
        reader->n_bits += 8;
    }
    int code = (int)(reader->bits & ((1u << code_size) - 1));
    reader->bits >>= code_size;
    reader->n_bits -= code_size;
    return code;
}

// Where the decoded pixels go: the line being filled and the row it is.
struct line_writer_t {
    GIFIMAGE *gif;
    const gif_frame_t *frame;
    GIFDRAW *draw;
    int x;
    int row;   // the frame row being filled
    int pass;  // interlace pass 0 to 3
    int rows_done;
};

const uint8_t pass_start[4] = {0, 4, 2, 1};
const uint8_t pass_step[4] = {8, 8, 4, 2};

void next_row(line_writer_t *out) {
    out->rows_done++;
    if (!out->frame->interlaced) {
        out->row++;
        return;
    }
    out->row += pass_step[out->pass];
    while (out->row >= out->frame->height && out->pass < 3) {
        out->pass++;
        out->row = pass_start[out->pass];
    }
}

bool frame_done(const line_writer_t *out) {
    return out->rows_done >= out->frame->height;
}

// Puts n pixels; pixels past GIF_MAX_WIDTH in a line are dropped.
void put_pixels(line_writer_t *out, const uint8_t *pixels, int n) {
    for (int i = 0; i < n && !frame_done(out); i++) {
        if (out->x < GIF_MAX_WIDTH) {
            out->gif->ucLine[out->x] = pixels[i];
        }
        if (++out->x == out->frame->width) {
            out->draw->y = out->row;
            out->gif->pfnDraw(out->draw);
            out->x = 0;
            next_row(out);
        }
    }
}

} // namespace

bool gif_decode_image(GIFIMAGE *gif, const gif_frame_t *frame, GIFDRAW *draw) {
    const int min_size = frame->min_code_size;
    const int clear = 1 << min_size, end = clear + 1;
    code_reader_t reader = {gif, 0, 0, 0, false, false};
    line_writer_t out = {gif, frame, draw, 0, 0, 0, 0};
    int code_size = min_size + 1;
    int next = clear + 2;
    int prev = -1;
    uint8_t first = 0;
    uint8_t *stack = gif->ucStack;
    bool bad = false;

    while (!frame_done(&out) && frame->width > 0) {
        int code = next_code(&reader, code_size);
        if (code < 0 || code == end) {
            break;
        }
        if (code == clear) {
            code_size = min_size + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            if (code >= clear) {
                bad = true;
                break;
            }
            first = (uint8_t)code;
            put_pixels(&out, &first, 1);
            prev = code;
            continue;
        }
        // The string of code, built backwards from its last pixel.
        int top = GIF_LZW_CODES + 1;
        int walk = code;
        if (code == next) {
            stack[--top] = first;  // the string of prev followed by its own first pixel
            walk = prev;
        } else if (code > next) {
            bad = true;
            break;
        }
        while (walk >= clear) {
            stack[--top] = gif->ucSuffix[walk];
            walk = gif->usPrefix[walk];
        }
        stack[--top] = (uint8_t)walk;
        first = (uint8_t)walk;
        put_pixels(&out, stack + top, GIF_LZW_CODES + 1 - top);
        if (next < GIF_LZW_CODES) {
            gif->usPrefix[next] = (uint16_t)prev;
            gif->ucSuffix[next] = first;
            next++;
            if (next == (1 << code_size) && code_size < 12) {
                code_size++;
            }
        }
        prev = code;
    }
    if (bad) {
        gif->iError = GIF_DECODE_ERROR;
        return false;
    }
    // Whatever is left of the data: the rest of the sub-block, then the
    // sub-blocks up to the terminator.
    if (!reader.ended && (!gif_skip(gif, reader.block_left) || !gif_skip_sub_blocks(gif))) {
        reader.eof = true;
    }
    if (reader.eof) {
        gif->iError = GIF_EARLY_EOF;
        return false;
    }
    return true;
}
