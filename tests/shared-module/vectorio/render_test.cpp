// Vector shapes as a display draws them: each shape in a group rendered
// into a buffer, the areas a refresh repaints after moves, a transparent
// colour, groups that mirror, scale or transpose, and packed 1-bit panels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/objlist.h"
#include "py/objtuple.h"
#include "shared-bindings/vectorio/Circle.h"
#include "shared-bindings/vectorio/Polygon.h"
#include "shared-bindings/vectorio/Rectangle.h"
#include "shared-bindings/vectorio/VectorShape.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

namespace {

// Builds vector shapes through their Python-facing constructors, puts them in display groups and
// compares what is drawn with small text pictures or lists of boxes. Shapes and attribute changes
// go through the interpreter's call and store paths, and the results come back through the render
// helper or the root group's list of refresh areas. Areas accumulate until a refresh is finished,
// so the order of changes and refreshes within a test matters. The transform tests use the shape's
// own hit test as the reference instead of a fixed picture.
struct kw {
    qstr name;
    ql_obj_t value;
};

// A shape made as a program makes it: the class called with keywords.
ql_obj_t make_shape(const ql_obj_type_t *type, std::initializer_list<kw> kws) {
    // On the interpreter's heap: the call wraps the array as a keyword map.
    ql_obj_t *args = m_new<ql_obj_t>(2 * kws.size());
    // Names and values alternate in the array, two slots for each keyword, which is why it holds 2
    // * kws.size() entries while the call is told kws.size() keywords and no positional arguments.
    size_t n = 0;
    for (const kw &k : kws) {
        args[n++] = QL_OBJ_NEW_QSTR(k.name);
        args[n++] = k.value;
    }
    return ql_call_function_n_kw(QL_OBJ_FROM_PTR(type), 0, kws.size(), args);
}

ql_obj_t num(int n) {
    return QL_OBJ_NEW_SMALL_INT(n);
}

// Gives a polygon's corners in the form its constructor takes, a list of (x, y) tuples. The
// coordinates are relative to the shape's position, not to the display.
ql_obj_t points(std::initializer_list<std::pair<int, int>> pts) {
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (auto [x, y] : pts) {
        ql_obj_t pair[2] = {num(x), num(y)};
        ql_obj_list_append(list, ql_obj_new_tuple(2, pair));
    }
    return list;
}

// At 32 bits a pixel each word of the render buffer is one pixel, so picture() can index the
// buffer by pixel number without unpacking.
const _displayio_colorspace_t rgb888 = colorspace_of(32);

// The render of a w x h piece at the origin as rows of palette indexes
// ('.' where nothing was painted), an index palette behind every shape.
std::vector<std::string> picture(displayio_group_t *root, int w, int h, bool *covered = nullptr) {
    rendered_t out = render(root, rgb888, area_of(0, 0, (int16_t)w, (int16_t)h));
    std::vector<std::string> rows;
    for (int y = 0; y < h; y++) {
        std::string row;
        for (int x = 0; x < w; x++) {
            size_t n = (size_t)(y * w + x);
            // The mask holds one bit a pixel, 32 to a word, numbered along the rows. In a picture
            // 11 wide, pixel (3, 5) is number 58 and so bit 26 of word 1.
            bool painted = (out.mask[n / 32] >> (n % 32)) & 1;
            // The index palette's colours start at 0x100000, so subtracting that gives back the
            // index. One character is added for each pixel, which keeps the columns aligned only
            // for indexes 0 to 9.
            row += painted ? (char)('0' + (out.buffer[n] - 0x100000)) : '.';
        }
        rows.push_back(row);
    }
    if (covered != nullptr) {
        *covered = out.covered;
    }
    return rows;
}

// Corners as the display areas have them, with x2 and y2 just past the last pixel: a 2 x 2 shape
// at the origin is {0, 0, 2, 2}. The defaulted comparison lets whole vectors of boxes be compared.
struct box {
    int x1, y1, x2, y2;
    bool operator==(const box &) const = default;
};

// Copies the linked list of areas into plain boxes and then finishes the refresh. The copy comes
// first, so the answer does not depend on what finishing does to the list. Finishing is what makes
// the next call report only later changes; without it the check that an unchanged position
// repaints nothing would still see the first area.
std::vector<box> refresh_areas(displayio_group_t *root) {
    std::vector<box> out;
    for (const displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr;
         a = a->next.get()) {
        out.push_back({a->x1, a->y1, a->x2, a->y2});
    }
    displayio_group_finish_refresh(root);
    return out;
}

// Stores through the interpreter's attribute path, so the tests exercise the property setters as a
// Python assignment would.
void set_attr(ql_obj_t obj, qstr name, ql_obj_t value) {
    ql_store_attr(obj, name, value);
}

class VectorShapes : public CoreTest {};

// Each shape has its own colour index, so a pixel drawn by the wrong shape shows up in the picture
// as well as a missing one.
TEST_F(VectorShapes, EachShapePaintsItsPixelsInTheRootGroup) {
    displayio_group_t *root = make_root();
    ql_obj_t palette = QL_OBJ_FROM_PTR(make_index_palette(4));
    // A circle's position is its centre: radius 2 about column 3 covers columns 1 to 5.
    group_append(root, ql_obj_to_ptr<void>(make_shape(&vectorio_circle_type, {{QL_QSTR_pixel_shader, palette},
                                                                                 {QL_QSTR_radius, num(2)},
                                                                                 {QL_QSTR_x, num(3)},
                                                                                 {QL_QSTR_y, num(3)},
                                                                                 {QL_QSTR_color_index, num(1)}})));
    // A rectangle's position is its top left corner, so x = 7 and width 3 end at column 9.
    group_append(root, ql_obj_to_ptr<void>(make_shape(&vectorio_rectangle_type, {{QL_QSTR_pixel_shader, palette},
                                                                                    {QL_QSTR_width, num(3)},
                                                                                    {QL_QSTR_height, num(2)},
                                                                                    {QL_QSTR_x, num(7)},
                                                                                    {QL_QSTR_y, num(1)},
                                                                                    {QL_QSTR_color_index, num(2)}})));
    // The corners are offsets from (6, 5). The top row has x + y < 4 for four pixels, columns 6 to
    // 9, and each row below loses one.
    group_append(root, ql_obj_to_ptr<void>(make_shape(
                           &vectorio_polygon_type, {{QL_QSTR_pixel_shader, palette},
                                                    {QL_QSTR_points, points({{0, 0}, {4, 0}, {0, 4}})},
                                                    {QL_QSTR_x, num(6)},
                                                    {QL_QSTR_y, num(5)},
                                                    {QL_QSTR_color_index, num(3)}})));
    // Circle: x^2 + y^2 <= 4 about (3, 3).  Rectangle: columns 7-9, rows
    // 1-2.  Triangle: x + y < 4 from (6, 5), the hypotenuse outside.
    std::vector<std::string> expected = {
        "...........",  //
        "...1...222.",  //
        "..111..222.",  //
        ".11111.....",  //
        "..111......",  //
        "...1..3333.",  //
        "......333..",  //
        "......33...",  //
        "......3....",  //
        "...........",
    };
    EXPECT_EQ(picture(root, 11, 10), expected);
}

TEST_F(VectorShapes, MovesRepaintWhereTheShapeWasAndLeaveNoTrail) {
    displayio_group_t *root = make_root();
    ql_obj_t palette = QL_OBJ_FROM_PTR(make_index_palette(2));
    ql_obj_t rect = make_shape(&vectorio_rectangle_type, {{QL_QSTR_pixel_shader, palette},
                                                          {QL_QSTR_width, num(2)},
                                                          {QL_QSTR_height, num(2)},
                                                          {QL_QSTR_color_index, num(1)}});
    group_append(root, ql_obj_to_ptr<void>(rect));
    // A newly added shape is reported whole. This refresh also empties the record, so that the
    // next check starts with nothing pending.
    EXPECT_EQ(refresh_areas(root), (std::vector<box>{{0, 0, 2, 2}}));

    set_attr(rect, QL_QSTR_x, num(0));  // unchanged: nothing to repaint
    EXPECT_EQ(refresh_areas(root), std::vector<box>{});

    set_attr(rect, QL_QSTR_x, num(1));  // a short move: one bounding box
    // The old columns 0-1 and the new columns 1-2 overlap, and a single box over columns 0-2 holds
    // both.
    EXPECT_EQ(refresh_areas(root), (std::vector<box>{{0, 0, 3, 2}}));

    set_attr(rect, QL_QSTR_x, num(6));  // a jump: old and new areas apart
    // One box around both places would be {1, 0, 8, 2}, 14 pixels, against 8 pixels for the two
    // separate ones.
    EXPECT_EQ(refresh_areas(root), (std::vector<box>{{1, 0, 3, 2}, {6, 0, 8, 2}}));
    EXPECT_EQ(picture(root, 8, 2), (std::vector<std::string>{"......11", "......11"}));

    set_attr(rect, QL_QSTR_x, num(0));  // away and back before a refresh
    set_attr(rect, QL_QSTR_x, num(6));
    // The shape ends where it began, yet the area still spans the place it passed through. Both
    // moves happened since the last refresh, and their areas are joined into one box from column 0
    // to column 8.
    EXPECT_EQ(refresh_areas(root), (std::vector<box>{{0, 0, 8, 2}}));

    set_attr(rect, QL_QSTR_hidden, ql_const_false);  // unchanged, still repainted
    // Only the shape's present area is reported, which also shows that nothing from the earlier
    // moves is left over.
    EXPECT_EQ(refresh_areas(root), (std::vector<box>{{6, 0, 8, 2}}));
    set_attr(rect, QL_QSTR_hidden, ql_const_true);
    // Starts as true so that the false expected below can only have come from the render.
    bool covered = true;
    EXPECT_EQ(picture(root, 8, 2, &covered), (std::vector<std::string>{"........", "........"}));
    EXPECT_FALSE(covered);

    // Removed from the group, the group repaints where it was.
    set_attr(rect, QL_QSTR_hidden, ql_const_false);
    // Drains the areas left by hiding and showing the shape. Otherwise the next check could pass
    // on those and prove nothing about the removal.
    refresh_areas(root);
    common_hal_displayio_group_pop(root, 0);
    // The shape is no longer in the group, so the area has to come from what the group recorded
    // when the layer was popped.
    EXPECT_EQ(refresh_areas(root), (std::vector<box>{{6, 0, 8, 2}}));
}

TEST_F(VectorShapes, TransparentColourShowsTheLayerBelow) {
    displayio_group_t *root = make_root();
    displayio_palette_t *below_palette = make_index_palette(4);
    displayio_bitmap_t *below = make_bitmap(4, 1, 2);
    common_hal_displayio_bitmap_fill(below, 2);
    group_append(root, make_grid(below, below_palette));
    displayio_palette_t *palette = make_index_palette(2);
    // Index 0 is also the colour index a shape has when none is given, so the rectangle made below
    // starts out transparent.
    common_hal_displayio_palette_make_transparent(palette, 0);
    ql_obj_t rect = make_shape(&vectorio_rectangle_type, {{QL_QSTR_pixel_shader, QL_OBJ_FROM_PTR(palette)},
                                                          {QL_QSTR_width, num(2)},
                                                          {QL_QSTR_height, num(1)},
                                                          {QL_QSTR_x, num(1)}});
    // Appended after the grid, so it is drawn above it, over columns 1 and 2.
    group_append(root, ql_obj_to_ptr<void>(rect));
    EXPECT_EQ(picture(root, 4, 1), std::vector<std::string>{"2222"});
    // The same shape with an opaque index now hides the grid in its two columns, which shows that
    // the first picture came from transparency and not from a misplaced shape.
    set_attr(rect, QL_QSTR_color_index, num(1));
    EXPECT_EQ(picture(root, 4, 1), std::vector<std::string>{"2112"});

    // The shape alone over a piece it only partly covers is not covering.
    rendered_t alone = render(root, rgb888, area_of(1, 0, 3, 1));
    // The piece is exactly the rectangle's columns 1 and 2, both painted with an opaque colour, so
    // nothing in it is left open.
    EXPECT_TRUE(alone.covered);
    displayio_palette_t *half = make_index_palette(2);
    // Now index 1, the one the rectangle is using, is the transparent one. Replacing the palette
    // alone must let the grid show through again, with position and colour index unchanged.
    common_hal_displayio_palette_make_transparent(half, 1);
    set_attr(rect, QL_QSTR_pixel_shader, QL_OBJ_FROM_PTR(half));
    EXPECT_EQ(picture(root, 4, 1), std::vector<std::string>{"2222"});
}

// Every painted pixel is one that contains() reports, and no other, under
// groups that move, scale, mirror or transpose their layers.
void expect_render_matches_contains(displayio_group_t *root, ql_obj_t shape, int w, int h) {
    std::vector<std::string> rows = picture(root, w, h);
    vectorio_vector_shape_t *layer = vectorio_vector_shape_of(shape);
    int painted = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // The point is given in the root picture's coordinates, after the groups' transforms,
            // so drawing and hit test have to apply the same transform to agree.
            bool inside = common_hal_vectorio_vector_shape_contains(layer, x, y);
            EXPECT_EQ(rows[y][x] != '.', inside) << "at " << x << ", " << y;
            painted += inside;
        }
    }
    // Guards against an empty pass: a shape wholly outside the picture would agree with contains()
    // at every pixel.
    EXPECT_GT(painted, 0);
}

TEST_F(VectorShapes, MirroredScaledAndTransposedGroupsPaintWhereContainsSays) {
    ql_obj_t palette = QL_OBJ_FROM_PTR(make_index_palette(2));
    // Makes a fresh triangle on each call, so that each group gets a shape of its own. It is 5
    // wide and 3 high, and this lack of symmetry makes a swapped or mirrored axis visible.
    auto triangle = [&]() {
        return make_shape(&vectorio_polygon_type, {{QL_QSTR_pixel_shader, palette},
                                                   {QL_QSTR_points, points({{0, 0}, {5, 0}, {0, 3}})},
                                                   {QL_QSTR_x, num(2)},
                                                   {QL_QSTR_y, num(1)}});
    };
    // Rotated display: axes exchanged and x mirrored.
    displayio_group_t *rotated = make_root(true, 12);
    ql_obj_t a = triangle();
    group_append(rotated, ql_obj_to_ptr<void>(a));
    expect_render_matches_contains(rotated, a, 12, 12);

    // A group scaled by 2 and moved: the position scales, the size does not.
    displayio_group_t *root = make_root();
    // Scale 2 at (1, 0): the triangle's position (2, 1) lands at 1 + 2 * 2 = 5 across and 0 + 2 *
    // 1 = 2 down.
    displayio_group_t *scaled = make_group(2, 1, 0);
    group_append(root, scaled);
    ql_obj_t b = triangle();
    group_append(scaled, ql_obj_to_ptr<void>(b));
    expect_render_matches_contains(root, b, 12, 12);
    // Pins the corner itself, since the comparison above would also pass if drawing and contains()
    // were both off by the same amount. (5, 2) is the first pixel and (4, 2) lies just left of it.
    EXPECT_TRUE(common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_of(b), 5, 2));
    EXPECT_FALSE(common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_of(b), 4, 2));

    // A circle on the rotated display, moved after it was added.
    ql_obj_t c = make_shape(&vectorio_circle_type, {{QL_QSTR_pixel_shader, palette}, {QL_QSTR_radius, num(3)}});
    displayio_group_t *rotated2 = make_root(true, 12);
    group_append(rotated2, ql_obj_to_ptr<void>(c));
    ql_obj_t xy[2] = {num(5), num(4)};
    // Sets both coordinates at once after the shape has joined the group, so the new position must
    // go through the rotated display's transform too.
    set_attr(c, QL_QSTR_location, ql_obj_new_tuple(2, xy));
    expect_render_matches_contains(rotated2, c, 12, 12);
}

TEST_F(VectorShapes, OneBitPanelsPackPixelsByColumnWhenAsked) {
    displayio_group_t *root = make_root();
    displayio_palette_t *palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, 2, false);
    // White is the colour that sets a bit on a 1-bit panel. The rectangle uses index 0 by default,
    // so its one pixel is the only bit set in the buffer.
    common_hal_displayio_palette_set_color(palette, 0, 0xFFFFFF);
    // One pixel at column 2, row 9 of a 4 x 16 piece.
    ql_obj_t dot = make_shape(&vectorio_rectangle_type, {{QL_QSTR_pixel_shader, QL_OBJ_FROM_PTR(palette)},
                                                         {QL_QSTR_width, num(1)},
                                                         {QL_QSTR_height, num(1)},
                                                         {QL_QSTR_x, num(2)},
                                                         {QL_QSTR_y, num(9)}});
    group_append(root, ql_obj_to_ptr<void>(dot));
    struct case_t {
        bool share_row;
        bool reverse;
        size_t byte;
        uint8_t value;
    };
    // Along rows: index 9 * 4 + 2 = 38, byte 4, shift 6 (1 reversed).  By
    // columns: byte (9 / 8) * 4 + 2 = 6, shift 9 % 8 = 1 (6 reversed).
    const case_t cases[] = {
        {true, false, 4, 0x40},
        {true, true, 4, 0x02},
        {false, false, 6, 0x02},
        {false, true, 6, 0x40},
    };
    for (const case_t &c : cases) {
        // A fresh colour space for each case, so the flags of one case cannot carry over to the
        // next.
        _displayio_colorspace_t mono = colorspace_of(1);
        mono.pixels_in_byte_share_row = c.share_row;
        mono.reverse_pixels_in_byte = c.reverse;
        rendered_t out = render(root, mono, area_of(0, 0, 4, 16));
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(out.buffer.data());
        // 4 x 16 pixels at one bit each fill 64 bits, or 8 bytes. Checking all of them catches a
        // stray bit as well as a misplaced one.
        for (size_t i = 0; i < 8; i++) {
            EXPECT_EQ(bytes[i], i == c.byte ? c.value : 0) << c.share_row << c.reverse << " byte " << i;
        }
    }
}

}  // namespace
