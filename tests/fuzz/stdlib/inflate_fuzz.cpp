// Fuzz target: arbitrary bytes through zlib.decompress, the first byte
// picking raw, zlib or gzip framing.
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/zlib/__init__.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,   // the decompressor's error codes
    &ql_type_MemoryError,  // output beyond the heap
    nullptr,
};

void fuzz_one(const uint8_t *data, size_t size) {
    if (size == 0) {
        return;
    }
    static const ql_int_t wbits[] = {-15, 15, 31};
    common_hal_zlib_decompress(ql_obj_new_bytes(data + 1, size - 1), wbits[data[0] % 3]);
}
