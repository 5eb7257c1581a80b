// The check of a native loop whose length a program chooses (a matcher's
// backtracking, long-integer arithmetic, a wait for a bus, a pin or bytes):
// Ctrl-C and the board's own end (SIGTERM, Ctrl-], a closed console) must
// reach it.  Both arrive through the background work, which takes the
// host's input, and show as a pending exception.
//
// A wait calls ql_event_handle_nowait (py/runtime.h) in every turn: it runs
// the background work and raises a pending exception, as the VM does
// between bytecodes.  A loop whose turns are too short to pay for that each
// time calls ql_loop_turn with the units of work the turn did (a matcher's
// level, a long-integer row's digits): only a turn that completes
// QL_LOOP_WORK_PER_CHECK units since the last check does more than count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/qlconfig.h"

void ql_event_handle_nowait(void);

constexpr uint32_t QL_LOOP_WORK_PER_CHECK = 4096;
extern uint32_t ql_loop_work_left;

// The count alone: true when the turn is due a check, which the caller
// makes on a path of its own (so that its common path calls nothing).
QL_ALWAYSINLINE bool ql_loop_turn_due(size_t work = 1) {
    if (QL_UNLIKELY(work >= ql_loop_work_left)) {
        ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;
        return true;
    }
    ql_loop_work_left -= (uint32_t)work;
    return false;
}

QL_ALWAYSINLINE void ql_loop_turn(size_t work = 1) {
    if (ql_loop_turn_due(work)) {
        ql_event_handle_nowait();
    }
}

// A turn that compares or scans n bytes of memory: 64 bytes count as one
// unit, so that a check comes about every 256 KiB of such work.  Shorter
// runs count nothing: a loop of short compares is as long as the memory
// it walks, and the loops that cost more (a probe, a sort) count their own
// turns.
QL_ALWAYSINLINE void ql_loop_turn_bytes(size_t n) {
    if (QL_UNLIKELY(n >= 64)) {
        ql_loop_turn(n >> 6);
    }
}
