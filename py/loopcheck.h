// The check of a native loop whose length a program chooses (a matcher's
// backtracking, long-integer arithmetic, a probe, a sort, the compiler, a
// wait for a bus, a pin or bytes): Ctrl-C and the board's own end (SIGTERM,
// Ctrl-], a closed console) must reach it.  Both come from the host's input
// and show as a pending exception.
//
// A wait calls ql_event_handle_nowait (py/runtime.h) in every turn: it runs
// the background work, where other threads' code (a sound source's read)
// and code of the program's (a Python block device's) may run, and raises a
// pending exception, as the VM does between bytecodes.
//
// A primitive (a probe, a search, a sort, a numeric loop, the compiler)
// holds pointers and lengths no code may change under it, so its turn runs
// none: ql_loop_check takes in the host's input as the turn's time passes and raises a
// pending exception, nothing else.  A loop whose turns are too short to pay even
// for that calls ql_loop_turn with the units of work the turn did (a
// matcher's level, a long-integer row's digits): only a turn that completes
// QL_LOOP_WORK_PER_CHECK units since the last check does more than count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/nlr.h"
#include "py/qlconfig.h"

void ql_event_handle_nowait(void);
// The check of a primitive's turn: Ctrl-C, the board's end and a
// watchdog's timeout are raised as the turn's time passes; no background
// work and no other thread runs.
void ql_loop_check(void);

constexpr uint32_t QL_LOOP_WORK_PER_CHECK = 4096;
extern uint32_t ql_loop_work_left;

// The count alone: true when the turn is due a check, which the caller
// makes on a path of its own (so that its common path calls nothing).
// (The count is read and written as one word, relaxed: Ctrl-C, from a
// signal or another thread, sets it to zero so that the next turn checks at
// once, however long each of the loop's units is.)
QL_ALWAYSINLINE bool ql_loop_turn_due(size_t work = 1) {
    uint32_t left = __atomic_load_n(&ql_loop_work_left, __ATOMIC_RELAXED);
    if (QL_UNLIKELY(work >= left)) {
        __atomic_store_n(&ql_loop_work_left, QL_LOOP_WORK_PER_CHECK, __ATOMIC_RELAXED);
        return true;
    }
    __atomic_store_n(&ql_loop_work_left, left - (uint32_t)work, __ATOMIC_RELAXED);
    return false;
}

// Makes the next turn of a native loop check for pending work: called
// when Ctrl-C is made pending.  (Not for the board's end, which a turn in
// a clean-up's file close must not meet sooner than its count brings it.)
inline void ql_loop_check_soon(void) {
    __atomic_store_n(&ql_loop_work_left, 0, __ATOMIC_RELAXED);
}

QL_ALWAYSINLINE void ql_loop_turn(size_t work = 1) {
    if (ql_loop_turn_due(work)) {
        ql_loop_check();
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

// A digest, cipher or checksum over as many bytes as a program hands it:
// step(offset, n) runs over the pieces of [0, len) in order, each of at
// most QL_LOOP_PIECE bytes (a multiple of every cipher's block, so that a
// chained mode goes on where the last piece ended), with a turn between
// pieces.  An interrupt raised by a turn leaves the work done so far.
constexpr size_t QL_LOOP_PIECE = 16384;
template <typename Step>
inline void ql_loop_pieces(size_t len, Step &&step) {
    size_t done = 0;
    while (len - done > QL_LOOP_PIECE) {
        step(done, QL_LOOP_PIECE);
        done += QL_LOOP_PIECE;
        ql_loop_turn_bytes(QL_LOOP_PIECE);
    }
    step(done, len - done);
}

// ql_loop_pieces over a state the program keeps from call to call (a
// digest, a cipher's chaining value): an interrupt between pieces puts the
// state back as it was before the call (`undo`), so that a later call never
// goes on from a part of the data the program was told failed.
template <typename Step, typename Undo>
inline void ql_loop_pieces_or_undo(size_t len, Step &&step, Undo &&undo) {
    if (len <= QL_LOOP_PIECE) {
        step(0, len);
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_loop_pieces(len, step);
        nlr_pop();
    } else {
        undo();
        nlr_jump(nlr.ret_val);
    }
}
