// What e-paper displays put on the wire, read at the display bus: command
// sequences with their waits, the planes of a refresh cut into bands of
// rows (a row wider than the buffer in pieces, in RAM order), the windows
// of changed areas, the clean pass of multi-colour panels, and the tick
// request an update holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared-bindings/epaperdisplay/EPaperDisplay.h"
#include "shared-module/displayio/__init__.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/fake_bus.h"
#include "tests/shared-module/displayio/scene.h"

QL_DEFINE_CONST_OBJ_TYPE(epaperdisplay_epaperdisplay_type, QL_QSTR_EPaperDisplay, QL_TYPE_FLAG_NONE, protocol,
                         &epaperdisplay_epaperdisplay_kind);

namespace {

// The clean of an 8 x 4 multi-colour panel: colour 7 everywhere, a row of
// width / 2 bytes for each row, then the update.
const char kCleaned[] = "C 24|D 77 77 77 77|D 77 77 77 77|D 77 77 77 77|D 77 77 77 77|C 20|D";

class EPaperWire : public CoreTest {
protected:
    epaperdisplay_epaperdisplay_obj_t *display = nullptr;
    epaperdisplay_construct_args_t args{};
    std::vector<uint8_t> start;
    std::vector<uint8_t> stop;
    std::vector<uint8_t> refresh = {0x20, 0x00};

    void SetUp() override {
        CoreTest::SetUp();
        fake_bus_clear();
        args.bus = fake_bus_obj();
        args.width = 296;
        args.height = 128;
        args.ram_width = 296;
        args.ram_height = 128;
        args.set_column_window_command = 0x44;
        args.set_row_window_command = 0x45;
        args.set_current_column_command = NO_COMMAND;
        args.set_current_row_command = NO_COMMAND;
        args.write_black_ram_command = 0x24;
        args.write_color_ram_command = NO_COMMAND;
        args.refresh_time = 1000;
        args.seconds_per_frame = 0;
    }

    void TearDown() override {
        common_hal_displayio_release_displays();
        CoreTest::TearDown();
    }

    void make() {
        args.start_sequence = start.data();
        args.start_sequence_len = (uint16_t)start.size();
        args.stop_sequence = stop.data();
        args.stop_sequence_len = (uint16_t)stop.size();
        args.refresh_sequence = refresh.data();
        args.refresh_sequence_len = (uint16_t)refresh.size();
        display = reinterpret_cast<epaperdisplay_epaperdisplay_obj_t *>(allocate_display_or_raise());
        display->base.type = &epaperdisplay_epaperdisplay_type;
        common_hal_epaperdisplay_epaperdisplay_construct(display, &args);
        fake_sends.clear();
        fake_delays_ms.clear();
    }

    // Index of the first send that is exactly this command, from `from`.
    size_t find_command(uint8_t command, size_t from = 0) {
        for (size_t i = from; i < fake_sends.size(); i++) {
            if (fake_sends[i].byte_type == DISPLAY_COMMAND && fake_sends[i].bytes == std::vector<uint8_t>{command}) {
                return i;
            }
        }
        return SIZE_MAX;
    }

    // A seven-colour panel of 8 x 4 whose update (no busy pin) ends at once.
    void make_multi_colour() {
        args.acep = true;
        args.refresh_time = 0;
        args.width = args.ram_width = 8;
        args.height = args.ram_height = 4;
        make();
    }

    // Shows the grids in a root group of their own.
    void show(std::initializer_list<displayio_tilegrid_t *> grids) {
        displayio_group_t *root = make_group();
        for (displayio_tilegrid_t *grid : grids) {
            group_append(root, grid);
        }
        common_hal_epaperdisplay_epaperdisplay_set_root_group(display, root);
    }

    // A two-plane panel of 64 x 16 showing two 8 x 8 bitmaps, at (0, 0) and
    // (48, 8), refreshed; then a pixel of each changes.
    void change_two_areas() {
        args.width = args.ram_width = 64;
        args.height = args.ram_height = 16;
        args.write_color_ram_command = 0x26;
        make();
        displayio_palette_t *palette = make_palette({0xFFFFFF, 0x000000});
        displayio_bitmap_t *left = make_bitmap(8, 8, 1);
        displayio_bitmap_t *right = make_bitmap(8, 8, 1);
        show({make_grid(left, palette), make_grid(right, palette, 1, 1, 0, 0, 48, 8)});
        ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
        fake_sends.clear();
        common_hal_displayio_bitmap_set_pixel(left, 1, 1, 1);
        common_hal_displayio_bitmap_set_pixel(right, 2, 3, 1);
    }

    // The sizes of the data sends that follow the plane command at `at`.
    std::vector<size_t> plane_sizes(size_t at) {
        std::vector<size_t> sizes;
        for (size_t i = at + 1; i < fake_sends.size() && fake_sends[i].byte_type == DISPLAY_DATA; i++) {
            sizes.push_back(fake_sends[i].bytes.size());
        }
        return sizes;
    }
};

TEST_F(EPaperWire, FullRefreshWritesBandsOfWholeRows) {
    make();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    // The window for the whole panel: 296 RAM columns take two-byte
    // addresses, each counting bytes of 8 pixels.
    size_t window = find_command(0x44);
    EXPECT_EQ(fake_sends_text(window, 4), "C 44|D 00 00 00 24|C 45|D 00 7f");
    size_t plane = find_command(0x24);
    std::vector<size_t> expected(9, 481);
    expected.push_back(407);
    EXPECT_EQ(plane_sizes(plane), expected);
    EXPECT_EQ(find_command(0x24, plane + 1), SIZE_MAX);
    // Then the refresh sequence: the update begins.
    EXPECT_EQ(fake_sends_text(fake_sends.size() - 2), "C 20|D");
    EXPECT_TRUE(display->refreshing);
}

TEST_F(EPaperWire, ASecondPlaneFollowsTheFirstAndCanBeInverted) {
    args.write_color_ram_command = 0x26;
    args.color_bits_inverted = true;
    make();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    size_t black = find_command(0x24);
    size_t colour = find_command(0x26);
    ASSERT_LT(black, colour);
    EXPECT_EQ(plane_sizes(colour).size(), 10u);
    // A mono panel renders nothing into the second plane: all zero bits,
    // inverted to all ones.
    const std::vector<uint8_t> &first_band = fake_sends[colour + 1].bytes;
    EXPECT_TRUE(std::all_of(first_band.begin(), first_band.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(EPaperWire, WithoutARowWindowTheWholePanelIsWritten) {
    args.set_row_window_command = NO_COMMAND;
    args.set_column_window_command = NO_COMMAND;
    args.width = args.ram_width = 16;
    args.height = args.ram_height = 8;
    make();
    displayio_bitmap_t *bitmap = make_bitmap(8, 8, 1);
    show({make_grid(bitmap, make_palette({0xFFFFFF, 0x000000}))});
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(find_command(0x44), SIZE_MAX);
    EXPECT_EQ(plane_sizes(find_command(0x24)), std::vector<size_t>{16});
    // One changed pixel: the whole panel again.
    fake_sends.clear();
    common_hal_displayio_bitmap_set_pixel(bitmap, 1, 1, 1);
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(plane_sizes(find_command(0x24)), std::vector<size_t>{16});
    // Nothing changed: nothing sent.
    fake_sends.clear();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(fake_sends_text(), "");
}

TEST_F(EPaperWire, SequencesSendEntriesWithTheirWaits) {
    start = {0x12, 0x80, 0xFF, 0x01, 0x02, 0xAA, 0xBB};
    stop = {0x10, 0x01, 0x01};
    args.width = args.ram_width = 16;
    args.height = args.ram_height = 8;
    args.start_up_time = 0.25f;
    make();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(fake_resets, 1);
    EXPECT_EQ(fake_sends_text(0, 4), "C 12|D|C 01|D aa bb");
    // The start-up wait, 500 ms for delay byte 255, no wait after an entry
    // without a delay byte.
    EXPECT_EQ(fake_delays_ms, (std::vector<uint32_t>{250, 500, 0, 0}));
    fake_sends.clear();
    common_hal_displayio_release_displays();
    EXPECT_EQ(fake_sends_text(), "C 10|D 01");
}

TEST_F(EPaperWire, TwoByteLengthsAndTheNumberedRefreshCommand) {
    start = {0x12, 0x00, 0x02, 0xAA, 0xBB};
    refresh = {0x20, 0x00, 0x00};
    args.two_byte_sequence_length = true;
    args.width = args.ram_width = 16;
    args.height = args.ram_height = 8;
    make();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(fake_sends_text(0, 2), "C 12|D aa bb");
    EXPECT_EQ(fake_sends_text(fake_sends.size() - 2), "C 20|D");
}

TEST_F(EPaperWire, MultiColourPanelsAreCleanedFirst) {
    make_multi_colour();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    // The clean, then the image.
    EXPECT_EQ(fake_sends_text(0, 7), kCleaned);
    EXPECT_NE(find_command(0x24, 7), SIZE_MAX);
}

TEST_F(EPaperWire, AnUpdateHoldsOneTickRequestHoweverOftenItIsRestarted) {
    args.width = args.ram_width = 16;
    args.height = args.ram_height = 8;
    make();
    int before = fake_ticks_enabled;
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    display->core.full_refresh = true;
    // No busy pin and an update of 1000 s: the next refresh starts while it
    // runs.
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(fake_ticks_enabled, before + 1);
    common_hal_displayio_release_displays();
    EXPECT_EQ(fake_ticks_enabled, before);
}

TEST_F(EPaperWire, ALostBusStopsTheRefreshAtItsAreaAndStillStartsTheUpdate) {
    change_two_areas();
    // The first area's window (2) and plane command (1) go out, its data
    // finds the bus taken.
    fake_transactions_left = 3;
    fake_refusals = 1;
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(fake_sends_text(), "C 44|D 00 00|C 45|D 01 01|C 24|C 20|D");
    EXPECT_TRUE(display->core.full_refresh);
}

TEST_F(EPaperWire, ARefreshThatLosesTheBusIsWrittenWholeNextTime) {
    make();
    // Waking takes none (empty start sequence); the window 2, the plane
    // command 1, the first band 1; the second band finds the bus taken,
    // the refresh sequence finds it free again.
    fake_transactions_left = 4;
    fake_refusals = 1;
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(plane_sizes(find_command(0x24)).size(), 1u);
    EXPECT_TRUE(display->core.full_refresh);
}

TEST_F(EPaperWire, ARowWiderThanTheBufferGoesOutInRamOrder) {
    // 4104 one-bit pixels a row: the 128-word buffer holds 4096 of them.
    args.width = args.ram_width = 4104;
    args.height = args.ram_height = 2;
    make();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    // Each row whole before the next: its first 4096 pixels, then the rest.
    EXPECT_EQ(plane_sizes(find_command(0x24)), (std::vector<size_t>{512, 1, 512, 1}));
}

TEST_F(EPaperWire, ChangedAreasAreWrittenEachInItsWindowPlaneByPlane) {
    change_two_areas();
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    // One pixel each, widened to a byte of 8: the left one in row 1, the
    // right one at x 50 in row 11.  Each plane of an area has its window.
    EXPECT_EQ(fake_sends_text(), "C 44|D 00 00|C 45|D 01 01|C 24|D bf|C 44|D 00 00|C 45|D 01 01|C 26|D 00|"
                                 "C 44|D 06 06|C 45|D 0b 0b|C 24|D df|C 44|D 06 06|C 45|D 0b 0b|C 26|D 00|"
                                 "C 20|D");
}

TEST_F(EPaperWire, TheColourPlaneOfATriColourPanelShowsTheHighlight) {
    args.width = args.ram_width = 16;
    args.height = args.ram_height = 2;
    args.write_color_ram_command = 0x26;
    args.highlight_color = 0xFF0000;
    args.color_bits_inverted = true;
    make();
    displayio_bitmap_t *bitmap = make_bitmap(16, 2, 2);
    show({make_grid(bitmap, make_palette({0xFFFFFF, 0x000000, 0xFF0000}))});
    common_hal_displayio_bitmap_set_pixel(bitmap, 0, 0, 1);
    common_hal_displayio_bitmap_set_pixel(bitmap, 9, 0, 2);
    common_hal_displayio_bitmap_set_pixel(bitmap, 15, 1, 2);
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    // Black at (0, 0), red at (9, 0) and (15, 1).  The black plane shows
    // red as dark; the colour plane has the red pixels' bits set, sent
    // inverted.
    EXPECT_EQ(fake_sends_text(find_command(0x24), 2), "C 24|D 7f bf ff fe");
    EXPECT_EQ(fake_sends_text(find_command(0x26), 2), "C 26|D ff bf ff fe");
}

TEST_F(EPaperWire, ACtrlCThatStopsTheRefreshAfterTheCleanLeavesTheImageToTheNext) {
    make_multi_colour();
    ql_sched_keyboard_interrupt();
    EXPECT_FALSE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    // Cleaned and updated, but no image.
    EXPECT_EQ(fake_sends_text(), kCleaned);
    fake_sends.clear();
    // The next refresh cleans again and writes the whole image.
    ASSERT_TRUE(common_hal_epaperdisplay_epaperdisplay_refresh(display));
    EXPECT_EQ(fake_sends_text(0, 7), kCleaned);
    size_t image = find_command(0x24, 7);
    ASSERT_NE(image, SIZE_MAX);
    EXPECT_EQ(plane_sizes(image), std::vector<size_t>{16});
}

} // namespace
