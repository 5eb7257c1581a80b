// The tile grid renderer: which source pixel each display pixel of a piece
// shows under the grid's flips and transposition and its group's transform,
// the per-pixel road from source value through the pixel shader into the
// display's pixel format, and the fast path for the usual case (16-bit
// display, unscaled, in-memory bitmap, undithered palette or RGB565
// converter).  Every pixel of every refresh passes through here, so the
// counters step instead of dividing and covered pixels are skipped first.
#include <algorithm>
#include <utility>

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"
#include "shared-module/displayio/tilegrid_cells.h"

namespace {

// Paints the part of a tile grid that falls inside one piece of the display.
// displayio_tilegrid_fill_area clips the piece to the grid, works out a starting index and a step
// for each grid axis, and gathers everything in a fill_t. Either fill_fast or fill_general then
// walks the grid's rows, reading cell, source pixel and shader in turn. The mask is shared with
// the other layers drawn into the same buffer: a set bit means the pixel is taken, so whatever is
// painted first stays on top. The answer is true only when the grid left no pixel of the piece
// open.
enum source_kind_t { SOURCE_BITMAP, SOURCE_ONDISK, SOURCE_NONE };
enum shader_kind_t { SHADER_NONE, SHADER_PALETTE, SHADER_CONVERTER, SHADER_MAPPER };
// How a pixel value is stored: packed below 8 bits, one element of 8, 16 or
// 32 bits, three bytes, or not at all (a depth no format serves).
enum store_kind_t { STORE_PACKED, STORE_8, STORE_16, STORE_24, STORE_32, STORE_NONE };

// One call's fixed state: the grid, its source and shader, the buffer walk.
struct fill_t {
    displayio_tilegrid_t *grid;
    const _displayio_colorspace_t *colorspace;
    // One bit per buffer pixel, in the order of the buffer index. Set bits are respected on the
    // way in, and bits are added for each pixel painted.
    uint32_t *mask;
    uint32_t *buffer;
    const uint8_t *cells;
    bool wide_cells;
    // This decides whether bitmap or ondisk may be read; a non-null pointer alone does not, since
    // bitmap is also set for a deinitialised one.
    source_kind_t source_kind;
    displayio_bitmap_t *bitmap;
    displayio_ondiskbitmap_t *ondisk;
    shader_kind_t shader_kind;
    // Untyped, so it may be cast only to the type that shader_kind names.
    void *shader;
    int32_t area_width;  // buffer pixels per row
    uint8_t scale;
    // Grid rows and columns to paint, in the grid's scaled pixel space.
    int32_t start_x, end_x, start_y, end_y;
    // Buffer index of the grid's first pixel, and the index steps and
    // offsets along the grid's x and y axes.
    int32_t start, x_step, y_step, x_shift, y_shift;
};

// Pixel 37 is bit 5 of word 1.
inline bool mask_is_set(const uint32_t *mask, uint32_t n) {
    return (mask[n / 32] & (1u << (n % 32))) != 0;
}

inline void mask_set(uint32_t *mask, uint32_t n) {
    mask[n / 32] |= 1u << (n % 32);
}

// Bits above the low 16 are dropped: 0x12F8 becomes 0xF812.
inline uint32_t swap16(uint32_t value) {
    return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

// The format is a template argument, so the choice is made at compile time and costs nothing per
// pixel. With STORE_NONE nothing is written, although the callers still mark the pixel as painted.
template <store_kind_t Store>
inline void store_pixel(const fill_t &f, uint32_t n, uint32_t value) {
    if constexpr (Store == STORE_32) {
        f.buffer[n] = value;
    } else if constexpr (Store == STORE_16) {
        reinterpret_cast<uint16_t *>(f.buffer)[n] = (uint16_t)value;
    } else if constexpr (Store == STORE_8) {
        reinterpret_cast<uint8_t *>(f.buffer)[n] = (uint8_t)value;
    } else if constexpr (Store == STORE_24) {
        // Three bytes per pixel, lowest byte first, written singly because such a pixel need not
        // start on a word boundary.
        uint8_t *bytes = reinterpret_cast<uint8_t *>(f.buffer) + 3 * (size_t)n;
        bytes[0] = (uint8_t)value;
        bytes[1] = (uint8_t)(value >> 8);
        bytes[2] = (uint8_t)(value >> 16);
    } else if constexpr (Store == STORE_PACKED) {
        const _displayio_colorspace_t *cs = f.colorspace;
        uint32_t depth = cs->depth;
        uint32_t per_byte = 8 / depth;
        if (!cs->pixels_in_byte_share_row) {
            // A byte holds per_byte vertically adjacent pixels.
            uint32_t w = (uint32_t)f.area_width;
            uint32_t row = n / w;
            uint32_t col = n % w;
            // Renumbers the pixel so that n / per_byte is its byte and n % per_byte its place in
            // it. With w = 16 at depth 1, n = 35 is row 2, column 3, and becomes (0 + 3) * 8 + 2 =
            // 26: byte 3, bit 2.
            n = (w * (row / per_byte) + col) * per_byte + row % per_byte;
        }
        uint32_t shift = (n % per_byte) * depth;
        if (cs->reverse_pixels_in_byte) {
            // Mirrors the place within the byte: at depth 2 the second pixel moves from shift 2 to
            // shift 6 - 2 = 4.
            shift = (per_byte - 1) * depth - shift;
        }
        // The bits are OR-ed in, since neighbours share the byte. This relies on the buffer having
        // been cleared before the first layer and on each pixel being stored once, which the mask
        // ensures.
        reinterpret_cast<uint8_t *>(f.buffer)[n / per_byte] |= (uint8_t)(value << shift);
    } else {
        (void)f;
        (void)n;
        (void)value;
    }
}

// A grid without a readable source yields 0 for each pixel, and that 0 still goes through the
// shader like any other value.
inline uint32_t read_source(const fill_t &f, uint16_t tile_x, uint16_t tile_y) {
    switch (f.source_kind) {
        case SOURCE_BITMAP:
            return common_hal_displayio_bitmap_get_pixel(f.bitmap, (int16_t)tile_x, (int16_t)tile_y);
        case SOURCE_ONDISK:
            return common_hal_displayio_ondiskbitmap_get_pixel(f.ondisk, (int16_t)tile_x, (int16_t)tile_y);
        default:
            return 0;
    }
}

// The palette's conversion with its cache looked at first, as the palette
// itself would.
inline void palette_color(displayio_palette_t *palette, const _displayio_colorspace_t *colorspace,
                          const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    // A dithered palette cannot use the cached colour here, and an index past the end has no entry
    // to look at; both go to the palette's own conversion.
    if (!palette->dither && index < palette->color_count) {
        const _displayio_color_t *entry = &palette->colors[index];
        if (entry->transparent) {
            output->opaque = false;
            return;
        }
        if (displayio_palette_cache_hit(entry, colorspace)) {
            // Leaves opaque untouched, so the caller must have set it to true beforehand.
            output->pixel = entry->cached_color;
            return;
        }
    }
    displayio_palette_get_color(palette, colorspace, input, output);
}

// Expects output to start as {0, true}, because several branches fill in only what they change.
// The cell position matters to the mapper alone.
inline void shade(const fill_t &f, const displayio_input_pixel_t *input, displayio_output_pixel_t *output,
                  uint16_t cell_column, uint16_t cell_row) {
    switch (f.shader_kind) {
        case SHADER_PALETTE:
            palette_color(static_cast<displayio_palette_t *>(f.shader), f.colorspace, input, output);
            break;
        case SHADER_CONVERTER:
            displayio_colorconverter_convert(static_cast<displayio_colorconverter_t *>(f.shader), f.colorspace, input,
                                             output);
            break;
        case SHADER_MAPPER:
            tilepalettemapper_tilepalettemapper_get_color(
                static_cast<tilepalettemapper_tilepalettemapper_t *>(f.shader), f.colorspace, input, output,
                cell_column, cell_row);
            break;
        default:
            // Without a known shader the source value itself becomes the display's pixel value.
            output->pixel = input->pixel;
            break;
    }
}

// Where a grid row's cells and tile rows begin.
struct row_t {
    int32_t y;
    int32_t row_start;  // buffer index of column start_x
    uint16_t y_in_tile;
    uint16_t cell_row;
    uint32_t row_cells;  // index of the row's first cell
};

// Serves both the fast and the general loop, so the two agree on where a row starts. y is in
// scaled grid pixels and must not be negative, as it is divided unsigned.
inline row_t row_at(const fill_t &f, int32_t y) {
    const displayio_tilegrid_t *g = f.grid;
    row_t row;
    row.y = y;
    // Taking off start_y makes the first painted row land on the shifts alone: with start 0,
    // shifts of 3 and 2 and steps of 1 and 16, it begins at 2 * 16 + 3 = 35.
    row.row_start = f.start + (y - f.start_y + f.y_shift) * f.y_step + f.x_shift * f.x_step;
    // At scale 2 with tiles 8 high, y = 21 is source row 10, which is row 2 of the second tile.
    uint32_t local_y = (uint32_t)y / f.scale;
    row.y_in_tile = (uint16_t)(local_y % g->tile_height);
    // top_left_y scrolls the grid, and the modulo brings cells pushed off one end back in at the
    // other.
    row.cell_row = (uint16_t)((local_y / g->tile_height + g->top_left_y) % g->height_in_tiles);
    row.row_cells = (uint32_t)row.cell_row * g->width_in_tiles;
    return row;
}

// Every depth, every shader, any scale.  Returns false when a pixel it
// tried to paint came out transparent.  `PaletteOverBitmap` is the usual
// case of an in-memory bitmap through an undithered palette: the palette's
// cache is read in line and the shader's pixel record is built only when
// the cache misses.
template <store_kind_t Store, bool PaletteOverBitmap>
bool fill_general(const fill_t &f) {
    const displayio_tilegrid_t *g = f.grid;
    displayio_palette_t *palette = static_cast<displayio_palette_t *>(f.shader);
    // The palette pointer is only followed when the template flag says the shader is a palette;
    // otherwise these locals stay unused.
    uint32_t color_count = PaletteOverBitmap ? palette->color_count : 0;
    const _displayio_color_t *colors = PaletteOverBitmap ? palette->colors.get() : nullptr;
    bool full = true;
    for (int32_t y = f.start_y; y < f.end_y; y++) {
        row_t row = row_at(f, y);
        uint32_t local_x = (uint32_t)f.start_x / f.scale;
        // The piece may begin in the middle of an enlarged pixel. At scale 3, start_x = 7 gives
        // source column 2 and phase 1, so x = 7 and x = 8 show column 2 and x = 9 moves on.
        uint32_t phase = (uint32_t)f.start_x % f.scale;
        uint32_t x_in_tile = local_x % g->tile_width;
        uint32_t cell_column = (local_x / g->tile_width + g->top_left_x) % g->width_in_tiles;
        // Wider than a cell and negative, so it equals no tile number and the first uncovered
        // pixel of a row computes its corner.
        int32_t last_tile = -1;
        uint16_t corner_x = 0, corner_y = 0;
        uint32_t n = (uint32_t)row.row_start;
        // A negative step is added as its unsigned equivalent; the sum wraps round and n moves
        // backwards as intended.
        for (int32_t x = f.start_x; x < f.end_x; x++, n += (uint32_t)f.x_step) {
            // Tested before any reading, since a pixel covered by a layer above needs neither
            // source nor shader.
            if (!mask_is_set(f.mask, n)) {
                uint16_t tile = displayio_tilegrid_read_cell(f.cells, f.wide_cells, row.row_cells + cell_column);
                if (tile != last_tile) {
                    last_tile = tile;
                    // With no whole tile across the bitmap the corner stays at 0, 0, which also
                    // avoids dividing by zero.
                    if (g->bitmap_width_in_tiles != 0) {
                        // In a bitmap 4 tiles wide with 8 by 8 tiles, tile 6 is column 2 of row 1,
                        // so its corner is at 16, 8.
                        corner_x = (uint16_t)((tile % g->bitmap_width_in_tiles) * g->tile_width);
                        corner_y = (uint16_t)((tile / g->bitmap_width_in_tiles) * g->tile_height);
                    }
                }
                uint16_t tile_x = (uint16_t)(corner_x + x_in_tile);
                uint16_t tile_y = (uint16_t)(corner_y + row.y_in_tile);
                uint32_t value;
                bool done = false;
                if constexpr (PaletteOverBitmap) {
                    value = common_hal_displayio_bitmap_get_pixel(f.bitmap, (int16_t)tile_x, (int16_t)tile_y);
                    // A value past the palette's end falls through with done still false and is
                    // settled by the shader call below.
                    if (value < color_count) {
                        const _displayio_color_t *entry = &colors[value];
                        if (entry->transparent) {
                            // The mask bit stays clear, so a layer below can still paint this
                            // pixel.
                            full = false;
                            done = true;
                        } else if (displayio_palette_cache_hit(entry, f.colorspace)) {
                            mask_set(f.mask, n);
                            store_pixel<Store>(f, n, entry->cached_color);
                            done = true;
                        }
                    }
                } else {
                    value = read_source(f, tile_x, tile_y);
                }
                if (!done) {
                    displayio_input_pixel_t input;
                    input.pixel = value;
                    // The position handed to the shader is in the grid's own scaled pixels, not in
                    // display coordinates.
                    input.x = (uint16_t)x;
                    input.y = (uint16_t)y;
                    input.tile = (uint8_t)tile;
                    input.tile_x = tile_x;
                    input.tile_y = tile_y;
                    displayio_output_pixel_t output = {0, true};
                    shade(f, &input, &output, (uint16_t)cell_column, row.cell_row);
                    if (!output.opaque) {
                        full = false;
                    } else {
                        mask_set(f.mask, n);
                        store_pixel<Store>(f, n, output.pixel);
                    }
                }
            }
            // These counters step for covered pixels too; skipping them would shift the rest of
            // the row. Each carries into the next: phase into the tile column, that into the cell,
            // and the cell wraps at the grid's width.
            if (++phase == f.scale) {
                phase = 0;
                if (++x_in_tile == g->tile_width) {
                    x_in_tile = 0;
                    if (++cell_column == g->width_in_tiles) {
                        cell_column = 0;
                    }
                }
            }
        }
    }
    return full;
}

// Picks the loop variant once per call. The dither test belongs here because the inlined cache
// lookup in the palette variant does not check it again.
template <store_kind_t Store>
bool fill_general_for(const fill_t &f) {
    bool palette_over_bitmap = f.source_kind == SOURCE_BITMAP && f.shader_kind == SHADER_PALETTE &&
                               !static_cast<const displayio_palette_t *>(f.shader)->dither;
    return palette_over_bitmap ? fill_general<Store, true>(f) : fill_general<Store, false>(f);
}

// One run of RGB565 values copied from a bitmap row to a 16-bit buffer:
// whole mask words at a time where nothing above covers them.
bool fast_converter_run(const fill_t &f, const uint16_t *source_row, int32_t tile_x, int32_t run, int32_t *n_in) {
    const displayio_colorconverter_t *converter = static_cast<const displayio_colorconverter_t *>(f.shader);
    // The bytes are swapped only when source and display disagree; two swapped sides cancel out.
    bool swap = (converter->input_colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED) !=
                f.colorspace->reverse_bytes_in_word;
    uint32_t transparent = converter->transparent_color;
    uint16_t *out = reinterpret_cast<uint16_t *>(f.buffer);
    int32_t width = f.bitmap->width;
    bool full = true;
    int32_t n = *n_in;
    // A block copy cannot test single pixels, so it needs forward steps, a run wholly inside the
    // bitmap and a transparent colour above 0xFFFF, which no 16-bit value can match.
    bool block_copy = f.x_step == 1 && transparent > 0xFFFF && source_row != nullptr && tile_x >= 0 &&
                      tile_x + run <= width;
    int32_t i = 0;
    while (i < run) {
        // The block must line up with exactly one mask word that is still empty. From n = 40 with
        // an uncovered run of 100, 24 pixels go singly up to 64, two blocks follow, and the last
        // 12 go singly again.
        if (block_copy && n % 32 == 0 && run - i >= 32 && f.mask[n / 32] == 0) {
            const uint16_t *src = source_row + tile_x + i;
            uint16_t *dst = out + n;
            if (swap) {
                for (int k = 0; k < 32; k++) {
                    dst[k] = (uint16_t)swap16(src[k]);
                }
            } else {
                std::copy(src, src + 32, dst);
            }
            f.mask[n / 32] = 0xFFFFFFFFu;
            i += 32;
            n += 32;
            continue;
        }
        if (!mask_is_set(f.mask, (uint32_t)n)) {
            int32_t sx = tile_x + i;
            // Positions outside the bitmap read as 0, and that 0 is compared with the transparent
            // colour like a stored value.
            uint32_t value = (source_row != nullptr && sx >= 0 && sx < width) ? source_row[sx] : 0;
            // Compared before any byte swap, so the transparent colour is matched in the bitmap's
            // own byte order.
            if (value == transparent) {
                full = false;
            } else {
                out[n] = (uint16_t)(swap ? swap16(value) : value);
                mask_set(f.mask, (uint32_t)n);
            }
        }
        i++;
        n += f.x_step;
    }
    *n_in = n;
    return full;
}

// Paints one run through an undithered palette, with the bitmap's element width fixed at compile
// time. n_in enters as the buffer index of the run's first pixel and leaves as that of the next
// run.
template <int BitsPerValue>
bool fast_palette_run(const fill_t &f, const void *source_row, int32_t tile_x, int32_t run, int32_t *n_in, int32_t x,
                      int32_t y, uint16_t tile, int32_t tile_y) {
    displayio_palette_t *palette = static_cast<displayio_palette_t *>(f.shader);
    const _displayio_colorspace_t *colorspace = f.colorspace;
    uint16_t *out = reinterpret_cast<uint16_t *>(f.buffer);
    int32_t width = f.bitmap->width;
    uint32_t count = palette->color_count;
    const _displayio_color_t *colors = palette->colors.get();
    bool full = true;
    int32_t n = *n_in;
    for (int32_t i = 0; i < run; i++, n += f.x_step) {
        if (mask_is_set(f.mask, (uint32_t)n)) {
            continue;
        }
        int32_t sx = tile_x + i;
        uint32_t value = 0;
        if (source_row != nullptr && sx >= 0 && sx < width) {
            if constexpr (BitsPerValue == 8) {
                value = static_cast<const uint8_t *>(source_row)[sx];
            } else {
                value = static_cast<const uint16_t *>(source_row)[sx];
            }
        }
        // An index past the palette's end counts as transparent here. The order of the tests
        // matters, since colors may only be indexed below count.
        if (value >= count || colors[value].transparent) {
            full = false;
            continue;
        }
        const _displayio_color_t *entry = &colors[value];
        if (displayio_palette_cache_hit(entry, colorspace)) {
            out[n] = (uint16_t)entry->cached_color;
        } else {
            // Only a cache miss needs the full pixel record. Transparent entries were already
            // passed over above, so output.opaque is not consulted afterwards.
            displayio_input_pixel_t input;
            input.pixel = value;
            input.x = (uint16_t)(x + i);
            input.y = (uint16_t)y;
            input.tile = (uint8_t)tile;
            input.tile_x = (uint16_t)sx;
            input.tile_y = (uint16_t)tile_y;
            displayio_output_pixel_t output = {0, true};
            displayio_palette_get_color(palette, colorspace, &input, &output);
            out[n] = (uint16_t)output.pixel;
        }
        mask_set(f.mask, (uint32_t)n);
    }
    *n_in = n;
    return full;
}

// Unscaled, 16-bit display, in-memory bitmap: each row in runs of one tile,
// the bitmap's storage read directly.
bool fill_fast(const fill_t &f) {
    const displayio_tilegrid_t *g = f.grid;
    const displayio_bitmap_t *bitmap = f.bitmap;
    bool full = true;
    for (int32_t y = f.start_y; y < f.end_y; y++) {
        row_t row = row_at(f, y);
        int32_t remaining = f.end_x - f.start_x;
        int32_t x = f.start_x;
        uint32_t x_in_tile = (uint32_t)x % g->tile_width;
        // Cells are found once per run instead of once per pixel. This works without a phase
        // counter because the fast path admits scale 1 only.
        uint32_t cell_column = ((uint32_t)x / g->tile_width + g->top_left_x) % g->width_in_tiles;
        int32_t n = row.row_start;
        while (remaining > 0) {
            uint16_t tile = displayio_tilegrid_read_cell(f.cells, f.wide_cells, row.row_cells + cell_column);
            int32_t tile_x = 0, tile_y = 0;
            if (g->bitmap_width_in_tiles != 0) {
                tile_x = (int32_t)(tile % g->bitmap_width_in_tiles) * g->tile_width + (int32_t)x_in_tile;
                tile_y = (int32_t)(tile / g->bitmap_width_in_tiles) * g->tile_height + row.y_in_tile;
            }
            // A run ends at the tile's edge or the piece's edge. With tiles 8 wide, starting at
            // column 5 with 20 pixels to go, the runs are 3, 8, 8 and 1.
            int32_t run = std::min((int32_t)(g->tile_width - x_in_tile), remaining);
            // Stays null when the tile lies below the bitmap's last row, and the run functions
            // then read 0 for the whole run.
            const void *source_row = nullptr;
            if (tile_y >= 0 && tile_y < bitmap->height) {
                source_row = bitmap->data.get() + (size_t)tile_y * bitmap->stride;
            }
            bool run_full;
            if (f.shader_kind == SHADER_CONVERTER) {
                run_full = fast_converter_run(f, static_cast<const uint16_t *>(source_row), tile_x, run, &n);
            } else if (bitmap->bits_per_value == 8) {
                run_full = fast_palette_run<8>(f, source_row, tile_x, run, &n, x, y, tile, tile_y);
            } else {
                run_full = fast_palette_run<16>(f, source_row, tile_x, run, &n, x, y, tile, tile_y);
            }
            // The run is painted before this line combines the results, so an earlier transparent
            // pixel never stops later runs from being drawn.
            full = full && run_full;
            remaining -= run;
            x += run;
            // Only the first run of a row can begin inside a tile.
            x_in_tile = 0;
            if (++cell_column == g->width_in_tiles) {
                cell_column = 0;
            }
        }
    }
    return full;
}

// The fast loops write 16-bit elements, have no scaling and read the bitmap's storage directly, so
// each of these conditions is needed for them to be correct. Anything refused here goes to
// fill_general.
bool fast_path_applies(const fill_t &f) {
    if (f.scale != 1 || f.colorspace->depth != 16 || f.source_kind != SOURCE_BITMAP) {
        return false;
    }
    uint8_t bits = f.bitmap->bits_per_value;
    if (f.shader_kind == SHADER_PALETTE) {
        return !static_cast<const displayio_palette_t *>(f.shader)->dither && (bits == 8 || bits == 16);
    }
    if (f.shader_kind == SHADER_CONVERTER) {
        const displayio_colorconverter_t *converter = static_cast<const displayio_colorconverter_t *>(f.shader);
        // The converter's run copies values with at most a byte swap, so it can serve only RGB565
        // input without dithering.
        return !converter->dither && bits == 16 &&
               (converter->input_colorspace == DISPLAYIO_COLORSPACE_RGB565 ||
                converter->input_colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED);
    }
    return false;
}

// Depths of 1, 2 and 4 divide a byte evenly, which the packed arithmetic of 8 / depth depends on.
store_kind_t store_kind_of(uint8_t depth) {
    switch (depth) {
        case 1:
        case 2:
        case 4:
            return STORE_PACKED;
        case 8:
            return STORE_8;
        case 16:
            return STORE_16;
        case 24:
            return STORE_24;
        case 32:
            return STORE_32;
        default:
            return STORE_NONE;
    }
}

void choose_source(fill_t *f, ql_obj_t bitmap) {
    // Stays in force for an object of neither type and for a bitmap without storage, so the grid
    // is then drawn from zeros instead of being skipped.
    f->source_kind = SOURCE_NONE;
    if (ql_obj_is_type(bitmap, &displayio_bitmap_type)) {
        f->bitmap = ql_obj_to_ptr<displayio_bitmap_t>(bitmap);
        // A deinitialised bitmap has no storage left to read.
        if (!common_hal_displayio_bitmap_deinited(f->bitmap)) {
            f->source_kind = SOURCE_BITMAP;
        }
    } else if (ql_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        f->ondisk = ql_obj_to_ptr<displayio_ondiskbitmap_t>(bitmap);
        f->source_kind = SOURCE_ONDISK;
    }
}

void choose_shader(fill_t *f, ql_obj_t shader) {
    // Something that is not an object has no address to take; the pointer is null and the kind
    // ends as SHADER_NONE.
    f->shader = ql_obj_is_obj(shader) ? QL_OBJ_TO_PTR(shader) : nullptr;
    if (ql_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        f->shader_kind = SHADER_MAPPER;
    } else if (ql_obj_is_type(shader, &displayio_palette_type)) {
        f->shader_kind = SHADER_PALETTE;
    } else if (ql_obj_is_type(shader, &displayio_colorconverter_type)) {
        f->shader_kind = SHADER_CONVERTER;
    } else {
        f->shader_kind = SHADER_NONE;
    }
}

}  // namespace

// Clearing this sends all grids through fill_general, whatever their format.
bool displayio_tilegrid_fast_path = true;

// Adds this grid's pixels to a piece that layers above may already have painted in part. False
// means that something may still show through, not that nothing was drawn, so the mask and buffer
// can have changed either way.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    const uint8_t *cells = displayio_tilegrid_cells(self);
    if (cells == nullptr || self->hidden || self->hidden_by_parent) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    const displayio_buffer_transform_t *t = self->absolute_transform.get();
    // A grid without a group transform is drawn with the neutral one.
    if (t == nullptr) {
        t = &null_transform;
    }
    // Each of these is a divisor or a modulus in the row and column arithmetic.
    if (t->scale == 0 || self->tile_width == 0 || self->tile_height == 0 || self->width_in_tiles == 0 ||
        self->height_in_tiles == 0) {
        return false;
    }
    // When the grid does not reach over the whole piece, the answer is false even if each pixel it
    // has is opaque.
    bool full = displayio_area_equal(area, &overlap);

    fill_t f = {};
    f.grid = self;
    f.colorspace = colorspace;
    f.mask = mask;
    f.buffer = buffer;
    f.cells = cells;
    f.wide_cells = displayio_tilegrid_wide_cells(self);
    f.scale = t->scale;
    choose_source(&f, self->bitmap);
    choose_shader(&f, self->pixel_shader);

    // The grid's axes relative to the buffer's, and whether its pixels run
    // backwards along each buffer axis.
    bool transposed = self->transpose_xy != t->transpose_xy;
    // The flips belong to the grid's own axes, so under a transposition flip_y acts along the
    // buffer's x axis and flip_x along its y axis.
    bool flip_buffer_x = transposed ? self->flip_y : self->flip_x;
    bool flip_buffer_y = transposed ? self->flip_x : self->flip_y;
    // A mirrored group and a flipped grid cancel each other, hence the inequality.
    bool reverse_x = (t->dx < 0) != flip_buffer_x;
    bool reverse_y = (t->dy < 0) != flip_buffer_y;

    int32_t w = displayio_area_width(area);
    f.area_width = w;
    // The walk starts at the corner where the grid's first pixel falls. For a piece 10 wide and 4
    // high with both axes reversed that is 9 + 30 = 39, the last pixel.
    f.start = (reverse_x ? w - 1 : 0) + (reverse_y ? (int32_t)(displayio_area_height(area) - 1) * w : 0);
    int32_t buffer_x_step = reverse_x ? -1 : 1;
    int32_t buffer_y_step = reverse_y ? -w : w;
    // The gap is measured from the edge where the walk starts. With the piece at 0 to 10 and the
    // overlap at 2 to 7, it is 2 going forwards and 3 going backwards.
    int32_t buffer_x_shift = reverse_x ? area->x2 - overlap.x2 : overlap.x1 - area->x1;
    int32_t buffer_y_shift = reverse_y ? area->y2 - overlap.y2 : overlap.y1 - area->y1;

    displayio_area_t transformed;
    displayio_area_transform_within(reverse_x, reverse_y, transposed, &overlap, &self->current_area, &transformed);
    // Moves the range from display coordinates to the grid's own, where 0 is its first column or
    // row.
    f.start_x = (int16_t)(transformed.x1 - self->current_area.x1);
    f.end_x = (int16_t)(transformed.x2 - self->current_area.x1);
    f.start_y = (int16_t)(transformed.y1 - self->current_area.y1);
    f.end_y = (int16_t)(transformed.y2 - self->current_area.y1);
    if (transposed) {
        // Steps and shifts were worked out along the buffer's axes but are used along the grid's.
        // For a transposed grid in a piece 10 wide with nothing reversed, a step in grid x moves
        // 10 pixels and a step in grid y moves 1.
        std::swap(buffer_x_step, buffer_y_step);
        std::swap(buffer_x_shift, buffer_y_shift);
    }
    f.x_step = buffer_x_step;
    f.y_step = buffer_y_step;
    f.x_shift = buffer_x_shift;
    f.y_shift = buffer_y_shift;

    bool painted_all;
    if (displayio_tilegrid_fast_path && fast_path_applies(f)) {
        painted_all = fill_fast(f);
    } else {
        // The depth is tested once per call here, and each case runs a loop built for its format.
        switch (store_kind_of(colorspace->depth)) {
            case STORE_PACKED:
                painted_all = fill_general_for<STORE_PACKED>(f);
                break;
            case STORE_8:
                painted_all = fill_general_for<STORE_8>(f);
                break;
            case STORE_16:
                painted_all = fill_general_for<STORE_16>(f);
                break;
            case STORE_24:
                painted_all = fill_general_for<STORE_24>(f);
                break;
            case STORE_32:
                painted_all = fill_general_for<STORE_32>(f);
                break;
            default:
                painted_all = fill_general_for<STORE_NONE>(f);
                break;
        }
    }
    // Both halves are needed: the grid reaches over the whole piece, and no pixel it tried came
    // out transparent.
    return full && painted_all;
}
