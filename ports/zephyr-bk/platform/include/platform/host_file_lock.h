// Taking a host image file's lock (flock), and opening it past a board's
// lease, without blocking, for the board and bk-flash alike.  A process that was just killed lets go of its lock a
// little after its end is reported (its last reference to the file is
// dropped later, more so on a busy host: seconds, seen on a loaded virtual
// machine), so a lock that is held is tried again for a short while before
// the caller is told it is in use, and for longer while the process that
// took it has ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Calls `each(pid)` with the process /proc/locks names for each flock on
// the file open at `fd` (a waiter's line has "->" where the kind is, and is
// not one), until `each` returns false.  False when /proc/locks cannot be
// read.  The file is read a few KiB at a time, and a lock taken or dropped
// meanwhile elsewhere shifts the lines: a read may race past one.
// `kind`: "FLOCK", or "LEASE" for a board's lease (host_file_open_image).
template <typename Each> bool host_file_lock_lines(int fd, Each each, const char *kind = "FLOCK") {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    FILE *locks = fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return false;
    }
    // Fewer, longer reads: each one walks the list again from its start.
    constexpr size_t buffer_size = 64 * 1024;
    char *buffer = static_cast<char *>(malloc(buffer_size));
    if (buffer != nullptr) {
        setvbuf(locks, buffer, _IOFBF, buffer_size);
    }
    char line[256];
    while (fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5327173 0 EOF"
        char wanted[16];
        long pid;
        unsigned major_no, minor_no;
        unsigned long long inode;
        if (sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", wanted, &pid, &major_no, &minor_no, &inode) != 5 ||
            strcmp(wanted, kind) != 0 || makedev(major_no, minor_no) != st.st_dev || inode != st.st_ino) {
            continue;
        }
        if (!each(pid)) {
            break;
        }
    }
    fclose(locks);
    free(buffer);
    return true;
}

// What /proc/locks tells of the processes holding a lock on the file open
// at `fd`.  A shared lock has as many holders as takers, in no set order.
// `live` when any named holder runs (or is this process: another descriptor
// of the same file).  `ending` when every holder named has ended or is shown
// as pid 0 (what the kernel shows for a holder that has ended and whose
// number is free again, and for one in another pid namespace), and `none`
// when no line names the file: the lock is on its way out with its ended
// holder, or a read raced past the line.  `unreadable` without /proc.
enum class host_lock_holders { unreadable, none, ending, live };

inline host_lock_holders host_file_lock_holders(int fd, const char *kind = "FLOCK") {
    host_lock_holders found = host_lock_holders::none;
    bool read = host_file_lock_lines(
        fd,
        [&](long pid) {
            bool live = pid > 0 && ((pid_t)pid == getpid() || !host_process_ended((pid_t)pid));
            found = live ? host_lock_holders::live : host_lock_holders::ending;
            return !live;
        },
        kind);
    return read ? found : host_lock_holders::unreadable;
}

// Whether the lock on the file open at `fd` is this process's own (true
// also when /proc/locks cannot tell).  A descriptor a process shares with
// another (handed down by a parent) shares its lock too, and flock then
// takes it again for the taker without a word: only the name of the
// process that took it tells the two apart.  A line missed (a read raced
// past it) is looked for again.
inline bool host_file_locked_here(int fd) {
    for (int look = 0; look < 3; look++) {
        bool here = false;
        if (!host_file_lock_lines(fd, [&](long pid) {
                here = (pid_t)pid == getpid();
                return !here;
            })) {
            return true;
        }
        if (here) {
            return true;
        }
    }
    return false;
}

// Tries `attempt` until it answers true, for a short while when a holder
// of `kind` on the file of `fd` runs, and for longer while the holder has
// ended.  The periods are of the host's clock, not of steps counted: a step
// is longer on a busy host, and a look at /proc/locks takes long when it
// lists thousands.
template <typename Attempt> bool host_file_wait_out(int fd, const char *kind, Attempt attempt) {
    constexpr long grace_ms = 2000;
    constexpr long ended_grace_ms = 30000;
    constexpr long step_ms = 10;
    auto now_ms = [] {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
    };
    const long start = now_ms();
    for (;;) {
        if (attempt()) {
            return true;
        }
        long waited = now_ms() - start;
        if (waited >= grace_ms) {
            if (waited >= ended_grace_ms) {
                return false;
            }
            // Only a holder seen running (or no way to look) ends the wait
            // before the longer period: a killed board's lock outlives its
            // end by seconds on a loaded host, its line then naming a
            // process that has ended, pid 0, or (on its way out) nothing.
            host_lock_holders holders = host_file_lock_holders(fd, kind);
            if (holders == host_lock_holders::live || holders == host_lock_holders::unreadable) {
                return false;
            }
        }
        struct timespec step = {0, step_ms * 1000000L};
        nanosleep(&step, nullptr);
    }
}

// op: LOCK_EX or LOCK_SH.  False only when another holder keeps the lock
// for the whole grace period (a live one), or for the longer one after its
// end; other flock errors count as taken, since a file system without
// locks must not stop the board.
inline bool host_file_lock(int fd, int op) {
    return host_file_wait_out(fd, "FLOCK", [&] { return flock(fd, op | LOCK_NB) == 0 || errno != EWOULDBLOCK; });
}

// Opens the host image file `path` (flags and mode as open's, O_NONBLOCK
// added) past
// a board's lease on it.  A running board holds a lease on its image: any
// other open waits for the board's answer (milliseconds), for 45 s while the
// board is stopped (Ctrl-Z); one without waiting fails at once instead
// (EWOULDBLOCK), and is tried again as a held lock is (a killed board's
// lease goes with its lock).  -1 with EWOULDBLOCK: a board holds the file.
inline int host_file_open_image(const char *path, int flags, mode_t mode = 0644) {
    int fd = open(path, flags | O_NONBLOCK, mode);
    if (fd >= 0 || errno != EWOULDBLOCK) {
        return fd;
    }
    // Looked at without opening it (an O_PATH descriptor breaks no lease).
    int named = open(path, O_PATH | O_CLOEXEC);
    if (named < 0) {
        errno = EWOULDBLOCK;
        return -1;
    }
    bool opened = host_file_wait_out(named, "LEASE", [&] {
        fd = open(path, flags | O_NONBLOCK, mode);
        return fd >= 0 || errno != EWOULDBLOCK;
    });
    int err = opened ? errno : EWOULDBLOCK;
    close(named);
    errno = err;
    return fd;
}
