// Allocation on the port heap for data and objects that must outlive the
// collected heap (driver buffers, objects kept across soft reboots).
#pragma once
#include <cstddef>

#include "py/obj.h"

// Zero-filled; null when the port heap is exhausted.
void *port_malloc_zero(size_t size, bool dma_capable);
// A zeroed object of `num_bytes` whose type is `type`; MemoryError when the
// port heap is exhausted.
void *ql_obj_port_malloc_helper(size_t num_bytes, const ql_obj_type_t *type);
// A tuple of `n` items on the port heap (items copied when not null); the
// empty tuple for 0; MemoryError when the port heap is exhausted.
ql_obj_t ql_obj_new_port_tuple(size_t n, const ql_obj_t *items);
// Frees an object from whichever heap holds it; None is ignored.
void brasswick_free_obj(ql_obj_t obj);
