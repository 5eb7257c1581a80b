// Tile grids: construction, the cell store, the setters and what each marks
// for redrawing, the display area the grid covers under its group's
// transform, and the areas it reports to a refresh.
#include "shared-bindings/displayio/TileGrid.h"

#include <algorithm>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"
#include "shared-module/displayio/tilegrid_cells.h"

// Setters record what changed in three flags: moved for a new display area, full_change for new
// content in the same area, and partial_change for a rectangle gathered in dirty_area. A refresh
// first calls displayio_tilegrid_get_refresh_areas, which turns the flags into a linked list of
// display areas, and afterwards displayio_tilegrid_finish_refresh, which clears them and records
// the area now drawn. The returned list points into the grid itself, so the grid must stay alive
// and unchanged while the list is in use. An empty previous_area means that nothing of the grid is
// on the display.
const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ql_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             ql_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, uint16_t x, uint16_t y,
                                             uint16_t default_tile) {
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    // Set before the cells are laid out, because the number of tiles decides the cell width.
    self->tiles_in_bitmap = (uint16_t)(bitmap_width_in_tiles * bitmap_height_in_tiles);
    bool wide = displayio_tilegrid_wide_cells(self);
    // The four inline bytes hold two 16-bit or four 8-bit cells. A 2 by 2 grid over 100 tiles
    // therefore stays inline, while a 3 by 2 grid needs six cells and gets a block.
    uint32_t capacity = wide ? 2 : 4;
    uint32_t total = (uint32_t)width * height;
    if (total > capacity) {
        uint8_t *cells = static_cast<uint8_t *>(m_malloc_without_collect((size_t)total * (wide ? 2 : 1)));
        for (uint32_t i = 0; i < total; i++) {
            displayio_tilegrid_write_cell(cells, wide, i, default_tile);
        }
        self->tiles.ptr = cells;
        self->inline_tiles = false;
    } else {
        // Clears the pointer before the cells are written over it, as both share the union's
        // storage.
        self->tiles.ptr = nullptr;
        for (uint32_t i = 0; i < total; i++) {
            displayio_tilegrid_write_cell(self->tiles.inline_cells, wide, i, default_tile);
        }
        self->inline_tiles = true;
    }
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    // Positions arrive unsigned and regain their sign here: -5 is passed as 65531 and stored as
    // -5.
    self->x = (int16_t)x;
    self->y = (int16_t)y;
    self->pixel_width = (uint16_t)(width * tile_width);
    self->pixel_height = (uint16_t)(height * tile_height);
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->in_group = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->flip_x = false;
    self->flip_y = false;
    self->transpose_xy = false;
    // Equal x edges make the area empty, which the refresh code takes as not yet drawn.
    self->previous_area.x1 = -1;
    self->previous_area.x2 = -1;
    self->absolute_transform = nullptr;
    // Binding comes last, so the mapper is handed a grid whose size, bitmap and shader are already
    // set.
    if (ql_obj_is_type(pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind(ql_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(pixel_shader),
                                                 self, QL_OBJ_FROM_PTR(self));
    }
}

// Falls back to the identity, so the area calculations work without a group and need no null test.
static const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *transform = self->absolute_transform.get();
    return transform != nullptr ? transform : &null_transform;
}

// Restores ascending edges after a mirroring step. A transform with a negative dx or dy, or a
// flip, yields the far edge first.
static void order(int16_t *first, int16_t *second) {
    if (*second < *first) {
        std::swap(*first, *second);
    }
}

// The part of the current area along the grid's own x axis.
static void update_current_x(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    // The grid's own transpose exchanges its extents, so a 32 by 16 grid is 16 wide here.
    uint16_t width = self->transpose_xy ? self->pixel_height : self->pixel_width;
    // A transposing group lays the grid's x axis along the display's y axis, so this function then
    // writes the y edges and update_current_y the x edges. Both must run after a transform change
    // to renew all four.
    if (t->transpose_xy) {
        self->current_area.y1 = (int16_t)(t->y + t->dy * self->x);
        self->current_area.y2 = (int16_t)(t->y + t->dy * (self->x + width));
        order(&self->current_area.y1, &self->current_area.y2);
    } else {
        // With t->x 100, dx -1, x 10 and width 20 the edges come out as 90 and 70, and order turns
        // them into 70 and 90.
        self->current_area.x1 = (int16_t)(t->x + t->dx * self->x);
        self->current_area.x2 = (int16_t)(t->x + t->dx * (self->x + width));
        order(&self->current_area.x1, &self->current_area.x2);
    }
}

static void update_current_y(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    uint16_t height = self->transpose_xy ? self->pixel_width : self->pixel_height;
    if (t->transpose_xy) {
        self->current_area.x1 = (int16_t)(t->x + t->dx * self->y);
        self->current_area.x2 = (int16_t)(t->x + t->dx * (self->y + height));
        order(&self->current_area.x1, &self->current_area.x2);
    } else {
        self->current_area.y1 = (int16_t)(t->y + t->dy * self->y);
        self->current_area.y2 = (int16_t)(t->y + t->dy * (self->y + height));
        order(&self->current_area.y1, &self->current_area.y2);
    }
}

void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform) {
    self->in_group = transform != nullptr;
    self->absolute_transform = transform;
    // Leaving a group keeps the old current_area; joining one recomputes it. Setting moved makes
    // the next refresh cover both the old and the new place.
    if (transform != nullptr) {
        self->moved = true;
        update_current_x(self);
        update_current_y(self);
    }
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) {
    return self->hidden;
}

void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    // Hiding needs no change flag, because the refresh tests the hidden flags first and reports
    // the previously drawn area by itself.
    if (!hidden) {
        self->full_change = true;
    }
}

void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) {
    return self->rendered_hidden;
}

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) {
    return self->x;
}

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->moved = true;
    self->x = x;
    // Without a group transform the area is left alone; displayio_tilegrid_update_transform
    // computes it from the stored position when the grid joins a group.
    if (self->absolute_transform.get() != nullptr) {
        update_current_x(self);
    }
}

int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) {
    return self->y;
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    if (self->absolute_transform.get() != nullptr) {
        update_current_y(self);
    }
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) {
    return self->flip_x;
}

void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x == flip_x) {
        return;
    }
    self->flip_x = flip_x;
    // A flip rearranges the pixels inside the same rectangle, so a full redraw is enough and moved
    // stays as it was.
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) {
    return self->flip_y;
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y == flip_y) {
        return;
    }
    self->flip_y = flip_y;
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) {
    return self->transpose_xy;
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy) {
    if (self->transpose_xy == transpose_xy) {
        return;
    }
    self->transpose_xy = transpose_xy;
    // A square grid covers the same area either way and only its content changes. Otherwise a 32
    // by 16 grid becomes 16 by 32, so the area is recomputed and the old one must be repainted
    // too.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_x(self);
    update_current_y(self);
    self->moved = true;
}

ql_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) {
    return self->pixel_shader;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ql_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    self->full_change = true;
    // A mapper works for the grid it is bound to, so a newly assigned one is bound here just as in
    // the constructor.
    if (ql_obj_is_type(pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind(ql_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(pixel_shader),
                                                 self, QL_OBJ_FROM_PTR(self));
    }
}

ql_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) {
    return self->bitmap;
}

void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ql_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self) {
    return self->width_in_tiles;
}

uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self) {
    return self->height_in_tiles;
}

uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self) {
    return self->tile_width;
}

uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self) {
    return self->tile_height;
}

uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    const uint8_t *cells = displayio_tilegrid_cells(self);
    if (cells == nullptr) {
        return 0;
    }
    // Cells are stored row by row: in a grid 4 cells wide, cell (1, 2) has index 9. The position
    // must lie inside the grid.
    return displayio_tilegrid_read_cell(cells, displayio_tilegrid_wide_cells(self),
                                        (uint32_t)y * self->width_in_tiles + x);
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile_index) {
    // The index is checked before anything is written, so a rejected call leaves both the cell and
    // the dirty state unchanged.
    if (tile_index >= self->tiles_in_bitmap) {
        ql_raise_ValueError(QL_MSG(tile_index_out_of_bounds));
    }
    uint8_t *cells = displayio_tilegrid_cells(self);
    if (cells == nullptr) {
        return;
    }
    displayio_tilegrid_write_cell(cells, displayio_tilegrid_wide_cells(self), (uint32_t)y * self->width_in_tiles + x,
                                  tile_index);
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    // A new origin shifts the screen position of the cells without touching the cell store, so the
    // whole grid is redrawn.
    self->full_change = true;
}

bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    uint16_t right = (uint16_t)(self->x + self->width_in_tiles * self->tile_width);
    uint16_t bottom = (uint16_t)(self->y + self->height_in_tiles * self->tile_height);
    // The left and top edges are inside, the right and bottom ones outside: a grid at x 10 with
    // two 8-pixel tiles spans 10 to 25. The group's transform plays no part.
    return x >= self->x && x < right && y >= self->y && y < bottom;
}

// The cell's position on screen wraps with the scroll origin.
static uint16_t screen_index(uint16_t index, uint16_t top_left, uint16_t count) {
    // The remainder keeps the sign of a negative difference, hence the correction below. With four
    // columns and origin 1, column 0 gives -1 and lands at 3, while column 3 gives 2. The count
    // must not be zero.
    int16_t at = (int16_t)((int16_t)(index - top_left) % (int16_t)count);
    if (at < 0) {
        at = (int16_t)(at + count);
    }
    return (uint16_t)at;
}

void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // An empty grid has nothing to mark, and screen_index would divide by zero.
    if (self->width_in_tiles == 0 || self->height_in_tiles == 0) {
        return;
    }
    uint16_t cx = screen_index(x, self->top_left_x, self->width_in_tiles);
    uint16_t cy = screen_index(y, self->top_left_y, self->height_in_tiles);
    displayio_area_t tile_area;
    tile_area.x1 = (int16_t)(cx * self->tile_width);
    tile_area.x2 = (int16_t)(tile_area.x1 + self->tile_width);
    tile_area.y1 = (int16_t)(cy * self->tile_height);
    tile_area.y2 = (int16_t)(tile_area.y1 + self->tile_height);
    // dirty_area holds a gathered change only while partial_change is set, so the first mark
    // replaces it and later ones widen it. With 8-pixel tiles, marking columns 1 and 3 of a row
    // gives x 8 to 32, which takes in column 2 as well.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &tile_area, &self->dirty_area);
    } else {
        displayio_area_copy(&tile_area, &self->dirty_area);
    }
    self->partial_change = true;
}

bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    // Only the x edges are compared, matching how the constructor and
    // displayio_tilegrid_finish_refresh empty the area. The caller's area is not written when the
    // result is false.
    if (self->previous_area.x1 == self->previous_area.x2) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

static bool shader_needs_refresh(ql_obj_t shader) {
    if (ql_obj_is_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh(ql_obj_to_ptr<displayio_palette_t>(shader));
    }
    if (ql_obj_is_type(shader, &displayio_colorconverter_type)) {
        return displayio_colorconverter_needs_refresh(ql_obj_to_ptr<displayio_colorconverter_t>(shader));
    }
    if (ql_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        return tilepalettemapper_tilepalettemapper_needs_refresh(
            ql_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(shader));
    }
    // A shader of another type, such as None, has no change flag to ask about.
    return false;
}

// The accumulated change, in unflipped grid pixels, as a display area.
static void dirty_area_to_display(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int16_t px = self->x, py = self->y;
    // Under a transposing group the grid's y position counts along the display's x axis, so the
    // offsets trade places.
    if (t->transpose_xy) {
        std::swap(px, py);
    }
    int16_t x1 = self->dirty_area.x1, x2 = self->dirty_area.x2;
    int16_t y1 = self->dirty_area.y1, y2 = self->dirty_area.y2;
    // Flips act on the grid's own axes and so come before any exchange of axes. In a 32-pixel-wide
    // grid, x 8 to 16 becomes 24 to 16; the reversed edges are put right at the end.
    if (self->flip_x) {
        x1 = (int16_t)(self->pixel_width - x1);
        x2 = (int16_t)(self->pixel_width - x2);
    }
    if (self->flip_y) {
        y1 = (int16_t)(self->pixel_height - y1);
        y2 = (int16_t)(self->pixel_height - y2);
    }
    // The grid's transpose and the group's cancel out when both are set, so the axes are exchanged
    // only when exactly one of them is.
    if (self->transpose_xy != t->transpose_xy) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    // The result replaces the grid-pixel rectangle in place. This must happen once per refresh:
    // displayio_tilegrid_finish_refresh has to clear partial_change before more cells are marked,
    // or the two coordinate systems would mix.
    self->dirty_area.x1 = (int16_t)(t->x + t->dx * (px + x1));
    self->dirty_area.y1 = (int16_t)(t->y + t->dy * (py + y1));
    self->dirty_area.x2 = (int16_t)(t->x + t->dx * (px + x2));
    self->dirty_area.y2 = (int16_t)(t->y + t->dy * (py + y2));
    order(&self->dirty_area.x1, &self->dirty_area.x2);
    order(&self->dirty_area.y1, &self->dirty_area.y2);
}

// A changed in-memory bitmap: a grid of one cell over a one-tile bitmap
// redraws only the changed pixels; any other grid redraws whole, since
// every cell may show the changed pixels.
static void take_bitmap_change(displayio_tilegrid_t *self, const displayio_bitmap_t *bitmap) {
    bool one_cell = self->width_in_tiles == 1 && self->height_in_tiles == 1;
    // Only with one cell showing the bitmap's single tile do bitmap pixels and grid pixels
    // coincide, so that the bitmap's rectangle can be taken over as it is.
    if (self->tiles_in_bitmap != 1 || !one_cell) {
        self->full_change = true;
        return;
    }
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &self->dirty_area);
    } else {
        displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
    }
    self->partial_change = true;
}

const displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self,
                                                            const displayio_area_t *tail) {
    // The cases below run from strongest to weakest: hidden, moved, full, partial, unchanged. Each
    // one returns at once, since its areas already cover what the later ones would add.
    bool first_draw = self->previous_area.x1 == self->previous_area.x2;
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        if (first_draw) {
            return tail;
        }
        // The area drawn last time is reported so that whatever lies beneath can be repainted. A
        // hidden grid that is not on the display adds nothing.
        self->previous_area.next = tail;
        return &self->previous_area;
    }
    if (self->moved && !first_draw) {
        // dirty_area serves as scratch space here. A gathered cell change may be overwritten,
        // because it lies inside the current area, which is redrawn anyway.
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // One joint rectangle is used while it is no larger than two grids. A 16 by 16 grid moved
        // 4 pixels sideways gives 20 by 16, or 320 against a limit of 512, and stays joined; moved
        // 100 pixels it gives 1856 and is reported as two areas.
        if (displayio_area_size(&self->dirty_area) <= 2ull * self->pixel_width * self->pixel_height) {
            self->dirty_area.next = tail;
            return &self->dirty_area;
        }
        self->previous_area.next = tail;
        self->current_area.next = &self->previous_area;
        return &self->current_area;
    }
    if (ql_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_t *bitmap = ql_obj_to_ptr<displayio_bitmap_t>(self->bitmap);
        // A result other than tail means the bitmap put a changed area of its own in front. That
        // area is in bitmap pixels, so it is merged into the grid's state and not linked into the
        // display list.
        if (displayio_bitmap_get_refresh_areas(bitmap, tail) != tail) {
            take_bitmap_change(self, bitmap);
        }
    }
    // A changed shader entry can affect pixels anywhere in the grid, so it counts as a full
    // change.
    self->full_change = self->full_change || shader_needs_refresh(self->pixel_shader);
    // A moved grid that is not yet on the display also ends up here, as it has no old place to
    // repaint.
    if (self->full_change || first_draw) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    if (self->partial_change) {
        dirty_area_to_display(self);
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    return tail;
}

void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    // Read before previous_area is updated below, since the choice of branch depends on what was
    // drawn before this refresh.
    bool first_draw = self->previous_area.x1 == self->previous_area.x2;
    bool hidden = self->hidden || self->hidden_by_parent;
    if (hidden && !first_draw) {
        // Emptying the area stops later refreshes from reporting the hidden grid again and makes
        // its next appearance count as a first draw.
        self->previous_area.x2 = self->previous_area.x1;
    } else if (self->moved || first_draw) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    ql_obj_t shader = self->pixel_shader;
    // The change flag belongs to the shader, which several grids may share. Grids sharing a shader
    // or bitmap must all have reported their areas before one of them finishes, or the rest would
    // miss the change.
    if (ql_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(ql_obj_to_ptr<displayio_palette_t>(shader));
    } else if (ql_obj_is_type(shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_finish_refresh(ql_obj_to_ptr<displayio_colorconverter_t>(shader));
    } else if (ql_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_finish_refresh(
            ql_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(shader));
    }
    // The bitmap's change is cleared only now, after its rectangle has been taken into the grid's
    // report.
    if (ql_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh(ql_obj_to_ptr<displayio_bitmap_t>(self->bitmap));
    }
}
