// Fuzz target: arbitrary bytes as a GIF file behind an OnDiskGif (read
// through an in-memory stream), in both bitmap kinds, played for a few
// frames past the last so the wrap to the first runs too.  Only the
// player's own refusals may end an input.
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-bindings/gifio/OnDiskGif.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,   // not a GIF this player takes, or damaged frame data
    &ql_type_OSError,      // a read error
    &ql_type_MemoryError,  // the heap ran out
    nullptr,
};

// The player's record under a type of its own: the binding's type object
// comes with the drive's file check.
QL_DEFINE_CONST_OBJ_TYPE(fuzz_ondiskgif_type, QL_QSTR_OnDiskGif, QL_TYPE_FLAG_NONE);

void fuzz_one(const uint8_t *data, size_t size) {
    bool use_palette = size > 0 && (data[size - 1] & 1);
    ql_obj_t file = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytesio), ql_obj_new_bytes(data, size));
    auto gif = ql_obj_malloc<gifio_ondiskgif_t>(&fuzz_ondiskgif_type);
    common_hal_gifio_ondiskgif_construct(gif, file, use_palette);
    int32_t frames = common_hal_gifio_ondiskgif_get_frame_count(gif);
    for (int32_t i = 0; i < frames + 2 && i < 12; i++) {
        common_hal_gifio_ondiskgif_next_frame(gif, true);
    }
    common_hal_gifio_ondiskgif_deinit(gif);
}
