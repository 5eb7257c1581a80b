// Cutting a clipped area into chunks that fit the 128-word pixel buffer a
// refresh keeps on its stack: strips of whole columns, each run from top
// to bottom, the strips from left to right; or, for a display that takes
// whole rows only, bands of rows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

constexpr size_t DISPLAYIO_CHUNK_WORDS = 128;
// The coverage mask of the largest chunk: one bit per pixel, plus a word.
constexpr size_t DISPLAYIO_CHUNK_MASK_WORDS = DISPLAYIO_CHUNK_WORDS * 32 / 32 + 1;

struct displayio_chunks_t {
    displayio_area_t clipped;
    uint16_t rows;     // per chunk
    uint16_t columns;  // per chunk (the strip width)
    uint32_t count;
    uint32_t done;
    int16_t top;
    int16_t left;
    // The pieces of a band of rows run left to right before the next band
    // (otherwise each strip of columns runs top to bottom before the next).
    bool along_rows;
};

// Plans the chunks of clipped.  A transposed display of 8 bits or more
// cuts chunks of transposed_rows rows (at most the area's height) and as
// many columns as fit; every other display cuts bands of whole rows.
void displayio_chunks_plan(displayio_chunks_t *chunks, const displayio_area_t *clipped,
                           const _displayio_colorspace_t *colorspace, bool transposed, uint32_t transposed_rows);
// The next chunk into chunk; false after the last.
bool displayio_chunks_next(displayio_chunks_t *chunks, displayio_area_t *chunk);
// The bytes a chunk's pixels take in the colour space's packing.
uint32_t displayio_chunk_bytes(const displayio_area_t *chunk, const _displayio_colorspace_t *colorspace);

// The room one band of displayio_chunks_plan_bands needs.
struct displayio_band_room_t {
    uint32_t buffer_words;
    uint32_t mask_words;
};

// Plans bands of whole rows, top to bottom, for a display that converts
// each rendered band in place to its device's format of device_bits a
// pixel: the whole area in one band when it fits the 128-word budget, else
// as many rows as fit it (whole 8-row pages on a vertically tiled display,
// at least one row).  A row wider than the budget still goes whole, so the
// room answered can exceed the budget.
displayio_band_room_t displayio_chunks_plan_bands(displayio_chunks_t *chunks, const displayio_area_t *clipped,
                                                  const _displayio_colorspace_t *colorspace, uint32_t device_bits);

// Plans the chunks of clipped for a display written through one RAM pointer
// that runs along the rows: bands of whole rows, and a row wider than the
// buffer in pieces, each row's pieces left to right before the next row.
void displayio_chunks_plan_along_rows(displayio_chunks_t *chunks, const displayio_area_t *clipped,
                                      const _displayio_colorspace_t *colorspace);
