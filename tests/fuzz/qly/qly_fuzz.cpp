// Fuzz target of the .qly loader: any byte string is loaded on a fresh
// interpreter heap; whatever loads is also run (with a watchdog that stops
// endless loops by a keyboard interrupt).  Loading and running may raise,
// never crash.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "py/nlr.h"
#include "py/runtime.h"
#include "shared/runtime/lowmem.h"
#include "tests/vm/qly_module.h"
#include "tools/bk-core/core_host.h"

static constexpr size_t kStack = 4 * 1024 * 1024;

struct input_t {
    const uint8_t *data;
    size_t size;
};

// The watchdog interrupts a run that takes longer than this.
static constexpr auto kRunBudget = std::chrono::milliseconds(20);
static std::mutex g_run_lock;
static bool g_running;
static bool g_fired;
static std::chrono::steady_clock::time_point g_run_start;

static void watchdog(void) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> guard(g_run_lock);
        if (g_running && !g_fired && std::chrono::steady_clock::now() - g_run_start > kRunBudget) {
            ql_sched_keyboard_interrupt();
            g_fired = true;
        }
    }
}

static void set_running(bool running) {
    std::lock_guard<std::mutex> guard(g_run_lock);
    g_running = running;
    g_fired = false;
    g_run_start = std::chrono::steady_clock::now();
}

static void load_and_run(const input_t *in) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_dict_t *globals;
        ql_obj_t fun = qly_module_function(in->data, in->size, &globals);
        set_running(true);
        ql_call_function_n_kw(fun, 0, 0, nullptr);
        nlr_pop();
    }
    set_running(false);
}

static int one_input(void *arg) {
    core_host_start(512 * 1024, 64 * 1024, 8 * 1024);
    ql_stack_set_limit(kStack / 2);
    load_and_run(static_cast<const input_t *>(arg));
    core_host_stop();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::once_flag started;
    std::call_once(started, [] { std::thread(watchdog).detach(); });
    input_t in = {data, size};
    lowmem_run_on_low_stack(one_input, &in, kStack);
    return 0;
}
