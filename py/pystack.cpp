// The frame stack: a bump allocator for interpreter frames and temporary
// call arrays, released last in, first out.
#include <cassert>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qlstate.h"
#include "py/runtime.h"

void ql_pystack_init(void *start, void *end) {
    QL_STATE_THREAD(pystack_start) = (uint8_t *)start;
    QL_STATE_THREAD(pystack_end) = (uint8_t *)end;
    QL_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void ql_pystack_raise_exhausted(void) {
    ql_raise_type_arg(&ql_type_RuntimeError, QL_OBJ_NEW_QSTR(QL_QSTR_pystack_space_exhausted));
}

void *ql_pystack_alloc(size_t n_bytes) {
    return ql_pystack_bump(n_bytes);
}

void ql_pystack_free(void *ptr) {
    ql_pystack_release(ptr);
}

size_t ql_pystack_usage(void) {
    return (size_t)(QL_STATE_THREAD(pystack_cur) - QL_STATE_THREAD(pystack_start));
}
