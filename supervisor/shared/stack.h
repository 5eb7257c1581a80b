// Stack hooks of the run loop (the interpreter checks its own depth).
#pragma once

void stack_init(void);
bool stack_ok(void);
void assert_heap_ok(void);
