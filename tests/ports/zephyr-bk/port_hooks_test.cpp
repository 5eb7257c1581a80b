// The port hooks on the platform, checked in simulated time: the tick
// clock's arithmetic, the earliest-wins wake-up, each thread's own wake-up,
// the idle wait, the port heap before and after its creation, the
// retained-memory restore, and what ends the tick's rest.
// An application of its own; it prints each failed check and exits 1 then.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/app.h"
#include "platform/kernel.h"
#include "platform/nsi.h"
#include "supervisor/port.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

void raw_ticks_from_rtos_ticks(void) {
    k_sleep(K_TIMEOUT_ABS_TICKS(1));
    uint8_t subticks = 99;
    CHECK_EQ(port_get_raw_ticks(&subticks), 10);
    CHECK_EQ(subticks, 7);
    k_sleep(K_TIMEOUT_ABS_TICKS(100));
    CHECK_EQ(port_get_raw_ticks(&subticks), 1024);
    CHECK_EQ(subticks, 0);
}

// Idles and answers the RTOS ticks that passed.
int64_t idle_ticks(void) {
    int64_t start = k_uptime_ticks();
    port_idle_until_interrupt();
    return k_uptime_ticks() - start;
}

k_timer waker;
void wake(k_timer *) {
    port_wake_main_task_from_isr();
}

void earliest_wake_up_wins(void) {
    port_interrupt_after_ticks(1024);
    port_interrupt_after_ticks(2048);
    CHECK_EQ(idle_ticks(), 100);
    // Nobody asked again: only the timer's wake ends the next wait.
    k_timer_init(&waker, wake, nullptr);
    k_timer_start(&waker, K_TICKS(300), K_NO_WAIT);
    CHECK_EQ(idle_ticks(), 300);
    // A wake-up inside a tick comes when the clock moves, at the tick's end.
    port_interrupt_after_ticks(5);
    CHECK_EQ(idle_ticks(), 1);
    // A wake given before the wait is lost.
    port_wake_main_task();
    port_interrupt_after_ticks(1024);
    CHECK_EQ(idle_ticks(), 100);
}

k_thread other;
K_THREAD_STACK_DEFINE(other_stack, 65536);
int64_t other_idle;

void other_asks_and_idles(void *, void *, void *) {
    port_interrupt_after_ticks(2048);
    other_idle = idle_ticks();
}

// Each thread idles until its own wake-up: a thread of higher priority
// readied between another's request and its idle neither takes that
// request nor leaves its own to the other.
void wake_ups_are_each_threads_own(void) {
    port_interrupt_after_ticks(1024);
    k_thread_create(&other, other_stack, K_THREAD_STACK_SIZEOF(other_stack), other_asks_and_idles, nullptr,
                    nullptr, nullptr, -1, 0, K_NO_WAIT);
    CHECK_EQ(idle_ticks(), 100);
    k_thread_join(&other, K_FOREVER);
    CHECK_EQ(other_idle, 200);
}

void port_heap(void) {
    CHECK_EQ(port_heap_get_largest_free_size(), 65536);
    CHECK_EQ(port_malloc(16, false) == nullptr, 1);
    port_heap_init();
    size_t largest = port_heap_get_largest_free_size();
    CHECK_EQ(largest > 1000000 && largest <= 1048576, 1);
    void *block = port_malloc(1000, false);
    CHECK_EQ(block != nullptr, 1);
    CHECK_EQ(port_heap_get_used() >= 1000, 1);
    void *bigger = port_realloc(block, 5000, false);
    CHECK_EQ(bigger != nullptr, 1);
    CHECK_EQ(port_heap_get_used() >= 5000, 1);
    CHECK_EQ(port_realloc(bigger, 4 << 20, false) == nullptr, 1);
    port_free(bigger);
    CHECK_EQ(port_heap_get_used(), 0);
    port_free(nullptr);
}

// The tick's calls, the ticks it reported left out, and the tick at which
// it wakes the main task (as the supervisor's tick does by queueing its
// pass); the next idle's pass before it was quiet when `quiet_pass` is set.
int ticks;
uint64_t ticks_skipped;
int wake_at_tick;
bool quiet_pass;
bool code_beside;

// Rests with the tick on, until the tick's `wake_after`th call once it came
// back (or the backstop's wake-up); answers the RTOS ticks the idle took.
int64_t rest(int wake_after, k_timeout_t backstop) {
    k_timer_start(&waker, backstop, K_NO_WAIT);
    port_enable_tick();
    ticks = 0;
    ticks_skipped = 0;
    wake_at_tick = wake_after;
    quiet_pass = true;
    int64_t waited = idle_ticks();
    port_disable_tick();
    k_timer_stop(&waker);
    wake_at_tick = 0;
    return waited;
}

k_timer holder;
void another_holder(k_timer *) {
    port_tick_wanted();
}

// Host input that wakes nobody, then, when the rest has not ended within
// 2 s of host time, host input that wakes the main task.
std::atomic<bool> rest_over;
void *post_input_later(void *) {
    usleep(20000);
    nsi_host_post([](void *) {}, nullptr);
    for (int i = 0; i < 200 && !rest_over; i++) {
        usleep(10000);
    }
    if (!rest_over) {
        nsi_host_post([](void *) { port_wake_main_task_from_isr(); }, nullptr);
    }
    return nullptr;
}

// A rest ends, with the tick back in step, when another holder asks for the
// tick (code on another thread dirtying the drive) and when anything comes
// from the host, though nothing woke the main task itself.
void the_tick_rests_until_needed(void) {
    k_timer_init(&holder, another_holder, nullptr);
    k_timer_start(&holder, K_TICKS(50), K_NO_WAIT);
    CHECK_EQ(rest(3, K_TICKS(1000)), 52);
    CHECK_EQ(ticks, 3);
    CHECK_EQ(ticks_skipped, 49);
    pthread_t poster;
    pthread_create(&poster, nullptr, post_input_later, nullptr);
    // Unpaced, the simulator waits on the host only with nothing due.
    CHECK_EQ(rest(2, K_FOREVER), 2);
    rest_over = true;
    pthread_join(poster, nullptr);
    CHECK_EQ(ticks_skipped, 0);
    // Code under way on a thread of its own (a source's read) may change a
    // display at any moment: the tick does not rest meanwhile.
    code_beside = true;
    CHECK_EQ(rest(3, K_TICKS(1000)), 3);
    code_beside = false;
}

void retained_memory(void) {
    // The test runs with a retained record holding 0xAD0007AF.
    port_init();
    CHECK_EQ(port_get_saved_word(), 0xAD0007AF);
}

} // namespace

// The tick hook the port's timer calls (the modules' hooks that the port's
// reset calls are the runners of no modules: bk_no_module_hooks).
void supervisor_tick(void) {
    if (++ticks == wake_at_tick) {
        port_wake_main_task_from_isr();
    }
}
void supervisor_tick_skipped(uint64_t skipped) {
    ticks_skipped += skipped;
}
// The board's end stops a program; this application runs none.
void reload_stop_program(void) {
}
// Nor does it hand any reset over.
void supervisor_handed_reset_turn(void) {
}
void supervisor_handed_reset_primitive_turn(void) {
}
void supervisor_reset_by_watchdog(void) {
}
// Nor any critical section of a program's.
void common_hal_mcu_end_critical_section(void) {
}
// Nor has it a drive to lose.
bool supervisor_flash_gone(void) {
    return false;
}
// The board's end waits for the collector's queued closes; this application has no heap.
bool gc_python_finalisers_running(void) {
    return false;
}
// The idle asks whether background callbacks wait; this application queues none.
bool background_callback_ready(void) {
    return false;
}
bool background_callback_take_quiet(void) {
    bool quiet = quiet_pass;
    quiet_pass = false;
    return quiet;
}
bool background_callback_runs_here(void) {
    return true;
}
// The checks and waits of the audio output's calls; this application makes none.
void audio_thread_call_check(void) {
}
k_timepoint_t audio_thread_call_wait_bound(void) {
    return sys_timepoint_calc(K_FOREVER);
}
void audio_thread_call_waited(void) {
}
bool audio_thread_call_beside(void) {
    return code_beside;
}
void audio_thread_call_board_end(void) {
}
void audio_thread_call_program_resets(void) {
}
void audio_thread_call_raise_due(void) {
}
// A primitive's turn raises the watchdog's timeout and takes the web
// console's interrupt character; this application has neither.
void watchdog_raise_if_due(void) {
}
void watchdog_reset_if_held_close_stands_still(void) {
}
void supervisor_workflow_turn(void) {
}

int app_main(void) {
    raw_ticks_from_rtos_ticks();
    earliest_wake_up_wins();
    wake_ups_are_each_threads_own();
    port_heap();
    retained_memory();
    the_tick_rests_until_needed();
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
