// The audiobusio module's hooks: the output is stopped at every clean-up
// and reset, and its source kept alive through collections.
#include "py/modulehooks.h"
#include "shared-bindings/audiobusio/I2SOut.h"

// The output stops at the clean-up too, before the run's files close: its
// thread may be inside a volume (a source's read code that waits), which
// refuses every other call until that thread has ended.
QL_REGISTER_MODULE_HOOKS(audiobusio, .cleanup = i2sout_reset, .reset = i2sout_reset, .gc = i2sout_gc_collect);
