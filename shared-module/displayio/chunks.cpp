// Chunk planning for the refreshes of bus, framebuffer and board displays.
#include "shared-module/displayio/chunks.h"

#include <algorithm>

// Cuts a clipped area into pieces that fit a refresh's pixel buffer and hands them out one at a
// time. A planner fills a displayio_chunks_t with the piece size, the piece count and a cursor
// (top and left), and displayio_chunks_next moves that cursor until done reaches count. Planning
// must therefore come before the first call, and a record serves one pass until it is planned
// again. The along-rows planner builds on the general one, while the band planner fills the record
// itself and also answers how much memory a band needs.
void displayio_chunks_plan(displayio_chunks_t *chunks, const displayio_area_t *clipped,
                           const _displayio_colorspace_t *colorspace, bool transposed, uint32_t transposed_rows) {
    chunks->clipped = *clipped;
    chunks->clipped.next = nullptr;
    uint32_t height = displayio_area_height(clipped);
    uint32_t width = displayio_area_width(clipped);
    uint32_t depth = colorspace->depth;
    // Counts whole pixels per 32-bit word: 16-bit pixels give 128 * 2 = 256, 24-bit ones only 128
    // * 1 = 128.
    uint32_t capacity = DISPLAYIO_CHUNK_WORDS * (32 / depth);
    uint32_t rows = height;
    uint32_t columns = width;
    if (height * width > capacity) {
        if (transposed && depth >= 8) {
            rows = std::min(height, transposed_rows);
            columns = capacity / rows;
        } else {
            // At 16 bits a 320 by 240 area gets 1 row and min(320, 256) = 256 columns, so count
            // becomes 240 * 2 = 480 and the second strip is 64 wide.
            rows = width > capacity ? 1 : capacity / width;
            // Packed pixels running down a column need whole bytes of rows;
            // the chunk narrows to keep them inside the buffer.
            if (depth < 8 && !colorspace->pixels_in_byte_share_row) {
                uint32_t pixels_per_byte = 8 / depth;
                // With 1-bit pixels and a width of 212, 4096 / 212 = 19 rows drop to 16; a result
                // of 0 is raised to one byte's worth of rows.
                rows = std::max(rows - rows % pixels_per_byte, pixels_per_byte);
            }
            // A row wider than the buffer is cut into strips.
            columns = std::min(width, capacity / rows);
        }
    }
    rows = std::max<uint32_t>(rows, 1);
    columns = std::max<uint32_t>(columns, 1);
    chunks->rows = (uint16_t)rows;
    chunks->columns = (uint16_t)columns;
    // Both divisions round up so that a partial last band or strip still gets its chunk; an empty
    // area gets none.
    chunks->count = height == 0 || width == 0 ? 0 : ((height + rows - 1) / rows) * ((width + columns - 1) / columns);
    chunks->done = 0;
    chunks->top = clipped->y1;
    chunks->left = clipped->x1;
    chunks->along_rows = false;
}

bool displayio_chunks_next(displayio_chunks_t *chunks, displayio_area_t *chunk) {
    if (chunks->done >= chunks->count) {
        return false;
    }
    const displayio_area_t &clipped = chunks->clipped;
    // The cursor wraps at the start of the call after a strip or band ends, because the trimmed
    // edge stored below then equals the area's edge.
    if (chunks->along_rows && chunks->left >= clipped.x2) {
        chunks->top = (int16_t)(chunks->top + chunks->rows);
        chunks->left = clipped.x1;
    } else if (!chunks->along_rows && chunks->top >= clipped.y2) {
        chunks->left = (int16_t)(chunks->left + chunks->columns);
        chunks->top = clipped.y1;
    }
    chunk->x1 = chunks->left;
    chunk->y1 = chunks->top;
    chunk->x2 = (int16_t)std::min<int32_t>(chunks->left + chunks->columns, clipped.x2);
    chunk->y2 = (int16_t)std::min<int32_t>(chunks->top + chunks->rows, clipped.y2);
    chunk->next = nullptr;
    if (chunks->along_rows) {
        chunks->left = chunk->x2;
    } else {
        chunks->top = chunk->y2;
    }
    chunks->done++;
    return true;
}

namespace {

uint32_t ceil_div(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

} // namespace

displayio_band_room_t displayio_chunks_plan_bands(displayio_chunks_t *chunks, const displayio_area_t *clipped,
                                                  const _displayio_colorspace_t *colorspace, uint32_t device_bits) {
    uint32_t width = displayio_area_width(clipped);
    uint32_t height = displayio_area_height(clipped);
    uint32_t depth = colorspace->depth == 0 ? 16 : colorspace->depth;
    uint32_t pixels_per_word = 32 / depth;
    // The budget counts pixels at their size after the conversion.
    uint32_t budget = DISPLAYIO_CHUNK_WORDS * (32 / std::max(depth, device_bits));
    bool tiled = depth < 8 && !colorspace->pixels_in_byte_share_row;
    displayio_band_room_t room;
    uint32_t rows = height;
    if (width * height <= budget && (!tiled || width * ceil_div(height, 8) <= DISPLAYIO_CHUNK_WORDS * 4)) {
        room.buffer_words = DISPLAYIO_CHUNK_WORDS;
    } else {
        rows = budget / width;
        rows = tiled ? std::max<uint32_t>(rows / 8 * 8, 8) : std::max<uint32_t>(rows, 1);
        rows = std::min(rows, height);
        uint32_t pixels = width * rows;
        // The band is converted in place, so the buffer takes the larger of its rendered and
        // converted sizes. At 16 bits on both sides, a 320-pixel row needs 160 words.
        room.buffer_words = std::max(ceil_div(pixels, pixels_per_word), ceil_div(pixels * device_bits, 32));
        if (tiled) {
            // A partial page still takes a whole byte per column: 600 by 3 one-bit pixels pack
            // into 57 words, but the page needs 600 / 4 = 150.
            room.buffer_words = std::max(room.buffer_words, ceil_div(ceil_div(rows, 8) * width, 4));
        }
    }
    room.mask_words = width * rows / 32 + 1;
    chunks->clipped = *clipped;
    chunks->clipped.next = nullptr;
    chunks->rows = (uint16_t)rows;
    chunks->columns = (uint16_t)width;
    chunks->count = rows == 0 ? 0 : ceil_div(height, rows);
    chunks->done = 0;
    chunks->top = clipped->y1;
    chunks->left = clipped->x1;
    chunks->along_rows = false;
    return room;
}

uint32_t displayio_chunk_bytes(const displayio_area_t *chunk, const _displayio_colorspace_t *colorspace) {
    uint32_t pixels = displayio_area_size(chunk);
    if (colorspace->depth >= 8) {
        return pixels * colorspace->depth / 8;
    }
    // Rounds down, so the count is exact only when the pixels fill whole bytes.
    return pixels / (8 / colorspace->depth);
}

void displayio_chunks_plan_along_rows(displayio_chunks_t *chunks, const displayio_area_t *clipped,
                                      const _displayio_colorspace_t *colorspace) {
    displayio_chunks_plan(chunks, clipped, colorspace, false, 0);
    // Set after planning, which clears the flag.
    chunks->along_rows = true;
}
