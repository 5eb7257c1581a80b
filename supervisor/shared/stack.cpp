// Stack hooks: the interpreter's own depth check guards the machine stack,
// so these have nothing to do on this board.
#include "supervisor/shared/stack.h"

void stack_init(void) {
}

bool stack_ok(void) {
    return true;
}

void assert_heap_ok(void) {
}
