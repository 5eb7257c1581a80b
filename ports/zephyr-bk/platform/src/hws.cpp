// The hardware scheduler: simulated time, the device models' events, real-time
// pacing, the stop time, and the inbox through which host threads hand input
// to the simulator.
//
// Time moves only here: to the next event when every thread waits, or by the
// amount of a busy-wait.  With pacing on it never runs ahead of the host's
// monotonic clock (simulated 0 is the boot instant); with nothing scheduled
// the simulator sleeps on the inbox until host input arrives.
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/src/kernel_private.h"

uint64_t z_now_us;

namespace {

struct hw_event {
    uint64_t *time;
    void (*callback)(void);
};

constexpr int kMaxEvents = 64;
hw_event events[kMaxEvents];
int event_count;
uint64_t next_time = NSI_NEVER;
int next_index = -1;

bool paced = true;
double stop_at_seconds;
uint64_t stop_event_time = NSI_NEVER;
uint64_t host_start_ns;
// The simulated time the images before the last reset ran, as a reset
// hands it to the next image: the limit counts from the first start.
constexpr const char *kTimeBeforeVariable = "NATIVE_SIM_TIME_BEFORE_US";
uint64_t time_before_us;

struct inbox_item {
    void (*fn)(void *);
    void *arg;
};
pthread_mutex_t inbox_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t inbox_cv;
inbox_item *inbox;  // guarded by inbox_mutex
size_t inbox_count, inbox_capacity;
std::atomic<bool> inbox_nonempty;
void (*host_input_hook)(void);

// How far a paced turn of native work leaves the clock behind the host's:
// a tick, much less than the sound queued ahead.
constexpr uint64_t kTurnLagUs = 10000;

// A paced wait shows the time it lets pass at least this often (the end's
// bound counts it as progress, as it counts the jump at its end).
constexpr uint64_t kPacedShowNs = 500000000u;

// Sleeps until host input is posted or the host clock reaches `deadline_ns`
// (NSI_NEVER: no limit).  True when input arrived.
bool wait_host(uint64_t deadline_ns) {
    pthread_mutex_lock(&inbox_mutex);
    while (inbox_count == 0) {
        if (deadline_ns == NSI_NEVER) {
            pthread_cond_wait(&inbox_cv, &inbox_mutex);
            continue;
        }
        uint64_t now = z_host_now_ns();
        if (now >= deadline_ns) {
            break;
        }
        uint64_t wake = deadline_ns;
        if (paced) {
            z_end_time_published((now - host_start_ns) / 1000u);
            wake = deadline_ns - now > kPacedShowNs ? now + kPacedShowNs : deadline_ns;
        }
        timespec ts;
        ts.tv_sec = (time_t)(wake / 1000000000u);
        ts.tv_nsec = (long)(wake % 1000000000u);
        pthread_cond_timedwait(&inbox_cv, &inbox_mutex, &ts);
    }
    bool input = inbox_count != 0;
    pthread_mutex_unlock(&inbox_mutex);
    return input;
}

// Paced input noticed early: simulated time catches up with the host clock,
// but not past `limit` (the next event).
void catch_up(uint64_t limit) {
    uint64_t host_us = (z_host_now_ns() - host_start_ns) / 1000u;
    if (host_us > limit) {
        host_us = limit;
    }
    if (host_us > z_now_us) {
        z_now_us = host_us;
        z_end_time_published(z_now_us);
    }
}

// A time limit is one of the host's ways to end the board: it asks for the
// clean end (the program's files close, images are written), as a signal
// does, with status 0.
void stop_event(void) {
    stop_event_time = NSI_NEVER;
    nsi_print_trace("\nStopped at %.3fs\n", (double)(time_before_us + z_now_us) / 1e6);
    nsi_request_exit(0);
}

void set_paced(char *argv, int offset) {
    paced = true;
}
void set_unpaced(char *argv, int offset) {
    paced = false;
}

// A time the simulation can reach: a NaN or an infinity would never stop
// it, a negative time stop it before it starts; the largest keeps simulated
// microseconds within their 64 bits.
constexpr double kLatestStopSeconds = 1e12;

void check_stop_at(char *argv, int offset) {
    if (!(stop_at_seconds >= 0 && stop_at_seconds <= kLatestStopSeconds)) {
        nsi_print_error_and_exit("Invalid stop_at '%s': a time from 0 to 1e12 seconds is expected", argv + offset);
    }
}

const nsi_option hws_options[] = {
    {"rt", nullptr, NSI_OPT_SWITCH, nullptr, set_paced,
     "Slow simulated time down to the host's real time (the default)", false},
    {"no-rt", nullptr, NSI_OPT_SWITCH, nullptr, set_unpaced, "Run simulated time as fast as the host can", false},
    {"stop_at", "time", NSI_OPT_DOUBLE, &stop_at_seconds, check_stop_at,
     "Stop the simulation at this simulated time in seconds", false},
};

void hws_register_options(void) {
    nsi_add_options(hws_options);
}
NSI_TASK(hws_register_options, NSI_PRE_BOOT_1);

} // namespace

uint64_t z_host_now_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t nsi_hws_get_time(void) {
    return z_now_us;
}

bool nsi_realtime_paced(void) {
    return paced;
}

void nsi_hws_register_event(uint64_t *time_us, void (*callback)(void)) {
    if (event_count == kMaxEvents) {
        nsi_print_error_and_exit("too many hardware events");
    }
    events[event_count++] = hw_event{time_us, callback};
    nsi_hws_find_next_event();
}

void nsi_hws_find_next_event(void) {
    next_time = NSI_NEVER;
    next_index = -1;
    for (int i = 0; i < event_count; i++) {
        if (*events[i].time < next_time) {
            next_time = *events[i].time;
            next_index = i;
        }
    }
}

void z_hws_run_due(void) {
    bool outer = !z_in_hw_event;
    while (next_time <= z_now_us) {
        hw_event &event = events[next_index];
        z_in_hw_event = true;
        event.callback();
        z_in_hw_event = !outer;
        if (*event.time <= z_now_us) {
            nsi_print_error_and_exit("a hardware event did not move its time past %llu us",
                                     (unsigned long long)z_now_us);
        }
        nsi_hws_find_next_event();
    }
}

void z_hws_step(uint64_t limit) {
    z_hws_run_due();
    uint64_t target = next_time < limit ? next_time : limit;
    if (target == NSI_NEVER) {
        wait_host(NSI_NEVER);
        if (paced) {
            catch_up(NSI_NEVER);
        }
        return;
    }
    if (target <= z_now_us) {
        return;
    }
    if (paced && wait_host(host_start_ns + target * 1000u)) {
        catch_up(target);
        z_hws_run_due();
        return;
    }
    // Unpaced, a thread waiting for the network still gives the host peer
    // real time to answer before simulated time jumps ahead, up to the end
    // of its wait.  A stop time that comes first ends the board instead:
    // nothing answers by then, and every wait goes straight to it.
    uint64_t wait_until;
    if (!paced && z_socket_waits_for_host(&wait_until) &&
        !(stop_event_time != NSI_NEVER && stop_event_time <= wait_until) &&
        wait_host(z_host_now_ns() + (target - z_now_us) * 1000u)) {
        z_hws_run_due();
        return;
    }
    z_now_us = target;
    z_end_time_published(z_now_us);
    z_hws_run_due();
}

uint64_t z_hws_turn_end(uint32_t busy_us) {
    const uint64_t most = z_now_us + busy_us;
    if (!paced) {
        return most;
    }
    // Paced, the clock catches up with the host's by a turn's time at most
    // (a host that lags, a busy machine or the sanitizer build, charges no
    // more to a turn than before), and stays kTurnLagUs behind it: the
    // background passes between the program's calls charge their time
    // within that, and would otherwise wait for the host's clock.
    const uint64_t host_us = (z_host_now_ns() - host_start_ns) / 1000u;
    if (host_us <= z_now_us + kTurnLagUs) {
        return z_now_us;
    }
    return host_us - kTurnLagUs < most ? host_us - kTurnLagUs : most;
}

void z_hws_boot(void) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&inbox_cv, &attr);
    pthread_condattr_destroy(&attr);
    host_start_ns = z_host_now_ns();
    // Simulated time starts again at 0 after a reset, but the limit counts
    // from the first start.
    const char *before = getenv(kTimeBeforeVariable);
    if (before != nullptr && z_started_by_reset()) {
        char *end;
        unsigned long long us = strtoull(before, &end, 10);
        time_before_us = *before != '\0' && *end == '\0' ? (uint64_t)us : 0;
    }
    unsetenv(kTimeBeforeVariable);
    if (!std::isnan(stop_at_seconds)) {
        double us = stop_at_seconds * 1e6;
        uint64_t limit = us <= 0 ? 0 : (uint64_t)llround(us);
        stop_event_time = limit > time_before_us ? limit - time_before_us : 0;
        nsi_hws_register_event(&stop_event_time, stop_event);
    }
}

void z_hws_hand_over_time(void) {
    char text[24];
    snprintf(text, sizeof text, "%llu", (unsigned long long)(time_before_us + z_now_us));
    setenv(kTimeBeforeVariable, text, 1);
}

void nsi_host_post(void (*fn)(void *), void *arg) {
    pthread_mutex_lock(&inbox_mutex);
    if (inbox_count == inbox_capacity) {
        size_t capacity = inbox_capacity ? inbox_capacity * 2 : 64;
        inbox_item *grown = static_cast<inbox_item *>(realloc(inbox, capacity * sizeof(inbox_item)));
        if (grown == nullptr) {
            pthread_mutex_unlock(&inbox_mutex);
            nsi_print_error_and_exit("out of host memory for host input");
        }
        inbox = grown;
        inbox_capacity = capacity;
    }
    inbox[inbox_count++] = inbox_item{fn, arg};
    inbox_nonempty.store(true, std::memory_order_release);
    pthread_cond_signal(&inbox_cv);
    pthread_mutex_unlock(&inbox_mutex);
}

void z_host_inbox_drain(void) {
    while (inbox_nonempty.load(std::memory_order_acquire)) {
        inbox_item items[32];
        size_t n = 0;
        pthread_mutex_lock(&inbox_mutex);
        while (n < 32 && n < inbox_count) {
            items[n] = inbox[n];
            n++;
        }
        for (size_t i = n; i < inbox_count; i++) {
            inbox[i - n] = inbox[i];
        }
        inbox_count -= n;
        inbox_nonempty.store(inbox_count != 0, std::memory_order_release);
        pthread_mutex_unlock(&inbox_mutex);
        bool outer = !z_in_hw_event;
        for (size_t i = 0; i < n; i++) {
            z_in_hw_event = true;
            items[i].fn(items[i].arg);
            z_in_hw_event = !outer;
        }
        if (host_input_hook != nullptr) {
            z_in_hw_event = true;
            host_input_hook();
            z_in_hw_event = !outer;
        }
    }
}

void nsi_set_host_input_hook(void (*hook)(void)) {
    host_input_hook = hook;
}
