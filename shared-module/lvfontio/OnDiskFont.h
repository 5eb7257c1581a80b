// A bitmap font read from the drive: glyphs are drawn on demand into a
// cache bitmap of one row of equal cells; a text user asks for a character
// and gets the cell holding its glyph (two neighbouring cells for a wide
// glyph), with a count of the users of each cell.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/lvfontio/font_file.h"
#include "supervisor/shared/fs_api.h"

struct lvfontio_ondiskfont_t {
    ql_obj_base_t base;
    ql_ptr<displayio_bitmap_t> bitmap;  // the glyph cache, or null
    ql_ptr<const char> file_path;
    ql_ptr<uint32_t> codepoints;         // per cell; 0xFFFFFFFF: never used
    ql_ptr<uint16_t> reference_counts;   // per cell
    uint16_t max_glyphs;
    bool use_gc_allocator;  // tables on the collected heap (Python fonts), else the port heap
    uint8_t half_width_px;  // the cell width; wider advances take two cells
    supervisor_vfs_file_t file;
    bool file_is_open;
    lvfontio_layout_t layout;
};
