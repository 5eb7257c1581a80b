// Buffers kept across calls, asked again at each use.
#include "py/heldbuffer.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

void ql_held_buffer_take(ql_held_buffer_t *held, ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    ql_get_buffer_raise(obj, bufinfo, flags);
    held->obj = obj;
    held->last = gc_block_start(bufinfo->buf);
    held->typecode = bufinfo->typecode;
}

// A deinitialised owner (a bitmap, a framebuffer) refuses with an
// exception, which here is only a refusal.
bool ql_buffer_ask(ql_obj_t obj, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return false;
    }
    bool answered = ql_get_buffer(obj, bufinfo, flags);
    nlr_pop();
    return answered;
}

bool ql_held_buffer_get(ql_held_buffer_t *held, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    if (held->obj == QL_OBJ_NULL || !ql_buffer_ask(held->obj, bufinfo, flags) || bufinfo->typecode != held->typecode) {
        *bufinfo = {nullptr, 0, held->typecode};
        held->last = nullptr;
        return false;
    }
    held->last = gc_block_start(bufinfo->buf);
    return true;
}

void ql_held_buffer_release(ql_held_buffer_t *held) {
    held->obj = QL_OBJ_NULL;
    held->last = nullptr;
}
