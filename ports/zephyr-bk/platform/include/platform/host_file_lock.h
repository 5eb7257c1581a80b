// Taking a host image file's lock (flock) without blocking, for the board
// and bk-flash alike.  A process that was just killed lets go of its lock a
// little after its end is reported (its last reference to the file is
// dropped later, more so on a busy host: seconds, seen on a loaded virtual
// machine), so a lock that is held is tried again for a short while before
// the caller is told it is in use, and for longer while the process that
// took it has ended.
#pragma once

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The process that holds a lock on the file open at `fd`, as /proc/locks
// names it; 0 when that is not known (no /proc, another pid namespace).
inline pid_t host_file_lock_holder(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return 0;
    }
    FILE *locks = fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return 0;
    }
    pid_t holder = 0;
    char line[256];
    while (holder == 0 && fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5327173 0 EOF"; a waiter's
        // line has "->" where the kind is.
        char kind[16];
        long pid;
        unsigned major_no, minor_no;
        unsigned long long inode;
        if (sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major_no, &minor_no, &inode) == 5 &&
            strcmp(kind, "FLOCK") == 0 && makedev(major_no, minor_no) == st.st_dev && inode == st.st_ino) {
            holder = (pid_t)pid;
        }
    }
    fclose(locks);
    return holder;
}

// Whether the process `pid` has ended (gone, or a zombie whose parent has
// not yet collected it).
inline bool host_process_ended(pid_t pid) {
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *stat_file = fopen(path, "re");
    if (stat_file == nullptr) {
        return kill(pid, 0) != 0 && errno == ESRCH;
    }
    char text[512];
    size_t n = fread(text, 1, sizeof text - 1, stat_file);
    fclose(stat_file);
    text[n] = '\0';
    // The state follows the command's name, which may hold anything: after its last ')'.
    const char *close = strrchr(text, ')');
    return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

// op: LOCK_EX or LOCK_SH.  False only when another holder keeps the lock
// for the whole grace period (a live one), or for the longer one after its
// end; other flock errors count as taken, since a file system without
// locks must not stop the board.
inline bool host_file_lock(int fd, int op) {
    constexpr int grace_ms = 2000;
    constexpr int ended_grace_ms = 30000;
    constexpr int step_ms = 10;
    for (int waited = 0;; waited += step_ms) {
        if (flock(fd, op | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            return true;
        }
        if (waited >= grace_ms) {
            pid_t holder = host_file_lock_holder(fd);
            bool ended = holder > 0 && holder != getpid() && host_process_ended(holder);
            if (!ended || waited >= ended_grace_ms) {
                return false;
            }
        }
        struct timespec step = {0, step_ms * 1000000L};
        nanosleep(&step, nullptr);
    }
}
