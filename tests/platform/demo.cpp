// bk-platform-demo: a small application on the platform layer whose main
// thread runs the scenario named by -scenario=NAME and prints what happens,
// stamped with simulated time, for test_platform.py to compare.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "platform/app.h"
#include "platform/device.h"
#include "platform/drivers/eeprom.h"
#include "platform/drivers/flash.h"
#include "platform/drivers/hwinfo.h"
#include "platform/drivers/uart.h"
#include "platform/kernel.h"
#include "platform/logging.h"
#include "platform/nsi.h"
#include "platform/random.h"
#include "platform/reboot.h"
#include "platform/tracing.h"
#include "shared/runtime/lowmem.h"

LOG_MODULE_REGISTER(demo);

namespace {

char *scenario;
int32_t opt_count;
double opt_ratio;
bool opt_flag;
char tags[128];
// UINT32_MAX stands for an option that was not given; scenario_idle and scenario_options both test
// for it.
uint32_t idle_seconds;

// Called for each -tag option, with the text starting at offset. The values a and then b leave
// "a,b" in tags; what does not fit into its 127 characters is cut off.
void add_tag(char *argv, int offset) {
    if (tags[0] != '\0') {
        // The bound of strncat leaves out the terminator it adds, hence the extra 1.
        strncat(tags, ",", sizeof(tags) - strlen(tags) - 1);
    }
    strncat(tags, argv + offset, sizeof(tags) - strlen(tags) - 1);
}

const nsi_option demo_options[] = {
    {"scenario", "name", NSI_OPT_STRING, &scenario, nullptr, "Scenario to run", false},
    {"count", "n", NSI_OPT_INT32, &opt_count, nullptr, "A number for the options scenario", false},
    {"ratio", "x", NSI_OPT_DOUBLE, &opt_ratio, nullptr, "A fraction for the options scenario", false},
    {"flag", nullptr, NSI_OPT_SWITCH, &opt_flag, nullptr, "A switch for the options scenario", false},
    {"tag", "text", NSI_OPT_STRING, nullptr, add_tag, "A repeatable option for the options scenario", false},
    {"idle_seconds", "s", NSI_OPT_UINT32, &idle_seconds, nullptr, "Seconds the idle scenario sleeps", false},
};

void demo_register_options(void) {
    nsi_add_options(demo_options);
}
// Registered as a start-up task, since app_main does not call it and expects scenario to be filled
// already.
NSI_TASK(demo_register_options, NSI_PRE_BOOT_1);

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints one line behind the current cycle count. The buffer is on the caller's stack, so a timer
// or interrupt handler that calls this in the middle of a thread's call does not overwrite that
// thread's text. Text beyond 255 characters is cut.
void say(const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    printk("%7llu %s\n", (unsigned long long)k_cycle_get_64(), text);
}

// ---------------------------------------------------------------- preemption points

enum action { ACT_PRINT, ACT_MUTEX, ACT_EVENT, ACT_MSGQ, ACT_SLAB, ACT_QUIT };

// The limit is 1, so gives that come before the thread takes the semaphore count as one. Each step
// of scenario_preempt therefore lets the thread get back to its wait before the next command.
K_SEM_DEFINE(high_sem, 0, 1);
K_SEM_DEFINE(low_sem, 0, 1);
K_MUTEX_DEFINE(shared_mutex);
K_EVENT_DEFINE(high_event);
k_msgq high_msgq;
char high_msgq_buf[4 * sizeof(int)];
k_mem_slab one_block_slab;
alignas(8) char one_block[64];
// Set before high_sem is given and read after it is taken. It keeps its value between commands, so
// a bare give from a timer or an interrupt repeats the last action.
volatile action high_action;
k_thread high_thread, low_thread, peer_thread;
K_THREAD_STACK_DEFINE(high_stack, 2048);
k_timer give_timer;

// Serves one command for each give of high_sem. The mutex, event, queue and slab commands make the
// thread block a second time, on an object that main has arranged to be unavailable, so that
// main's release of it becomes the preemption point under study.
void high_entry(void *, void *, void *) {
    for (;;) {
        k_sem_take(&high_sem, K_FOREVER);
        switch (high_action) {
        case ACT_PRINT:
            say("high: woke");
            break;
        case ACT_MUTEX:
            k_mutex_lock(&shared_mutex, K_FOREVER);
            say("high: got the mutex");
            k_mutex_unlock(&shared_mutex);
            break;
        case ACT_EVENT:
            // The wait does not reset the event, so a post made before the thread gets here would
            // count as well.
            say("high: event 0x%x", k_event_wait(&high_event, 0x4, false, K_FOREVER));
            break;
        case ACT_MSGQ: {
            int msg = 0;
            k_msgq_get(&high_msgq, &msg, K_FOREVER);
            say("high: message %d", msg);
            break;
        }
        case ACT_SLAB: {
            void *block;
            k_mem_slab_alloc(&one_block_slab, &block, K_FOREVER);
            say("high: got the block");
            k_mem_slab_free(&one_block_slab, block);
            break;
        }
        case ACT_QUIT:
            // Returning ends the thread, which main's k_thread_join waits for.
            return;
        }
    }
}

void low_entry(void *, void *, void *) {
    // One wake-up is all this thread serves; it then ends, and its thread object can be used again
    // for lower_entry.
    k_sem_take(&low_sem, K_FOREVER);
    say("low: woke");
}

void peer_entry(void *, void *, void *) {
    say("peer: runs while main yields");
}

void lower_entry(void *, void *, void *) {
    say("lower: runs once main's priority is below its own");
}

void give_high(k_timer *) {
    k_sem_give(&high_sem);
}

void give_from_isr(const void *) {
    k_sem_give(&high_sem);
}

void command_high(action act) {
    // The order matters: the give can switch to the high thread at once, and that thread reads
    // high_action as soon as it wakes.
    high_action = act;
    k_sem_give(&high_sem);
}

// Main runs at 5, high at 2 and low at 8, where the smaller number is the more urgent. Each step
// makes high ready in another way and prints before and after it, so the place of high's line
// between main's two shows where the switch took place.
int scenario_preempt(void) {
    k_thread_priority_set(k_current_get(), 5);
    // The queue and the slab must be ready before the high thread can be told to use them.
    k_msgq_init(&high_msgq, high_msgq_buf, sizeof(int), 4);
    k_mem_slab_init(&one_block_slab, one_block, sizeof(one_block), 1);
    k_timer_init(&give_timer, give_high, nullptr);
    // Being more urgent than main, this thread reaches its first k_sem_take before main goes on to
    // give.
    k_thread_create(&high_thread, high_stack, K_THREAD_STACK_SIZEOF(high_stack), high_entry, nullptr, nullptr,
                    nullptr, 2, 0, K_NO_WAIT);
    k_thread_create(&low_thread, nullptr, 2048, low_entry, nullptr, nullptr, nullptr, 8, 0, K_NO_WAIT);

    say("main: give");
    command_high(ACT_PRINT);
    say("main: after give");

    // The expiry gives high_sem from the timer while main is busy, so high's line is to appear
    // inside the busy-wait and not after it.
    k_timer_start(&give_timer, K_TICKS(1), K_NO_WAIT);
    say("main: busy-wait 30000 us");
    k_busy_wait(30000);
    say("main: busy-wait done");

    // With interrupts locked, an expiry that falls into this busy-wait is held back. High can wake
    // no sooner than irq_unlock, hence after the "main: irq_unlock" line.
    unsigned int key = irq_lock();
    k_timer_start(&give_timer, K_TICKS(1), K_NO_WAIT);
    k_busy_wait(20000);
    say("main: irq_unlock");
    irq_unlock(key);
    say("main: after irq_unlock");

    // Here the give makes high ready but the locked scheduler keeps main running; the switch is
    // due in k_sched_unlock.
    k_sched_lock();
    command_high(ACT_PRINT);
    say("main: scheduler locked, still running");
    k_sched_unlock();
    say("main: after k_sched_unlock");

    // Low is less urgent than main, so the give alone does not let it run. It gets its turn when
    // main sleeps.
    k_sem_give(&low_sem);
    say("main: gave to low, sleep 1 tick");
    k_sleep(K_TICKS(1));
    say("main: slept");

    // Main takes the mutex before it sends the command, so high wakes, blocks on the mutex and
    // gives the processor back. The unlock then lets high go on ahead of main.
    k_mutex_lock(&shared_mutex, K_FOREVER);
    command_high(ACT_MUTEX);
    say("main: unlock the mutex");
    k_mutex_unlock(&shared_mutex);
    say("main: after mutex unlock");

    command_high(ACT_EVENT);
    say("main: post 0x4");
    k_event_post(&high_event, 0x4);
    say("main: after post");

    command_high(ACT_MSGQ);
    // The queue is empty when high asks for a message, so high is already waiting when main puts
    // 42.
    int msg = 42;
    say("main: put 42");
    k_msgq_put(&high_msgq, &msg, K_NO_WAIT);
    say("main: after put");

    void *block;
    // This takes the slab's single block, which forces high to wait until main frees it.
    k_mem_slab_alloc(&one_block_slab, &block, K_NO_WAIT);
    command_high(ACT_SLAB);
    say("main: free the block");
    k_mem_slab_free(&one_block_slab, block);
    say("main: after free");

    // Set by hand, because command_high would also give the semaphore and wake high before the
    // interrupt is raised.
    high_action = ACT_PRINT;
    posix_isr_declare(9, 0, give_from_isr, nullptr);
    // The line needs its handler declared and must be enabled before it is raised below.
    irq_enable(9);
    say("main: raise line 9");
    hw_irq_ctrl_set_irq(9);
    say("main: after raise");

    // The peer has main's own priority, so creating it does not displace main; it runs when main
    // yields.
    k_thread_create(&peer_thread, nullptr, 2048, peer_entry, nullptr, nullptr, nullptr, 5, 0, K_NO_WAIT);
    say("main: yield");
    k_yield();
    say("main: after yield");

    command_high(ACT_QUIT);
    k_thread_join(&high_thread, K_FOREVER);
    // Both threads must have ended before low_thread is used for another thread.
    k_thread_join(&low_thread, K_FOREVER);
    // At 7 the new thread is less urgent than main at 5 and has to wait. Once main sets itself to
    // 8 the order is reversed and the thread runs before "main: done".
    k_thread_create(&low_thread, nullptr, 2048, lower_entry, nullptr, nullptr, nullptr, 7, 0, K_NO_WAIT);
    say("main: lower own priority to 8");
    k_thread_priority_set(k_current_get(), 8);
    say("main: done");
    return 0;
}

// ---------------------------------------------------------------- timers

k_timer timer_a, timer_b, timer_c, timer_d;

// Shared by all four timers, which are told apart by the name in their user data. Timer A repeats
// without end, so it is stopped from its own handler when its status reads 4; that stop is
// reported through timer_stopped.
void timer_expiry(k_timer *timer) {
    const char *name = static_cast<const char *>(k_timer_user_data_get(timer));
    say("timer %s expired (in isr %d)", name, k_is_in_isr());
    if (timer == &timer_a && timer->status == 4) {
        k_timer_stop(timer);
    }
}

void timer_stopped(k_timer *timer) {
    say("timer %s stopped", static_cast<const char *>(k_timer_user_data_get(timer)));
}

int scenario_timers(void) {
    k_timer *timers[] = {&timer_a, &timer_b, &timer_c, &timer_d};
    const char *names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; i++) {
        k_timer_init(timers[i], timer_expiry, timer_stopped);
        // The names are string literals and outlive this function, so the timers can keep the
        // pointers. The cast only fits them to the untyped user data, which the handlers read and
        // do not write.
        k_timer_user_data_set(timers[i], const_cast<char *>(names[i]));
    }
    // A is first due after 3 ticks and then every 2, which makes 3, 5, 7 and 9 ticks from its
    // start for the first four expiries.
    k_timer_start(&timer_a, K_TICKS(3), K_TICKS(2));
    k_timer_start(&timer_b, K_MSEC(15), K_NO_WAIT);
    k_timer_start(&timer_c, K_TICKS(5), K_NO_WAIT);
    // D names a point on the uptime scale, tick 8, while the other three count from the moment
    // they are started.
    k_timer_start(&timer_d, K_TIMEOUT_ABS_TICKS(8), K_NO_WAIT);
    k_busy_wait(25000);
    say("restart C");
    // C gets a new delay of five ticks counted from here, not from its first start.
    k_timer_start(&timer_c, K_TICKS(5), K_NO_WAIT);
    k_sleep(K_TICKS(10));
    say("uptime %lld ticks, %lld ms; A running %d", (long long)k_uptime_ticks(), (long long)k_uptime_get(),
        k_timer_is_running(&timer_a));
    k_timer_start(&timer_b, K_TICKS(1), K_NO_WAIT);
    k_timer_stop(&timer_b);
    // Twice B's delay passes here, enough for an expiry to show if the stop had not worked.
    k_sleep(K_TICKS(2));
    say("B stopped before expiry: status %u", k_timer_status_get(&timer_b));
    return 0;
}

// ---------------------------------------------------------------- events

K_EVENT_DEFINE(demo_event);
k_timer post_timer;
uint32_t post_bits[2];
int post_index;

// Each expiry posts the next entry of post_bits. The array has two entries, so post_index must go
// back to 0 before a new run, and a repeating timer must be stopped before its third expiry.
void post_expiry(k_timer *) {
    k_event_post(&demo_event, post_bits[post_index++]);
}

int scenario_events(void) {
    k_timer_init(&post_timer, post_expiry, nullptr);
    k_event_post(&demo_event, 0x1);
    say("posted 0x1 before waiting with reset");
    // The reset drops the bit posted above, and nobody posts again, so this wait is to run into
    // its two-tick time-out with 0. The next wait keeps the posted bit and can succeed without
    // waiting.
    say("wait with reset: 0x%x", k_event_wait(&demo_event, 0x1, true, K_TICKS(2)));
    k_event_post(&demo_event, 0x1);
    say("wait without reset: 0x%x", k_event_wait(&demo_event, 0x1, false, K_NO_WAIT));

    post_index = 0;
    post_bits[0] = 0x4;
    k_timer_start(&post_timer, K_TICKS(1), K_NO_WAIT);
    // One bit of the mask is enough here: the timer posts 0x4, which lies in 0x6, and 0x2 is not
    // needed.
    say("wait any of 0x6: 0x%x", k_event_wait(&demo_event, 0x6, true, K_FOREVER));

    post_index = 0;
    post_bits[0] = 0x1;
    post_bits[1] = 0x2;
    // The following wait does not reset the event, so old bits such as 0x1 would count towards its
    // mask if they were left set.
    k_event_clear(&demo_event, 0xffffffff);
    k_timer_start(&post_timer, K_TICKS(1), K_TICKS(1));
    // The first expiry posts 0x1, which is not enough; the second adds 0x2 and completes 0x3. The
    // timer is stopped right after that, before it can go past the end of post_bits.
    say("wait all of 0x3: 0x%x", k_event_wait_all(&demo_event, 0x3, false, K_FOREVER));
    k_timer_stop(&post_timer);

    k_timepoint_t deadline = sys_timepoint_calc(K_TICKS(3));
    k_timepoint_t later = sys_timepoint_calc(K_TICKS(5));
    say("deadline earlier than later: %d", sys_timepoint_cmp(deadline, later) < 0);
    // The deadline was fixed above, and only what is left of it is turned into a time-out here, so
    // time spent in between shortens the wait.
    say("wait until deadline: 0x%x", k_event_wait(&demo_event, 0x8, true, sys_timepoint_timeout(deadline)));
    say("deadline passed: %d, forever never passes: %d", sys_timepoint_expired(deadline),
        sys_timepoint_expired(sys_timepoint_calc(K_FOREVER)));
    say("absolute deadline in the past waits not at all: 0x%x",
        k_event_wait(&demo_event, 0x8, true, K_TIMEOUT_ABS_TICKS(k_uptime_ticks())));
    return 0;
}

// ---------------------------------------------------------------- work queue

k_work_delayable dwork;
k_work plain_work;

void work_handler(k_work *work) {
    // Printing the current thread's name and priority shows which thread carries out the work, as
    // opposed to the one that submitted it.
    say("work ran on %s (prio %d)", k_thread_name_get(k_current_get()), k_thread_priority_get(k_current_get()));
}

int scenario_work(void) {
    k_work_init_delayable(&dwork, work_handler);
    say("schedule in 5 ticks: %d", k_work_schedule(&dwork, K_TICKS(5)));
    say("schedule again in 1 tick: %d", k_work_schedule(&dwork, K_TICKS(1)));
    say("pending: %d", k_work_delayable_is_pending(&dwork));
    // Six ticks outlast both delays asked for above, so the work has run by the next line,
    // whichever delay holds.
    k_sleep(K_TICKS(6));
    say("pending after the run: %d", k_work_delayable_is_pending(&dwork));
    say("schedule in 5 ticks: %d", k_work_schedule(&dwork, K_TICKS(5)));
    say("reschedule in 2 ticks: %d", k_work_reschedule(&dwork, K_TICKS(2)));
    k_sleep(K_TICKS(6));
    say("schedule in 1 tick: %d", k_work_schedule(&dwork, K_TICKS(1)));
    say("cancel: %d", k_work_cancel_delayable(&dwork));
    // The work was due in one tick; three ticks of silence show that the cancel took effect.
    k_sleep(K_TICKS(3));
    say("nothing ran after the cancel");
    k_work_init(&plain_work, work_handler);
    // Locking the scheduler keeps the queue's thread from running between the two submits, so the
    // second finds the item still queued.
    k_sched_lock();
    say("submit: %d", k_work_submit(&plain_work));
    say("submit again while queued: %d", k_work_submit(&plain_work));
    k_sched_unlock();
    say("after the scheduler unlock");
    return 0;
}

// ---------------------------------------------------------------- message queue overflow from an interrupt

k_msgq byte_queue;
char byte_queue_buf[4];
k_timer producer;

void produce(k_timer *) {
    // The queue holds four bytes and at most one more can go straight to the waiting main thread.
    // The sixth put at the latest must fail, since the interrupt cannot wait for room.
    for (uint8_t b = 1; b <= 6; b++) {
        int ret = k_msgq_put(&byte_queue, &b, K_NO_WAIT);
        say("isr put %u: %d", b, ret);
    }
}

int scenario_msgq(void) {
    k_msgq_init(&byte_queue, byte_queue_buf, 1, 4);
    k_timer_init(&producer, produce, nullptr);
    k_timer_start(&producer, K_TICKS(1), K_NO_WAIT);
    uint8_t b;
    while (k_msgq_get(&byte_queue, &b, K_FOREVER) == 0) {
        say("got %u, %u left", b, k_msgq_num_used_get(&byte_queue));
        // The producer fires once, so another wait without limit on an empty queue would not
        // return. The loop leaves as soon as nothing is left.
        if (k_msgq_num_used_get(&byte_queue) == 0) {
            break;
        }
    }
    say("get with a 1-tick time-out: %d", k_msgq_get(&byte_queue, &b, K_TICKS(1)));
    say("get without waiting: %d", k_msgq_get(&byte_queue, &b, K_NO_WAIT));
    b = 7;
    k_msgq_put(&byte_queue, &b, K_NO_WAIT);
    k_msgq_put(&byte_queue, &b, K_NO_WAIT);
    // Two of the four places are taken, so this is to print used 2 and free 2.
    say("used %u free %u", k_msgq_num_used_get(&byte_queue), k_msgq_num_free_get(&byte_queue));
    k_msgq_purge(&byte_queue);
    say("after purge: used %u", k_msgq_num_used_get(&byte_queue));
    return 0;
}

// ---------------------------------------------------------------- busy-wait

k_timer ticker;

void tick(k_timer *) {
    say("tick");
}

int scenario_busywait(void) {
    k_timer_init(&ticker, tick, nullptr);
    k_timer_start(&ticker, K_TICKS(1), K_TICKS(1));
    say("busy-wait 35000 us");
    // Ticks are to be printed during this wait, as a busy-wait holds up the thread but not the
    // interrupts.
    k_busy_wait(35000);
    say("busy-wait done");
    unsigned int key = irq_lock();
    unsigned int inner = irq_lock();
    say("busy-wait 25000 us with interrupts locked twice");
    k_busy_wait(25000);
    // The inner key records a state that was already locked, so interrupts stay off through the
    // next busy-wait. Ticks held back can come through only at the outer unlock, which restores
    // the state from before the first lock.
    irq_unlock(inner);
    say("inner unlock");
    k_busy_wait(1);
    say("outer unlock");
    irq_unlock(key);
    k_timer_stop(&ticker);
    say("done");
    return 0;
}

// ---------------------------------------------------------------- turns of native work

// A timer gives each thread a semaphore every tick; the main thread makes
// turns of native work (100 us each) and sleeps between its two runs.
k_timer turn_ticker;
// The first two semaphores are set up with the largest limit, so gives that their threads cannot
// take at once add up instead of being lost.
k_sem device_sem, plain_sem, leaving_sem;
k_thread device_thread, plain_thread, leaving_thread;
bool turns_over;

void give_all(k_timer *) {
    k_sem_give(&device_sem);
    k_sem_give(&plain_sem);
    k_sem_give(&leaving_sem);
}

void device_entry(void *, void *, void *) {
    // The flag is looked at only after a take, so ending the thread needs both turns_over set and
    // one more give.
    while (k_sem_take(&device_sem, K_FOREVER) == 0 && !turns_over) {
        say("device: fed");
    }
}

void plain_entry(void *, void *, void *) {
    while (k_sem_take(&plain_sem, K_FOREVER) == 0 && !turns_over) {
        say("plain: ran");
    }
}

// Device work whose second part may not run inside a turn.
void leaving_entry(void *, void *, void *) {
    k_sem_take(&leaving_sem, K_FOREVER);
    say("leaving: first part");
    // The first part may run while main is in the middle of a turn; this call marks the point from
    // which that is no longer allowed.
    k_beside_turns_leave();
    say("leaving: second part");
}

void make_turns(uint32_t us) {
    // Works in steps of 100 us and rounds up: 25000 makes 250 calls, and 250 would make 3.
    for (uint32_t done = 0; done < us; done += 100) {
        nsi_take_host_input(100);
    }
}

int scenario_turns(void) {
    // The semaphores come before the threads, whose first act is to take them.
    k_sem_init(&device_sem, 0, K_SEM_MAX_LIMIT);
    k_sem_init(&plain_sem, 0, K_SEM_MAX_LIMIT);
    k_sem_init(&leaving_sem, 0, 1);
    k_thread_create(&device_thread, nullptr, 2048, device_entry, nullptr, nullptr, nullptr, 5, 0, K_NO_WAIT);
    k_thread_create(&plain_thread, nullptr, 2048, plain_entry, nullptr, nullptr, nullptr, 5, 0, K_NO_WAIT);
    k_thread_create(&leaving_thread, nullptr, 2048, leaving_entry, nullptr, nullptr, nullptr, 5, 0, K_NO_WAIT);
    // The plain thread is left unmarked for contrast: its output shows when an ordinary thread of
    // the same priority runs compared with the marked device thread.
    k_thread_beside_turns_set(&device_thread, true);
    k_thread_beside_turns_set(&leaving_thread, true);
    k_timer_init(&turn_ticker, give_all, nullptr);
    k_timer_start(&turn_ticker, K_TICKS(1), K_TICKS(1));
    say("main: turns for 25000 us");
    make_turns(25000);
    say("main: turns done, sleeping");
    k_sleep(K_TICKS(1));
    say("main: awake");
    k_timer_stop(&turn_ticker);
    // The flag must be set before the last gives, or the two looping threads would take them as
    // ordinary work and wait again. The sleep then lets both threads end.
    turns_over = true;
    give_all(nullptr);
    k_sleep(K_TICKS(1));
    say("done");
    return 0;
}

// ---------------------------------------------------------------- idle (pacing)

uint32_t idle_ticks;

void count_tick(k_timer *) {
    idle_ticks++;
}

int scenario_idle(void) {
    // Without the option the scenario sleeps one second.
    uint32_t seconds = idle_seconds == UINT32_MAX ? 1 : idle_seconds;
    k_timer_init(&ticker, count_tick, nullptr);
    k_timer_start(&ticker, K_TICKS(1), K_TICKS(1));
    k_sleep(K_SECONDS(seconds));
    k_timer_stop(&ticker);
    say("slept %u s with %u ticks", seconds, idle_ticks);
    return 0;
}

// ---------------------------------------------------------------- stop time

void second(k_timer *) {
    say("second");
}

// The sleep has no end, so this scenario relies on being stopped from outside. The return value 1
// would reveal that the sleep had ended after all.
int scenario_stop(void) {
    k_timer_init(&ticker, second, nullptr);
    k_timer_start(&ticker, K_SECONDS(1), K_SECONDS(1));
    k_sleep(K_FOREVER);
    return 1;
}

// ---------------------------------------------------------------- software reset and flash

int scenario_reset(void) {
    uint32_t cause = 0;
    hwinfo_get_reset_cause(&cause);
    hwinfo_clear_reset_cause();
    // Starts at 1, so that a printed 0 must have come from the second query.
    uint32_t cleared = 1;
    hwinfo_get_reset_cause(&cleared);
    say("reset cause 0x%x (0x%x after clearing)", cause, cleared);

    // Any descriptor opened before the reset must be gone after it.
    DIR *dir = opendir("/proc/self/fd");
    bool marker_open = false;
    // When opendir fails the entry is null at once, so the loop is skipped and the marker is
    // reported as not open.
    while (dirent *entry = dir ? readdir(dir) : nullptr) {
        char link[300], target[256] = "";
        snprintf(link, sizeof(link), "/proc/self/fd/%s", entry->d_name);
        // readlink adds no terminator. One byte is held back from its limit and target starts out
        // as zeros, so the text is terminated for strstr.
        ssize_t n = readlink(link, target, sizeof(target) - 1);
        if (n > 0 && strstr(target, "reset-marker") != nullptr) {
            marker_open = true;
        }
    }
    if (dir) {
        closedir(dir);
    }
    say("marker descriptor open: %d", marker_open);

    const flash_area *fa;
    int ret = flash_area_open(FLASH_AREA_ID_NVM, &fa);
    say("open nvm: %d (offset 0x%lx, size 0x%zx)", ret, (long)fa->fa_off, fa->fa_size);
    uint32_t boots;
    flash_area_read(fa, 0, &boots, sizeof(boots));
    // Erased flash reads as all ones, which here means that no boot has been recorded yet. The
    // first pass thus reports 0 and stores 1.
    if (boots == UINT32_MAX) {
        boots = 0;
    }
    say("boots recorded in flash: %u", boots);
    boots++;
    // Tried before the erase on purpose, to show the driver's answer; the count is stored by the
    // erase and write that follow.
    say("overwrite without erase: %d", flash_area_write(fa, 0, &boots, sizeof(boots)));
    say("erase: %d", flash_area_erase(fa, 0, 4096));
    say("write: %d", flash_area_write(fa, 0, &boots, sizeof(boots)));

    if (cause & RESET_POR) {
        // The descriptor is deliberately not closed, as the pass after the reboot looks for it in
        // its own list of open files.
        if (open("reset-marker", O_RDONLY | O_CREAT, 0644) < 0) {
            say("cannot open the marker");
        }
        say("software reset");
        sys_reboot(SYS_REBOOT_WARM);
    }
    return 3;
}

int scenario_flash(void) {
    const flash_area *fa;
    say("unknown partition: %d", flash_area_open(7, &fa));
    // Indexed by partition number, so the order must match that of the partition ids 0 to 2.
    const char *labels[] = {"filesystem", "storage", "nvm"};
    for (uint8_t id = 0; id < 3; id++) {
        flash_area_open(id, &fa);
        say("partition %u %s at 0x%lx size 0x%zx", id, labels[id], (long)fa->fa_off, fa->fa_size);
    }
    flash_area_open(FLASH_AREA_ID_FILESYSTEM, &fa);
    const struct device *dev = flash_area_get_device(fa);
    flash_pages_info info;
    // The offset lies inside a page on purpose. With pages of 4096 bytes, 0x1fb123 belongs to page
    // 0x1fb, which is 507 and starts at 0x1fb000.
    flash_get_page_info_by_offs(dev, 0x1fb123, &info);
    say("erase value 0x%x, page at 0x1fb123: start 0x%lx size %zu index %u, %zu pages",
        flash_area_erased_val(fa), (long)info.start_offset, info.size, info.index, flash_get_page_count(dev));
    uint8_t byte = 0;
    say("read past the end: %d", flash_area_read(fa, 0x1fc000, &byte, 1));
    say("erase half a page: %d", flash_area_erase(fa, 0, 2048));
    flash_area_read(fa, 4096, &byte, 1);
    say("byte at 4096 of the drive: 0x%02x", byte);

    // Looked up with device_find, since device_get_binding gives no device before its init has
    // run.
    const struct device *eeprom = device_find("eeprom");
    int first_init = device_init(eeprom);
    int second_init = device_init(eeprom);
    say("eeprom init %d, again %d, size %zu", first_init, second_init, eeprom_get_size(eeprom));
    uint8_t old_value = 0, value = 0x5a;
    // The old byte is read before the write; otherwise the line below would print the new value
    // 0x5a.
    eeprom_read(eeprom, 1000, &old_value, 1);
    int written = eeprom_write(eeprom, 1000, &value, 1);
    say("eeprom byte 1000 was 0x%02x; write %d; past the end %d", old_value, written,
        eeprom_write(eeprom, 1024, &value, 1));
    return 0;
}

// ---------------------------------------------------------------- threads and the other kernel objects

k_thread worker;
// The limit of 2 is what scenario_threads exceeds with its third give.
K_SEM_DEFINE(worker_sem, 0, 2);

// The number travels in the pointer argument itself. Worker 0 also needs two gives of worker_sem
// before it ends, while the others end after their busy-wait.
void worker_entry(void *p1, void *, void *) {
    say("worker %ld starts", (long)(intptr_t)p1);
    k_busy_wait(5000);
    if ((intptr_t)p1 == 0) {
        k_sem_take(&worker_sem, K_FOREVER);
        k_sem_take(&worker_sem, K_FOREVER);
    }
    say("worker %ld ends", (long)(intptr_t)p1);
}

void waiter_entry(void *, void *, void *) {
    say("waiter: take returned %d", k_sem_take(&worker_sem, K_FOREVER));
}

void mutex_thief(void *, void *, void *) {
    say("other thread unlocks the mutex: %d", k_mutex_unlock(&shared_mutex));
}

int scenario_threads(void) {
    k_thread *self = k_current_get();
    uintptr_t top = self->stack_info.start + self->stack_info.size;
    size_t unused = 0;
    k_thread_stack_space_get(self, &unused);
    void *low_start, *low_end;
    lowmem_bounds(&low_start, &low_end);
    say("main stack in the low region: %d, of the configured size: %d, unused part sane: %d, priority %d, name %s",
        top <= (uintptr_t)low_end && self->stack_info.start >= (uintptr_t)low_start && top <= 0x40000000u,
        self->stack_info.size == K_MAIN_STACK_SIZE,
        unused > 0 && unused < self->stack_info.size, k_thread_priority_get(self), k_thread_name_get(self));
    int probe;
    // The top of the stack is lowered by delta, the part that does not belong to the thread's
    // usable stack.
    say("a local lies inside the reported stack: %d",
        (uintptr_t)&probe >= self->stack_info.start && (uintptr_t)&probe < top - self->stack_info.delta);

    // The start is delayed by two ticks, so the join without waiting and the join of one tick
    // below both meet a worker that has not ended.
    k_thread_create(&worker, nullptr, 1024, worker_entry, (void *)0, nullptr, nullptr, 3, 0, K_TICKS(2));
    say("join without waiting: %d", k_thread_join(&worker, K_NO_WAIT));
    // This has to be refused at once, for a thread waiting for its own end would hang here for
    // good.
    say("join self: %d", k_thread_join(self, K_FOREVER));
    say("join with a 1-tick time-out: %d", k_thread_join(&worker, K_TICKS(1)));
    say("give twice, then a third time beyond the limit");
    k_sem_give(&worker_sem);
    k_sem_give(&worker_sem);
    // The worker has not started yet, so nobody takes in between and the count stays at its limit
    // of 2. Those two gives are what worker 0 needs later.
    k_sem_give(&worker_sem);
    say("count %u", k_sem_count_get(&worker_sem));
    say("join: %d", k_thread_join(&worker, K_FOREVER));
    say("join again: %d", k_thread_join(&worker, K_NO_WAIT));
    for (intptr_t i = 1; i <= 3; i++) {
        k_thread_create(&worker, nullptr, 1024, worker_entry, (void *)i, nullptr, nullptr, 3, 0, K_NO_WAIT);
        // The same thread object serves all three rounds, so each worker must have ended before
        // the next is created.
        k_thread_join(&worker, K_FOREVER);
    }

    k_sem_reset(&worker_sem);
    k_thread_create(&worker, nullptr, 1024, waiter_entry, nullptr, nullptr, nullptr, 3, 0, K_NO_WAIT);
    // Gives the waiter time to block in its take, so that the reset below hits a thread that is
    // really waiting.
    k_sleep(K_TICKS(1));
    say("reset the semaphore under a waiter");
    // The waiter's take has no time-out and nobody gives again, so the join that follows depends
    // on this reset ending the take.
    k_sem_reset(&worker_sem);
    k_thread_join(&worker, K_FOREVER);

    // Kept in a variable because C++ leaves the order of argument evaluation open; with both locks
    // inside the call, the two results could be swapped.
    int first = k_mutex_lock(&shared_mutex, K_NO_WAIT);
    say("lock twice: %d %d", first, k_mutex_lock(&shared_mutex, K_NO_WAIT));
    k_thread_create(&worker, nullptr, 1024, mutex_thief, nullptr, nullptr, nullptr, 3, 0, K_NO_WAIT);
    k_thread_join(&worker, K_FOREVER);
    // Two locks are held, so the third unlock is one too many and shows the answer for a mutex
    // that is no longer locked.
    for (int i = 1; i <= 3; i++) {
        say("unlock %d: %d", i, k_mutex_unlock(&shared_mutex));
    }

    k_mem_slab slab;
    alignas(8) static char blocks[3 * 16];
    say("slab with a 3-byte block: %d", k_mem_slab_init(&slab, blocks, 3, 3));
    k_mem_slab_init(&slab, blocks, 16, 3);
    void *b1, *b2, *b3, *b4;
    k_mem_slab_alloc(&slab, &b1, K_NO_WAIT);
    k_mem_slab_alloc(&slab, &b2, K_NO_WAIT);
    k_mem_slab_alloc(&slab, &b3, K_NO_WAIT);
    say("three blocks distinct: %d", b1 != b2 && b2 != b3 && b1 != b3);
    say("fourth without waiting: %d", k_mem_slab_alloc(&slab, &b4, K_NO_WAIT));
    say("fourth with a 1-tick time-out: %d", k_mem_slab_alloc(&slab, &b4, K_TICKS(1)));
    // Two of the three blocks stay taken, so the next line is to print used 2 and free 1.
    k_mem_slab_free(&slab, b2);
    say("used %u, free %u", k_mem_slab_num_used_get(&slab), k_mem_slab_num_free_get(&slab));

    uint8_t r1[8], r2[8];
    sys_csrand_get(r1, sizeof(r1));
    sys_rand_get(r2, sizeof(r2));
    say("random bytes %02x%02x%02x%02x, then %02x%02x", r1[0], r1[1], r1[2], r1[3], r2[0], r2[1]);
    uint8_t id[8];
    say("device id length %zd", hwinfo_get_device_id(id, sizeof(id)));
    return 0;
}

// ---------------------------------------------------------------- console echo over the interrupt-driven UART

const struct device *console;
k_msgq rx_queue;
char rx_queue_buf[64];
const uint8_t *volatile tx_data;
volatile int tx_len;
K_SEM_DEFINE(tx_done, 0, 1);
K_EVENT_DEFINE(console_wake);

// Serves both directions. Sending takes bytes from tx_data and tx_len, which console_write sets
// up, and reports the end through tx_done; receiving moves bytes into rx_queue and wakes the main
// loop through console_wake.
void console_isr(const struct device *dev, void *) {
    uart_irq_update(dev);
    if (tx_len > 0 && uart_irq_tx_ready(dev)) {
        int n = uart_fifo_fill(dev, tx_data, tx_len);
        if (n > 0) {
            // The device may accept only part of the data. If it takes 3 of 4 bytes, one is left
            // for the next interrupt.
            tx_data = tx_data + n;
            tx_len = tx_len - n;
        }
        if (tx_len == 0) {
            // With nothing left to send, an enabled transmit interrupt would go on firing.
            uart_irq_tx_disable(dev);
            k_sem_give(&tx_done);
        }
    }
    uint8_t byte;
    while (uart_irq_rx_ready(dev) > 0 && uart_fifo_read(dev, &byte, 1) == 1) {
        // An interrupt cannot wait for room, so a byte that meets 64 queued ones is dropped. The
        // event is posted after the put, so that the woken thread finds the byte.
        k_msgq_put(&rx_queue, &byte, K_NO_WAIT);
        k_event_post(&console_wake, 1);
    }
}

void console_write(const uint8_t *data, int len) {
    // Clears a give left over from an earlier write, which would end the wait below too soon.
    k_sem_reset(&tx_done);
    tx_data = data;
    tx_len = len;
    // Enabled last, because the interrupt handler may run at once and needs both the pointer and
    // the length. The data must stay valid until tx_done arrives, and the wait below makes sure
    // that a caller's local variable does.
    uart_irq_tx_enable(console);
    while (k_sem_take(&tx_done, K_TICKS(1)) != 0) {
    }
}

int scenario_echo(void) {
    console = device_get_binding("uart");
    k_msgq_init(&rx_queue, rx_queue_buf, 1, sizeof(rx_queue_buf));
    // The queue and the handler are in place before reception is enabled, as input may arrive from
    // then on.
    uart_irq_callback_user_data_set(console, console_isr, nullptr);
    uart_irq_rx_enable(console);
    for (const char *p = "echo ready\n"; *p; p++) {
        uart_poll_out(console, (unsigned char)*p);
    }
    printk("printk goes elsewhere than the console\n");
    LOG_INF("so does the log");
    // Idle as the supervisor does: test for input, then wait for a wake-up
    // with the event cleared first.
    uint8_t byte;
    for (;;) {
        if (k_msgq_num_used_get(&rx_queue) == 0) {
            k_event_wait(&console_wake, 1, true, K_FOREVER);
            continue;
        }
        k_msgq_get(&rx_queue, &byte, K_NO_WAIT);
        // Bytes ahead of the q have been echoed by now; the q itself is not.
        if (byte == 'q') {
            break;
        }
        uint8_t upper = (uint8_t)toupper(byte);
        console_write(&upper, 1);
    }
    static const uint8_t bye[] = "bye\n";
    // The length 4 leaves out the string's terminator.
    console_write(bye, 4);
    return 0;
}

// ---------------------------------------------------------------- many hand-overs

constexpr int kRing = 6;
constexpr int kRounds = 2000;
k_thread ring_threads[kRing];
k_sem ring_sems[kRing];
K_SEM_DEFINE(ring_done, 0, kRing);
k_timer ring_timer;
uint32_t ring_isr_gives;
uint32_t ring_passes[kRing];

void ring_entry(void *p1, void *, void *) {
    intptr_t index = (intptr_t)p1;
    for (int round = 0; round < kRounds; round++) {
        k_sem_take(&ring_sems[index], K_FOREVER);
        // Only the thread with this index writes this counter, so it needs no lock.
        ring_passes[index]++;
        // A short delay in rounds 0, 7, 14 and so on shifts the threads against each other and the
        // timer, which varies the interleaving.
        if (round % 7 == 0) {
            k_busy_wait(3);
        }
        // The last thread passes to the first: (5 + 1) % 6 is 0.
        k_sem_give(&ring_sems[(index + 1) % kRing]);
    }
    k_sem_give(&ring_done);
}

void ring_kick(k_timer *) {
    // Counted before use, so the first extra token goes to thread 1 and the sixth to thread 0.
    ring_isr_gives++;
    k_sem_give(&ring_sems[ring_isr_gives % kRing]);
}

// Threads of mixed priorities pass one token round a ring while a timer
// interrupt adds tokens: every hand-over must arrive, in any interleaving.
int scenario_stress(void) {
    for (intptr_t i = 0; i < kRing; i++) {
        k_sem_init(&ring_sems[i], 0, K_SEM_MAX_LIMIT);
        // The priorities repeat as 1, 2, 3, 1, 2, 3, so tokens pass both to more urgent and to
        // less urgent threads.
        k_thread_create(&ring_threads[i], nullptr, 1024, ring_entry, (void *)i, nullptr, nullptr, 1 + (int)(i % 3),
                        0, K_NO_WAIT);
    }
    k_timer_init(&ring_timer, ring_kick, nullptr);
    k_timer_start(&ring_timer, K_USEC(1), K_TICKS(1));
    k_sem_give(&ring_sems[0]);
    for (int i = 0; i < kRing; i++) {
        k_sem_take(&ring_done, K_FOREVER);
    }
    k_timer_stop(&ring_timer);
    for (int i = 0; i < kRing; i++) {
        k_thread_join(&ring_threads[i], K_FOREVER);
    }
    uint32_t total = 0;
    for (uint32_t passes : ring_passes) {
        total += passes;
    }
    // Each of the 6 threads makes exactly 2000 passes however many tokens the timer adds, so the
    // total must be 12000. A lost hand-over would more likely leave the run hanging.
    say("%u passes", total);
    return 0;
}

// ---------------------------------------------------------------- options and tracing core

// Start-up order as seen by code outside the platform (also by
// demo_records.cpp, linked after this file).
char init_order[128];

} // namespace

// Outside the unnamed namespace so that other source files can call it. Names are appended in the
// order of the calls, and each caller in this file begins its name with a space as separator.
void demo_note_init(const char *what) {
    strncat(init_order, what, sizeof(init_order) - strlen(init_order) - 1);
}

namespace {

void note_init(const char *what) {
    demo_note_init(what);
}

int sensor_init(const struct device *dev) {
    note_init(" sensor");
    return 0;
}

int broken_init(const struct device *dev) {
    note_init(" broken");
    // The failure is intended: scenario_options then shows that the device can still be found but
    // is not handed out as ready.
    return -EIO;
}

int late_start(void) {
    note_init(" late");
    return 0;
}

int early_start(void) {
    note_init(" early");
    return 0;
}

int scenario_options(void) {
    LOG_WRN("a warning with %d", 7);
    LOG_DBG("a debug line that is filtered out");
    say("init order:%s", init_order);
    const struct device *sensor = device_get_binding("demo-sensor");
    say("sensor ready %d, init again %d, broken found %d ready %d", device_is_ready(sensor), device_init(sensor),
        device_find("demo-broken") != nullptr, device_get_binding("demo-broken") != nullptr);
    const struct device *sleeper = device_find("demo-sleeper");
    // Taken before device_init and kept in a variable, so that the line below can show the state
    // on both sides of the init.
    bool ready_before = device_get_binding("demo-sleeper") != nullptr;
    int sleeper_init = device_init(sleeper);
    say("deferred found %d ready %d, init %d ready %d", sleeper != nullptr, ready_before, sleeper_init,
        device_get_binding("demo-sleeper") != nullptr);
    say("count %d ratio %g flag %d tags %s idle_seconds %s", opt_count, opt_ratio, opt_flag, tags,
        idle_seconds == UINT32_MAX ? "unset" : "set");
    say("uart %d, uart_1 %d, flash %d, entropy %d, eeprom before init %d", device_get_binding("uart") != nullptr,
        device_get_binding("uart_1") != nullptr, device_get_binding("flash-controller") != nullptr,
        device_get_binding("entropy") != nullptr, device_get_binding("eeprom") != nullptr);
    say("tracing enabled: %d", is_tracing_enabled());
    static const uint8_t chunk[] = {0x0a, 0x02, 'h', 'i'};
    tracing_format_raw_data(chunk, sizeof(chunk));
    return 0;
}

} // namespace

// Within a level the smaller number runs first. Both pairs are defined the other way round, so the
// printed init order follows the priorities and not the order in this file.
DEVICE_DEFINE(demo_sensor, "demo-sensor", sensor_init, nullptr, nullptr, INIT_POST_KERNEL, 5, nullptr);
DEVICE_DEFINE(demo_broken, "demo-broken", broken_init, nullptr, nullptr, INIT_POST_KERNEL, 1, nullptr);
SYS_INIT(late_start, INIT_APPLICATION, 9);
SYS_INIT(early_start, INIT_APPLICATION, 0);

namespace {

struct scenario_entry {
    const char *name;
    int (*run)(void);
};

const scenario_entry scenarios[] = {
    {"preempt", scenario_preempt}, {"timers", scenario_timers},   {"events", scenario_events},
    {"work", scenario_work},       {"msgq", scenario_msgq},       {"busywait", scenario_busywait}, {"turns", scenario_turns},
    {"idle", scenario_idle},       {"stop", scenario_stop},       {"reset", scenario_reset},
    {"flash", scenario_flash},     {"threads", scenario_threads}, {"echo", scenario_echo},
    {"options", scenario_options}, {"stress", scenario_stress},
};

} // namespace

// Runs the scenario whose name matches and hands on its result. Without the option the pointer is
// still null, so it is tested before strcmp; a missing or unknown name gives 2.
int app_main(void) {
    for (const scenario_entry &s : scenarios) {
        if (scenario != nullptr && strcmp(scenario, s.name) == 0) {
            return s.run();
        }
    }
    printk("unknown scenario %s\n", scenario ? scenario : "(none)");
    return 2;
}
