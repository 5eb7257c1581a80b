// How the software buses take and give back their pins through the
// digital-pin protocol.
#pragma once
#include "py/gc.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "supervisor/port_heap.h"

// A pin object for `owner`: on the port heap when the owner would outlive
// the collected heap, so the pin is not swept under it.
inline ql_obj_t bitbangio_take_pin(const void *owner, ql_obj_t pin, qstr arg_name, bool allow_none, bool *owns) {
    bool port_allocation = !gc_alloc_possible() || !gc_ptr_on_heap(owner);
    return digitalinout_protocol_from_pin(pin, arg_name, allow_none, port_allocation, owns);
}

// Releases a pin object the bus made; one it does not own stays as it is.
inline void bitbangio_release_pin(ql_obj_t pin, bool *owns) {
    if (*owns && pin != ql_const_none && pin != QL_OBJ_NULL) {
        digitalinout_deinit(pin);
        brasswick_free_obj(pin);
    }
    *owns = false;
}
