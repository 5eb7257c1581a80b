// Fuzz target: arbitrary bytes through json.loads, and what it reads
// written back with json.dumps.
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,    // syntax errors, bad numbers
    &ql_type_UnicodeError,  // strings that are not UTF-8
    &ql_type_MemoryError,   // the heap ran out
    &ql_type_RuntimeError,  // printing nested too deep
    nullptr,
};

void fuzz_one(const uint8_t *data, size_t size) {
    ql_obj_t json = ql_module_get_builtin(qstr_from_str("json"), true);
    ql_obj_t text = ql_obj_new_bytes(data, size);
    ql_obj_t value = ql_call_function_1(ql_load_attr(json, qstr_from_str("loads")), text);
    ql_obj_t out = ql_call_function_1(ql_load_attr(json, qstr_from_str("dumps")), value);
    ql_call_function_1(ql_load_attr(json, qstr_from_str("loads")), out);
}
