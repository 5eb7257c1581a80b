// Fuzz target of the .qly loader: any byte string is loaded on a fresh
// interpreter heap; whatever loads is also run (with a watchdog that stops
// endless loops by a keyboard interrupt).  Loading and running may raise,
// never crash.  Built for libFuzzer with clang; with other compilers a small
// driver replays a corpus and mutations of it for a given time.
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

#ifdef BK_LIBFUZZER
// The core is built by g++, whose coverage hook is a call per basic block
// to __sanitizer_cov_trace_pc.  The link redirects those calls here, and
// they count the block in an 8-bit counter table that libFuzzer reads as
// its coverage (PCs hashed into the table; the PC table is a stand-in).
static constexpr size_t kCounters = 1 << 16;
static uint8_t g_counters[kCounters];
static uintptr_t g_pcs[2 * kCounters];

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t *start, uint8_t *stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t *pcs_beg, const uintptr_t *pcs_end);

__attribute__((constructor)) static void register_counters(void) {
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
#else
// Replays each file named on the command line, then random mutations of
// them (byte changes, cuts, insertions) until the given seconds have passed:
//   qly_fuzz_smoke SECONDS FILE...
#include <cstdio>
#include <random>
#include <vector>

// With QLY_FUZZ_SAVE=PATH each mutated input is written to PATH before it
// runs, so the one that crashes is left there.
static void save_input(const std::vector<uint8_t> &bytes) {
    static const char *path = getenv("QLY_FUZZ_SAVE");
    if (path == nullptr) {
        return;
    }
    FILE *f = fopen(path, "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SECONDS FILE...\n", argv[0]);
        return 2;
    }
    double seconds = atof(argv[1]);
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 2; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (f == nullptr) {
            perror(argv[i]);
            return 2;
        }
        std::vector<uint8_t> bytes;
        int c;
        while ((c = fgetc(f)) != EOF) {
            bytes.push_back((uint8_t)c);
        }
        fclose(f);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        corpus.push_back(bytes);
    }
    // QLY_FUZZ_SEED picks another mutation sequence, for runs side by side.
    const char *seed = getenv("QLY_FUZZ_SEED");
    std::mt19937 rng(seed != nullptr ? (unsigned)atol(seed) : 12345u);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint8_t> bytes = corpus[rng() % corpus.size()];
        int n_mutations = 1 + rng() % 4;
        for (int m = 0; m < n_mutations && !bytes.empty(); ++m) {
            size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0: bytes[at] = (uint8_t)rng(); break;
                case 1: bytes[at] ^= (uint8_t)(1u << (rng() % 8)); break;
                case 2: bytes.resize(at); break;
                default: bytes.insert(bytes.begin() + at, (uint8_t)rng()); break;
            }
        }
        save_input(bytes);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++runs;
    }
    printf("%zu mutated inputs ran without a crash\n", runs);
    return 0;
}
#endif
