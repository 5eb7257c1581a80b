// Fuzz target: arbitrary bytes as a BMP file behind an OnDiskBitmap (read
// through an in-memory stream), then pixels across the image, each through
// the pixel shader made for it.  Only the reader's own refusals may end an
// input.
#include <algorithm>

#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,   // not a BMP this reader serves
    &ql_type_OSError,      // a read error
    &ql_type_MemoryError,  // the heap ran out
    nullptr,
};

static void shade(ql_obj_t shader, uint32_t value, int16_t x, int16_t y) {
    static _displayio_colorspace_t rgb565 = {16, 0, 0, 0, 0, false, false, false, false, false, false, false, false,
                                             false};
    displayio_input_pixel_t input = {value, (uint16_t)x, (uint16_t)y, 0, (uint16_t)x, (uint16_t)y};
    displayio_output_pixel_t output = {0, true};
    if (ql_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_get_color(ql_obj_to_ptr<displayio_palette_t>(shader), &rgb565, &input, &output);
    } else {
        displayio_colorconverter_convert(ql_obj_to_ptr<displayio_colorconverter_t>(shader), &rgb565, &input, &output);
    }
}

void fuzz_one(const uint8_t *data, size_t size) {
    ql_obj_t file = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytesio), ql_obj_new_bytes(data, size));
    displayio_ondiskbitmap_t *bitmap = ql_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(bitmap, file);
    ql_obj_t shader = common_hal_displayio_ondiskbitmap_get_pixel_shader(bitmap);
    // Every pixel of a small image; the corners and a band of rows and
    // columns of a large one, and positions just outside.
    int32_t width = bitmap->width, height = bitmap->height;
    int32_t step_x = std::max<int32_t>(1, width / 64), step_y = std::max<int32_t>(1, height / 64);
    for (int32_t y = -1; y <= height; y += (y < 0 || y >= height - 1) ? 1 : step_y) {
        for (int32_t x = -1; x <= width; x += (x < 0 || x >= width - 1) ? 1 : step_x) {
            uint32_t value = common_hal_displayio_ondiskbitmap_get_pixel(bitmap, (int16_t)x, (int16_t)y);
            shade(shader, value, (int16_t)x, (int16_t)y);
        }
    }
    common_hal_displayio_ondiskbitmap_deinit(bitmap);
    common_hal_displayio_ondiskbitmap_get_pixel(bitmap, 0, 0);
}
