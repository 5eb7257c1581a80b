// The host input thread's pause and resume: a watch that its callback pauses
// (its buffer is full) while the simulator has already resumed it, in the
// window before the input thread applies the pause, keeps being watched.
// The callback stands in for both sides: it resumes its own watch before it
// answers PAUSE, the order in which the race loses the wake-up.  Then the
// order within a round: news of a watch added as first is taken before the
// input of one added earlier, when both wait in the same round.  Then the
// removal: it returns only once a call under way has returned, and no call
// comes after it.  An application of its own; it prints each failed check
// and exits 1 then.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/app.h"
#include "platform/nsi.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

int pipe_fds[2];
std::atomic<int> calls;

nsi_input_action on_readable(void *) {
    char buf[64];
    while (read(pipe_fds[0], buf, sizeof buf) > 0) {
    }
    if (calls.fetch_add(1) == 0) {
        nsi_host_input_resume(pipe_fds[0]);  // the simulator took the bytes meanwhile
        return NSI_INPUT_PAUSE;
    }
    return NSI_INPUT_KEEP;
}

// Waits up to two seconds of host time for the n-th call counted by `count`.
bool called(int n, const std::atomic<int> &count = calls) {
    for (int i = 0; i < 200 && count.load() < n; i++) {
        usleep(10000);
    }
    return count.load() >= n;
}

// A watch on a pipe of its own that counts its calls and notes their order;
// with `hold`, each call waits until `hold` is cleared.
struct counted_watch {
    int fds[2];
    std::atomic<int> calls;
    std::atomic<bool> hold;
    std::atomic<bool> returned;
};
std::atomic<int> order;

nsi_input_action on_counted(void *ctx) {
    counted_watch *w = static_cast<counted_watch *>(ctx);
    char buf[64];
    while (read(w->fds[0], buf, sizeof buf) > 0) {
    }
    w->returned = false;
    w->calls = ++order;
    while (w->hold.load()) {
        usleep(1000);
    }
    w->returned = true;
    return NSI_INPUT_KEEP;
}

void open_watch(counted_watch *w) {
    CHECK_EQ(pipe2(w->fds, O_NONBLOCK), 0);
}

void *release_later(void *arg) {
    usleep(50000);
    static_cast<counted_watch *>(arg)->hold = false;
    return nullptr;
}

counted_watch gate, later, first, removed, after;

} // namespace

int app_main(void) {
    CHECK_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    nsi_host_input_add(pipe_fds[0], on_readable, nullptr);
    CHECK_EQ(write(pipe_fds[1], "flood", 5), 5);
    CHECK_EQ(called(1), true);
    // The pause lost the race with the resume: later input is still seen.
    CHECK_EQ(write(pipe_fds[1], "more", 4), 4);
    CHECK_EQ(called(2), true);

    // Both pipes turn readable while the input thread is held in the gate's
    // call, so the next round finds both.
    for (counted_watch *w : {&gate, &later, &first}) {
        open_watch(w);
    }
    nsi_host_input_add(gate.fds[0], on_counted, &gate);
    nsi_host_input_add(later.fds[0], on_counted, &later);
    nsi_host_input_add_first(first.fds[0], on_counted, &first);
    gate.hold = true;
    CHECK_EQ(write(gate.fds[1], "g", 1), 1);
    CHECK_EQ(called(1, gate.calls), true);
    CHECK_EQ(write(later.fds[1], "l", 1), 1);
    CHECK_EQ(write(first.fds[1], "f", 1), 1);
    gate.hold = false;
    CHECK_EQ(called(1, later.calls), true);
    CHECK_EQ(first.calls.load() != 0 && first.calls.load() < later.calls.load(), true);

    // A removal while the watch's call is under way waits for it.
    open_watch(&removed);
    open_watch(&after);
    nsi_host_input_add(removed.fds[0], on_counted, &removed);
    removed.hold = true;
    CHECK_EQ(write(removed.fds[1], "r", 1), 1);
    CHECK_EQ(called(1, removed.calls), true);
    pthread_t releaser;
    CHECK_EQ(pthread_create(&releaser, nullptr, release_later, &removed), 0);
    nsi_host_input_remove(removed.fds[0]);
    CHECK_EQ(removed.returned.load(), true);
    pthread_join(releaser, nullptr);
    // Nothing more for it, though its pipe is readable again: a watch added
    // afterwards is served in a later round, and the removed one is not.
    int calls_then = removed.calls.load();
    CHECK_EQ(write(removed.fds[1], "r", 1), 1);
    nsi_host_input_add(after.fds[0], on_counted, &after);
    CHECK_EQ(write(after.fds[1], "a", 1), 1);
    CHECK_EQ(called(1, after.calls), true);
    CHECK_EQ(removed.calls.load(), calls_then);
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
