// Cutting a clipped area into pieces that fit the 128-word pixel buffer a
// refresh keeps on its stack: strips of whole columns, each run from top
// to bottom, the strips from left to right.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

constexpr size_t DISPLAYIO_PIECE_WORDS = 128;
// The coverage mask of the largest piece: one bit per pixel, plus a word.
constexpr size_t DISPLAYIO_PIECE_MASK_WORDS = DISPLAYIO_PIECE_WORDS * 32 / 32 + 1;

struct displayio_pieces_t {
    displayio_area_t clipped;
    uint16_t rows;     // per piece
    uint16_t columns;  // per piece (the strip width)
    uint32_t count;
    uint32_t done;
    int16_t top;
    int16_t left;
};

// Plans the pieces of clipped.  A transposed display of 8 bits or more
// cuts pieces of transposed_rows rows (at most the area's height) and as
// many columns as fit; every other display cuts bands of whole rows.
void displayio_pieces_plan(displayio_pieces_t *pieces, const displayio_area_t *clipped,
                           const _displayio_colorspace_t *colorspace, bool transposed, uint32_t transposed_rows);
// The next piece into piece; false after the last.
bool displayio_pieces_next(displayio_pieces_t *pieces, displayio_area_t *piece);
// The bytes a piece's pixels take in the colour space's packing.
uint32_t displayio_piece_bytes(const displayio_area_t *piece, const _displayio_colorspace_t *colorspace);
