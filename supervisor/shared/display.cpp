// The console group and the sizing of its terminal for a display.
#include "supervisor/shared/display.h"

#include <algorithm>
#include <cstring>

#include "py/obj.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/displayio/Group.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/settings.h"

namespace {

constexpr uint16_t kSpriteSize = 12;
constexpr uint16_t kScaleOneMaxColumns = 120;  // wider displays get their text doubled
constexpr const char *kScaleKey = "BRASSWICK_TERMINAL_SCALE";
constexpr const char *kFontKey = "BRASSWICK_TERMINAL_FONT";
constexpr const char *kDefaultFontPath = "/fonts/terminal.lvfontbin";

// The sprite beside the status bar: 12 x 12 indices into its palette.
constexpr const char *kSpriteRows[kSpriteSize] = {
    "000044440000", "000411114000", "004111111400", "041151111140", "041541111140", "041111112224",
    "041111111140", "004133331400", "004133331400", "000411114000", "000044440000", "000060060000",
};
constexpr uint16_t kSpriteStride = (kSpriteSize * 4 + 31) / 32;
uint32_t sprite_data[kSpriteStride * kSpriteSize];

_displayio_color_t terminal_colors[2] = {{.rgb888 = 0x000000}, {.rgb888 = 0xFFFFFF}};
_displayio_color_t sprite_colors[7] = {
    {.rgb888 = 0x000000, .transparent = true},
    {.rgb888 = 0x8428BC}, {.rgb888 = 0xFF89BC}, {.rgb888 = 0x7BEFFE},
    {.rgb888 = 0x51395F}, {.rgb888 = 0xFFFFFF}, {.rgb888 = 0x0736A0},
};

displayio_palette_t supervisor_terminal_color = {
    .base = {&displayio_palette_type}, .colors = terminal_colors, .color_count = 2};
displayio_palette_t pipkin_palette = {.base = {&displayio_palette_type}, .colors = sprite_colors, .color_count = 7};

displayio_bitmap_t pipkin_bitmap = {
    .base = {&displayio_bitmap_type},
    .width = kSpriteSize,
    .height = kSpriteSize,
    .data = sprite_data,
    .stride = kSpriteStride,
    .bits_per_value = 4,
    .x_shift = 1,
    .x_mask = 1,
    .dirty_area = {},
    .bitmask = 0xF,
    .read_only = false,  // until the picture is drawn
    .data_alloc = false,
};

displayio_tilegrid_t supervisor_terminal_scroll_area_text_grid;
displayio_tilegrid_t supervisor_terminal_status_bar_text_grid;
displayio_tilegrid_t supervisor_pipkin_sprite;

ql_obj_t splash_items[3];
ql_obj_list_t splash_children = {.base = {&ql_type_list}, .alloc = 3, .len = 3, .items = splash_items};

// The storage of both text grids' cells (status bar first); null while the
// terminal is stopped.
uint8_t *tilegrid_tiles;
// The on-disk font in use (on the port heap, kept across runs), or null for
// the built-in font.
lvfontio_ondiskfont_t *lvfont;
// Set while a start falls back to the built-in font.
bool skip_lv_font;
char custom_font_path[128];

bool path_exists(const char *path) {
    const char *under_mount;
    supervisor_vfs_t *vfs = filesystem_for_path(path, &under_mount);
    return vfs != nullptr && supervisor_vfs_stat(vfs, under_mount, nullptr, nullptr, nullptr) == FR_OK;
}

// The font file the settings name (or the default one) when it exists,
// opens and has a space glyph: its glyph size goes to width and height.
bool choose_font_file(uint16_t *width, uint16_t *height) {
    if (skip_lv_font || !filesystem_present()) {
        return false;
    }
    if (settings_get_str(kFontKey, custom_font_path, sizeof(custom_font_path)) != SETTINGS_OK ||
        !path_exists(custom_font_path)) {
        strcpy(custom_font_path, kDefaultFontPath);
        if (!path_exists(custom_font_path)) {
            return false;
        }
    }
    lvfontio_ondiskfont_t probe = {};
    common_hal_lvfontio_ondiskfont_construct(&probe, custom_font_path, 1, false);
    bool usable = !common_hal_lvfontio_ondiskfont_deinited(&probe) &&
                  common_hal_lvfontio_ondiskfont_cache_glyph(&probe, ' ', nullptr) >= 0;
    if (usable) {
        common_hal_lvfontio_ondiskfont_get_dimensions(&probe, width, height);
    }
    common_hal_lvfontio_ondiskfont_deinit(&probe);
    return usable;
}

void close_font_file(void) {
    if (lvfont != nullptr) {
        common_hal_lvfontio_ondiskfont_deinit(lvfont);
        port_free(lvfont);
        lvfont = nullptr;
    }
}

// Builds the constant scene once, before main: the grids start with one
// tile and no storage, as layers of the console group.  Records of other
// files may not be initialised yet: only their addresses are used.
int console_scene_init(void) {
    for (uint16_t y = 0; y < kSpriteSize; y++) {
        for (uint16_t x = 0; x < kSpriteSize; x++) {
            displayio_bitmap_write_pixel(&pipkin_bitmap, (int16_t)x, (int16_t)y, (uint32_t)(kSpriteRows[y][x] - '0'));
        }
    }
    pipkin_bitmap.read_only = true;
    ql_obj_t font_bitmap = QL_OBJ_FROM_PTR(&supervisor_terminal_font_bitmap);
    ql_obj_t color = QL_OBJ_FROM_PTR(&supervisor_terminal_color);
    const uint16_t glyph_w = SUPERVISOR_TERMINAL_FONT_WIDTH;
    const uint16_t glyph_h = SUPERVISOR_TERMINAL_FONT_HEIGHT;
    const uint16_t glyphs = SUPERVISOR_TERMINAL_FONT_GLYPHS;
    for (displayio_tilegrid_t *text : {&supervisor_terminal_scroll_area_text_grid,
                                       &supervisor_terminal_status_bar_text_grid}) {
        common_hal_displayio_tilegrid_construct(text, font_bitmap, glyphs, 1, color, 1, 1, glyph_w, glyph_h, 0, 0, 0);
        text->inline_tiles = false;
        text->tiles.ptr = nullptr;
    }
    common_hal_displayio_tilegrid_construct(&supervisor_pipkin_sprite, QL_OBJ_FROM_PTR(&pipkin_bitmap), 1, 1,
                                            QL_OBJ_FROM_PTR(&pipkin_palette), 1, 1, kSpriteSize, kSpriteSize, 0, 0,
                                            0);
    splash_items[0] = QL_OBJ_FROM_PTR(&supervisor_terminal_scroll_area_text_grid);
    splash_items[1] = QL_OBJ_FROM_PTR(&supervisor_pipkin_sprite);
    splash_items[2] = QL_OBJ_FROM_PTR(&supervisor_terminal_status_bar_text_grid);
    for (displayio_tilegrid_t *layer : {&supervisor_terminal_scroll_area_text_grid, &supervisor_pipkin_sprite,
                                        &supervisor_terminal_status_bar_text_grid}) {
        layer->base.type = &displayio_tilegrid_type;
        layer->in_group = true;
    }
    supervisor_terminal.font = QL_OBJ_FROM_PTR(&supervisor_terminal_font);
    return 0;
}
const int console_scene_ready = console_scene_init();

// The console's magnification: 1 while 120 glyphs or fewer fit across, else
// 2; a usable BRASSWICK_TERMINAL_SCALE replaces it.  A setting below 1
// (nothing can be divided by it) keeps the computed scale, and one too large
// for a single glyph to fit is lowered to the largest that fits, each with
// the settings warning.
uint16_t console_scale(uint16_t width_px, uint16_t height_px, uint16_t glyph_w, uint16_t glyph_h) {
    uint16_t scale = width_px / glyph_w <= kScaleOneMaxColumns ? 1 : 2;
    int32_t setting;
    if (settings_get_int(kScaleKey, &setting) != SETTINGS_OK) {
        return scale;
    }
    int32_t largest = std::max<int32_t>(1, std::min<int32_t>({width_px / glyph_w, height_px / glyph_h,
                                                               (int32_t)DISPLAYIO_GROUP_MAX_COMPOSED_SCALE}));
    if (setting < 1) {
        settings_warn_bad_value(kScaleKey);
        return scale;
    }
    if (setting > largest) {
        settings_warn_bad_value(kScaleKey);
        return (uint16_t)largest;
    }
    return (uint16_t)setting;
}

// Gives a text grid its size, place and cells.
void place_text_grid(displayio_tilegrid_t *grid, uint16_t columns, uint16_t rows, uint16_t glyph_w,
                     uint16_t glyph_h, int16_t x, int16_t y, uint8_t *cells) {
    grid->tile_width = glyph_w;
    grid->tile_height = glyph_h;
    grid->width_in_tiles = columns;
    grid->height_in_tiles = rows;
    grid->pixel_width = (uint16_t)(columns * glyph_w);
    grid->pixel_height = (uint16_t)(rows * glyph_h);
    grid->x = x;
    grid->y = y;
    grid->top_left_x = 0;
    grid->top_left_y = 0;
    grid->tiles.ptr = cells;
    grid->inline_tiles = false;
    grid->full_change = true;
}

} // namespace

displayio_group_t brasswick_splash = {
    .base = {&displayio_group_type},
    .members = &splash_children,
    .absolute_transform = {},
    .dirty_area = {},
    .x = 0,
    .y = 0,
    .scale = 2,
    .item_removed = false,
    .in_group = false,
    .active = false,
    .hidden = false,
    .hidden_by_parent = false,
    .readonly = true,
};

terminalio_terminal_obj_t supervisor_terminal = {.base = {&terminalio_terminal_type}};

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    if (tilegrid_tiles != nullptr) {
        return;
    }
    uint16_t glyph_w = SUPERVISOR_TERMINAL_FONT_WIDTH;
    uint16_t glyph_h = SUPERVISOR_TERMINAL_FONT_HEIGHT;
    bool use_font_file = choose_font_file(&glyph_w, &glyph_h);
    uint16_t scale = console_scale(width_px, height_px, glyph_w, glyph_h);
    uint16_t columns = std::max<uint16_t>(1, (uint16_t)(width_px / (glyph_w * scale)));
    uint16_t rows = std::max<uint16_t>(2, (uint16_t)(height_px / (glyph_h * scale)));
    brasswick_splash.scale = scale;
    uint16_t total_w = (uint16_t)(width_px / scale);
    uint16_t total_h = (uint16_t)(height_px / scale);

    // The status bar fills what the sprite leaves of the top line; on a
    // display narrower than the sprite it has no cells.
    uint16_t status_columns = total_w > kSpriteSize + 1 ? (uint16_t)((total_w - (kSpriteSize + 1)) / glyph_w) : 0;
    status_columns = std::min(status_columns, columns);
    uint16_t scroll_rows = (uint16_t)(rows - 1);

    close_font_file();
    uint32_t max_glyphs = (uint32_t)rows * columns;
    ql_obj_t font = QL_OBJ_FROM_PTR(&supervisor_terminal_font);
    displayio_bitmap_t *glyph_bitmap = &supervisor_terminal_font_bitmap;
    if (use_font_file) {
        lvfont = static_cast<lvfontio_ondiskfont_t *>(port_malloc(sizeof(lvfontio_ondiskfont_t), false));
        if (lvfont != nullptr) {
            memset(lvfont, 0, sizeof(*lvfont));
            lvfont->base.type = &lvfontio_ondiskfont_type;
            common_hal_lvfontio_ondiskfont_construct(lvfont, custom_font_path, (uint16_t)max_glyphs, false);
        }
        if (lvfont == nullptr || common_hal_lvfontio_ondiskfont_deinited(lvfont)) {
            // The font cannot serve every cell: start over with the built-in one.
            port_free(lvfont);
            lvfont = nullptr;
            skip_lv_font = true;
            supervisor_start_terminal(width_px, height_px);
            skip_lv_font = false;
            return;
        }
        font = QL_OBJ_FROM_PTR(lvfont);
        glyph_bitmap = lvfont->bitmap.get();
    }
    // The cells take one byte each unless there are 256 or more of them or of
    // the font's glyphs (the grids then store 16-bit tile numbers).
    uint16_t glyphs_per_row = (uint16_t)(glyph_bitmap->width / glyph_w);
    size_t index_width = (max_glyphs >= 256 || glyphs_per_row >= 256) ? 2 : 1;
    tilegrid_tiles = static_cast<uint8_t *>(port_malloc(max_glyphs * index_width, false));
    if (tilegrid_tiles == nullptr) {
        return;
    }
    displayio_tilegrid_t *status = &supervisor_terminal_status_bar_text_grid;
    displayio_tilegrid_t *scroll = &supervisor_terminal_scroll_area_text_grid;
    place_text_grid(status, status_columns, 1, glyph_w, glyph_h, (int16_t)(total_w - status_columns * glyph_w),
                    (int16_t)(kSpriteSize - glyph_h), tilegrid_tiles);
    place_text_grid(scroll, columns, scroll_rows, glyph_w, glyph_h, (int16_t)(total_w - columns * glyph_w),
                    (int16_t)(total_h - scroll_rows * glyph_h), tilegrid_tiles + columns * index_width);
    for (displayio_tilegrid_t *grid : {status, scroll}) {
        grid->bitmap_width_in_tiles = glyphs_per_row;
        grid->tiles_in_bitmap = glyphs_per_row;
        common_hal_displayio_tilegrid_set_bitmap(grid, QL_OBJ_FROM_PTR(glyph_bitmap));
    }
    common_hal_terminalio_terminal_construct(&supervisor_terminal, scroll, font, status);
}

void supervisor_stop_terminal(void) {
    if (tilegrid_tiles == nullptr) {
        return;
    }
    port_free(tilegrid_tiles);
    tilegrid_tiles = nullptr;
    supervisor_terminal_status_bar_text_grid.tiles.ptr = nullptr;
    supervisor_terminal_scroll_area_text_grid.tiles.ptr = nullptr;
    supervisor_terminal.scroll_area = nullptr;
    supervisor_terminal.status_bar = nullptr;
}

bool supervisor_terminal_started(void) {
    return tilegrid_tiles != nullptr;
}
