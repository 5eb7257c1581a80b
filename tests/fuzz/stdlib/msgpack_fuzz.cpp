// Fuzz target: arbitrary bytes through msgpack.unpack (the first byte picks
// lists or tuples), and what it reads packed again.
#include "py/objarray.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-module/msgpack/__init__.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,    // invalid code, short read, too long
    &ql_type_EOFError,      // the input ended
    &ql_type_UnicodeError,  // strings that are not UTF-8
    &ql_type_TypeError,     // unhashable dict keys
    &ql_type_MemoryError,   // the heap ran out
    &ql_type_RuntimeError,  // nested too deep
    nullptr,
};

void fuzz_one(const uint8_t *data, size_t size) {
    if (size == 0) {
        return;
    }
    ql_obj_t bytesio = QL_OBJ_FROM_PTR(&ql_type_bytesio);
    ql_obj_t in = ql_call_function_1(bytesio, ql_obj_new_bytes(data + 1, size - 1));
    ql_obj_t value = common_hal_msgpack_unpack(in, ql_const_none, (data[0] & 1) != 0);
    ql_obj_t out = ql_call_function_n_kw(bytesio, 0, 0, nullptr);
    common_hal_msgpack_pack(value, out, ql_const_none);
}
