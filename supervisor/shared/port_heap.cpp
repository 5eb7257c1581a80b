// Objects and data on the port heap, for what must outlive the collected heap.
#include "supervisor/port_heap.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objtuple.h"
#include "supervisor/port.h"

// Zeroed blocks from the port allocator become typed objects and tuples here, and one release
// function returns an object to whichever heap holds it.
void *port_malloc_zero(size_t size, bool dma_capable) {
    void *block = port_malloc(size, dma_capable);
    if (block != nullptr) {
        memset(block, 0, size);
    }
    return block;
}

void *ql_obj_port_malloc_helper(size_t num_bytes, const ql_obj_type_t *type) {
    ql_obj_base_t *base = static_cast<ql_obj_base_t *>(port_malloc_zero(num_bytes, false));
    if (base == nullptr) {
        // This must not return, since the type is written through base next.
        m_malloc_fail(num_bytes);
    }
    base->type = type;
    return base;
}

ql_obj_t ql_obj_new_port_tuple(size_t n, const ql_obj_t *items) {
    if (n == 0) {
        return ql_const_empty_tuple;
    }
    ql_obj_tuple_t *tuple = static_cast<ql_obj_tuple_t *>(
        ql_obj_port_malloc_helper(sizeof(ql_obj_tuple_t) + n * sizeof(ql_obj_t), &ql_type_tuple));
    tuple->len = n;
    // With null items the slots stay zeroed, for the caller to fill.
    if (items != nullptr) {
        memcpy(tuple->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(tuple);
}

void brasswick_free_obj(ql_obj_t obj) {
    if (obj == ql_const_none) {
        return;
    }
    void *ptr = QL_OBJ_TO_PTR(obj);
    // Only a pointer found on the collected heap goes to gc_free; while that heap cannot allocate,
    // the port heap takes it.
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}
