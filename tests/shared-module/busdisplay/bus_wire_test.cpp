// What bus displays put on the wire, read at the display bus: the RAM
// window commands for each addressing mode, the 9-bit packing of
// three-wire buses, init sequences with their waits, the cutting of a
// refresh into chunks, and a refresh that loses the bus midway.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared-bindings/busdisplay/BusDisplay.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/chunks.h"
#include "shared-module/fourwire/nine_bit.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/fake_bus.h"

// Drives the packing, chunk planning, window and display code against a fake bus that logs every
// send, and compares the log with byte strings worked out by hand. The first two tests call the
// packing and chunk functions directly, without the bus. One fixture builds a display core and bus
// to look at window commands alone; the other constructs a whole display and refreshes it. The
// log, the recorded delays and the count of transactions still allowed are shared globals, so the
// fixtures clear the fake bus first and helpers empty the log before the sends they examine.
QL_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, QL_QSTR_BusDisplay, QL_TYPE_FLAG_NONE, protocol,
                         &busdisplay_busdisplay_kind);

namespace {

// Each byte becomes nine bits, the data/command bit first, packed from the top bit down. Data
// 0xA5, 0x3C is 1 10100101 1 00111100, which regroups as D2 CF and two leftover bits padded to 00.
// The result is true when the last byte is padded: 2 x 9 = 18 bits do not fill 3 bytes, while 8 x
// 9 = 72 bits fill 9 exactly.
TEST(NineBitPacking, WordsPackBackToBackWithTheirDataCommandBit) {
    struct Case {
        const char *name;
        bool data;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
        bool partial;
    };
    const Case cases[] = {
        {"two data bytes", true, {0xA5, 0x3C}, {0xD2, 0xCF, 0x00}, true},
        {"one command byte", false, {0x2C}, {0x16, 0x00}, true},
        {"eight bytes end aligned", true, {1, 2, 3, 4, 5, 6, 7, 8}, {0x80, 0xC0, 0xA0, 0x70, 0x48, 0x2C, 0x1A, 0x0F, 0x08},
         false},
        {"nothing", true, {}, {}, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        bool partial = fourwire_pack_nine_bit(c.data, c.in.data(), (uint32_t)c.in.size(),
                                              [&out](uint8_t byte) { out.push_back(byte); });
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(partial, c.partial) << c.name;
    }
}

TEST(Chunks, EveryChunkFitsTheBufferAndTheAreaIsCoveredOnce) {
    struct Case {
        const char *name;
        int16_t width, height;
        uint8_t depth;
        bool share_row;
        uint16_t rows, columns;
        uint32_t count;
    };
    // The expected counts are columns of chunks times rows of chunks. A width of 600 in strips of
    // 256 needs 3, the last 88 wide, and 2 rows make 6 chunks. A width of 1000 in strips of 512
    // needs 2, and 16 rows taken 8 at a time double that to 4. Where a byte runs down a column,
    // the row count stays a multiple of 8 so that no byte is split.
    const Case cases[] = {
        {"rows of a 240-wide 16-bit panel", 240, 240, 16, true, 1, 240, 240},
        {"a row wider than the buffer is cut in strips", 600, 2, 16, true, 1, 256, 6},
        {"1-bit bytes down columns: whole bytes of rows", 128, 64, 1, false, 32, 128, 2},
        // capacity / width would leave no row: a byte of rows, fewer columns.
        {"1-bit bytes down columns, wider than capacity / 8", 1000, 16, 1, false, 8, 512, 4},
    };
    for (const Case &c : cases) {
        _displayio_colorspace_t colorspace = {};
        colorspace.depth = c.depth;
        colorspace.pixels_in_byte_share_row = c.share_row;
        displayio_area_t area = {0, 0, c.width, c.height, nullptr};
        displayio_chunks_t chunks;
        displayio_chunks_plan(&chunks, &area, &colorspace, false, 0);
        EXPECT_EQ(chunks.rows, c.rows) << c.name;
        EXPECT_EQ(chunks.columns, c.columns) << c.name;
        EXPECT_EQ(chunks.count, c.count) << c.name;
        uint32_t covered = 0;
        displayio_area_t chunk;
        while (displayio_chunks_next(&chunks, &chunk)) {
            // The limit is compared in bits, because at depth 1 a pixel is less than a byte.
            EXPECT_LE(displayio_area_size(&chunk) * c.depth, DISPLAYIO_CHUNK_WORDS * 32) << c.name;
            covered += displayio_area_size(&chunk);
        }
        EXPECT_EQ(covered, displayio_area_size(&area)) << c.name;
    }
}

class BusWire : public CoreTest {
protected:
    displayio_display_core_t core{};
    displayio_display_bus_t bus{};

    void SetUp() override {
        CoreTest::SetUp();
        fake_bus_clear();
    }

    // Rebuilds core and bus from scratch, so one test can call it repeatedly with different
    // settings. The ram value is passed for both dimensions; the cases use 255 and 256, the two
    // sides of the switch from one-byte to two-byte coordinates. Giving a set-current command for
    // columns also turns on 0x4F for rows.
    void make(uint16_t ram, int16_t colstart = 0, bool data_as_commands = false, bool sh1107 = false,
              uint16_t set_current = NO_COMMAND, uint16_t depth = 16, bool share_row = true) {
        core = {};
        displayio_display_core_construct(&core, 240, 320, 0, depth, false, share_row, 1, false, false);
        displayio_display_bus_construct(&bus, fake_bus_obj(), ram, ram, colstart, 0, 0x2A, 0x2B, set_current,
                                        set_current == NO_COMMAND ? NO_COMMAND : 0x4F, data_as_commands, false, sh1107,
                                        false);
    }

    // Returns only the sends of this one window update, as the log is emptied first.
    std::string window(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
        fake_sends.clear();
        displayio_area_t area = {x1, y1, x2, y2, nullptr};
        displayio_display_bus_set_region_to_update(&bus, &core, &area);
        return fake_sends_text();
    }
};

TEST_F(BusWire, WindowCommandsForEachAddressing) {
    // End coordinates go out inclusive: 240 columns end at 239 = 0xef and 320 rows at 319 =
    // 0x013f.
    make(256);
    EXPECT_EQ(window(0, 0, 240, 320), "C 2a|D 00 00 00 ef|C 2b|D 00 00 01 3f");
    make(255);
    // With one-byte coordinates only the low byte of 319 is sent, 0x3f.
    EXPECT_EQ(window(0, 0, 240, 320), "C 2a|D 00 ef|C 2b|D 00 3f");
    make(255, 0, true);
    // Here the coordinates travel in the same command send as their command byte, with no data
    // send.
    EXPECT_EQ(window(0, 0, 240, 320), "Ct 2a 00 ef|Ct 2b 00 3f");
    make(256, 80);
    // The column start of 80 = 0x50 shifts both column ends: 239 + 80 = 319 = 0x013f. Rows are not
    // shifted.
    EXPECT_EQ(window(0, 0, 240, 320), "C 2a|D 00 50 01 3f|C 2b|D 00 00 01 3f");
    // Set-current commands repeat the start address.
    make(255, 0, false, false, 0x4E);
    EXPECT_EQ(window(3, 5, 10, 9), "C 2a|D 03 09|C 4e|D 03|C 2b|D 05 08|C 4f|D 05");
    make(256, 0, false, false, 0x4E);
    EXPECT_EQ(window(3, 5, 10, 9), "C 2a|D 00 03 00 09|C 4e|D 00 03|C 2b|D 00 05 00 08|C 4f|D 00 05");
}

TEST_F(BusWire, PackedPixelsAddressBytes) {
    // Eight pixels of a column per byte: rows 8 to 16 are byte row 1.
    make(255, 0, false, false, NO_COMMAND, 1, false);
    // The exclusive row end 16 becomes byte row 16 / 8 - 1 = 1, the same as the start 8 / 8, so a
    // single byte row is addressed.
    EXPECT_EQ(window(0, 8, 8, 16), "C 2a|D 00 07|C 2b|D 01 01");
    // SH1107 pages: column 0x25 and page 3.
    make(255, 0, false, true, NO_COMMAND, 1, false);
    // The column goes out as two nibbles, high one first: 0x25 gives 0x10 | 2 = 0x12, then 0x05.
    // The page is 24 / 8 = 3, sent as 0xb3. Only the start is sent, not the end.
    EXPECT_EQ(window(0x25, 24, 0x30, 32), "C 2a|D 12 05|C 2b|D b3");
}

TEST_F(BusWire, WindowStopsWhereTheBusIsRefused) {
    make(256);
    // One transaction is enough for the column window; the row window needs a second one, is
    // refused, and leaves no trace in the log.
    fake_transactions_left = 1;
    EXPECT_EQ(window(0, 0, 240, 320), "C 2a|D 00 00 00 ef");
    // With no bus object the bus still reports itself free, yet a transaction cannot begin, so
    // callers have to check the result of the begin call too.
    bus.bus = QL_OBJ_NULL;
    EXPECT_TRUE(displayio_display_bus_is_free(&bus));
    EXPECT_FALSE(displayio_display_bus_begin_transaction(&bus));
}

class BusDisplayWire : public CoreTest {
protected:
    busdisplay_busdisplay_obj_t *display = nullptr;

    void SetUp() override {
        CoreTest::SetUp();
        fake_bus_clear();
    }

    // The display is released before the core is torn down, so a display built by a test does not
    // outlive it.
    void TearDown() override {
        common_hal_displayio_release_displays();
        CoreTest::TearDown();
    }

    // Builds a display through the same argument struct for all tests and leaves the
    // initialisation sends in the log. Tests that look at those sends call this directly, because
    // make() empties the log afterwards.
    void construct(uint16_t width, uint16_t height, const uint8_t *init, uint16_t init_len, uint16_t depth = 16,
                   bool share_row = true, bool sh1107 = false, uint16_t rotation = 0) {
        busdisplay_construct_args_t args = {};
        args.bus = fake_bus_obj();
        args.init_sequence = init;
        args.init_sequence_len = init_len;
        args.width = width;
        args.height = height;
        args.rotation = rotation;
        args.color_depth = depth;
        args.pixels_in_byte_share_row = share_row;
        args.bytes_per_cell = 1;
        args.set_column_command = 0x2A;
        args.set_row_command = 0x2B;
        args.write_ram_command = 0x2C;
        args.brightness_command = NO_COMMAND;
        args.brightness = 1;
        args.native_frames_per_second = 60;
        args.backlight_on_high = true;
        args.SH1107_addressing = sh1107;
        // With automatic refresh off, pixels are sent only when a test asks for a refresh, which
        // keeps the log predictable.
        args.auto_refresh = false;
        display = reinterpret_cast<busdisplay_busdisplay_obj_t *>(allocate_display_or_raise());
        display->base.type = &busdisplay_busdisplay_type;
        common_hal_busdisplay_busdisplay_construct(display, &args);
    }

    void make(uint16_t width, uint16_t height, uint16_t depth = 16, bool share_row = true, bool sh1107 = false,
              uint16_t rotation = 0) {
        construct(width, height, nullptr, 0, depth, share_row, sh1107, rotation);
        fake_sends.clear();
    }

    // The sizes of the pixel sends of the last refresh.
    std::vector<size_t> pixel_sends() {
        std::vector<size_t> sizes;
        // A pixel send is recognised by its predecessor: a data send directly after the single
        // byte 0x2C, the write command set in construct(). The loop starts at 1 because it looks
        // one entry back.
        for (size_t i = 1; i < fake_sends.size(); i++) {
            if (fake_sends[i].byte_type == DISPLAY_DATA && fake_sends[i - 1].bytes == std::vector<uint8_t>{0x2C}) {
                sizes.push_back(fake_sends[i].bytes.size());
            }
        }
        return sizes;
    }

    void full_refresh() {
        fake_sends.clear();
        // Setting the flag makes the whole display due again, even if nothing has changed since
        // the last refresh.
        display->core.full_refresh = true;
        common_hal_busdisplay_busdisplay_refresh(display, DISPLAYIO_NO_FRAME_LIMIT, DISPLAYIO_NO_FRAME_LIMIT);
    }
};

TEST_F(BusDisplayWire, InitSequenceSendsEntriesAndWaits) {
    fake_bus_clear();
    // Each entry is a command, a length byte and its data; bit 0x80 of the length means a delay
    // byte follows. 0x01 has no data and waits 0x96 = 150 ms, while a delay byte of 0xFF stands
    // for 500 ms. 0x3A carries one data byte and 0x29 none, and without a delay byte both wait 10
    // ms.
    const uint8_t init[] = {0x01, 0x80, 0x96, 0x11, 0x80, 0xFF, 0x3A, 0x01, 0x55, 0x29, 0x00};
    construct(8, 8, init, sizeof(init));
    EXPECT_EQ(fake_sends_text(), "C 01|D|C 11|D|Ct 3a|D 55|C 29|D");
    EXPECT_EQ(fake_delays_ms, (std::vector<uint32_t>{150, 500, 10, 10}));
}

TEST_F(BusDisplayWire, RefreshCutsChunksThatFitTheBuffer) {
    struct Case {
        const char *name;
        uint16_t width, height, depth;
        bool share_row;
        uint16_t rotation;
        size_t chunks, bytes;
    };
    // A row of 240 pixels at 2 bytes is 480 bytes, so each row or rotated column is a chunk of its
    // own. At 1 bit, 128 columns by 32 rows make 128 x 32 / 8 = 512 bytes, and 64 rows need two
    // such chunks.
    const Case cases[] = {
        {"240x240 at 16 bits: rows", 240, 240, 16, true, 0, 240, 480},
        {"rotated: controller columns", 240, 240, 16, true, 90, 240, 480},
        {"128x64 1-bit, bytes down columns", 128, 64, 1, false, 0, 2, 512},
    };
    for (const Case &c : cases) {
        make(c.width, c.height, c.depth, c.share_row, false, c.rotation);
        full_refresh();
        std::vector<size_t> sizes = pixel_sends();
        EXPECT_EQ(sizes.size(), c.chunks) << c.name;
        EXPECT_EQ(sizes, std::vector<size_t>(c.chunks, c.bytes)) << c.name;
        // Each pass constructs a new display, so the current one is released before the next.
        common_hal_displayio_release_displays();
    }
}

TEST_F(BusDisplayWire, SH1107RefreshGoesPageByPage) {
    // 64 rows make 8 pages of 8 rows, and each page takes 64 bytes, one per column. The chunks
    // stay one page high even though a larger one would fit the buffer.
    make(64, 64, 1, false, true);
    full_refresh();
    std::vector<uint8_t> pages;
    for (size_t i = 1; i < fake_sends.size(); i++) {
        // The send right after the row command 0x2B carries the page byte, 0xB0 plus the page
        // number.
        if (fake_sends[i - 1].bytes == std::vector<uint8_t>{0x2B}) {
            pages.push_back(fake_sends[i].bytes.at(0));
        }
    }
    EXPECT_EQ(pages, (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}));
    EXPECT_EQ(pixel_sends(), std::vector<size_t>(8, 64));
}

TEST_F(BusDisplayWire, ARefreshThatLosesTheBusIsDrawnWholeNextTime) {
    make(240, 240);
    display->core.full_refresh = true;
    // The bus is lost after the first chunk (window: 2 transactions,
    // pixels: 1).
    fake_transactions_left = 3;
    common_hal_busdisplay_busdisplay_refresh(display, DISPLAYIO_NO_FRAME_LIMIT, DISPLAYIO_NO_FRAME_LIMIT);
    EXPECT_EQ(pixel_sends().size(), 1u);
    // The flag has to survive the aborted refresh; if it were cleared, the 239 rows not yet sent
    // would stay undrawn.
    EXPECT_TRUE(display->core.full_refresh);
    fake_sends.clear();
    // A negative count lifts the limit: this refresh gets through 240 chunks of three transactions
    // each.
    fake_transactions_left = -1;
    common_hal_busdisplay_busdisplay_refresh(display, DISPLAYIO_NO_FRAME_LIMIT, DISPLAYIO_NO_FRAME_LIMIT);
    // The count is 240 and not 239: the retry starts over rather than resuming after the row
    // already sent.
    EXPECT_EQ(pixel_sends().size(), 240u);
    // A program that holds the bus: nothing is drawn and nothing forgotten.
    display->core.full_refresh = true;
    fake_sends.clear();
    // With no transaction allowed at all, not even a window command may reach the log.
    fake_transactions_left = 0;
    common_hal_busdisplay_busdisplay_refresh(display, DISPLAYIO_NO_FRAME_LIMIT, DISPLAYIO_NO_FRAME_LIMIT);
    EXPECT_TRUE(fake_sends.empty());
    EXPECT_TRUE(display->core.full_refresh);
}

TEST_F(BusDisplayWire, AutoRefreshHoldsOneTickRequest) {
    make(8, 8);
    // The counter is compared relative to this starting value, so requests held elsewhere do not
    // matter.
    int before = fake_ticks_enabled;
    common_hal_busdisplay_busdisplay_set_auto_refresh(display, true);
    common_hal_busdisplay_busdisplay_set_auto_refresh(display, true);
    // The second enable must not add a request; releasing the display gives back just one, and a
    // doubled request would keep the tick running.
    EXPECT_EQ(fake_ticks_enabled, before + 1);
    common_hal_displayio_release_displays();
    EXPECT_EQ(fake_ticks_enabled, before);
}

} // namespace
