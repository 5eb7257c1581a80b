// The interrupt character: the byte that raises KeyboardInterrupt when the
// console's receive path sees it, or -1 for none.  The file runner arms
// Ctrl-C (3) while compiled code runs, the supervisor while the modules
// clean up after a run.
#pragma once

extern volatile int ql_interrupt_char;

void ql_hal_set_interrupt_char(int c);
