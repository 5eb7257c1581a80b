// The frame stack's bump and release, in line for the call of a bytecode
// function; everything else takes ql_pystack_alloc and ql_pystack_free.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include "py/qlconfig.h"
#include "py/qlstate.h"

// Raises RuntimeError: the frame stack has no room left.
QL_NORETURN void ql_pystack_raise_exhausted(void);

QL_ALWAYSINLINE void *ql_pystack_bump(size_t n_bytes) {
    n_bytes = (n_bytes + 7) & ~(size_t)7;
    uint8_t *cur = QL_STATE_THREAD(pystack_cur);
    if (QL_UNLIKELY(n_bytes > (size_t)(QL_STATE_THREAD(pystack_end) - cur))) {
        ql_pystack_raise_exhausted();
    }
    QL_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

QL_ALWAYSINLINE void ql_pystack_release(void *ptr) {
    assert((uint8_t *)ptr >= QL_STATE_THREAD(pystack_start) && "(uint8_t *)ptr >= QL_STATE_THREAD(pystack_start)");
    assert((uint8_t *)ptr <= QL_STATE_THREAD(pystack_cur) && "(uint8_t *)ptr <= QL_STATE_THREAD(pystack_cur)");
    QL_STATE_THREAD(pystack_cur) = (uint8_t *)ptr;
}
