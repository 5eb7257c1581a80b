// Taking a host image file's lock (flock) without blocking, for the board
// and bk-flash alike.  A process that was just killed lets go of its lock a
// little after its end is reported (its last reference to the file is
// dropped later, more so on a busy host), so a lock that is held is tried
// again for a short while before the caller is told it is in use.
#pragma once

#include <sys/file.h>
#include <time.h>

#include <cerrno>

// op: LOCK_EX or LOCK_SH.  False only when another holder keeps the lock
// for the whole grace period; other flock errors count as taken, since a
// file system without locks must not stop the board.
inline bool host_file_lock(int fd, int op) {
    constexpr int grace_ms = 2000;
    constexpr int step_ms = 10;
    for (int waited = 0;; waited += step_ms) {
        if (flock(fd, op | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            return true;
        }
        if (waited >= grace_ms) {
            return false;
        }
        struct timespec step = {0, step_ms * 1000000L};
        nanosleep(&step, nullptr);
    }
}
