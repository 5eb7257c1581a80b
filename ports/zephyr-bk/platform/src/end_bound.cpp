// The bound on the board's end.  Every end (an ending signal, a closed
// console, a lost display, the stop time) arms it, from whatever thread
// first sees the end; the clean end stays the way the board ends.  A host
// thread armed then watches the clean end's progress: when it has made none
// for kStallNs of host time (or has not finished kCeilingNs after the end,
// whatever it did), the process ends as a power cut would end the board: no
// flash change is left half done and none follows, the drive is what its
// journal keeps, the card's blocks are as they stand, one line on standard
// error names what did not stop, and the status is the end's.
//
// Progress is what the clean end does that a hang does not: simulated time
// passing (every Python step, every wait of the clean-up moves it), a change
// to the flash or a block written to the card, an exit hook done.  A clean
// end that is only slow (a sanitizer build on a loaded host) keeps moving
// simulated time, so it never meets the bound; one stuck in a native call or
// a host call moves nothing.  Simulated time counts only up to
// kSimAllowanceUs past the end, three times the clean end's own limit for
// the program's code (10 s) and the card's transfers (1 s more): code that
// keeps time moving beyond that, and the writes it makes, are not ending.
// Host time counts only while the process runs: a board stopped in its end
// (Ctrl-Z, SIGSTOP) and continued goes on with the bound it had left.
//
// Work the end lets finish whole (a file's close in the clean-up, the web
// service's file work) is another matter: it runs however long it takes
// while it stores something, and gives way once it has stored nothing for
// half the bound.  Both are timed from the same store, and what held work
// stores, and its giving way, is progress whatever simulated time does: so
// held work that stands still is stopped well before the bound, and what
// comes after the stop (the next file's close) has a whole bound of its own.
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/host_file.h"
#include "platform/src/kernel_private.h"

namespace {

constexpr uint64_t kStallNs = 10000000000ull;
constexpr uint64_t kHeldStillNs = kStallNs / 2;
constexpr uint64_t kCeilingNs = 300000000000ull;
constexpr uint64_t kSimAllowanceUs = 33000000ull;
constexpr long kLookNs = 50000000;
// A look that comes this late was not the watch's to take: the process was
// stopped (Ctrl-Z, SIGSTOP) or the host gave it no processor.  Such time
// is no stall.
constexpr uint64_t kNotRunNs = 1000000000ull;

std::atomic<int> end_status{-1};  // -1: no end yet
sem_t armed;
std::atomic<uint64_t> progress_count;
std::atomic<uint64_t> published_time_us;
std::atomic<const char *> waiting_on;
std::atomic<bool> in_exit_hooks;
// Held work in force (nsi_end_hold), the host time of the last store
// (nsi_end_stored), and the store whose stillness last gave way.
std::atomic<bool> held;
std::atomic<uint64_t> stored_ns;
// Stores are timed before the end too (nsi_end_watch_stores).
std::atomic<bool> stores_watched;
std::atomic<uint64_t> gave_way_after;
// Progress of held work: its stores and its giving way.
std::atomic<uint64_t> held_count;
// Host time the end did not run (kNotRunNs).
std::atomic<uint64_t> not_run_ns;

// Host time as the end counts it: without the time it was stopped.
uint64_t end_now_ns(void) {
    return z_host_now_ns() - not_run_ns.load();
}

// What the clean end has done, as last looked at.
struct progress {
    uint64_t time_us;
    uint64_t count;
    uint64_t held;
};

progress look_at_progress(void) {
    return progress{published_time_us.load(std::memory_order_relaxed),
                    progress_count.load(std::memory_order_relaxed), held_count.load(std::memory_order_relaxed)};
}

// Whether the clean end moved between two looks.  Past the allowance, time
// moving is no progress, nor are changes made while it moves (code that
// keeps writing a file as it runs on); changes with time standing still are
// the native clean-up's (files closed, images written back).  Held work's
// progress counts always: its own stillness stops it.
bool moved(const progress &before, const progress &now, uint64_t time_limit_us) {
    if (now.held != before.held || (now.time_us != before.time_us && before.time_us < time_limit_us)) {
        return true;
    }
    return now.count != before.count && (now.time_us < time_limit_us || now.time_us == before.time_us);
}

const char *what_did_not_stop(void) {
    const char *what = waiting_on.load();
    if (what != nullptr) {
        return what;
    }
    return in_exit_hooks.load() ? "the board's last steps (writing back the images, closing the trace)"
                                : "the running code (a native call that does not give way)";
}

// The line goes out without waiting: standard error may be the very pipe
// nobody reads that held the end.
void say(const char *text, size_t len) {
    int fd = nsi_host_output_nowait(STDERR_FILENO);
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 100) > 0 && (p.revents & POLLOUT) != 0) {
        ssize_t n = nsi_host_write_nowait(fd, text, len);
        (void)n;
    }
}

[[noreturn]] void end_as_power_cut(int status, bool stalled) {
    z_host_images_freeze();
    char line[400];
    const char *eol = isatty(STDERR_FILENO) ? "\r\n" : "\n";
    int n = snprintf(line, sizeof line,
                     "brasswick: the end %s %d s: %s did not stop; the board ends as at a power cut (status %d)%s",
                     stalled ? "made no progress for" : "did not finish within",
                     (int)((stalled ? kStallNs : kCeilingNs) / 1000000000ull), what_did_not_stop(), status, eol);
    if (n > 0) {
        say(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    }
    _exit(status);
}

void *watch_the_end(void *) {
    while (sem_wait(&armed) != 0) {
    }
    progress last = look_at_progress();
    const uint64_t time_limit_us = last.time_us + kSimAllowanceUs;
    const uint64_t armed_ns = end_now_ns();
    uint64_t moved_ns = armed_ns;
    uint64_t looked_ns = z_host_now_ns();
    for (;;) {
        timespec look = {0, kLookNs};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &look, &look) == EINTR) {
        }
        const uint64_t host_ns = z_host_now_ns();
        if (host_ns - looked_ns > kNotRunNs) {
            not_run_ns.fetch_add(host_ns - looked_ns - kLookNs);
        }
        looked_ns = host_ns;
        uint64_t now = end_now_ns();
        progress seen = look_at_progress();
        if (moved(last, seen, time_limit_us)) {
            moved_ns = now;
        }
        last = seen;
        if (now - moved_ns >= kStallNs || now - armed_ns >= kCeilingNs) {
            end_as_power_cut(end_status.load(), now - moved_ns >= kStallNs);
        }
    }
}

void start_the_watch(void) {
    sem_init(&armed, 0, 0);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch_the_end, nullptr) == 0) {
        pthread_detach(thread);
    }
}
NSI_TASK(start_the_watch, NSI_PRE_BOOT_1);

} // namespace

int nsi_end_arm(int exit_code) {
    int none = -1;
    if (end_status.compare_exchange_strong(none, exit_code)) {
        sem_post(&armed);
        return exit_code;
    }
    return none;
}

int nsi_end_status(void) {
    return end_status.load();
}

void nsi_end_progress(void) {
    progress_count.fetch_add(1, std::memory_order_relaxed);
}

void nsi_end_stored(void) {
    // Nothing looks at stores before the end: the watch starts from what it
    // finds when armed, and held work's stillness counts from the end at the
    // earliest (the end's own store).  So until then a store costs these
    // loads, not a reading of the host clock, unless a reset handed over
    // past its bound must see a close stand still (nsi_end_watch_stores).
    if (end_status.load(std::memory_order_relaxed) < 0 && !stores_watched.load(std::memory_order_relaxed)) {
        return;
    }
    stored_ns.store(end_now_ns(), std::memory_order_relaxed);
    if (held.load(std::memory_order_relaxed)) {
        held_count.fetch_add(1, std::memory_order_relaxed);
    }
    progress_count.fetch_add(1, std::memory_order_relaxed);
}

bool nsi_end_stores_timed(void) {
    return end_status.load() >= 0 || stores_watched.load();
}

void nsi_end_watch_stores(void) {
    stored_ns.store(end_now_ns());
    stores_watched.store(true);
}

void nsi_end_hold(bool hold) {
    held.store(hold);
    if (hold) {
        nsi_end_stored();
    }
}

bool nsi_end_held_gives_way(void) {
    const uint64_t last = stored_ns.load();
    const uint64_t now = end_now_ns();
    if (now < last || now - last < kHeldStillNs) {
        return false;
    }
    if (gave_way_after.exchange(last) != last) {
        held_count.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

const char *nsi_end_waits_on(const char *what) {
    return waiting_on.exchange(what);
}

void z_end_time_published(uint64_t now_us) {
    published_time_us.store(now_us, std::memory_order_relaxed);
}

void z_end_exit_hooks_run(void) {
    in_exit_hooks.store(true);
}
