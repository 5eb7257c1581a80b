// Host descriptors that outlive the board's software reset, which
// re-executes the process: the locks on its images (so that no second board
// and no bk-flash takes an image while the board restarts) and its
// pseudo-terminals (so that an attached terminal is not hung up and the path
// stays).  Before the exit steps run, each is duplicated (the duplicate
// shares the open file, hence its lock, and keeps a pseudo-terminal open
// while the steps close the originals); just before the re-execution the
// duplicates lose close-on-exec, and their numbers go into the environment
// with the device and inode of the file each stands for.  Every other
// descriptor is closed.
//
// The new image takes a number only when the descriptor behind it is what
// was handed: open, not a standard stream, and the same file (for a
// pseudo-terminal, the same terminal side).  A number that fails is left
// alone, never used.  What is taken is close-on-exec again at once, so a
// command the board runs never inherits it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/src/kernel_private.h"

namespace {

constexpr const char *kVariable = "NATIVE_SIM_KEPT_FDS";
constexpr int kMaxKept = 12;

struct kept {
    char key[16];  // "file" for a held file, else the pseudo-terminal's UART
    int fd;
    dev_t dev;
    ino_t ino;
};

// Registered in this image (the originals), and made for the re-execution
// (the duplicates).
kept registered[kMaxKept];
int registered_count;
kept handing[kMaxKept];
int handing_count;
// Handed to this image by the one before the reset, not yet taken.
kept arrived[kMaxKept];
int arrived_count;

// What the descriptor stands for: its file, or for a pseudo-terminal's
// master (whose own inode every master shares) the terminal side.
bool identity(int fd, dev_t *dev, ino_t *ino) {
    struct stat st;
    char terminal[64];
    if (ptsname_r(fd, terminal, sizeof terminal) == 0) {
        if (stat(terminal, &st) != 0) {
            return false;
        }
    } else if (fstat(fd, &st) != 0) {
        return false;
    }
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

bool same(const kept &k, int fd) {
    dev_t dev;
    ino_t ino;
    return identity(fd, &dev, &ino) && dev == k.dev && ino == k.ino;
}

} // namespace

void nsi_keep_across_reset(const char *key, int fd) {
    if (registered_count == kMaxKept) {
        return;  // then it is taken again after the reset, as before
    }
    kept k = {};
    snprintf(k.key, sizeof k.key, "%s", key);
    k.fd = fd;
    if (identity(fd, &k.dev, &k.ino)) {
        registered[registered_count++] = k;
    }
}

int nsi_take_kept(const char *key, const struct stat *file) {
    for (int i = 0; i < arrived_count; i++) {
        kept &k = arrived[i];
        if (strcmp(k.key, key) != 0 || (file != nullptr && (k.dev != file->st_dev || k.ino != file->st_ino))) {
            continue;
        }
        int fd = k.fd;
        bool still = same(k, fd);  // nothing closed it and took its number meanwhile
        arrived[i] = arrived[--arrived_count];
        return still ? fd : -1;
    }
    return -1;
}

void z_kept_arrive(void) {
    const char *text = getenv(kVariable);
    if (text == nullptr) {
        return;
    }
    if (!z_started_by_reset()) {
        unsetenv(kVariable);  // left over or set by hand: no reset handed these
        return;
    }
    // "KEY=FD:DEV:INO" separated by spaces.
    std::string list = text;
    unsetenv(kVariable);
    for (size_t at = 0; at < list.size() && arrived_count < kMaxKept;) {
        size_t end = list.find(' ', at);
        std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        char key[16];
        int fd;
        unsigned long long dev, ino;
        char tail;
        if (sscanf(entry.c_str(), "%15[^=]=%d:%llu:%llu%c", key, &fd, &dev, &ino, &tail) != 4 || fd <= STDERR_FILENO ||
            fcntl(fd, F_GETFD) < 0) {
            continue;
        }
        kept k = {};
        snprintf(k.key, sizeof k.key, "%s", key);
        k.fd = fd;
        k.dev = (dev_t)dev;
        k.ino = (ino_t)ino;
        if (same(k, fd)) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            arrived[arrived_count++] = k;
        }
    }
}

void z_kept_duplicate(void) {
    handing_count = 0;
    for (int i = 0; i < registered_count; i++) {
        const kept &k = registered[i];
        // One closed since (an image given up) is skipped, and so is its number
        // taken again by another file.
        if (fcntl(k.fd, F_GETFD) < 0 || !same(k, k.fd)) {
            continue;
        }
        int copy = fcntl(k.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (copy >= 0) {
            handing[handing_count] = k;
            handing[handing_count++].fd = copy;
        }
    }
}

bool z_kept_handed(int fd) {
    for (int i = 0; i < handing_count; i++) {
        if (handing[i].fd == fd) {
            return true;
        }
    }
    return false;
}

bool z_kept_handing(const char *key) {
    for (int i = 0; i < handing_count; i++) {
        if (strcmp(handing[i].key, key) == 0) {
            return true;
        }
    }
    return false;
}

void z_kept_hand_over(void) {
    std::string list;
    for (int i = 0; i < handing_count; i++) {
        const kept &k = handing[i];
        fcntl(k.fd, F_SETFD, 0);
        list += (list.empty() ? "" : " ") + std::string(k.key) + "=" + std::to_string(k.fd) + ":" +
                std::to_string((unsigned long long)k.dev) + ":" + std::to_string((unsigned long long)k.ino);
    }
    if (!list.empty()) {
        setenv(kVariable, list.c_str(), 1);
    }
}
