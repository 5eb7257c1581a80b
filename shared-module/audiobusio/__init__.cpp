// The audiobusio module's hooks: the output is stopped at every reset and
// its source kept alive through collections.
#include "py/modulehooks.h"
#include "shared-bindings/audiobusio/I2SOut.h"

QL_REGISTER_MODULE_HOOKS(audiobusio, .reset = i2sout_reset, .gc = i2sout_gc_collect);
