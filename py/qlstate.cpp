// The one interpreter state record, zero-filled at process start.
#include "py/qlstate.h"

ql_state_ctx_t ql_state_ctx;
