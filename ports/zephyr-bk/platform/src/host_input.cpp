// The host input thread: watches the descriptors that bring input from
// outside (console, pseudo-terminals) and lets their watchers move what
// arrives into the simulator's inbox.  It runs outside the simulation and
// never touches kernel state.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/src/kernel_private.h"

namespace {

constexpr int kMaxWatches = 16;
constexpr uint64_t kRetryNs = 100000000;  // a hung-up pseudo-terminal is looked at again after 100 ms

// `generation` tells a resumed watch from the one a callback in flight was
// called for: the simulator may resume a watch (it took the bytes that
// filled a buffer) between the callback's answer PAUSE and the moment this
// thread applies it, and that stale pause must not stop the watch for good.
// A removed watch keeps its slot with fd -1 until an add takes it again.
struct watch {
    int fd;
    nsi_input_action (*on_readable)(void *ctx);
    void *ctx;
    bool active;
    bool first;            // served before the others in a round
    uint64_t retry_at_ns;  // 0: not waiting for a retry
    uint32_t generation;
};

pthread_mutex_t input_watch_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t served = PTHREAD_COND_INITIALIZER;  // signalled when `serving` goes back to -1
watch input_watches[kMaxWatches];  // guarded by input_watch_mutex
int watch_count;
int serving = -1;  // the slot whose callback runs now, guarded by input_watch_mutex
int input_wake_fd = -1;
bool input_thread_started;

void wake_input_thread(void) {
    if (input_wake_fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(input_wake_fd, &one, sizeof(one));
        (void)n;
    }
}

void *input_thread(void *) {
    for (;;) {
        pollfd fds[kMaxWatches + 1];
        int index[kMaxWatches + 1];
        int n = 0;
        int timeout_ms = -1;
        fds[n] = pollfd{input_wake_fd, POLLIN, 0};
        index[n++] = -1;
        pthread_mutex_lock(&input_watch_mutex);
        uint64_t now = z_host_now_ns();
        for (bool first : {true, false}) {
            for (int i = 0; i < watch_count; i++) {
                watch &w = input_watches[i];
                if (w.fd < 0 || w.first != first) {
                    continue;
                }
                if (w.retry_at_ns != 0 && w.retry_at_ns <= now) {
                    w.retry_at_ns = 0;
                    w.active = true;
                }
                if (w.active) {
                    fds[n] = pollfd{w.fd, POLLIN, 0};
                    index[n++] = i;
                } else if (w.retry_at_ns != 0) {
                    int ms = (int)((w.retry_at_ns - now) / 1000000u) + 1;
                    if (timeout_ms < 0 || ms < timeout_ms) {
                        timeout_ms = ms;
                    }
                }
            }
        }
        pthread_mutex_unlock(&input_watch_mutex);

        if (poll(fds, (nfds_t)n, timeout_ms) < 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t got = read(input_wake_fd, &count, sizeof(count));
            (void)got;
        }
        for (int k = 1; k < n; k++) {
            if (fds[k].revents == 0) {
                continue;
            }
            pthread_mutex_lock(&input_watch_mutex);
            watch w = input_watches[index[k]];
            if (w.fd != fds[k].fd) {
                pthread_mutex_unlock(&input_watch_mutex);
                continue;  // removed since the poll began
            }
            serving = index[k];
            pthread_mutex_unlock(&input_watch_mutex);
            nsi_input_action action = w.on_readable(w.ctx);
            pthread_mutex_lock(&input_watch_mutex);
            serving = -1;
            pthread_cond_broadcast(&served);
            watch &current = input_watches[index[k]];
            if (action != NSI_INPUT_KEEP && current.generation == w.generation) {
                current.active = false;
                current.retry_at_ns = action == NSI_INPUT_RETRY_LATER ? z_host_now_ns() + kRetryNs : 0;
            }
            pthread_mutex_unlock(&input_watch_mutex);
        }
    }
    return nullptr;
}

} // namespace

namespace {

void add_watch(int fd, nsi_input_action (*on_readable)(void *ctx), void *ctx, bool first) {
    pthread_mutex_lock(&input_watch_mutex);
    int slot = 0;
    while (slot < watch_count && input_watches[slot].fd >= 0) {
        slot++;
    }
    if (slot == kMaxWatches) {
        pthread_mutex_unlock(&input_watch_mutex);
        nsi_print_error_and_exit("too many host input descriptors");
    }
    watch_count += slot == watch_count;
    input_watches[slot] = watch{fd, on_readable, ctx, true, first, 0, input_watches[slot].generation + 1};
    pthread_mutex_unlock(&input_watch_mutex);
    wake_input_thread();
}

} // namespace

void nsi_host_input_add(int fd, nsi_input_action (*on_readable)(void *ctx), void *ctx) {
    add_watch(fd, on_readable, ctx, false);
}

void nsi_host_input_add_first(int fd, nsi_input_action (*on_readable)(void *ctx), void *ctx) {
    add_watch(fd, on_readable, ctx, true);
}

void nsi_host_input_remove(int fd) {
    pthread_mutex_lock(&input_watch_mutex);
    for (int i = 0; i < watch_count; i++) {
        if (input_watches[i].fd == fd) {
            input_watches[i].fd = -1;
            input_watches[i].active = false;
            input_watches[i].generation++;
            while (serving == i) {
                pthread_cond_wait(&served, &input_watch_mutex);
            }
        }
    }
    pthread_mutex_unlock(&input_watch_mutex);
    wake_input_thread();
}

void nsi_host_input_resume(int fd) {
    pthread_mutex_lock(&input_watch_mutex);
    for (int i = 0; i < watch_count; i++) {
        if (input_watches[i].fd == fd) {
            input_watches[i].active = true;
            input_watches[i].retry_at_ns = 0;
            input_watches[i].generation++;
        }
    }
    pthread_mutex_unlock(&input_watch_mutex);
    wake_input_thread();
}

void z_host_input_start(void) {
    if (input_thread_started) {
        return;
    }
    input_thread_started = true;
    input_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (input_wake_fd < 0) {
        nsi_print_error_and_exit("cannot create the host input wake-up descriptor");
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, input_thread, nullptr) != 0) {
        nsi_print_error_and_exit("cannot start the host input thread");
    }
    pthread_detach(thread);
}
