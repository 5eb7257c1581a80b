// The driver of every fuzz target in a libFuzzer build (BK_FUZZ, see
// tests/fuzz/CMakeLists.txt): libFuzzer's loop on a low stack, as the
// interpreter's stacks must lie in the low memory region.
//
// The tree is built by g++, whose coverage hook is a call per basic block to
// __sanitizer_cov_trace_pc.  The link redirects those calls here, and they
// count the block in an 8-bit counter table that libFuzzer reads as its
// coverage (PCs hashed into the table; the PC table is a stand-in).
#include <cstddef>
#include <cstdint>

#include "shared/runtime/lowmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerRunDriver(int *argc, char ***argv, int (*callback)(const uint8_t *data, size_t size));

static constexpr size_t kCounters = 1 << 16;
static uint8_t g_counters[kCounters];
static uintptr_t g_pcs[2 * kCounters];

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t *pcs_beg, const uintptr_t *pcs_end);

static void register_counters(void) {
    for (size_t i = 0; i < kCounters; ++i) {
        g_pcs[2 * i] = i + 1;
    }
    __sanitizer_cov_8bit_counters_init(g_counters, g_counters + kCounters);
    __sanitizer_cov_pcs_init(g_pcs, g_pcs + 2 * kCounters);
}

extern "C" void __wrap___sanitizer_cov_trace_pc(void) {
    uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    g_counters[(pc ^ (pc >> 15)) & (kCounters - 1)]++;
}

// g++ also reports float comparisons, which libFuzzer does not take.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

struct driver_args_t {
    int *argc;
    char ***argv;
};

static int run_driver(void *arg) {
    driver_args_t *args = static_cast<driver_args_t *>(arg);
    return LLVMFuzzerRunDriver(args->argc, args->argv, LLVMFuzzerTestOneInput);
}

int main(int argc, char **argv) {
    // Before the driver starts, which reads the tables it was given.
    register_counters();
    driver_args_t args = {&argc, &argv};
    return lowmem_run_on_low_stack(run_driver, &args, 64u << 20);
}
