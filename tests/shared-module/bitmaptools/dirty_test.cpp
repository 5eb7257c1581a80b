// What each bitmaptools operation reports as changed (the bitmap's dirty
// area, which decides what a display redraws), read-only bitmaps refused
// with nothing changed, and a flood fill stopped by a pending interrupt.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "tests/core/core_fixture.h"

namespace {

// Runs bitmap operations on small bitmaps and compares the dirty area they leave with a
// hand-computed box whose right and bottom edges are exclusive. Bitmaps come from one helper that
// finishes the refresh first, so whatever is dirty afterwards belongs to the operation under test.
// Read-only bitmaps go through the same helper with a zeroed buffer, which lets the refusal test
// look for any byte that changed. The last test schedules a keyboard interrupt before a fill and
// checks how far the fill got.
struct box {
    int x1, y1, x2, y2;
    bool operator==(const box &) const = default;
};

// gtest finds this operator by argument-dependent lookup and uses it to print both boxes when a
// comparison fails; without it a failure would show raw bytes.
std::ostream &operator<<(std::ostream &os, const box &b) {
    return os << "(" << b.x1 << ", " << b.y1 << ", " << b.x2 << ", " << b.y2 << ")";
}

// A writable bitmap passes a null buffer and leaves its storage to the constructor. A read-only
// one brings its own zeroed buffer, since its pixels are not meant to be written through the
// bitmap afterwards.
displayio_bitmap_t *make_bitmap(int w, int h, int bits, bool read_only = false) {
    displayio_bitmap_t *bitmap = ql_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    uint32_t *data = nullptr;
    if (read_only) {
        // Rows are rounded up to whole 32-bit words. Four pixels of 8 bits give (32 + 31) / 32 = 1
        // word, and four pixels of 1 bit also give (4 + 31) / 32 = 1.
        size_t words = (size_t)((bits * w + 31) / 32) * h;
        data = static_cast<uint32_t *>(m_malloc(words * 4));
        memset(data, 0, words * 4);
    }
    common_hal_displayio_bitmap_construct_from_buffer(bitmap, w, h, bits, data, read_only);
    displayio_bitmap_finish_refresh(bitmap);  // a clean start: nothing dirty
    return bitmap;
}

box dirty(displayio_bitmap_t *bitmap) {
    const displayio_area_t &a = bitmap->dirty_area;
    // Equal x edges mean an empty area, whatever the other coordinates hold. Mapping it to all
    // zeros lets the tests compare against one fixed empty box.
    if (a.x1 == a.x2) {
        return {0, 0, 0, 0};
    }
    return {a.x1, a.y1, a.x2, a.y2};
}

class BitmapTools : public CoreTest {};

TEST_F(BitmapTools, EachOperationMarksWhatItChanged) {
    // With the offset (0, 0) the corners are (2, 1), (6, 1) and (4, 5). Their extent is x 2 to 6
    // and y 1 to 5, so the exclusive box is {2, 1, 7, 6}.
    const int16_t xs[] = {2, 6, 4};
    const int16_t ys[] = {1, 1, 5};
    struct case_t {
        const char *what;
        std::function<void(displayio_bitmap_t *)> run;
        box expected;
    };
    // The boxes are clipped to the 8x8 bitmap. The fill from x 3 to x 1 has its corners swapped
    // and still covers columns 1 and 2. The clipped line runs from (-3, 9) to (4, 2), and its box
    // is the extent of the two end points cut to the bitmap, {0, 2, 5, 8}, although its visible
    // pixels reach down only to row 6. The circle at (1, 6) with radius 2 spans x -1 to 3 and y 4
    // to 8, which leaves {0, 4, 4, 8}.
    const case_t cases[] = {
        {"fill_region", [](auto *b) { common_hal_bitmaptools_fill_region(b, 3, 2, 1, 5, 1); }, {1, 2, 3, 5}},
        {"fill_region empty", [](auto *b) { common_hal_bitmaptools_fill_region(b, 3, 2, 3, 5, 1); }, {0, 0, 0, 0}},
        {"draw_line clipped", [](auto *b) { common_hal_bitmaptools_draw_line(b, -3, 9, 4, 2, 1); }, {0, 2, 5, 8}},
        {"draw_line off", [](auto *b) { common_hal_bitmaptools_draw_line(b, -3, -3, -1, -1, 1); }, {0, 0, 0, 0}},
        {"draw_polygon",
         [&](auto *b) { common_hal_bitmaptools_draw_polygon(b, xs, ys, 3, 2, 1, true); },
         {2, 1, 7, 6}},
        {"draw_polygon empty",
         [&](auto *b) { common_hal_bitmaptools_draw_polygon(b, xs, ys, 0, 2, 1, true); },
         {0, 0, 0, 0}},
        {"draw_circle", [](auto *b) { common_hal_bitmaptools_draw_circle(b, 1, 6, 2, 1); }, {0, 4, 4, 8}},
        {"boundary_fill", [](auto *b) { common_hal_bitmaptools_boundary_fill(b, 3, 3, 1, INT32_MAX); }, {0, 0, 8, 8}},
        {"replace_color none", [](auto *b) { common_hal_bitmaptools_replace_color(b, 2, 1); }, {0, 0, 0, 0}},
        {"replace_color same", [](auto *b) { common_hal_bitmaptools_replace_color(b, 0, 0); }, {0, 0, 0, 0}},
        {"blit clipped",
         [](auto *b) {
             // The 4x4 source placed at (6, 5) would end at (10, 9); the right and bottom edges
             // are cut to 8.
             displayio_bitmap_t *source = make_bitmap(4, 4, 8);
             common_hal_bitmaptools_blit(b, source, 6, 5, 0, 0, 4, 4, 0, true, 0, true);
         },
         {6, 5, 8, 8}},
        {"arrayblit",
         [](auto *b) {
             // Six one-byte values fill the region from (1, 1) to (4, 3): 3 columns by 2 rows.
             static const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
             common_hal_bitmaptools_arrayblit(b, data, 1, 1, 1, 4, 3, false, 0);
         },
         {1, 1, 4, 3}},
    };
    for (const case_t &c : cases) {
        // Each case gets a new bitmap, so neither pixels nor dirty areas carry over from the case
        // before.
        displayio_bitmap_t *bitmap = make_bitmap(8, 8, 8);
        c.run(bitmap);
        EXPECT_EQ(dirty(bitmap), c.expected) << c.what;
    }

    // replace_color marks the box of the pixels it changed.
    displayio_bitmap_t *bitmap = make_bitmap(8, 8, 8);
    // The two pixels lie at opposite corners of the expected box: x runs from 2 to 6 and y from 1
    // to 3, giving {2, 1, 7, 4}. Pixels between them are inside the box although they did not
    // change.
    displayio_bitmap_write_pixel(bitmap, 2, 3, 5);
    displayio_bitmap_write_pixel(bitmap, 6, 1, 5);
    common_hal_bitmaptools_replace_color(bitmap, 5, 7);
    EXPECT_EQ(dirty(bitmap), (box{2, 1, 7, 4}));
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(bitmap, 6, 1), 7u);
}

TEST_F(BitmapTools, ReadOnlyBitmapsAreRefusedBeforeAnythingChanges) {
    const int16_t xs[] = {0, 3};
    const int16_t ys[] = {0, 3};
    static const uint8_t data[4] = {1, 1, 1, 1};
    // All entries share one signature, so those that need no source bitmap simply ignore the
    // second argument.
    const std::function<void(displayio_bitmap_t *, displayio_bitmap_t *)> operations[] = {
        [](auto *b, auto *) { common_hal_bitmaptools_fill_region(b, 0, 0, 2, 2, 1); },
        [](auto *b, auto *) { common_hal_bitmaptools_draw_line(b, 0, 0, 3, 3, 1); },
        [&](auto *b, auto *) { common_hal_bitmaptools_draw_polygon(b, xs, ys, 2, 2, 1, true); },
        [](auto *b, auto *) { common_hal_bitmaptools_draw_circle(b, 2, 2, 1, 1); },
        [](auto *b, auto *) { common_hal_bitmaptools_boundary_fill(b, 0, 0, 1, INT32_MAX); },
        [](auto *b, auto *) { common_hal_bitmaptools_replace_color(b, 0, 1); },
        [](auto *b, auto *) { common_hal_bitmaptools_arrayblit(b, data, 1, 0, 0, 2, 2, false, 0); },
        [](auto *b, auto *s) { common_hal_bitmaptools_blit(b, s, 0, 0, 0, 0, 2, 2, 0, true, 0, true); },
        [](auto *b, auto *s) {
            common_hal_bitmaptools_rotozoom(b, 2, 2, 0, 0, 4, 4, s, 2, 2, 0, 0, 4, 4, 0.0f, 1.0f, 0, true);
        },
        [](auto *b, auto *s) {
            common_hal_bitmaptools_alphablend(b, s, s, DISPLAYIO_COLORSPACE_L8, 1.0f, 0.0f,
                                              BITMAPTOOLS_BLENDMODE_NORMAL, 0, true, 0, true, nullptr);
        },
        [](auto *b, auto *s) {
            // The dither case brings its own one-bit read-only destination in place of the 8-bit
            // one the other entries write to.
            displayio_bitmap_t *mono = make_bitmap(4, 4, 1, true);
            common_hal_bitmaptools_dither(mono, s, DISPLAYIO_COLORSPACE_L8, DITHER_ALGORITHM_ATKINSON);
        },
    };
    int n = 0;
    for (const auto &operation : operations) {
        displayio_bitmap_t *locked = make_bitmap(4, 4, 8, true);
        displayio_bitmap_t *source = make_bitmap(4, 4, 8);
        // The locked bitmap is all zeros, so a source of 0xFF bytes makes any copied pixel show up
        // in the byte check.
        memset(source->data.get(), 0xFF, 16);
        ql_obj_t exc = catch_exception([&] { operation(locked, source); });
        ASSERT_NE(exc, QL_OBJ_NULL) << "operation " << n;
        EXPECT_EQ(exception_text(exc), "RuntimeError: Read-only\n") << "operation " << n;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(locked->data.get());
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(bytes[i], 0) << "operation " << n << " byte " << i;
        }
        n++;
    }
}

TEST_F(BitmapTools, FloodFillStopsAtAPendingInterruptAndMarksWhatItFilled) {
    displayio_bitmap_t *bitmap = make_bitmap(16, 16, 8);
    // The interrupt is pending before the fill starts. The fill therefore stops after its seed
    // pixel (5, 5), whose box is {5, 5, 6, 6}, instead of covering all 256 pixels, and it returns
    // normally rather than raising.
    ql_sched_keyboard_interrupt();
    common_hal_bitmaptools_boundary_fill(bitmap, 5, 5, 3, INT32_MAX);
    int filled = 0;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            filled += common_hal_displayio_bitmap_get_pixel(bitmap, (int16_t)x, (int16_t)y) == 3;
        }
    }
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(dirty(bitmap), (box{5, 5, 6, 6}));
    EXPECT_TRUE(ql_hal_is_interrupted());
    // The fill leaves the interrupt pending, as the check above shows, so it is cleared here to
    // keep it from reaching code that runs later.
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
}

}  // namespace
