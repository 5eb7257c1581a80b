// Fuzz target of the font-file parser: any bytes are parsed as a font file;
// when they parse, glyphs are looked up and read for the code points of
// every range.  Reads never leave the data, ranges stay within their
// storage, and every pixel drawn lies inside its glyph's box.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "shared-module/lvfontio/font_file.h"

namespace {

struct memory_t {
    const uint8_t *data;
    size_t size;
};

bool memory_read_at(void *context, uint32_t offset, void *buf, size_t len) {
    const memory_t *memory = static_cast<const memory_t *>(context);
    if (offset > memory->size || len > memory->size - offset) {
        return false;
    }
    memcpy(buf, memory->data + offset, len);
    return true;
}

// Room for the most ranges a file can declare; static, so it lies in the
// low memory that 32-bit references reach.
lvfontio_cmap_range_t ranges[UINT16_MAX];
size_t ranges_given;

lvfontio_cmap_range_t *allocate_ranges(void *, size_t n) {
    assert(n <= UINT16_MAX);
    ranges_given = n;
    return ranges;
}

struct box_t {
    uint32_t width;
    uint32_t height;
    uint32_t pixels;
};

void draw(void *context, uint32_t x, uint32_t y, uint32_t) {
    box_t *box = static_cast<box_t *>(context);
    assert(x < box->width && y < box->height);
    box->pixels++;
}

void read_glyph_of(const lvfontio_source_t *source, const lvfontio_layout_t *layout, uint32_t codepoint) {
    int32_t id = lvfontio_glyph_id(source, layout, codepoint);
    if (id < 0) {
        return;
    }
    assert((uint32_t)id < layout->max_cid);
    lvfontio_glyph_t glyph;
    if (!lvfontio_read_glyph(source, layout, (uint32_t)id, &glyph)) {
        return;
    }
    box_t box = {glyph.box_width, glyph.box_height, 0};
    if (lvfontio_read_glyph_pixels(source, layout, &glyph, draw, &box)) {
        assert(box.pixels == (uint64_t)glyph.box_width * glyph.box_height);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memory_t memory = {data, size};
    lvfontio_source_t source = {&memory, memory_read_at};
    lvfontio_layout_t layout;
    ranges_given = 0;
    if (lvfontio_parse(&source, &layout, allocate_ranges, nullptr) != lvfontio_parse_result_t::ok) {
        return 0;
    }
    assert(layout.cmap_range_count <= ranges_given);
    assert(layout.cell_width >= 1 && layout.cell_width <= 255);
    for (uint32_t codepoint = 0; codepoint < 128; codepoint++) {
        read_glyph_of(&source, &layout, codepoint);
    }
    for (uint16_t i = 0; i < layout.cmap_range_count; i++) {
        read_glyph_of(&source, &layout, layout.cmap_ranges[i].range_start);
        read_glyph_of(&source, &layout, layout.cmap_ranges[i].range_end - 1);
    }
    return 0;
}
