// Stack hooks: the interpreter's own depth check guards the machine stack;
// stack_ok answers by the same measure.
#include "supervisor/shared/stack.h"

#include "py/runtime.h"

void stack_init(void) {
}

bool stack_ok(void) {
    return ql_cstack_has_room(0);
}

void assert_heap_ok(void) {
}
