// Runs a step that may raise; when it raises, undo runs first and then the
// exception goes on.  Constructors use it so that what they claimed before
// a later step fails (pins, buses, host resources) is given back rather than
// kept by an object that never comes to exist.
#pragma once
#include "py/nlr.h"

template <typename Step, typename Undo>
void run_or_undo(Step &&step, Undo &&undo) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        step();
        nlr_pop();
        return;
    }
    undo();
    nlr_jump(nlr.ret_val);
}
