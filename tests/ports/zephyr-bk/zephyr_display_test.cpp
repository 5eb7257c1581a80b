// The board display over a fake display device: the pixel format it picks
// from what the device offers, the colour space that follows, the bands a
// refresh is written in (their sizes and descriptors), the conversions on
// the way (MONO10 inverted, AL_88 spread), and a refused write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common-hal/zephyr_display/Display.h"
#include "common-hal/zephyr_display/display_bands.h"
#include "shared-module/displayio/chunks.h"
#include "supervisor/shared/display.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

// What the display needs of the board around it, kept inert here: the
// console (its group is an empty one), the supervisor tick, the RTOS errors.
displayio_group_t brasswick_splash;
void supervisor_start_terminal(uint16_t, uint16_t) {
}
void supervisor_stop_terminal(void) {
}
void supervisor_enable_tick(void) {
}
void supervisor_disable_tick(void) {
}
void supervisor_tick_hold_quiet(void) {
}
// Takes the RTOS's negative error number and raises with the positive one, so -EIO arrives as EIO.
void raise_zephyr_error(int err) {
    ql_raise_OSError(-err);
}
bool device_is_ready(const struct device *dev) {
    return dev != nullptr;
}
// Pacing is the board's (tested there, on simulated time).
void ql_hal_delay_ms(uint32_t) {
}
bool autoreload_ready(void) {
    return false;
}

namespace {

// One recorded call. The descriptor and bytes are copies, because the caller is free to reuse its
// buffer for the next band while the tests read the records after the whole refresh.
struct write_record {
    uint16_t x, y;
    display_buffer_descriptor desc;
    std::vector<uint8_t> bytes;
};

// A display device that offers what a test says and records every write;
// write number `fail_at` (counting from 0) is refused.
struct fake_display {
    display_capabilities capabilities{};
    std::vector<write_record> writes;
    std::vector<display_pixel_format> formats_set;
    // Compared with the count of writes recorded so far, which is never negative, so -1 refuses
    // nothing.
    int fail_at = -1;
    int blanking_offs = 0;
};

// The driver functions below reach their state through this pointer and ignore the device they are
// passed. SetUp points it at the fixture's own fake_display, which must happen before a display is
// constructed.
fake_display *fake;

// Records the write first and refuses it afterwards, so a refused write is counted too: with
// fail_at 2 a refresh that stops there leaves three records.
int fake_write(const struct device *, uint16_t x, uint16_t y, const display_buffer_descriptor *desc, const void *buf) {
    int n = (int)fake->writes.size();
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    fake->writes.push_back({x, y, *desc, std::vector<uint8_t>(bytes, bytes + desc->buf_size)});
    return n == fake->fail_at ? -EIO : 0;
}

void fake_get_capabilities(const struct device *, display_capabilities *capabilities) {
    *capabilities = fake->capabilities;
}

// Stores the chosen format as the current one as well, so a later capabilities call reports what
// was set. The log lets a test tell a real change from a format that was left alone.
int fake_set_pixel_format(const struct device *, display_pixel_format format) {
    fake->formats_set.push_back(format);
    fake->capabilities.current_pixel_format = format;
    return 0;
}

int fake_blanking_off(const struct device *) {
    fake->blanking_offs++;
    return 0;
}

// The entries are matched by position, so their order has to follow the driver structure. The
// first slot is empty and must not be called by what is tested here.
const display_driver_api fake_api = {nullptr, fake_blanking_off, fake_write, fake_get_capabilities,
                                     fake_set_pixel_format};
device_state fake_state = {true, 0};
const struct device fake_device = {"fake", nullptr, &fake_api, &fake_state, nullptr, nullptr, INIT_DEFERRED, 0};

// Static, as the board's slot is: what the display points at must sit below
// the handle range's limit.
zephyr_display_display_obj_t the_display;

// A test calls build, then show_filled, then refreshes and reads device.writes. The fake device is
// new for each test, but the display is one static object, which build clears before constructing
// it again.
class BoardDisplay : public CoreTest {
protected:
    fake_display device;
    zephyr_display_display_obj_t &display = the_display;

    void SetUp() override {
        CoreTest::SetUp();
        fake = &device;
        brasswick_splash = {};
        common_hal_displayio_group_construct(&brasswick_splash, 1, 0, 0);
    }

    void build(uint16_t width, uint16_t height, uint32_t offered, display_pixel_format current,
               uint32_t screen_info = SCREEN_INFO_MONO_VTILED | SCREEN_INFO_MONO_MSB_FIRST) {
        // The capabilities have to be in place before the construct call, which picks the pixel
        // format from them. The type is set by hand because this object is static and not
        // allocated by the runtime.
        device.capabilities = {width, height, offered, screen_info, current, DISPLAY_ORIENTATION_NORMAL};
        display = {};
        display.base.type = &zephyr_display_display_type;
        common_hal_zephyr_display_display_construct_from_device(&display, &fake_device, 0, false);
    }

    // Shows a bitmap of one colour over the whole display.
    void show_filled(uint32_t color) {
        displayio_bitmap_t *bitmap = make_bitmap(display.core.width, display.core.height, 1);
        displayio_group_t *group = make_group();
        group_append(group, make_grid(bitmap, make_palette({color})));
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(common_hal_zephyr_display_display_set_root_group(&display, group));
        // Drops whatever was written while the group was being set, so that a test counts the
        // writes of its own refresh.
        device.writes.clear();
    }
};

// Each row gives what the device offers and its current format, then the expected choice. RGB_565
// wins even when RGB_888 is current, and RGB_888 wins over a current MONO01. AL_88 is composed as
// 8-bit grey, with alpha added only on the way out, and an unknown format is kept with a depth of
// 16.
TEST_F(BoardDisplay, PicksTheFirstOfItsFormatsTheDeviceOffersAndMatchesTheColourSpace) {
    struct Case {
        uint32_t offered;
        display_pixel_format current;
        display_pixel_format chosen;
        uint8_t depth;
        bool grayscale;
        bool reverse_bytes;
    } cases[] = {
        {PIXEL_FORMAT_RGB_565 | PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_RGB_565, 16, false, false},
        {0x3FFF, PIXEL_FORMAT_ARGB_8888, PIXEL_FORMAT_RGB_565, 16, false, false},
        {PIXEL_FORMAT_MONO01 | PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_MONO01, PIXEL_FORMAT_RGB_888, 24, false, false},
        {PIXEL_FORMAT_RGB_565X | PIXEL_FORMAT_L_8, PIXEL_FORMAT_L_8, PIXEL_FORMAT_RGB_565X, 16, false, true},
        {PIXEL_FORMAT_AL_88, PIXEL_FORMAT_AL_88, PIXEL_FORMAT_AL_88, 8, true, false},
        {PIXEL_FORMAT_MONO10, PIXEL_FORMAT_MONO10, PIXEL_FORMAT_MONO10, 1, true, false},
        // Nothing the display knows: the device's own format stays.
        {PIXEL_FORMAT_I_4, PIXEL_FORMAT_I_4, PIXEL_FORMAT_I_4, 16, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offered);
        device.formats_set.clear();
        build(64, 32, c.offered, c.current);
        EXPECT_EQ(display.pixel_format, c.chosen);
        // The device is told of a format only when it changes: the first row goes from RGB_888 to
        // RGB_565 and makes one call, while the AL_88 row makes none.
        EXPECT_EQ(device.formats_set.size(), c.chosen == c.current ? 0u : 1u);
        EXPECT_EQ(display.core.colorspace.depth, c.depth);
        EXPECT_EQ(display.core.colorspace.grayscale, c.grayscale);
        EXPECT_EQ(display.core.colorspace.reverse_bytes_in_word, c.reverse_bytes);
    }
    // Unlike formats_set, this counter is not cleared in the loop, so it adds up one call for each
    // of the seven builds. A new row in the table changes the number.
    EXPECT_EQ(device.blanking_offs, 7);
}

TEST_F(BoardDisplay, AWideAreaGoesAsOneRowBandsAndASmallOneInOneWrite) {
    build(320, 100, PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_565);
    show_filled(0xFF0000);
    ASSERT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    // A row is 320 pixels of 2 bytes, 640 bytes, which fills the band buffer of 160 words found
    // below. So each of the 100 rows needs its own write.
    ASSERT_EQ(device.writes.size(), 100u);
    for (uint16_t row = 0; row < 100; row++) {
        const write_record &w = device.writes[row];
        EXPECT_EQ(w.x, 0);
        EXPECT_EQ(w.y, row);
        EXPECT_EQ(w.desc.buf_size, 640u);
        EXPECT_EQ(w.desc.width, 320);
        EXPECT_EQ(w.desc.height, 1);
        // The pitch counts pixels, not the 640 bytes of the row.
        EXPECT_EQ(w.desc.pitch, 320);
        EXPECT_FALSE(w.desc.frame_incomplete);
    }
    // Red in RGB565, low byte first.
    EXPECT_EQ(device.writes[50].bytes[0], 0x00);
    // Full red sets the top five of the sixteen bits, 0xF800, which is stored as 0x00 and then
    // 0xF8.
    EXPECT_EQ(device.writes[50].bytes[1], 0xF8);
    displayio_chunks_t bands;
    displayio_area_t whole = {0, 0, 320, 100, nullptr};
    // Planning the same area directly must agree with the writes seen above: 160 words of 4 bytes
    // are 640 bytes, in 100 bands.
    displayio_band_room_t room = displayio_chunks_plan_bands(&bands, &whole, &display.core.colorspace, 16);
    EXPECT_EQ(room.buffer_words, 160u);
    EXPECT_EQ(bands.count, 100u);

    build(16, 16, PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_565);
    show_filled(0xFF0000);
    ASSERT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    ASSERT_EQ(device.writes.size(), 1u);
    // 16 x 16 pixels of 2 bytes are 512 bytes, below the 640 of a single wide row, so the whole
    // area fits one write.
    EXPECT_EQ(device.writes[0].desc.buf_size, 512u);
    EXPECT_EQ(device.writes[0].desc.height, 16);
}

TEST_F(BoardDisplay, MonochromeIsOneBitAndMono10IsInverted) {
    for (display_pixel_format format : {PIXEL_FORMAT_MONO01, PIXEL_FORMAT_MONO10}) {
        SCOPED_TRACE(format);
        build(16, 16, format, format);
        show_filled(0xFFFFFF);
        ASSERT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
        ASSERT_EQ(device.writes.size(), 1u);
        const write_record &w = device.writes[0];
        EXPECT_EQ(w.desc.buf_size, 32u);  // 256 pixels, 8 to a byte
        // White is composed as set bits. MONO10 shows a set bit as black, so every byte has to be
        // flipped before it reaches the device.
        uint8_t white = format == PIXEL_FORMAT_MONO01 ? 0xFF : 0x00;
        for (uint8_t byte : w.bytes) {
            EXPECT_EQ(byte, white);
        }
    }
    // A tall vertically tiled area: bands of a whole number of 8-row pages.
    build(320, 240, PIXEL_FORMAT_MONO01, PIXEL_FORMAT_MONO01);
    show_filled(0xFFFFFF);
    ASSERT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    // Each byte holds eight rows of one column, so a band may only begin at a multiple of 8. 240
    // rows make 30 pages, each of 320 bytes, and the second starts at row 8.
    ASSERT_EQ(device.writes.size(), 30u);
    EXPECT_EQ(device.writes[1].y, 8);
    EXPECT_EQ(device.writes[1].desc.buf_size, 320u);
}

TEST_F(BoardDisplay, Al88SpreadsEachLuminanceBeforeAnOpaqueAlpha) {
    build(16, 4, PIXEL_FORMAT_AL_88, PIXEL_FORMAT_AL_88);
    show_filled(0xFFFFFF);
    ASSERT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    ASSERT_EQ(device.writes.size(), 1u);
    const write_record &w = device.writes[0];
    // 16 x 4 pixels are 64, sent as two bytes each.
    ASSERT_EQ(w.desc.buf_size, 128u);
    for (size_t i = 0; i < 64; i++) {
        // White luminance and opaque alpha are both 0xFF, so this loop cannot show which comes
        // first. The distinct greys below settle the order.
        EXPECT_EQ(w.bytes[2 * i], 0xFF) << i;
        EXPECT_EQ(w.bytes[2 * i + 1], 0xFF) << i;
    }
    uint8_t grey[4] = {10, 20, 30, 40};
    uint8_t spread[8];
    memcpy(spread, grey, 4);
    // The conversion works in place: four grey bytes fill the front half of a buffer that must
    // have room for eight. A plain pass from the front would put the first alpha over the 20
    // before it was read.
    zephyr_display_convert_band(PIXEL_FORMAT_AL_88, spread, 4);
    const uint8_t expected[8] = {10, 0xFF, 20, 0xFF, 30, 0xFF, 40, 0xFF};
    EXPECT_EQ(memcmp(spread, expected, 8), 0);
}

TEST_F(BoardDisplay, ARefusedWriteIsNotReportedAsDrawnAndIsDrawnAgainNextTime) {
    build(320, 100, PIXEL_FORMAT_RGB_565, PIXEL_FORMAT_RGB_565);
    show_filled(0x00FF00);
    // Counting from 0, rows 0 and 1 are accepted and the third write is refused.
    device.fail_at = 2;
    EXPECT_FALSE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    EXPECT_EQ(device.writes.size(), 3u);  // the rest of the refresh is abandoned
    // Has to be reset along with the records: clearing them restarts the count at 0, and the third
    // write would be refused again.
    device.fail_at = -1;
    device.writes.clear();
    EXPECT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    // All 100 rows come again, including the two the device had accepted: a failed refresh leaves
    // the whole area marked as changed. Only the successful one clears it, so the refresh after
    // that succeeds without a write.
    EXPECT_EQ(device.writes.size(), 100u);
    device.writes.clear();
    EXPECT_TRUE(common_hal_zephyr_display_display_refresh(&display, (uint32_t)-1, (uint32_t)-1));
    EXPECT_EQ(device.writes.size(), 0u);  // nothing changed since
}

} // namespace
