// The frame stack: a bump allocator for interpreter frames and temporary
// call arrays, released last in, first out.
#include <cassert>

#include "py/gc.h"
#include "py/qlstate.h"
#include "py/runtime.h"

void ql_pystack_init(void *start, void *end) {
    QL_STATE_THREAD(pystack_start) = (uint8_t *)start;
    QL_STATE_THREAD(pystack_end) = (uint8_t *)end;
    QL_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *ql_pystack_alloc(size_t n_bytes) {
    n_bytes = (n_bytes + 7) & ~(size_t)7;
    uint8_t *cur = QL_STATE_THREAD(pystack_cur);
    if (n_bytes > (size_t)(QL_STATE_THREAD(pystack_end) - cur)) {
        ql_raise_type_arg(&ql_type_RuntimeError, QL_OBJ_NEW_QSTR(QL_QSTR_pystack_space_exhausted));
    }
    QL_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

void ql_pystack_free(void *ptr) {
    assert((uint8_t *)ptr >= QL_STATE_THREAD(pystack_start) && "(uint8_t *)ptr >= QL_STATE_THREAD(pystack_start)");
    assert((uint8_t *)ptr <= QL_STATE_THREAD(pystack_cur) && "(uint8_t *)ptr <= QL_STATE_THREAD(pystack_cur)");
    QL_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}

size_t ql_pystack_usage(void) {
    return (size_t)(QL_STATE_THREAD(pystack_cur) - QL_STATE_THREAD(pystack_start));
}
