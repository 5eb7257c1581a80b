// Piece planning for the refreshes of bus and framebuffer displays.
#include "shared-module/displayio/pieces.h"

#include <algorithm>

// Splits an area into pieces small enough for the pixel buffer and walks through them.
// displayio_pieces_plan must run first: it stores the area, the piece size and the cursor that
// displayio_pieces_next then advances. Pieces at the bottom and right edges may be smaller than
// planned, so sizes are taken from the piece itself.
void displayio_pieces_plan(displayio_pieces_t *pieces, const displayio_area_t *clipped,
                           const _displayio_colorspace_t *colorspace, bool transposed, uint32_t transposed_rows) {
    pieces->clipped = *clipped;
    pieces->clipped.next = nullptr;
    uint32_t height = displayio_area_height(clipped);
    uint32_t width = displayio_area_width(clipped);
    uint32_t depth = colorspace->depth;
    uint32_t capacity = DISPLAYIO_PIECE_WORDS * (32 / depth);
    uint32_t rows = height;
    uint32_t columns = width;
    // An empty area has a product of 0 and never enters this branch, so the divisions by width and
    // rows inside are not reached with zero.
    if (height * width > capacity) {
        if (transposed && depth >= 8) {
            rows = std::min(height, transposed_rows);
            columns = capacity / rows;
        } else {
            rows = width > capacity ? 1 : capacity / width;
            // Packed pixels running down a column need whole bytes of rows;
            // the piece narrows to keep them inside the buffer.
            if (depth < 8 && !colorspace->pixels_in_byte_share_row) {
                uint32_t pixels_per_byte = 8 / depth;
                // At depth 1 and width 1000, 4096 / 1000 gives 4 rows, raised here to 8; the next
                // step then narrows the piece to 4096 / 8 = 512 columns.
                rows = std::max(rows - rows % pixels_per_byte, pixels_per_byte);
            }
            // A row wider than the buffer is cut into strips.
            columns = std::min(width, capacity / rows);
        }
    }
    // An empty area would leave zeros here, and the count below divides by both.
    rows = std::max<uint32_t>(rows, 1);
    columns = std::max<uint32_t>(columns, 1);
    pieces->rows = (uint16_t)rows;
    pieces->columns = (uint16_t)columns;
    // Both quotients round up: 20 rows by 1000 columns in pieces of 8 by 512 make 3 * 2 = 6.
    pieces->count = height == 0 || width == 0 ? 0 : ((height + rows - 1) / rows) * ((width + columns - 1) / columns);
    pieces->done = 0;
    pieces->top = clipped->y1;
    pieces->left = clipped->x1;
}

bool displayio_pieces_next(displayio_pieces_t *pieces, displayio_area_t *piece) {
    if (pieces->done >= pieces->count) {
        return false;
    }
    const displayio_area_t &clipped = pieces->clipped;
    // The strip is finished, so the cursor returns to the top of the next one.
    if (pieces->top >= clipped.y2) {
        pieces->left = (int16_t)(pieces->left + pieces->columns);
        pieces->top = clipped.y1;
    }
    piece->x1 = pieces->left;
    piece->y1 = pieces->top;
    piece->x2 = (int16_t)std::min<int32_t>(pieces->left + pieces->columns, clipped.x2);
    piece->y2 = (int16_t)std::min<int32_t>(pieces->top + pieces->rows, clipped.y2);
    piece->next = nullptr;
    pieces->top = piece->y2;
    pieces->done++;
    return true;
}

uint32_t displayio_piece_bytes(const displayio_area_t *piece, const _displayio_colorspace_t *colorspace) {
    uint32_t pixels = displayio_area_size(piece);
    if (colorspace->depth >= 8) {
        return pixels * colorspace->depth / 8;
    }
    return pixels / (8 / colorspace->depth);
}
