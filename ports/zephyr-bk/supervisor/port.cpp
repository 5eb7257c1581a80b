// The port hooks of the simulated board: start-up, the port heap, the stack
// bounds, the tick clock, idling and waking of the main task, and the
// per-run and processor resets with the retained memory that carries the
// saved word and the port-reset count across a reset.
#include "supervisor/port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common-hal/audiobusio/audio_thread_call.h"
#include "common-hal/watchdog/WatchDogTimer.h"
#include "lib/tlsf/tlsf.h"
#include "platform/drivers/hwinfo.h"
#include "platform/host_file.h"
#include "platform/kernel.h"
#include "platform/logging.h"
#include "platform/nsi.h"
#include "platform/random.h"
#include "platform/reboot.h"
#include "py/gc.h"
#include "py/modulehooks.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"
#include "shared/runtime/lowmem.h"
#include "supervisor/background_callback.h"
#include "supervisor/internal_flash.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/tick.h"
#include "supervisor/workflow.h"
#include "shared/runtime/drive_path.h"

namespace {

// The retained-memory file's whole content, in host byte order.
struct bk_retained_data_t {
    uint32_t saved_word;
    uint32_t port_reset_count;
};

constexpr size_t kPortHeapSize = 1048576;
constexpr size_t kNoHeapLargestFree = 65536;
constexpr int kMainThreadPriority = 14;
constexpr uint32_t kMainNeeded = 0x1;

// Options.
int32_t native_sim_port_resets = INT32_MAX;
char *native_sim_retained_memory;

uint32_t native_sim_reset_port_count;
uint32_t bk_saved_word;

// The port-reset count goes with a software reset into the image it
// re-executes, in this variable of its environment, so that the limit
// counts the board's resets and not one process's: a program that resets
// in a loop is ended too, retained-memory file or none.  Kept equal to the
// count as it changes, so that every way the process re-executes carries
// it; where it is set, it is the count of the latest reset, over a
// retained-memory file's.  The new image takes it out of its environment
// before its devices start, so that no host command the board starts (the
// terminal of -attach_uart, a board started from it) inherits it.
constexpr const char *kResetCountVariable = "BK_PORT_RESETS_DONE";
bool reset_count_handed_over;
uint32_t reset_count_before;

// The saved word goes with a software reset the same way, as a board's
// memory keeps it through a reset: a safe-mode reason the program asked for
// (`on_next_reset`, a reset into safe mode) reaches the next start with or
// without a retained-memory file.  Set only by the reset that re-executes,
// never by a watchdog's, which keeps no word, as it writes no file; the new
// image takes it out of its environment with the count.
constexpr const char *kSavedWordVariable = "BK_SAVED_WORD";
bool saved_word_handed_over;
uint32_t saved_word_before;

// Whether a saved word is one the board writes: none (0), or the safe-mode
// word, 0xAD in its top byte and 0xAF in its low one.  A note of eight
// letters in a retained-memory file is neither.
bool saved_word_shaped(uint32_t saved_word) {
    return saved_word == 0 || (saved_word & 0xFF0000FF) == 0xAD0000AF;
}

// Takes the 32-bit number the image before a reset left in the variable
// `name` out of the environment; false when there is none, or none whole.
bool take_handed_number(const char *name, uint32_t *value) {
    const char *text = getenv(name);
    if (text == nullptr) {
        return false;
    }
    char *end;
    errno = 0;
    unsigned long number = strtoul(text, &end, 10);
    bool whole = *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && number <= UINT32_MAX;
    if (whole) {
        *value = (uint32_t)number;
    }
    unsetenv(name);
    return whole;
}

void hand_over_number(const char *name, uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%u", (unsigned)value);
    setenv(name, text, 1);
}

// Taken only by a reset's start, which the reset names in the environment
// too (its cause): on a fresh start the variables are stale or set by
// hand, and are dropped unread, as a power-on keeps no count and no word.
// The word only after a software reset, the one reset that sets it.
void handed_values_take_over(void) {
    uint32_t cause = 0;
    hwinfo_get_reset_cause(&cause);
    bool after_reset = (cause & (RESET_SOFTWARE | RESET_WATCHDOG)) != 0;
    reset_count_handed_over = take_handed_number(kResetCountVariable, &reset_count_before) && after_reset;
    saved_word_handed_over = take_handed_number(kSavedWordVariable, &saved_word_before) &&
                             (cause & RESET_SOFTWARE) != 0 && saved_word_shaped(saved_word_before);
}
NSI_TASK(handed_values_take_over, NSI_PRE_BOOT_1);

void reset_count_hand_over(void) {
    hand_over_number(kResetCountVariable, native_sim_reset_port_count);
}

K_EVENT_DEFINE(main_needed);
k_timer tick_timer;
// While the tick rests, the expiry it would have had next (NSI_NEVER: it
// does not rest).
uint64_t tick_rest_expiry = NSI_NEVER;

// A main task that waits with no wake-up of its own, right after a
// background tick that found nothing to do, needs no tick until something
// else wakes it: the tick stops, so that simulated time goes straight to the
// next event that matters, or the simulator sleeps on the host.  Without it
// an unpaced board at the prompt would run its display's idle refreshes as
// fast as the host allows.
void tick_rest(void) {
    if (!k_timer_is_running(&tick_timer)) {
        return;
    }
    tick_rest_expiry = tick_timer.timeout.expiry_us;
    k_timer_stop(&tick_timer);
}

// The tick comes back in step: its next expiry is the one it would have had,
// and the ticks left out count as passed.
void tick_wake(void) {
    uint64_t expiry = tick_rest_expiry;
    if (expiry == NSI_NEVER) {
        return;
    }
    tick_rest_expiry = NSI_NEVER;
    const uint64_t now = k_cycle_get_64();
    uint64_t skipped = 0;
    if (expiry < now) {
        skipped = (now - expiry + K_USEC_PER_TICK - 1) / K_USEC_PER_TICK;
        expiry += skipped * K_USEC_PER_TICK;
    }
    k_timer_start(&tick_timer, k_timeout_t{(int64_t)expiry, Z_TIMEOUT_ABS_US}, K_TICKS(1));
    supervisor_tick_skipped(skipped);
}

// Whatever the host hands the simulator ends a rest: an input whose path
// wakes the main task (or queues the pass that looks at it) only at the next
// tick is not lost, and a lost wake-up costs a tick, as before the tick
// rested, never the rest of the run.  The tick comes back in step, so
// simulated time sees no difference.
void host_input_taken(void) {
    tick_wake();
}
// The wake-up the calling thread asked for before its next idle wait.  Each
// thread that runs Python code (the program's, the audio output's running a
// source's read) idles on its own: a request of one must neither cut short
// nor stretch the other's wait.
thread_local k_timepoint_t wake_point = {UINT64_MAX};

tlsf_t heap;
pool_t pools;
uint8_t valid_pool_count;
size_t tlsf_heap_used;

bool retained_path_given(void) {
    return native_sim_retained_memory != nullptr && native_sim_retained_memory[0] != '\0';
}

// The retained-memory file, held open from start-up to the end of the
// process: it is read and written through this descriptor only, so that a
// name changed meanwhile (a symbolic link to the flash image, a FIFO) is
// never followed, truncated or waited on.
int retained_fd = -1;

void retained_memory_restore(void) {
    if (retained_fd < 0) {
        return;
    }
    // The file is empty (fresh: zeros) or holds a whole record, checked when
    // it was taken.
    bk_retained_data_t data = {};
    ssize_t n = pread(retained_fd, &data, sizeof(data), 0);
    (void)n;
    bk_saved_word = data.saved_word;
    native_sim_reset_port_count = data.port_reset_count;
}

// The file is held from start-up to the end of the process, so that a second
// board given the same file is refused instead of mixing its resets' state
// with this one's.  Holding it needs the file: a missing one is made empty,
// which restores as zeros, the values of a fresh process.  Any other file
// than an empty one or one record (a note, a sound, a record's first bytes)
// is some other file, which the save would write over and whose bytes would
// read as a reset count: refused and left as it was, as is a path that
// cannot be opened (a directory, a missing folder).
void retained_memory_hold(void) {
    if (!retained_path_given()) {
        return;
    }
    int fd = nsi_open_host_file("retained-memory", native_sim_retained_memory, NSI_FILE_READ_WRITE, true);
    nsi_hold_host_file(fd, "retained-memory file", native_sim_retained_memory);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        nsi_print_error_and_exit("%s: not a retained-memory file (%s); it was left unchanged",
                                 native_sim_retained_memory, strerror(errno));
    }
    if (st.st_size != 0 && (size_t)st.st_size != sizeof(bk_retained_data_t)) {
        nsi_print_error_and_exit("%s: not a retained-memory file (%zu bytes, a record is %zu); it was left unchanged",
                                 native_sim_retained_memory, (size_t)st.st_size, sizeof(bk_retained_data_t));
    }
    bk_retained_data_t data = {};
    if (st.st_size != 0 &&
        (pread(fd, &data, sizeof(data), 0) != (ssize_t)sizeof(data) || !saved_word_shaped(data.saved_word))) {
        nsi_print_error_and_exit("%s: not a retained-memory file (its %zu bytes are no record); it was left "
                                 "unchanged",
                                 native_sim_retained_memory, sizeof(bk_retained_data_t));
    }
    retained_fd = fd;
}

// The whole record, over the file's bytes: the file is empty or one record
// (checked when it was taken), so nothing else is written over.  A write the
// host refuses (a full disk, a file that can no longer be written) is said
// in one line: the word and count are then not in the file, and the start
// after a reset has its count from its environment only.
void retained_memory_save(void) {
    if (retained_fd < 0) {
        return;
    }
    bk_retained_data_t data = {bk_saved_word, native_sim_reset_port_count};
    ssize_t n;
    do {
        n = pwrite(retained_fd, &data, sizeof(data), 0);
    } while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof(data)) {
        nsi_print_warning("-retained-memory=%s: the safe-mode word and reset count were not saved (%s)\n",
                          native_sim_retained_memory, n < 0 ? strerror(errno) : "a short write");
    }
}

// Once per process, when tracing: the heap counters' tracks, fed by the
// collected heap and the port heap.
void declare_heap_tracks(void) {
    static bool declared;
    if (declared || !perfetto_start()) {
        return;
    }
    declared = true;
    perfetto_emit_track_descriptor(PERFETTO_UUID_HEAP_GROUP, perfetto_get_process_uuid(), "Brasswick");
    perfetto_emit_counter_track_descriptor(PERFETTO_UUID_VM_HEAP, PERFETTO_UUID_HEAP_GROUP, "VM Heap Used",
                                           PERFETTO_COUNTER_UNIT_BYTES);
    perfetto_emit_counter_track_descriptor(PERFETTO_UUID_OUTER_HEAP, PERFETTO_UUID_HEAP_GROUP, "Outer Heap Used",
                                           PERFETTO_COUNTER_UNIT_BYTES);
}

void tick_function(k_timer *timer) {
    supervisor_tick();
}

void publish_heap_counter(void) {
    if (perfetto_start()) {
        perfetto_emit_counter(PERFETTO_UUID_OUTER_HEAP, (int64_t)tlsf_heap_used);
        // Successive counter values then carry distinct times.
        k_busy_wait(1);
    }
}

void largest_free_walker(void *ptr, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

// The board's clean end, asked for in interrupt context.
volatile bool board_end_asked;
int board_end_status;
// Holds in force (they nest: the clean-up's, the web service's pass).
int board_end_held;
// How often a wait inside held work wakes to see whether it stands still.
constexpr k_timeout_t kHeldWorkLooksAgain = K_MSEC(100);
// The port-resets limit ends the process as the board's end does, but stops
// no code: it is reached in the clean-up, after the program.
bool port_resets_end;

// The end waits for work of the program's that must finish whole (the
// collector's queued closes, a volume operation's device calls), but never
// longer than this from the moment it is asked: then it stops whatever
// still runs, so that no device's code keeps the board from ending.  Long
// enough for a write of the whole heap to a card.  Held work is waited for
// whole.
constexpr int kEndWaitLimitMs = 10000;
constexpr k_timeout_t kEndWaitLimit = K_MSEC(kEndWaitLimitMs);
k_timepoint_t end_wait_limit;
// Stops what still runs once the limit is reached, even while it waits.
k_timer end_wait_timer;

// port_wake_main_task_after_ms's wake-up.
k_timer wake_later_timer;
void wake_later(k_timer *) {
    port_wake_main_task_from_isr();
}

// Device calls of volume operations under way, on any thread (they nest: a
// Python device whose file is on another volume).  The end waits for each
// outermost call for a grace, from the later of its start and the end's
// asking, so that an operation of many calls completes (within the limit)
// while a call that never returns is stopped soon.
k_timepoint_t device_grace_end;
// Long enough for any device's call that returns (a Python device's writes
// to a card's file included), short enough that one that never does holds
// no end for long.
constexpr int kDeviceCallGraceMs = 1000;
constexpr k_timeout_t kDeviceCallGrace = K_MSEC(kDeviceCallGraceMs);
// Stops the device's code once its grace is over, even while it waits.
k_timer device_grace_timer;
// The calls under way, of native devices (an SD card's transfers) and of
// Python devices.  A native call runs no device code of its own and ends by
// its own time-outs; stopped in the middle, it leaves the FAT engine's call
// half done (clusters taken that no entry owns, a file's data lost).  So the
// end waits for it, also past the grace and the limit (up to a grace past
// the limit, so that a native call that never returns holds no end), unless
// a Python device's call is under way with it (the native call made inside
// it, or it reached from the native call's wait): the grace and the limit
// stop that.
int native_device_calls;
int python_device_calls;
k_timepoint_t native_wait_limit;
k_timer native_wait_timer;

bool device_calls_under_way(void) {
    return native_device_calls + python_device_calls != 0;
}

// A handed reset's bound has passed: its stop waits for the device calls
// as the end's does (see port_device_call_spared).
bool device_calls_graced;

bool native_call_waited_for(void) {
    return native_device_calls != 0 && python_device_calls == 0 && !sys_timepoint_expired(native_wait_limit);
}

bool board_end_waits(void) {
    // Held work (the clean-up's closes, the web service's file work) runs
    // to its end however long it takes while it moves: a stop raised into
    // it would cut a file's close part way.  One that stands still (a
    // device's code that never returns) is stopped, so that the clean end
    // goes on with the other files; that close fails.  Standing still is
    // storing nothing (no flash or card write, no Python block device's call
    // done; simulated time passing and console output do not count, as a
    // device's code looping forever makes both) for half the end's bound.
    if (board_end_held != 0) {
        return native_call_waited_for() || !nsi_end_held_gives_way();
    }
    if (native_call_waited_for()) {
        return true;
    }
    if (sys_timepoint_expired(end_wait_limit)) {
        return false;
    }
    // The grace and the limit are simulated time, which code that only
    // prints (to a reader that takes all) lets pass a step per line: such
    // code stands still as held work does, and gives way as it does.
    return (gc_python_finalisers_running() ||
            (device_calls_under_way() && !sys_timepoint_expired(device_grace_end))) &&
           !nsi_end_held_gives_way();
}

void stop_unless_waiting(void) {
    if (board_end_asked && !board_end_waits()) {
        reload_stop_program();
    }
}

void end_wait_over(k_timer *) {
    stop_unless_waiting();
}

// The grace of the outermost device call under way starts now.
void start_device_grace(void) {
    device_grace_end = sys_timepoint_calc(kDeviceCallGrace);
    k_timer_start(&device_grace_timer, kDeviceCallGrace, K_NO_WAIT);
}

void on_exit_request(int exit_code) {
    board_end_status = exit_code;
    if (!board_end_asked) {
        // Held work's stillness counts from the end at the earliest.
        nsi_end_stored();
        end_wait_limit = sys_timepoint_calc(kEndWaitLimit);
        k_timer_start(&end_wait_timer, kEndWaitLimit, K_NO_WAIT);
        const k_timeout_t native_limit = K_MSEC(kEndWaitLimitMs + kDeviceCallGraceMs);
        native_wait_limit = sys_timepoint_calc(native_limit);
        k_timer_start(&native_wait_timer, native_limit, K_NO_WAIT);
        if (device_calls_under_way()) {
            start_device_grace();
        }
        // The run ends here: the program is stopped, and the files it closes
        // as it stops (a `with` block's, a `finally` clause's, its exit
        // callbacks') close as the end's, with nothing that resets the
        // board or raises firing into them.
        ql_module_hooks_run_end();
        audio_thread_call_board_end();
        // A close waiting for the console's input looks again from now on.
        port_wake_main_task();
    }
    board_end_asked = true;
    stop_unless_waiting();
}

const nsi_option port_options[] = {
    {"port-resets", "count", NSI_OPT_INT32, &native_sim_port_resets, nullptr,
     "Exit native_sim after this many port_reset() calls. Example: --port-resets=2", false},
    {"retained-memory", "path", NSI_OPT_STRING, &native_sim_retained_memory, nullptr,
     "File used to preserve some state across the process re-exec reboot. Example: "
     "--retained-memory=/tmp/bk_retained.bin",
     false},
};

const nsi_file_option port_files[] = {
    {"retained-memory", NSI_FILE_HELD, &native_sim_retained_memory, nullptr, false},
};

void port_register_options(void) {
    nsi_add_options(port_options);
    nsi_add_file_options(port_files);
}
NSI_TASK(port_register_options, NSI_PRE_BOOT_1);
NSI_TASK(retained_memory_hold, NSI_PRE_BOOT_2);

} // namespace

// ---------------------------------------------------------------- start-up

safe_mode_t port_init(void) {
    retained_memory_restore();
    if (saved_word_handed_over) {
        // The latest reset's, over the file's.
        bk_saved_word = saved_word_before;
    }
    if (reset_count_handed_over) {
        // Back in the environment now that the devices have started, for a
        // reset before this start's first clean-up.
        native_sim_reset_port_count = reset_count_before;
        reset_count_hand_over();
    }
    k_thread_priority_set(k_current_get(), kMainThreadPriority);
    k_timer_init(&tick_timer, tick_function, nullptr);
    k_timer_init(&device_grace_timer, end_wait_over, nullptr);
    k_timer_init(&end_wait_timer, end_wait_over, nullptr);
    k_timer_init(&native_wait_timer, end_wait_over, nullptr);
    k_timer_init(&wake_later_timer, wake_later, nullptr);
    declare_heap_tracks();
    nsi_set_exit_request_handler(on_exit_request);
    nsi_set_watchdog_reset_handler(supervisor_reset_by_watchdog);
    nsi_set_host_input_hook(host_input_taken);
    return SAFE_MODE_NONE;
}

void port_boot_info(void) {
}

// The port keeps no roots of its own; the modules mark theirs through
// their collector hooks.
void port_gc_collect(void) {
}

// ---------------------------------------------------------------- port heap

void port_heap_init(void) {
    // The board's one RAM region for the port heap; it must lie in low memory
    // since the collected heap and the frame stack live inside it.
    uint8_t *start = static_cast<uint8_t *>(lowmem_alloc(kPortHeapSize));
    uint8_t *end = start + kPortHeapSize;
    printk("Init heap at %p - %p with size %d\n", (void *)start, (void *)end, (int)kPortHeapSize);
    if (valid_pool_count == 0) {
        heap = tlsf_create_with_pool(start, kPortHeapSize);
        if (heap == nullptr) {
            printk("Heap creation failed at %p; trying the next region\n", (void *)start);
            return;
        }
        pools = tlsf_get_pool(heap);
    } else {
        pools = tlsf_add_pool(heap, start + 4, kPortHeapSize - 4);
    }
    valid_pool_count++;
    publish_heap_counter();
}

void *port_malloc(size_t size, bool dma_capable) {
    if (valid_pool_count == 0) {
        return nullptr;
    }
    void *block = tlsf_malloc(heap, size);
    if (block != nullptr) {
        tlsf_heap_used += tlsf_block_size(block);
        publish_heap_counter();
    }
    return block;
}

void port_free(void *ptr) {
    if (ptr == nullptr || valid_pool_count == 0) {
        return;
    }
    tlsf_heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
    publish_heap_counter();
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (valid_pool_count == 0) {
        return nullptr;
    }
    size_t old_size = tlsf_block_size(ptr);
    void *block = tlsf_realloc(heap, ptr, size);
    if (block != nullptr) {
        tlsf_heap_used += tlsf_block_size(block) - old_size;
        publish_heap_counter();
    }
    return block;
}

size_t port_heap_get_largest_free_size(void) {
    if (valid_pool_count == 0) {
        return kNoHeapLargestFree;
    }
    size_t largest = 0;
    tlsf_walk_pool(pools, largest_free_walker, &largest);
    return largest == 0 ? 0 : tlsf_fit_size(heap, largest);
}

size_t port_heap_get_used(void) {
    return tlsf_heap_used;
}

// ---------------------------------------------------------------- stack bounds

uint32_t *port_stack_get_top(void) {
    const k_thread_stack_info &info = k_current_get()->stack_info;
    uintptr_t top = info.start + info.size - info.delta;
    // The host's own view of the mapping that holds this frame bounds it too.
    volatile char probe = 0;
    uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    FILE *maps = fopen("/proc/self/maps", "re");
    if (maps != nullptr) {
        char line[256];
        while (fgets(line, sizeof(line), maps) != nullptr) {
            unsigned long low, high;
            if (sscanf(line, "%lx-%lx", &low, &high) != 2) {
                continue;
            }
            if (low <= here && high > here) {
                if (high < top) {
                    top = high;
                }
                break;
            }
        }
        fclose(maps);
    }
    return reinterpret_cast<uint32_t *>(top);
}

// The whole host stack of the interpreter thread: the board's 24288 bytes
// hold far fewer 64-bit frames, so the limit is the thread's real stack.
uint32_t *port_stack_get_limit(void) {
    return reinterpret_cast<uint32_t *>(k_current_get()->stack_info.start);
}

// ---------------------------------------------------------------- ticks, idle and wake

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    // A loop that reads the clock lets simulated time pass.
    k_busy_wait(100);
    int64_t uptime = k_uptime_ticks();
    int64_t units = uptime * 32768 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = (uint8_t)(units % 32);
    }
    return (uint64_t)(units / 32);
}

void port_enable_tick(void) {
    tick_rest_expiry = NSI_NEVER;
    k_timer_start(&tick_timer, K_TICKS(1), K_TICKS(1));
}

// A holder that joins while the tick rests (a drive written by the sound
// output's read code while the main task waits) needs its ticks from now:
// the tick comes back in step, and the ticks it left out passed before the
// new holder came, so what they counted stays right.
// The last pass's quiet mark predates the new holder (a thread of its own
// may have run inside that pass): the next wait rests only on a pass that
// saw it.
void port_tick_wanted(void) {
    background_callback_take_quiet();
    tick_wake();
}

void port_disable_tick(void) {
    tick_rest_expiry = NSI_NEVER;
    k_timer_stop(&tick_timer);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    // Rounded up to whole RTOS ticks: the tick clock moves only at an RTOS
    // tick, so a wait that ended before one would find no time passed, and
    // its caller would spin up to the tick, holding every thread of lower
    // priority off the CPU.
    int64_t rtos_ticks = ((int64_t)ticks * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 1023) >> 10;
    k_timepoint_t timepoint = sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + rtos_ticks));
    if (sys_timepoint_cmp(timepoint, wake_point) < 0) {
        wake_point = timepoint;
    }
}

void port_idle_until_interrupt(void) {
    k_timepoint_t wake = wake_point;
    wake_point = sys_timepoint_calc(K_FOREVER);
    // Code asked to end (a source's read cancelled by the output's owner)
    // wakes to be ended, whatever it waits for.
    const k_timepoint_t bound = audio_thread_call_wait_bound();
    if (sys_timepoint_cmp(bound, wake) < 0) {
        wake = bound;
    }
    // Held work is stopped once it stands still (stores nothing for a while
    // of host time), which only a pass sees: device code of a close that
    // waits here for what may never come (the console's input) looks
    // again now and then, as one asleep does.  Only while its stillness is
    // timed (the end asked for, a held watchdog's or a handed reset's
    // watch): otherwise nothing would stop it, and each look lets simulated
    // time run on (unpaced, at the host CPU's whole speed).
    if (board_end_held != 0 && nsi_end_stores_timed()) {
        const k_timepoint_t look = sys_timepoint_calc(kHeldWorkLooksAgain);
        if (sys_timepoint_cmp(look, wake) < 0) {
            wake = look;
        }
    }
    // The wait forgets wake-ups given before it: a callback queued since the
    // caller last ran them (a socket's notice taken inside a pass) would
    // otherwise wait for the next unrelated wake-up.  Another thread runs
    // no background work, so it waits on.
    // The last pass's quiet mark is good for this wait only: what runs after
    // it (the program, a callback) may change what the pass looked at.
    const bool quiet = background_callback_runs_here() && background_callback_take_quiet();
    if (background_callback_runs_here() && background_callback_ready()) {
        return;
    }
    // Code on a thread of its own (a source's read) may change a display
    // at any moment: the tick runs on while it is under way.
    const bool rest = wake.us == NSI_NEVER && quiet && !audio_thread_call_beside();
    if (rest) {
        tick_rest();
    }
    k_event_wait(&main_needed, kMainNeeded, true, sys_timepoint_timeout(wake));
    if (rest) {
        tick_wake();
    }
    audio_thread_call_waited();
}

void port_wake_main_task(void) {
    k_event_set(&main_needed, kMainNeeded);
}

void port_wake_main_task_from_isr(void) {
    k_event_set(&main_needed, kMainNeeded);
}

void port_wake_main_task_after_ms(uint32_t ms) {
    k_timer_start(&wake_later_timer, K_MSEC(ms), K_NO_WAIT);
}

void port_task_sleep_ms(uint32_t msecs) {
    int32_t ms = (int32_t)msecs < 0 ? 0 : (int32_t)msecs;
    k_sleep(K_TICKS((ms + 9) / 10));
}

namespace {
// A waiter gets the lock straight from the holder's last unlock.  A thread
// that only tried is owed the next turn instead: the holder's next lock
// waits (kConsoleTurnWait at most) for it to take the lock first, so that
// a thread sending message after message does not shut out one that only
// looks when it can, and one that never comes back holds nobody long.
K_MUTEX_DEFINE(console_mutex);
k_tid_t console_owed;
K_SEM_DEFINE(console_turn_taken, 0, 1);
constexpr k_timeout_t kConsoleTurnWait = K_TICKS(2);
} // namespace

bool port_console_lock(bool wait) {
    const k_tid_t self = k_current_get();
    if (wait && console_owed != nullptr && console_owed != self && console_mutex.owner != self) {
        k_sem_reset(&console_turn_taken);
        k_sem_take(&console_turn_taken, kConsoleTurnWait);
        console_owed = nullptr;
    }
    if (k_mutex_lock(&console_mutex, wait ? K_FOREVER : K_NO_WAIT) != 0) {
        console_owed = self;
        return false;
    }
    if (console_owed == self) {
        console_owed = nullptr;
        k_sem_give(&console_turn_taken);
    }
    return true;
}

bool port_console_unlock(void) {
    const k_tid_t self = k_current_get();
    // Read before letting go: the unlock can switch straight to the owed
    // thread, which clears the mark when it takes the lock for a frame of its
    // own, and its refused reading would then never be asked for again.
    const k_tid_t owed = console_owed;
    k_mutex_unlock(&console_mutex);
    return console_mutex.owner != self && owed != nullptr && owed != self;
}

// The simulated time a pass of the background work, or a turn of a native
// primitive, takes: what counts time (a watchdog, the stop time) reaches a
// program that only computes.
constexpr uint32_t kBusyTurnUs = 100;

void port_background_task(void) {
    k_busy_wait(kBusyTurnUs);
    audio_thread_call_check();
    // A program that caught the end goes on being stopped, so that no
    // handler keeps the board from ending.
    stop_unless_waiting();
    if (background_callback_runs_here()) {
        watchdog_reset_if_held_close_stands_still();
    }
    // Nor does a handler keep a reset handed to the program's thread from
    // happening: it is carried out there, between the program's steps.
    supervisor_handed_reset_turn();
}

bool ql_port_stop_said_by_the_end(void) {
    return supervisor_flash_gone();
}

void ql_port_take_loop_input(void) {
    nsi_take_host_input(kBusyTurnUs);
    // Of the background work, only what raises into the program may run
    // inside a primitive: its watchdog's timeout, and the web console's
    // interrupt character.
    if (background_callback_runs_here()) {
        watchdog_raise_if_due();
        watchdog_reset_if_held_close_stands_still();
        supervisor_workflow_turn();
    }
    audio_thread_call_raise_due();
    stop_unless_waiting();
    supervisor_handed_reset_primitive_turn();
}

void port_start_background_tick(void) {
}

void port_finish_background_tick(void) {
}

void port_background_tick(void) {
}

// ---------------------------------------------------------------- resets

namespace {
// The port-resets option ends the process once the count passes it; 0, a
// negative value and the default never do.
bool port_reset_limit_reached(uint32_t count) {
    return native_sim_port_resets >= 1 && native_sim_port_resets <= INT32_MAX - 1 &&
           count >= (uint32_t)native_sim_port_resets + 1;
}
} // namespace

void reset_port(void) {
    // The modules' reset hooks, in the order of py/modulehooks.txt.
    ql_module_hooks_reset();
    // The count stops at its largest rather than wrap past the limit.
    if (native_sim_reset_port_count != UINT32_MAX) {
        native_sim_reset_port_count++;
    }
    reset_count_hand_over();
    if (port_reset_limit_reached(native_sim_reset_port_count)) {
        printk("posix: exiting after %d port resets\n", (int)native_sim_port_resets);
        // The clean-up under way finishes first (the run's native objects
        // are finalised with its heap), then ends the process, status 0
        // unless a signal asked for the end before.  It is an end as any
        // other: the bound on the end holds from here.
        nsi_end_arm(0);
        port_resets_end = true;
    }
}

bool port_board_end_requested(void) {
    return board_end_asked || port_resets_end;
}

// The simulator named the image and posted the same request (status 1),
// which finds this one made.
void port_drive_gone(void) {
    nsi_request_exit(1);
}

void port_board_end_hold(bool hold) {
    // Held work is what a board that meets the end's bound did not finish.
    static const char *named_before;
    if (hold && board_end_held++ == 0) {
        nsi_end_hold(true);
        named_before = nsi_end_waits_on("work the end lets finish whole (a file's close in the clean-up, the web "
                                        "service's file work: a block device's code that never returns)");
    } else if (!hold && --board_end_held == 0) {
        nsi_end_hold(false);
        nsi_end_waits_on(named_before);
        // An end asked for meanwhile stops the program now.
        stop_unless_waiting();
    }
}

void port_device_calls_graced(void) {
    if (!device_calls_graced) {
        device_calls_graced = true;
        if (device_calls_under_way()) {
            start_device_grace();
        }
    }
}

bool port_device_call_spared(void) {
    if (python_device_calls == 0) {
        return native_device_calls != 0;
    }
    return !sys_timepoint_expired(device_grace_end);
}

bool port_held_work_stands_still(void) {
    return board_end_held != 0 && nsi_end_held_gives_way();
}

void port_watch_held_work(void) {
    nsi_end_watch_stores();
    // A close already waiting looks again from now on.
    port_wake_main_task();
}

DRIVE_PATH bool port_board_end_device_call(bool begins, bool native) {
    int &kind_calls = native ? native_device_calls : python_device_calls;
    if (!begins) {
        --kind_calls;
        // A Python device's call done is held work moving (one that keeps
        // its blocks in RAM writes nothing else the end sees); a native
        // device's writes are seen as they are made.
        if (!native) {
            nsi_end_stored();
        }
        stop_unless_waiting();
        return false;
    }
    const bool outermost = !device_calls_under_way();
    ++kind_calls;
    if (!board_end_asked) {
        if (outermost && device_calls_graced) {
            start_device_grace();
        }
        return false;
    }
    if (outermost) {
        // The end asked for between two calls of one volume operation waits
        // for the next as for one under way, within the limit.
        start_device_grace();
    }
    if (native && python_device_calls == 0) {
        // Waited for whole, nested or not.
        return !sys_timepoint_expired(native_wait_limit);
    }
    return outermost && !sys_timepoint_expired(end_wait_limit);
}

void port_board_end(void) {
    nsi_exit(board_end_status);
}

void reset_cpu(void) {
    retained_memory_save();
    hand_over_number(kSavedWordVariable, bk_saved_word);
    sys_reboot(SYS_REBOOT_WARM);
}

void reset_cpu_by_watchdog(void) {
    sys_reboot(SYS_REBOOT_WARM);
}

void port_program_resets(void) {
    common_hal_mcu_end_critical_section();
    audio_thread_call_program_resets();
}

uint32_t port_get_saved_word(void) {
    return bk_saved_word;
}

void port_set_saved_word(uint32_t value) {
    bk_saved_word = value;
}

void port_retain_saved_word(void) {
    retained_memory_save();
}

void port_halt(const char *text) {
    printk("%s", text);
    for (;;) {
        k_sleep(K_FOREVER);
    }
}

int64_t port_uptime_ms(void) {
    return k_uptime_get();
}

void port_random_bytes(void *buf, size_t len) {
    sys_rand_get(buf, len);
}

void port_log_warning(const char *module, const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    z_log_print(LOG_LEVEL_WRN, module, "%s", text);
}
