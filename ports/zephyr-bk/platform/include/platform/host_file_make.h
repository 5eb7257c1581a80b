// Making a new host image file whole, for the board and bk-flash alike: the
// file is written aside under a temporary name in its folder and put in
// place complete, so a kill at any point leaves the name as it was (no file,
// or the empty file it replaces) or the whole new file, never a part of it.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

// Opens `part` as a new file of this maker's (O_EXCL, never through a link),
// locked.  One a killed maker left (a regular file of one name, nobody
// holding its lock) is removed first; any other answers -1 with EBUSY.
inline int host_file_open_part(const std::string &part) {
    for (int tries = 0; tries < 3; tries++) {
        int fd = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        int old = open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (old < 0) {
            continue;  // gone meanwhile, or not a file to remove: tried again
        }
        struct stat st;
        // As a killed maker leaves it: a file of one name that nobody holds.
        bool leftover = fstat(old, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                        flock(old, LOCK_EX | LOCK_NB) == 0;
        if (!leftover) {
            close(old);
            errno = EBUSY;
            return -1;
        }
        unlink(part.c_str());
        close(old);
    }
    errno = EBUSY;
    return -1;
}

// Makes `path` a new regular file of `size` bytes: `data`, or each `fill`
// when `data` is null.  Written to `path`.part, then renamed into place
// only where no file is, or over the empty file `replace` (which the caller
// holds locked) while the name still leads to it (a symbolic link's target
// is replaced, not the link).  Answers the new file's descriptor, read and write, its lock
// (LOCK_EX) held since before it had the name; or -1 with errno: EEXIST
// when another file took the name meanwhile (the caller opens that one),
// EBUSY when another maker is at work on the same name, else the failure.
// Nothing is left under the temporary name on a failure.
inline int host_file_make_whole(const char *path, const void *data, size_t size, uint8_t fill,
                                const struct stat *replace) {
    // An empty file reached through a symbolic link is replaced where it
    // is: the link keeps leading to the image.
    char resolved[PATH_MAX];
    if (replace != nullptr && realpath(path, resolved) != nullptr) {
        path = resolved;
    }
    std::string part = std::string(path) + ".part";
    int fd = host_file_open_part(part);
    if (fd < 0) {
        return -1;
    }
    uint8_t block[65536];
    if (data == nullptr) {
        memset(block, fill, sizeof block);
    }
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        size_t n = size - done < sizeof block ? size - done : sizeof block;
        const void *from = data != nullptr ? static_cast<const uint8_t *>(data) + done : block;
        ssize_t wrote = pwrite(fd, from, n, (off_t)done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        ok = wrote > 0;
        done += ok ? (size_t)wrote : 0;
        if (wrote == 0) {
            errno = ENOSPC;
        }
    }
    // Nothing is synced: against a kill the rename alone puts the whole file
    // under the name or none, and the board makes its image durable as it
    // closes it (msync), not at each write, so a sync here would buy a host
    // crash nothing the rest of the run keeps.  What a host crash may leave
    // under the name (an empty file, a short one) is made a drive or
    // refused with its line, never formatted over.
    if (ok && replace != nullptr) {
        struct stat now;
        if (lstat(path, &now) != 0 || now.st_dev != replace->st_dev || now.st_ino != replace->st_ino) {
            errno = EEXIST;
            ok = false;
        } else {
            ok = rename(part.c_str(), path) == 0;
        }
    } else if (ok) {
        ok = renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0;
        // A file system without the flag: a hard link takes a free name only.
        if (!ok && (errno == EINVAL || errno == ENOSYS)) {
            ok = link(part.c_str(), path) == 0;
            if (ok) {
                unlink(part.c_str());
            }
        }
    }
    if (!ok) {
        int err = errno;
        unlink(part.c_str());
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}
