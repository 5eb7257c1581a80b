// Dirty tracking: the display areas tile grids and groups report to a
// refresh after each kind of change, the filter that drops nested areas,
// hiding down the tree, composed scales that would not fit, and rendering
// that stops at a covering layer.
#include <gtest/gtest.h>

#include <vector>

#include "py/objtuple.h"
#include "py/proto.h"
#include "shared-module/displayio/draw_protocol.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

namespace {

// Checks which rectangles a layer tree asks to have redrawn after a change, and how far down a
// render goes. A dirty-tracking test builds a small tree, uses up the first full draw with one
// refresh, makes a change and compares the next refresh with boxes worked out by hand. The refresh
// helper also finishes the refresh, so the marks of one step do not show up in the next. Lists are
// compared in order, so the order of the areas matters too.
struct box {
    int x1, y1, x2, y2;
    bool operator==(const box &) const = default;
};

std::ostream &operator<<(std::ostream &os, const box &b) {
    return os << "(" << b.x1 << ", " << b.y1 << ", " << b.x2 << ", " << b.y2 << ")";
}

// Copies the chain into plain values in its own order; a null head gives an empty list. x2 and y2
// lie one past the last pixel: four 8-pixel cells from x 10 end at 42.
std::vector<box> boxes(const displayio_area_t *head) {
    std::vector<box> out;
    for (const displayio_area_t *a = head; a != nullptr; a = a->next.get()) {
        out.push_back({a->x1, a->y1, a->x2, a->y2});
    }
    return out;
}

// One refresh of the tree: the areas it reports, then the refresh finished.
std::vector<box> refresh(displayio_group_t *root) {
    // The boxes are copied out before the refresh is finished, because finishing settles the marks
    // they come from; a second refresh with no change between gives an empty list.
    std::vector<box> areas = boxes(displayio_group_get_refresh_areas(root, nullptr));
    displayio_group_finish_refresh(root);
    return areas;
}

class Refresh : public CoreTest {};

TEST_F(Refresh, AGridIsDrawnWholeOnceThenOnlyWhatChanges) {
    displayio_group_t *root = make_root();
    displayio_tilegrid_t *grid = make_grid(make_bitmap(16, 16, 1), make_palette({0, 1}), 4, 3, 8, 8, 10, 0);
    group_append(root, grid);
    EXPECT_EQ(refresh(root), (std::vector<box>{{10, 0, 42, 24}}));
    EXPECT_EQ(refresh(root), std::vector<box>{});
    // These two cells lie in opposite corners, and the report is one box around both, here the
    // whole grid.
    common_hal_displayio_tilegrid_set_tile(grid, 0, 0, 1);
    common_hal_displayio_tilegrid_set_tile(grid, 3, 2, 1);
    EXPECT_EQ(refresh(root), (std::vector<box>{{10, 0, 42, 24}}));
    common_hal_displayio_tilegrid_set_tile(grid, 1, 1, 2);
    EXPECT_EQ(refresh(root), (std::vector<box>{{18, 8, 26, 16}}));
    // Scrolled down one row, cell row 0 shows at the bottom.
    common_hal_displayio_tilegrid_set_top_left(grid, 0, 1);
    // Uses up what the scroll itself marked, so the next box comes from the tile change alone.
    refresh(root);
    common_hal_displayio_tilegrid_set_tile(grid, 0, 0, 3);
    EXPECT_EQ(refresh(root), (std::vector<box>{{10, 16, 18, 24}}));
    // A flipped grid reports the mirrored cell.
    common_hal_displayio_tilegrid_set_flip_x(grid, true);
    refresh(root);
    // Column 0 of four now shows at the right end, from 10 + 3 * 8 = 34.
    common_hal_displayio_tilegrid_set_tile(grid, 0, 0, 0);
    EXPECT_EQ(refresh(root), (std::vector<box>{{34, 16, 42, 24}}));
}

TEST_F(Refresh, AMovedGridReportsOneUnionOrItsOldAndNewAreas) {
    displayio_group_t *root = make_root();
    displayio_tilegrid_t *grid = make_grid(make_bitmap(10, 10, 1), make_palette({0, 1}));
    group_append(root, grid);
    refresh(root);
    common_hal_displayio_tilegrid_set_x(grid, 3);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 13, 10}}));
    // The old 3-13 and the new 50-60 are far apart: one union would take 570 pixels, the two boxes
    // take 200. The new area comes first.
    common_hal_displayio_tilegrid_set_x(grid, 50);
    EXPECT_EQ(refresh(root), (std::vector<box>{{50, 0, 60, 10}, {3, 0, 13, 10}}));
    common_hal_displayio_tilegrid_set_x(grid, 50);  // the same value marks nothing
    EXPECT_EQ(refresh(root), std::vector<box>{});
}

TEST_F(Refresh, HidingReportsThePreviousAreaOnceAndShowingTheWholeGrid) {
    displayio_group_t *root = make_root();
    displayio_tilegrid_t *early = make_grid(make_bitmap(4, 4, 1), make_palette({0, 1}), 1, 1, 0, 0, 20, 20);
    common_hal_displayio_tilegrid_set_hidden(early, true);
    displayio_tilegrid_t *grid = make_grid(make_bitmap(4, 4, 1), make_palette({0, 1}));
    group_append(root, early);
    group_append(root, grid);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 4, 4}}));  // the hidden grid reports nothing
    // The area drawn before must be redrawn once without the grid; after that nothing is left to
    // clear, so the second refresh is empty.
    common_hal_displayio_tilegrid_set_hidden(grid, true);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 4, 4}}));
    EXPECT_EQ(refresh(root), std::vector<box>{});
    common_hal_displayio_tilegrid_set_hidden(grid, false);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 4, 4}}));
}

TEST_F(Refresh, BitmapChangesRedrawEveryCellThatShowsThem) {
    displayio_group_t *root = make_root();
    displayio_bitmap_t *sprite_bitmap = make_bitmap(8, 8, 1);
    displayio_bitmap_t *shared_bitmap = make_bitmap(8, 8, 1);
    displayio_tilegrid_t *sprite = make_grid(sprite_bitmap, make_palette({0, 1}), 1, 1, 0, 0, 0, 0);
    // Three cells, each showing the bitmap's one tile.
    displayio_tilegrid_t *strip = make_grid(shared_bitmap, make_palette({0, 1}), 3, 1, 0, 0, 0, 20);
    group_append(root, sprite);
    group_append(root, strip);
    refresh(root);
    common_hal_displayio_bitmap_set_pixel(sprite_bitmap, 2, 3, 1);
    // The one-cell sprite narrows its change to a single pixel. The strip shows the pixel in three
    // places and reports its whole 24 x 8 area.
    common_hal_displayio_bitmap_set_pixel(shared_bitmap, 2, 3, 1);
    EXPECT_EQ(refresh(root), (std::vector<box>{{2, 3, 3, 4}, {0, 20, 24, 28}}));
    // A tile change and a pixel change of a one-cell grid both stay in the
    // report.
    common_hal_displayio_tilegrid_set_tile(sprite, 0, 0, 0);
    // The tile write marks the whole cell, 0-8 both ways, and pixel (5, 5) lies inside it, so one
    // box holds both.
    common_hal_displayio_bitmap_set_pixel(sprite_bitmap, 5, 5, 1);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 8, 8}}));
}

TEST_F(Refresh, PaletteChangesRedrawGridsThroughAMapperToo) {
    displayio_group_t *root = make_root();
    displayio_palette_t *palette = make_palette({0, 1});
    tilepalettemapper_tilepalettemapper_t *mapper =
        ql_obj_malloc<tilepalettemapper_tilepalettemapper_t>(&tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(mapper, QL_OBJ_FROM_PTR(palette), 2);
    displayio_tilegrid_t *mapped = make_grid(make_bitmap(4, 4, 1), mapper, 2, 1, 0, 0, 0, 0);
    displayio_tilegrid_t *direct = make_grid(make_bitmap(4, 4, 1), palette, 1, 1, 0, 0, 0, 10);
    group_append(root, mapped);
    group_append(root, direct);
    refresh(root);
    // Neither bitmap was given a 1, yet both grids are reported whole: a palette change is not
    // narrowed to the cells that use the colour.
    common_hal_displayio_palette_set_color(palette, 1, 0xFF0000);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 8, 4}, {0, 10, 4, 14}}));
    EXPECT_EQ(refresh(root), std::vector<box>{});
    ql_obj_t mapping[] = {QL_OBJ_NEW_SMALL_INT(1)};
    // Changes the table of cell (1, 0) alone, so only x 4 to 8 is reported.
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(mapper, 1, 0, 1,
                                                               ql_obj_get_items(ql_obj_new_tuple(1, mapping)));
    EXPECT_EQ(refresh(root), (std::vector<box>{{4, 0, 8, 4}}));
}

TEST_F(Refresh, RemovedLayersUncoverTheirAreaAndNestedAreasAreDropped) {
    displayio_group_t *root = make_root();
    displayio_group_t *child = make_group();
    displayio_tilegrid_t *big = make_grid(make_bitmap(20, 20, 1), make_palette({0, 1}));
    displayio_tilegrid_t *small = make_grid(make_bitmap(4, 4, 1), make_palette({0, 1}), 1, 1, 0, 0, 2, 2);
    displayio_tilegrid_t *never_drawn = make_grid(make_bitmap(4, 4, 1), make_palette({0, 1}));
    group_append(root, child);
    group_append(child, big);
    group_append(child, small);
    refresh(root);
    common_hal_displayio_group_pop(child, 0);  // the big grid leaves its area
    // The move marks 2-7 by 2-6, which lies within the 0-20 square the big grid left, so it is
    // dropped.
    common_hal_displayio_tilegrid_set_x(small, 3);
    EXPECT_EQ(refresh(root), (std::vector<box>{{0, 0, 20, 20}}));
    group_append(child, never_drawn);
    // Popping index 1 first keeps the small grid at index 0. never_drawn saw no refresh while in
    // the tree and leaves nothing to clear; only the small grid's last area remains.
    common_hal_displayio_group_pop(child, 1);
    common_hal_displayio_group_pop(child, 0);
    EXPECT_EQ(refresh(root), (std::vector<box>{{3, 2, 7, 6}}));
}

TEST_F(Refresh, HidingAGroupHidesItsTreeAndKeepsAChildsOwnFlag) {
    displayio_group_t *root = make_root();
    displayio_group_t *parent = make_group();
    displayio_group_t *child = make_group();
    displayio_tilegrid_t *grid = make_grid(make_bitmap(4, 4, 1), make_palette({0, 1}));
    group_append(root, parent);
    group_append(parent, child);
    group_append(child, grid);
    common_hal_displayio_group_set_hidden(parent, true);
    EXPECT_TRUE(grid->hidden_by_parent);
    common_hal_displayio_group_set_hidden(child, true);
    // Showing the parent must not undo the child's own flag, which still hides the grid below it.
    common_hal_displayio_group_set_hidden(parent, false);
    EXPECT_TRUE(child->hidden);
    EXPECT_TRUE(grid->hidden_by_parent);
    EXPECT_FALSE(render(root, colorspace_of(16), area_of(0, 0, 4, 4)).covered);
}

TEST_F(Refresh, ComposedScalesThatDoNotFitAreRefused) {
    displayio_group_t *root = make_root();
    displayio_group_t *outer = make_group(10);
    displayio_group_t *inner = make_group(20);
    group_append(root, outer);
    // 10 * 20 is too large; under a scale of 10 the inner group may have at most 12. The refusal
    // must leave outer empty.
    ql_obj_t exc = catch_exception([&] { group_append(outer, inner); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(print_to_string(exc, PRINT_EXC), "ValueError: scale must be <= 12");
    EXPECT_EQ(common_hal_displayio_group_get_len(outer), 0u);
    common_hal_displayio_group_set_scale(inner, 12);
    group_append(outer, inner);
    EXPECT_EQ(inner->absolute_transform.scale, 120);
    // 11 * 12 = 132 does not fit. The refused call must leave the tree as it was, with inner's dx
    // still 120.
    exc = catch_exception([&] { common_hal_displayio_group_set_scale(outer, 11); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(print_to_string(exc, PRINT_EXC), "ValueError: scale must be <= 10");
    EXPECT_EQ(inner->absolute_transform.dx, 120);
}

// A draw-protocol layer that covers every piece and counts the calls.
int fills;
// Claims the piece is covered without touching mask or buffer, so the count alone shows whether
// rendering got this far.
bool counting_fill(ql_obj_t, const _displayio_colorspace_t *, const displayio_area_t *, uint32_t *, uint32_t *) {
    fills++;
    return true;
}
bool no_area(ql_obj_t, displayio_area_t *) {
    return false;
}
void take_transform(ql_obj_t, const displayio_buffer_transform_t *) {}
void nothing(ql_obj_t) {}
const displayio_area_t *no_areas(ql_obj_t, const displayio_area_t *tail) {
    return tail;
}
bool in_group_flag;
// Returns the earlier state, by which a second append finds the layer taken. The flag is one
// global, so it can track only one such layer at a time.
bool set_in_group(ql_obj_t, bool in_group) {
    bool was = in_group_flag;
    in_group_flag = in_group;
    return was;
}
ql_obj_t itself(ql_obj_t self) {
    return self;
}
const vectorio_draw_protocol_impl_t counting_impl = {counting_fill, no_area, take_transform, nothing, no_areas,
                                                     nothing,       nullptr, set_in_group};
const vectorio_draw_protocol_t counting_protocol = {QL_QSTR_protocol_draw, itself, &counting_impl};
QL_DEFINE_CONST_OBJ_TYPE(counting_layer_type, QL_QSTR_protocol_draw, QL_TYPE_FLAG_NONE, protocol, &counting_protocol);

TEST_F(Refresh, RenderingStopsAtTheFirstCoveringLayer) {
    fills = 0;
    in_group_flag = false;
    displayio_group_t *root = make_root();
    ql_obj_base_t *shape = ql_obj_malloc<ql_obj_base_t>(&counting_layer_type);
    displayio_tilegrid_t *top = make_grid(make_bitmap(4, 4, 1), make_palette({0, 1}));
    group_append(root, shape);
    group_append(root, top);
    EXPECT_TRUE(render(root, colorspace_of(16), area_of(0, 0, 4, 4)).covered);
    EXPECT_EQ(fills, 0);
    // One column wider than the 4-pixel grid on top: column 4 is left open, so rendering goes on
    // to the shape below.
    EXPECT_TRUE(render(root, colorspace_of(16), area_of(0, 0, 5, 4)).covered);
    EXPECT_EQ(fills, 1);
    ql_obj_t exc = catch_exception([&] { group_append(make_group(), shape); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(print_to_string(exc, PRINT_EXC), "ValueError: Layer already in a group");
}

}  // namespace
