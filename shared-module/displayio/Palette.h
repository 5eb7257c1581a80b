// The Palette shader: one RGB888 colour and a transparency flag per index,
// each entry caching its conversion for the last colour space it served.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct _displayio_color_t {
    uint32_t rgb888;
    ql_ptr<const _displayio_colorspace_t> cached_colorspace;  // null: no cache
    uint32_t cached_color;
    // The colour space's grey settings when the cache was filled: an e-paper
    // panel changes them between its passes over one colour-space record.
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    bool transparent;
};

struct displayio_palette_t {
    ql_obj_base_t base;
    ql_ptr<_displayio_color_t> colors;  // pointer-free block of color_count entries
    uint32_t color_count;
    bool needs_refresh;  // an entry changed since the last finished refresh
    bool dither;
};
typedef displayio_palette_t displayio_palette;

// The shader entry the renderer calls (output->opaque already true): an
// index past the end or a transparent entry is not opaque.
void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color);
bool displayio_palette_needs_refresh(displayio_palette_t *self);
void displayio_palette_finish_refresh(displayio_palette_t *self);

// True when the entry's cached conversion serves this colour space.
inline bool displayio_palette_cache_hit(const _displayio_color_t *entry, const _displayio_colorspace_t *colorspace) {
    return entry->cached_colorspace.get() == colorspace &&
           entry->cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
           entry->cached_colorspace_grayscale == colorspace->grayscale;
}
