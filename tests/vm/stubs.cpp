// Weak stand-ins for operations of other parts of the core that these tests
// link before those parts exist; the real definitions win when linked.
#include "py/runtime.h"

#define WEAK __attribute__((weak))

// The zero-argument super lookup comes with the classes.
WEAK void ql_load_super_method(qstr attr, ql_obj_t *dest) {
    (void)attr;
    (void)dest;
    ql_raise_NotImplementedError(nullptr);
}
