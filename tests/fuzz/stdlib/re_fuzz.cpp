// Fuzz target: a pattern and a subject (split at the first NUL byte), the
// pattern compiled and run with match, search, split and sub.  Backtracking
// takes exponential time by design when quantifiers nest or a loop holds
// alternatives ((|)(|)\S)+ tries 4 ways per byte), so subjects are short
// and patterns have few quantifiers and alternatives.
#include <cstring>

#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"

const ql_obj_type_t *const fuzz_allowed_exceptions[] = {
    &ql_type_ValueError,           // refused patterns
    &ql_type_RuntimeError,         // nested or backtracking too deep
    &ql_type_UnicodeError,         // groups that cut a character
    &ql_type_IndexError,           // group references out of range
    &ql_type_NotImplementedError,  // split with captures
    &ql_type_MemoryError,
    nullptr,
};

// Named strongly, so that the module comes from the parent's library.
extern const ql_obj_module_t ql_module_re;

static constexpr size_t kMaxPattern = 48;
static constexpr size_t kMaxSubject = 8;
static constexpr size_t kMaxBranches = 3;

void fuzz_one(const uint8_t *data, size_t size) {
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t pattern_len = nul != nullptr ? (size_t)(nul - data) : size;
    size_t branches = 0;
    for (size_t i = 0; i < pattern_len; i++) {
        branches += memchr("*+?|", data[i], 4) != nullptr;
    }
    if (pattern_len > kMaxPattern || branches > kMaxBranches) {
        return;
    }
    const uint8_t *subject = nul != nullptr ? nul + 1 : data + size;
    size_t subject_len = data + size - subject;
    if (subject_len > kMaxSubject) {
        subject_len = kMaxSubject;
    }
    ql_obj_t re = QL_OBJ_FROM_PTR(&ql_module_re);
    ql_obj_t pattern = ql_obj_new_bytes(data, pattern_len);
    ql_obj_t compiled = ql_call_function_1(ql_load_attr(re, qstr_from_str("compile")), pattern);
    ql_obj_t text = ql_obj_new_bytes(subject, subject_len);
    ql_call_function_1(ql_load_attr(compiled, qstr_from_str("match")), text);
    ql_obj_t m = ql_call_function_1(ql_load_attr(compiled, qstr_from_str("search")), text);
    if (m != ql_const_none) {
        ql_call_function_0(ql_load_attr(m, qstr_from_str("groups")));
        ql_call_function_0(ql_load_attr(m, qstr_from_str("span")));
    }
    ql_obj_t repl = ql_obj_new_bytes(reinterpret_cast<const uint8_t *>("<\\0\\g<1>>"), 9);
    ql_call_function_2(ql_load_attr(compiled, qstr_from_str("sub")), repl, text);
    ql_call_function_1(ql_load_attr(compiled, qstr_from_str("split")), text);
}
