// What the data-format fuzz targets share: a fresh interpreter heap for
// each input, and any exception outside the target's list reported as a
// finding.  The drivers of tests/fuzz run the loop on a low stack.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared/runtime/lowmem.h"
#include "tests/fuzz/stdlib/fuzz_driver.h"
#include "tools/bk-core/core_host.h"

static constexpr size_t kPortHeap = 4 * 1024 * 1024;
static constexpr size_t kHeap = 1024 * 1024;
static constexpr size_t kPystack = 4096;
// Small enough that deep nesting reaches the stack check quickly.
static constexpr size_t kStackLimit = 256 * 1024;

// libFuzzer's own time limit does not reach the thread on the low stack, so
// a watchdog aborts (and libFuzzer saves the input; the smoke driver's
// FUZZ_SAVE keeps it) when one input runs for longer than this.
static constexpr int64_t kInputTimeoutMs = 20000;
static std::atomic<int64_t> g_input_started_ms{0};

static int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static void watchdog() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int64_t started = g_input_started_ms.load();
        if (started != 0 && now_ms() - started > kInputTimeoutMs) {
            fprintf(stderr, "one input ran for more than %d ms\n", (int)kInputTimeoutMs);
            abort();
        }
    }
}

static bool allowed(ql_obj_t exc) {
    for (const ql_obj_type_t *const *type = fuzz_allowed_exceptions; *type != nullptr; type++) {
        if (ql_obj_exception_match(exc, *type)) {
            return true;
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::once_flag started;
    std::call_once(started, [] { std::thread(watchdog).detach(); });
    volatile char top = 0;
    g_input_started_ms = now_ms();
    core_host_start(kPortHeap, kHeap, kPystack);
    ql_stack_set_top((void *)&top);
    ql_stack_set_limit(kStackLimit);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fuzz_one(data, size);
        nlr_pop();
    } else if (!allowed(nlr.ret_val)) {
        fprintf(stderr, "unexpected exception:\n");
        ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
        abort();
    }
    core_host_stop();
    g_input_started_ms = 0;
    return 0;
}
