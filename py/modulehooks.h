// The lifecycle hooks of the built-in modules.  A module that keeps state
// outside its objects (a hardware reset, a scan on the tick, roots outside
// the heap) registers its hooks once, next to its module object:
//     QL_REGISTER_MODULE_HOOKS(keypad, .tick = keypad_tick);
// The fields are named in the order declared below (C++20 designated
// initialisers); a hook left out is not called.  Each program's build
// collects the registrations of the modules it links
// (tools/makemoduletable.py) and generates one runner per kind that calls
// them in the order of py/modulehooks.txt, so the supervisor and the port
// call the runners and never a module by name.
#pragma once
#include <cstdint>

struct ql_module_hooks_t {
    // When a program's run ends, before the board closes any file the run
    // left open (the clean-up, a reset, the board's end), and as soon as the
    // board's end is asked for, before the program it stops closes its own
    // files: whatever could reset the board or raise into those closes stops
    // counting.  Called in interrupt context for the end; called again for
    // an end already in hand.
    void (*run_end)(void);
    // At the interpreter's clean-up, before the port resets, while the
    // collected heap is still there (exit callbacks cleared, displays
    // released).
    void (*cleanup)(void);
    // In the port's reset: after every clean-up and once at start-up
    // (hardware put back to its idle state).
    void (*reset)(void);
    // At the end of the clean-up, every file of the run closed and its heap
    // swept: what the reset hooks kept running counts again.
    void (*cleaned)(void);
    // On the supervisor's periodic tick, in interrupt context: only count,
    // scan or queue.
    void (*tick)(void);
    // On the supervisor's background tick, on the main thread.
    void (*background)(void);
    // During a collection: marks the module's roots that lie outside the
    // collected heap and the interpreter state.
    void (*gc)(void);
    // In the supervisor's wait after a run, at each step of the wait:
    // answers the milliseconds until the module wants the next step, 0
    // when it wants none (then it is not asked again in this wait).
    uint32_t (*idle)(void);
};

#define QL_REGISTER_MODULE_HOOKS(name, ...) \
    extern const ql_module_hooks_t ql_module_hooks_##name; \
    const ql_module_hooks_t ql_module_hooks_##name = {__VA_ARGS__}

// The runners, one per kind, generated for each program.
void ql_module_hooks_run_end(void);
void ql_module_hooks_cleanup(void);
void ql_module_hooks_reset(void);
void ql_module_hooks_cleaned(void);
void ql_module_hooks_tick(void);
void ql_module_hooks_background(void);
void ql_module_hooks_gc(void);
// The shortest wait any module's idle hook answered, 0 when none wants one.
uint32_t ql_module_hooks_idle(void);

// Keeps the shorter of two waits, 0 meaning none.
inline void ql_module_hooks_shorten_wait(uint32_t *wait, uint32_t asked) {
    if (asked != 0 && (*wait == 0 || asked < *wait)) {
        *wait = asked;
    }
}
