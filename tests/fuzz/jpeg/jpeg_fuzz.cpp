// Fuzz target: arbitrary bytes as a JPEG buffer opened by a JpegDecoder and,
// when its headers pass, decoded into a small bitmap at a scale and with a
// clip rectangle taken from the input's last byte.  Only the decoder's own
// refusals may end an input.
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/jpegio/JpegDecoder.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_RuntimeError,  // a file the decoder does not take, or broken data
    &ql_type_MemoryError,   // the heap ran out
    nullptr,
};

// Images above this many pixels are opened but not decoded: the decode time
// grows with the size the header claims, not with the input.
static constexpr uint32_t MAX_DECODED_PIXELS = 1u << 20;

void fuzz_one(const uint8_t *data, size_t size) {
    uint8_t knobs = size > 0 ? data[size - 1] : 0;
    auto decoder = ql_obj_malloc_with_finaliser<jpegio_jpegdecoder_obj_t>(&jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(decoder, true);
    common_hal_jpegio_jpegdecoder_set_source_buffer(decoder, ql_obj_new_bytes(data, size));
    if ((uint32_t)decoder->decoder.width * decoder->decoder.height > MAX_DECODED_PIXELS) {
        common_hal_jpegio_jpegdecoder_deinit(decoder);
        return;
    }
    auto bitmap = ql_obj_malloc_with_finaliser<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, 48, 40, 16);
    bitmaptools_rect_t clip = {(int16_t)(knobs & 8), (int16_t)(knobs & 4), 48, (int16_t)(knobs & 16 ? 20 : 40)};
    common_hal_jpegio_jpegdecoder_decode_into(decoder, bitmap, knobs & 3, (int16_t)((knobs >> 5) & 7), 0, clip, 0,
                                              (knobs & 0x80) == 0, 0, true);
    common_hal_jpegio_jpegdecoder_deinit(decoder);
}
