// The interrupt character: the byte that raises KeyboardInterrupt when the
// console's receive path sees it, or -1 for none.  The file runner arms
// Ctrl-C (3) while compiled code runs, the supervisor while the modules
// clean up after a run.
#pragma once

extern volatile int ql_interrupt_char;

void ql_hal_set_interrupt_char(int c);
// Arms `c` for a run of compiled code: console input not read yet counts as
// still arriving, so the last `c` in it interrupts the run at once (a Ctrl-C
// sent with the line that starts a loop stops the loop).  The other armings
// leave that input alone: keys typed after a Tab edit the line its
// completion ran for, and an interrupt of the clean-up after a run is
// forgotten, so a Ctrl-C typed for the next run would be lost there.
void ql_hal_arm_interrupt_char_for_run(int c);
