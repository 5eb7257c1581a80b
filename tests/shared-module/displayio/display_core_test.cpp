// The display core every display kind embeds: rotations and their
// transforms, the root group's hand-over, one refresh at a time (and one
// that raises is over), clipping widened to whole bytes of packed pixels;
// and the terminal's scrolling, which moves a grid's top-left row instead
// of its cells.
#include <gtest/gtest.h>

#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "py/runtime.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/displayio/refresh_areas.h"
#include "supervisor/shared/tick.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

// The core asks the console to size itself for each new display: counted
// here instead.
int terminal_starts;
// Takes the place of the console's own start function and ignores the size it is given. The
// counter is shared by the whole program, so a test has to compare it with a value read
// beforehand.
void supervisor_start_terminal(uint16_t, uint16_t) {
    terminal_starts++;
}

namespace {

// Fixture with one display core that each test builds through construct(). The core is a plain
// member, not an object allocated on the interpreter's heap.
class DisplayCore : public CoreTest {
protected:
    displayio_display_core_t core{};

    // Defaults to 16-bit colour, where a pixel fills whole bytes and the row-sharing flag has no
    // effect on clipping. The core is cleared first so that a second call within one test, as in
    // the clipping loop, starts with nothing left from the previous display.
    void construct(uint16_t width, uint16_t height, uint16_t rotation, uint16_t depth = 16,
                   bool pixels_in_byte_share_row = true) {
        core = {};
        displayio_display_core_construct(&core, width, height, rotation, depth, false, pixels_in_byte_share_row, 1,
                                          false, false);
    }
};

// One core goes through all the rotations in turn, so each case also shows that nothing remains of
// the one before it.
TEST_F(DisplayCore, RotationsSetTransformAndControllerArea) {
    struct Case {
        int rotation;
        uint16_t stored;
        bool transpose, mirror_x, mirror_y;
        int16_t x2, y2;
        uint16_t x;
        int8_t dx;
        uint16_t y;
        int8_t dy;
    };
    // A mirrored axis starts at its far end and steps by -1: at 90 degrees x starts at 240 with dx
    // -1. Transposing swaps the controller area to 240 by 320. 450 is reduced to 90 before it is
    // stored, while -90 ends up in the unsigned field as 65536 - 90 = 65446.
    const Case cases[] = {
        {0, 0, false, false, false, 320, 240, 0, 1, 0, 1},
        {90, 90, true, true, false, 240, 320, 240, -1, 0, 1},
        {180, 180, false, true, true, 320, 240, 320, -1, 240, -1},
        {270, 270, true, false, true, 240, 320, 0, 1, 320, -1},
        {450, 90, true, true, false, 240, 320, 240, -1, 0, 1},
        {-90, 65446, true, true, false, 240, 320, 240, -1, 0, 1},
        {45, 45, true, true, false, 240, 320, 240, -1, 0, 1},
    };
    construct(320, 240, 0);
    for (const Case &c : cases) {
        displayio_display_core_set_rotation(&core, c.rotation);
        SCOPED_TRACE(c.rotation);
        EXPECT_EQ(core.rotation, c.stored);
        EXPECT_EQ(core.transform.transpose_xy, c.transpose);
        EXPECT_EQ(core.transform.mirror_x, c.mirror_x);
        EXPECT_EQ(core.transform.mirror_y, c.mirror_y);
        EXPECT_EQ(core.area.x2, c.x2);
        EXPECT_EQ(core.area.y2, c.y2);
        EXPECT_EQ(core.transform.x, c.x);
        EXPECT_EQ(core.transform.dx, c.dx);
        EXPECT_EQ(core.transform.y, c.y);
        EXPECT_EQ(core.transform.dy, c.dy);
        EXPECT_EQ(core.transform.scale, 1);
    }
    // The last case left the controller area at 240 by 320, yet width and height still read 320 by
    // 240: they describe the display as drawn on, not the controller's memory.
    EXPECT_EQ(displayio_display_core_get_width(&core), 320);
    EXPECT_EQ(displayio_display_core_get_height(&core), 240);
}

TEST_F(DisplayCore, ConstructionStartsTheConsoleAndClearsTheRefreshStamp) {
    int before = terminal_starts;
    construct(128, 64, 90, 1);
    EXPECT_EQ(terminal_starts, before + 1);
    EXPECT_EQ(core.colorspace.depth, 1);
    EXPECT_EQ(core.colorspace.grayscale_bit, 7);
    EXPECT_EQ(core.last_refresh, 0u);
    // 128 by 64 at 90 degrees is transposed, so the controller's x range ends at 64.
    EXPECT_EQ(core.area.x2, 64);
    EXPECT_EQ(core.current_group.get(), nullptr);
}

TEST_F(DisplayCore, RootGroupIsHandedOverOnlyWhenFree) {
    construct(64, 32, 0);
    displayio_group_t *root = make_group();
    ASSERT_TRUE(displayio_display_core_set_root_group(&core, root));
    EXPECT_TRUE(root->in_group);
    EXPECT_TRUE(root->active);
    // Cleared by hand, so that a redraw requested by the next call would show.
    core.full_refresh = false;
    EXPECT_TRUE(displayio_display_core_set_root_group(&core, root));
    EXPECT_FALSE(core.full_refresh) << "showing the same root again must not redraw";

    displayio_group_t *parent = make_group();
    displayio_group_t *child = make_group();
    group_append(parent, child);
    // The child already belongs to a parent, so the call answers false and the current root stays
    // in place.
    EXPECT_FALSE(displayio_display_core_set_root_group(&core, child));
    EXPECT_EQ(core.current_group.get(), root);

    // A null root releases the old group, which is then neither in a group nor active and can be
    // used elsewhere.
    EXPECT_TRUE(displayio_display_core_set_root_group(&core, nullptr));
    EXPECT_FALSE(root->in_group);
    EXPECT_FALSE(root->active);
    EXPECT_TRUE(core.full_refresh);
}

TEST_F(DisplayCore, OneRefreshAtATimeStampedAtStartAndFinish) {
    construct(64, 32, 0);
    // The largest possible stamp fails the upper bound below unless the start overwrites it; the
    // same trick is repeated for the finish.
    core.last_refresh = UINT64_MAX;
    uint64_t before = supervisor_ticks_ms64();
    EXPECT_TRUE(displayio_display_core_start_refresh(&core));
    // Refused because the first refresh is still open. Only after the finish does a start succeed
    // again.
    EXPECT_FALSE(displayio_display_core_start_refresh(&core));
    EXPECT_GE(core.last_refresh, before);
    EXPECT_LE(core.last_refresh, supervisor_ticks_ms64());
    core.last_refresh = UINT64_MAX;
    core.full_refresh = true;
    displayio_display_core_finish_refresh(&core);
    EXPECT_LE(core.last_refresh, supervisor_ticks_ms64());
    EXPECT_FALSE(core.full_refresh);
    EXPECT_TRUE(displayio_display_core_start_refresh(&core));
}

TEST_F(DisplayCore, ARefreshThatRaisesIsOver) {
    construct(64, 32, 0);
    // Makes the whole display due for sending, so the callback runs and raises.
    core.full_refresh = true;
    ql_obj_t exc = catch_exception([&] {
        displayio_refresh_areas(&core, [](const displayio_area_t *) -> bool {
            ql_raise_OSError(5);
        });
    });
    EXPECT_EQ(exception_text(exc), "OSError: [Errno 5] Input/output error\n");
    // A start succeeds only when no refresh is open, so this shows that the exception closed the
    // one it interrupted.
    EXPECT_TRUE(displayio_display_core_start_refresh(&core));
}

TEST_F(DisplayCore, ClippingCutsToTheDisplayAndWidensPackedBytes) {
    struct Case {
        uint16_t depth;
        bool share_row;
        displayio_area_t in;
        bool inside;
        int x1, y1, x2, y2;
    };
    // At depth 1 a byte holds 8 pixels, and the axis they share is widened to multiples of 8.
    // Stacked in a column, y 5..13 becomes 0..16 and x stays 3..10; side by side in a row, x 3..10
    // becomes 0..16 and y stays. At depth 16 the area is only cut to 128 by 64, and depth 0 widens
    // nothing.
    const Case cases[] = {
        {1, false, area_of(3, 5, 10, 13), true, 3, 0, 10, 16},
        {1, true, area_of(3, 5, 10, 13), true, 0, 5, 16, 13},
        {16, true, area_of(-4, 60, 20, 80), true, 0, 60, 20, 64},
        {16, true, area_of(130, 0, 140, 10), false, 0, 0, 0, 0},
        {0, true, area_of(3, 5, 10, 13), true, 3, 5, 10, 13},
    };
    for (const Case &c : cases) {
        construct(128, 64, 0, c.depth, c.share_row);
        displayio_area_t clipped{};
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " share_row " << c.share_row);
        ASSERT_EQ(displayio_display_core_clip_area(&core, &c.in, &clipped), c.inside);
        // Coordinates are compared only for areas that touch the display; after a false result the
        // output is not examined.
        if (c.inside) {
            EXPECT_EQ(clipped.x1, c.x1);
            EXPECT_EQ(clipped.y1, c.y1);
            EXPECT_EQ(clipped.x2, c.x2);
            EXPECT_EQ(clipped.y2, c.y2);
        }
    }
}

TEST_F(DisplayCore, FillWithoutRootWritesNothing) {
    construct(16, 16, 0);
    displayio_area_t area = area_of(0, 0, 4, 4);
    uint32_t mask[1] = {0};
    // 16 pixels of 16 bits fill exactly these 8 words. The non-zero pattern would reveal a buffer
    // that was cleared although nothing was drawn.
    uint32_t buffer[8] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA,
                          0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_FALSE(displayio_display_core_fill_area(&core, &area, mask, buffer));
    EXPECT_EQ(mask[0], 0u);
    EXPECT_EQ(buffer[0], 0xAAAAAAAAu);
}

class TerminalScroll : public CoreTest {};

// Cell row 0 starts on the bottom screen row; a line feed off the bottom
// moves the top-left row on by one and blanks the new bottom row.
TEST_F(TerminalScroll, LineFeedMovesTheTopLeftRowNotTheCells) {
    // A grid of 10 columns and 4 rows, each cell one 6 by 12 glyph. Screen row s shows cell row (s
    // + top_left_y) modulo 4.
    displayio_tilegrid_t *grid = make_grid(&supervisor_terminal_font_bitmap, make_palette({0, 0xFFFFFF}), 10, 4, 6,
                                           12);
    terminalio_terminal_obj_t terminal{};
    terminal.base.type = &terminalio_terminal_type;
    common_hal_terminalio_terminal_construct(&terminal, grid, QL_OBJ_FROM_PTR(&supervisor_terminal_font), nullptr);
    // With the top-left row at 1, the bottom screen row 3 shows cell row (3 + 1) modulo 4 = 0,
    // which is where the cursor starts.
    EXPECT_EQ(grid->top_left_y, 1);
    int errcode = 0;
    common_hal_terminalio_terminal_write(&terminal, reinterpret_cast<const uint8_t *>("A\n"), 2, &errcode);
    // Tile numbers count from the space character, so 'A' (65) is tile 33. It stays in cell row 0
    // after the scroll.
    EXPECT_EQ(common_hal_displayio_tilegrid_get_tile(grid, 0, 0), 'A' - 32);
    EXPECT_EQ(grid->top_left_y, 2);
    // The bottom screen row is now cell row (3 + 2) modulo 4 = 1, and the cursor, which counts
    // cell rows, follows it there.
    EXPECT_EQ(terminal.cursor_y, 1);
    for (uint16_t x = 0; x < 10; x++) {
        // Tile 0 is the space, so the new bottom row is blank.
        EXPECT_EQ(common_hal_displayio_tilegrid_get_tile(grid, x, 1), 0) << "column " << x;
    }
    // ESC [2J shows cell row 0 at the top again.
    common_hal_terminalio_terminal_write(&terminal, reinterpret_cast<const uint8_t *>("\x1b[2J"), 4, &errcode);
    EXPECT_EQ(grid->top_left_y, 0);
    EXPECT_EQ(terminal.cursor_y, 0);
}

} // namespace
