// Every filter refuses a read-only bitmap (which may live in constant
// memory) with nothing written, and marks a writable one dirty as a whole
// so that a shown bitmap is redrawn.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "tests/core/core_fixture.h"

namespace {

// Runs six filters, each against two fresh 4x4, 16-bit bitmaps filled with 0x5A bytes. The
// read-only one goes first and has to raise with its buffer intact; the writable one then has to
// come back with a dirty area that spans it. The helper finishes the refresh before it hands a
// bitmap out, so a dirty area seen later comes from the filter and not from construction.
displayio_bitmap_t *make_bitmap(bool read_only) {
    displayio_bitmap_t *bitmap = ql_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    uint32_t *data = static_cast<uint32_t *>(m_malloc(4 * 4 * 2));
    memset(data, 0x5A, 4 * 4 * 2);
    common_hal_displayio_bitmap_construct_from_buffer(bitmap, 4, 4, 16, data, read_only);
    displayio_bitmap_finish_refresh(bitmap);
    return bitmap;
}

class BitmapFilter : public CoreTest {};

TEST_F(BitmapFilter, FiltersRefuseReadOnlyBitmapsAndMarkTheRestDirty) {
    static const int32_t identity[1] = {1};
    // Read as three rows of four, the ones sit at indexes 0, 5 and 10, the diagonal.
    static const float weights[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Static storage zeroes both tables without an initialiser and lets the captureless lambdas
    // name them; the palette is a local, so its lambda has to capture.
    static bitmapfilter_lookup_table_t table;
    static uint8_t blend_table[4096];
    displayio_palette_t *palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, 256, false);
    const std::function<void(displayio_bitmap_t *)> filters[] = {
        [](auto *b) { shared_module_bitmapfilter_morph(b, nullptr, 0, identity, 0.5f, 0.0f, false, 0, false); },
        [](auto *b) { shared_module_bitmapfilter_mix(b, nullptr, weights); },
        [](auto *b) { shared_module_bitmapfilter_solarize(b, nullptr, 0.0f); },
        [](auto *b) { shared_module_bitmapfilter_lookup(b, nullptr, &table); },
        [&](auto *b) { shared_module_bitmapfilter_false_color(b, nullptr, palette->colors.get()); },
        [](auto *b) { shared_module_bitmapfilter_blend(b, b, b, nullptr, blend_table); },
    };
    int n = 0;
    for (const auto &filter : filters) {
        displayio_bitmap_t *locked = make_bitmap(true);
        ql_obj_t exc = catch_exception([&] { filter(locked); });
        ASSERT_NE(exc, QL_OBJ_NULL) << "filter " << n;
        EXPECT_EQ(exception_text(exc), "RuntimeError: Read-only\n") << "filter " << n;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(locked->data.get());
        // 4 x 4 pixels at 2 bytes each make 32 bytes, so the loop reads the whole buffer.
        for (int i = 0; i < 32; i++) {
            ASSERT_EQ(bytes[i], 0x5A) << "filter " << n << " byte " << i;
        }

        displayio_bitmap_t *shown = make_bitmap(false);
        filter(shown);
        // x2 and y2 are exclusive: 4 columns starting at 0 end at 4, not 3.
        const displayio_area_t &dirty = shown->dirty_area;
        EXPECT_EQ((std::vector<int>{dirty.x1, dirty.y1, dirty.x2, dirty.y2}), (std::vector<int>{0, 0, 4, 4}))
            << "filter " << n;
        n++;
    }
}

}  // namespace
