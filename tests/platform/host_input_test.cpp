// The host input thread's pause and resume: a watch that its callback pauses
// (its buffer is full) while the simulator has already resumed it, in the
// window before the input thread applies the pause, keeps being watched.
// The callback stands in for both sides: it resumes its own watch before it
// answers PAUSE, the order in which the race loses the wake-up.  An
// application of its own; it prints each failed check and exits 1 then.
#include <fcntl.h>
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

// Waits up to two seconds of host time for the callback's n-th call.
bool called(int n) {
    for (int i = 0; i < 200 && calls.load() < n; i++) {
        usleep(10000);
    }
    return calls.load() >= n;
}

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
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
