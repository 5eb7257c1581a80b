// On-disk fonts: the file on the drive, the cell tables and the glyph cache.
#include "shared-bindings/lvfontio/OnDiskFont.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/port.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"

namespace {

// Loads glyphs from a font file on demand into a bitmap that is one row of equal cells. Two
// parallel tables record, for each cell, the character it shows and how many users it has. A
// request first searches these tables, and only a miss reads the file, picks a cell, draws the
// glyph and records it. Releasing lowers the count but keeps the glyph, so it can be found again
// until its cell is needed. The file stays open for the font's whole life, and file_is_open
// doubles as the flag that the font is usable.
constexpr uint32_t kEmptyCell = 0xFFFFFFFF;
constexpr uint32_t kMaxBitmapWidth = 32767;  // bitmap coordinates are 16-bit

// The size of the allocation that failed last, for the MemoryError.
size_t refused_size;

// Returns null on failure instead of raising, so that callers can first free what they already
// hold. The refused size is kept in a file-level variable because the error is raised only later,
// by raise_no_memory.
void *allocate(lvfontio_ondiskfont_t *self, size_t size, bool scanned) {
    void *block;
    if (self->use_gc_allocator) {
        // The tables hold no references, so the collector need not scan them.
        block = scanned ? m_malloc_maybe(size) : m_malloc_maybe_without_collect(size);
    } else {
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        refused_size = size;
    }
    return block;
}

[[noreturn]] void raise_no_memory(void) {
    m_malloc_fail(refused_size);
}

// Accepts null, so a half-built font can be torn down with the same calls as a complete one. The
// block must come from allocate with the same use_gc_allocator setting, since that flag picks the
// heap.
void release(lvfontio_ondiskfont_t *self, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (self->use_gc_allocator) {
        m_free(ptr);
    } else {
        port_free(ptr);
    }
}

// A short read counts as failure, so a truncated file never passes off stale buffer bytes as font
// data.
bool file_read_at(void *context, uint32_t offset, void *buf, size_t len) {
    supervisor_vfs_file_t *file = static_cast<supervisor_vfs_file_t *>(context);
    size_t got = 0;
    return supervisor_vfs_seek_file(file, offset) == FR_OK && supervisor_vfs_read_file(file, buf, len, &got) == FR_OK &&
           got == len;
}

lvfontio_source_t source_of(lvfontio_ondiskfont_t *self) {
    return {&self->file, file_read_at};
}

lvfontio_cmap_range_t *allocate_ranges(void *context, size_t n) {
    lvfontio_ondiskfont_t *self = static_cast<lvfontio_ondiskfont_t *>(context);
    // The extra byte keeps a font with no ranges from asking for zero bytes, which the collected
    // heap answers with null and which would then look like a lack of memory.
    return static_cast<lvfontio_cmap_range_t *>(allocate(self, n * sizeof(lvfontio_cmap_range_t) + 1, false));
}

[[noreturn]] void raise_invalid_file(void) {
    ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
}

// Construction failed: the font is left deinitialised, and with the
// collected heap the error is raised.
void fail(lvfontio_ondiskfont_t *self, void (*raise)(void)) {
    // Cleaning up comes first because raise does not return. With the port heap nothing is raised,
    // and the caller has to ask whether the font is deinitialised.
    common_hal_lvfontio_ondiskfont_deinit(self);
    if (self->use_gc_allocator) {
        raise();
    }
}

bool build_cache(lvfontio_ondiskfont_t *self, uint16_t requested) {
    const lvfontio_layout_t *layout = &self->layout;
    uint32_t cells = requested < layout->slots_wanted ? requested : layout->slots_wanted;
    // The cache bitmap is one row of cells, and its width must stay a
    // bitmap coordinate.
    uint32_t most = kMaxBitmapWidth / layout->cell_width;
    // For cells 8 pixels wide the limit is 32767 / 8 = 4095 cells, a bitmap 32760 pixels wide. It
    // also keeps every cell index within the int16_t that the lookup returns.
    cells = cells < most ? cells : most;
    // At least one cell is needed, because the searches take the codepoint modulo the cell count.
    cells = cells == 0 ? 1 : cells;
    self->max_glyphs = (uint16_t)cells;
    self->half_width_px = (uint8_t)layout->cell_width;
    uint32_t *codepoints = static_cast<uint32_t *>(allocate(self, cells * sizeof(uint32_t), false));
    self->codepoints = codepoints;
    uint16_t *counts = static_cast<uint16_t *>(allocate(self, cells * sizeof(uint16_t), false));
    self->reference_counts = counts;
    // Both tables are already stored in the font, so the caller's cleanup frees whichever one was
    // obtained. The bitmap and its pixels below are still local at their check and must be
    // released on the spot.
    if (codepoints == nullptr || counts == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < cells; i++) {
        codepoints[i] = kEmptyCell;
        counts[i] = 0;
    }
    uint32_t width = cells * layout->cell_width;
    uint32_t bits_per_value = 1u << layout->header.bits_per_pixel;
    // Each row is rounded up to whole 32-bit words. With 100 cells of 8 pixels and 2 bits per
    // pixel, a value takes 4 bits, so a row is (800 * 4 + 31) / 32 = 100 words, or 400 bytes.
    uint32_t stride = (width * bits_per_value + 31) / 32;
    displayio_bitmap_t *bitmap = static_cast<displayio_bitmap_t *>(allocate(self, sizeof(displayio_bitmap_t), true));
    uint32_t *pixels = static_cast<uint32_t *>(allocate(self, stride * 4 * layout->header.font_size, false));
    if (bitmap == nullptr || pixels == nullptr) {
        release(self, bitmap);
        release(self, pixels);
        return false;
    }
    memset(bitmap, 0, sizeof(*bitmap));
    memset(pixels, 0, stride * 4 * layout->header.font_size);
    bitmap->base.type = &displayio_bitmap_type;
    self->bitmap = bitmap;
    common_hal_displayio_bitmap_construct_from_buffer(bitmap, width, layout->header.font_size, bits_per_value, pixels,
                                                      false);
    return true;
}

// The first cell holding the character, counting one more user (of both
// halves of a wide glyph); -1 when none holds it.
int16_t find_codepoint_slot(lvfontio_ondiskfont_t *self, uint32_t codepoint, bool *is_full_width) {
    uint16_t n = self->max_glyphs;
    uint32_t *codepoints = self->codepoints.get();
    uint16_t *counts = self->reference_counts.get();
    // The search starts at the codepoint modulo n and wraps around: codepoint 65 among 50 cells
    // tries 15 to 49, then 0 to 14. It cannot stop at an empty cell, because wide glyphs are
    // placed in the first free pair and not near their starting cell.
    for (uint16_t i = 0; i < n; i++) {
        uint16_t s = (uint16_t)((codepoint % n + i) % n);
        if (codepoints[s] != codepoint) {
            continue;
        }
        // The probe may land on the right half of a wide glyph first. Stepping back makes the
        // result the left cell, where the drawing begins.
        if (s > 0 && codepoints[s - 1] == codepoint) {
            s--;
        }
        counts[s]++;
        uint16_t next = (uint16_t)((s + 1) % n);
        // In a cache of one cell, next wraps round to s itself; without the first test a narrow
        // glyph would match itself, look wide and be counted twice.
        bool wide = next != s && codepoints[next] == codepoint;
        if (wide) {
            counts[next]++;
        }
        if (is_full_width != nullptr) {
            *is_full_width = wide;
        }
        return (int16_t)s;
    }
    return -1;
}

bool cell_free(lvfontio_ondiskfont_t *self, uint16_t cell) {
    return self->codepoints[cell] == kEmptyCell && self->reference_counts[cell] == 0;
}

int32_t find_free_slot(lvfontio_ondiskfont_t *self, uint32_t codepoint, bool wide) {
    uint16_t n = self->max_glyphs;
    uint32_t *codepoints = self->codepoints.get();
    uint16_t *counts = self->reference_counts.get();
    if (wide) {
        // Wide glyphs never displace cached glyphs.
        for (uint16_t j = 0; j + 1 < n; j++) {
            // The two cells must be neighbours in the bitmap, since the glyph is drawn across
            // both, so the pair never wraps from the last cell to the first. A cache of one cell
            // therefore takes no wide glyph.
            if (cell_free(self, j) && cell_free(self, (uint16_t)(j + 1))) {
                return j;
            }
        }
        return -1;
    }
    for (uint16_t i = 0; i < n; i++) {
        uint16_t s = (uint16_t)((codepoint % n + i) % n);
        if (cell_free(self, s)) {
            return s;
        }
    }
    // No empty cell is left, so a cached glyph may be displaced, but only from a cell whose count
    // is 0. When every cell is in use the result is -1.
    for (uint16_t i = 0; i < n; i++) {
        uint16_t s = (uint16_t)((codepoint % n + i) % n);
        if (counts[s] > 0) {
            continue;
        }
        if (codepoints[s] == kEmptyCell) {
            return s;
        }
        uint16_t previous = (uint16_t)((s + n - 1) % n);
        if (codepoints[previous] == codepoints[s] && counts[previous] > 0) {
            continue;  // the right half of a wide glyph still in use
        }
        uint16_t next = (uint16_t)((s + 1) % n);
        if (codepoints[next] != codepoints[s]) {
            return s;
        }
        if (counts[next] == 0) {
            return s;
        }
    }
    return -1;
}

struct draw_target_t {
    displayio_bitmap_t *bitmap;
    int32_t x0;   // the cell's left edge plus the box's x
    int32_t top;  // the box's top row
    uint16_t font_size;
};

void draw_pixel(void *context, uint32_t col, uint32_t row, uint32_t value) {
    draw_target_t *target = static_cast<draw_target_t *>(context);
    // Box offsets can place a pixel left of or above the bitmap. The 64-bit sums hold any unsigned
    // column or row added to a negative start, and pixels that fall outside are dropped.
    int64_t x = (int64_t)target->x0 + col;
    int64_t y = (int64_t)target->top + row;
    if (x >= 0 && x < target->bitmap->width && y >= 0 && y < target->font_size) {
        common_hal_displayio_bitmap_set_pixel(target->bitmap, (int16_t)x, (int16_t)y, value);
    }
}

// Blanks cells [first, first + count) of the cache before a new glyph goes
// there: a glyph draws only its box, and the cell must not keep pixels of
// the glyph it showed before.
void clear_cells(lvfontio_ondiskfont_t *self, uint16_t first, uint16_t count) {
    displayio_bitmap_t *bitmap = self->bitmap.get();
    uint32_t x1 = (uint32_t)first * self->half_width_px;
    uint32_t x2 = x1 + (uint32_t)count * self->half_width_px;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        for (uint32_t x = x1; x < x2 && x < bitmap->width; x++) {
            common_hal_displayio_bitmap_set_pixel(bitmap, (int16_t)x, (int16_t)y, 0);
        }
    }
}

void forget_cell(lvfontio_ondiskfont_t *self, uint16_t cell) {
    self->codepoints[cell] = kEmptyCell;
    self->reference_counts[cell] = 0;
}

} // namespace

void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *file_path,
                                              uint16_t max_glyphs, bool use_gc_allocator) {
    self->file_path = file_path;
    self->max_glyphs = max_glyphs;
    self->use_gc_allocator = use_gc_allocator;
    self->file_is_open = false;
    self->bitmap = nullptr;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->layout = lvfontio_layout_t{};
    const char *path_under_mount;
    supervisor_vfs_t *vfs = filesystem_for_path(file_path, &path_under_mount);
    // This initial value sends a path without a volume, or with an unsupported one, down the same
    // failure path as a missing file.
    supervisor_fs_err_t opened = FR_NO_FILE;
    if (vfs != nullptr && supervisor_vfs_supported(vfs)) {
        opened = supervisor_vfs_open_file(vfs, path_under_mount, SUPERVISOR_VFS_READ, 0, &self->file);
        if (opened == FR_TOO_MANY_OPEN_FILES && use_gc_allocator) {
            // Files and fonts the program dropped still hold the volume's
            // slots until their finalisers close them; a stop during those
            // closes ends the load.
            if (gc_collect_and_finalise()) {
                opened = supervisor_vfs_open_file(vfs, path_under_mount, SUPERVISOR_VFS_READ, 0, &self->file);
            }
        }
    }
    if (opened != FR_OK) {
        if (use_gc_allocator) {
            // Raises what is already pending, such as a stop that cut the collection short, before
            // it could be hidden by the file error.
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            ql_raise_ValueError(QL_MSG(file_not_found_error));
        }
        return;
    }
    // Must be set before parsing: the deinit in fail returns at once when the flag is false, and
    // the file would stay open.
    self->file_is_open = true;
    lvfontio_source_t source = source_of(self);
    switch (lvfontio_parse(&source, &self->layout, allocate_ranges, self)) {
        case lvfontio_parse_result_t::ok:
            break;
        case lvfontio_parse_result_t::no_memory:
            fail(self, raise_no_memory);
            return;
        case lvfontio_parse_result_t::invalid:
            fail(self, raise_invalid_file);
            return;
    }
    if (self->layout.header.bits_per_pixel > 5) {
        // Cache values are 2 to the power of the pixel depth wide: an 8-bit
        // font would need 256 bits per value, which no bitmap holds.
        common_hal_lvfontio_ondiskfont_deinit(self);
        if (use_gc_allocator) {
            ql_raise_NotImplementedError(QL_MSG(invalid_bits_per_value));
        }
        return;
    }
    if (!build_cache(self, max_glyphs)) {
        fail(self, raise_no_memory);
    }
}

void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    if (!self->file_is_open) {
        return;
    }
    displayio_bitmap_t *bitmap = self->bitmap.get();
    if (bitmap != nullptr) {
        // The pixel buffer is reachable only through the bitmap record, so it is released before
        // the record itself.
        release(self, bitmap->data.get());
        bitmap->data = nullptr;
        release(self, bitmap);
        self->bitmap = nullptr;
    }
    release(self, self->codepoints.get());
    self->codepoints = nullptr;
    release(self, self->reference_counts.get());
    self->reference_counts = nullptr;
    release(self, self->layout.cmap_ranges.get());
    self->layout.cmap_ranges = nullptr;
    self->layout.cmap_range_count = 0;
    supervisor_vfs_close_file(&self->file);
    self->file_is_open = false;
}

// Closes the file only and leaves the bitmap and tables allocated. The font then counts as
// deinitialised, so a later deinit does nothing.
void common_hal_lvfontio_ondiskfont_close_file(lvfontio_ondiskfont_t *self) {
    if (self->file_is_open) {
        supervisor_vfs_close_file(&self->file);
        self->file_is_open = false;
    }
}

bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self) {
    return !self->file_is_open;
}

ql_obj_t common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self) {
    return QL_OBJ_FROM_PTR(self->bitmap.get());
}

// The width is that of a single cell; a wide glyph covers two of them.
ql_obj_t common_hal_lvfontio_ondiskfont_get_bounding_box(lvfontio_ondiskfont_t *self) {
    ql_obj_t size[2] = {QL_OBJ_NEW_SMALL_INT(self->half_width_px),
                        QL_OBJ_NEW_SMALL_INT(self->layout.header.font_size)};
    return ql_obj_new_tuple(2, size);
}

void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height) {
    if (width != nullptr) {
        *width = self->half_width_px;
    }
    if (height != nullptr) {
        *height = self->layout.header.font_size;
    }
}

// Returns the glyph's left cell with one more user counted, or -1 when the font is deinitialised,
// lacks the character, cannot be read or has no cell to give. The result is_full_width is written
// only on success and may be null.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width) {
    if (!self->file_is_open) {
        return -1;
    }
    int16_t found = find_codepoint_slot(self, codepoint, is_full_width);
    if (found >= 0) {
        return found;
    }
    lvfontio_source_t source = source_of(self);
    int32_t id = lvfontio_glyph_id(&source, &self->layout, codepoint);
    lvfontio_glyph_t glyph;
    if (id < 0 || !lvfontio_read_glyph(&source, &self->layout, (uint32_t)id, &glyph)) {
        return -1;
    }
    bool wide = glyph.advance > self->half_width_px;
    int32_t cell = find_free_slot(self, codepoint, wide);
    if (cell < 0) {
        return -1;
    }
    uint16_t n_cells = wide && cell + 1 < self->max_glyphs ? 2 : 1;
    clear_cells(self, (uint16_t)cell, n_cells);
    const lvfontio_header_t *h = &self->layout.header;
    // The box's top row is counted down from the ascent: with ascent 13, box_y -3 and box height
    // 12 it is 13 + 3 - 12 = 4, so the box fills rows 4 to 15.
    draw_target_t target = {
        self->bitmap.get(),
        (int32_t)cell * self->half_width_px + glyph.box_x,
        (int32_t)h->ascent - glyph.box_y - (int32_t)glyph.box_height,
        h->font_size,
    };
    if (!lvfontio_read_glyph_pixels(&source, &self->layout, &glyph, draw_pixel, &target)) {
        // A half-drawn glyph must not be found later: the cells go back to
        // empty and blank.
        clear_cells(self, (uint16_t)cell, n_cells);
        // The tables may still name the glyph displaced from here, whose pixels are already
        // blanked, so that entry has to go as well.
        for (uint16_t k = 0; k < n_cells; k++) {
            forget_cell(self, (uint16_t)(cell + k));
        }
        return -1;
    }
    // The cells are recorded only once the drawing is complete. Both halves of a wide glyph carry
    // the same codepoint, which is how the lookup recognises the pair.
    for (uint16_t k = 0; k < n_cells; k++) {
        self->codepoints[cell + k] = codepoint;
        self->reference_counts[cell + k] = 1;
    }
    if (is_full_width != nullptr) {
        *is_full_width = wide;
    }
    return (int16_t)cell;
}

// Lowers the count of one cell only, whereas caching a wide glyph counts both, so that glyph needs
// a release for slot and for slot + 1. A count of 0 stays at 0, and a slot out of range is
// ignored, including a -1 from a failed caching, which arrives as 4294967295.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (self->file_is_open && slot < self->max_glyphs && self->reference_counts[slot] > 0) {
        self->reference_counts[slot]--;
    }
}
