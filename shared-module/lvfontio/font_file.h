// The layout of a bitmap font file: sections "head", "cmap", "loca" and
// "glyf" (each a 32-bit size, a 4-byte tag and its data, little-endian),
// character ranges mapping code points to glyph ids, and bit-packed glyph
// records.  Everything is read through a source answering whole reads at an
// offset, so the parser serves files on the drive and bytes in memory; every
// count and offset is checked against the section that holds it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/ptr.h"

struct lvfontio_source_t {
    void *context;
    // True when all len bytes at offset were read.
    bool (*read_at)(void *context, uint32_t offset, void *buf, size_t len);
};

struct lvfontio_header_t {
    uint16_t font_size;
    uint16_t ascent;
    uint16_t default_advance_width;  // the cell width; 0 in the file: derived from the glyphs
    uint8_t index_to_loc_format;     // 1: 32-bit glyph offsets, else 16-bit
    uint8_t bits_per_pixel;
    uint8_t glyph_bbox_xy_bits;
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint8_t glyph_header_bits;
    uint8_t glyph_header_bytes;
};

struct lvfontio_cmap_range_t {
    uint32_t range_start;
    uint32_t range_end;  // exclusive
    uint16_t glyph_offset;
    uint8_t format_type;
    uint16_t entries_count;
    uint32_t data_offset;  // absolute
};

struct lvfontio_glyph_t {
    uint32_t advance;
    int32_t box_x;
    int32_t box_y;
    uint32_t box_width;
    uint32_t box_height;
    uint32_t pixels_offset;  // absolute offset of the record
    uint32_t pixels_bit;     // bit position of the first pixel value in the record
};

// What parsing finds; the ranges live in storage the caller allocates (a
// 32-bit reference, as in every object).
struct lvfontio_layout_t {
    lvfontio_header_t header;
    ql_ptr<lvfontio_cmap_range_t> cmap_ranges;
    uint16_t cmap_range_count;
    uint32_t loca_table_offset;
    uint32_t glyf_table_offset;
    uint32_t glyf_table_size;
    uint32_t max_cid;
    uint16_t cell_width;    // the header's width, or the one derived from the glyphs
    uint32_t slots_wanted;  // cells needed to hold every glyph once
};

enum class lvfontio_parse_result_t { ok, invalid, no_memory };

// Reads the sections.  `allocate_ranges` gives room for n ranges (null: no
// memory); the caller frees it whatever the result.  `invalid` for a missing
// section, truncated or inconsistent data, or a derived cell over 255 pixels.
lvfontio_parse_result_t lvfontio_parse(const lvfontio_source_t *source, lvfontio_layout_t *layout,
                                       lvfontio_cmap_range_t *(*allocate_ranges)(void *context, size_t n),
                                       void *allocate_context);
// The glyph id of a code point, or -1.
int32_t lvfontio_glyph_id(const lvfontio_source_t *source, const lvfontio_layout_t *layout, uint32_t codepoint);
// The record of a glyph id; false when it cannot be read.
bool lvfontio_read_glyph(const lvfontio_source_t *source, const lvfontio_layout_t *layout, uint32_t id,
                         lvfontio_glyph_t *glyph);
// Calls draw(x, y, value) for every pixel of the glyph's box, row by row;
// false when the pixel data cannot be read (some pixels may be drawn).
bool lvfontio_read_glyph_pixels(const lvfontio_source_t *source, const lvfontio_layout_t *layout,
                                const lvfontio_glyph_t *glyph, void (*draw)(void *context, uint32_t x, uint32_t y,
                                                                            uint32_t value),
                                void *draw_context);
