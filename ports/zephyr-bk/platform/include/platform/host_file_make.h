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

// Whether `fd` is the file the name `name` leads to (not through a link).
inline bool host_file_named(int fd, const std::string &name) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(name.c_str(), &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// The answer of host_file_open_part (errno) when the temporary name holds
// what no killed maker leaves: a link, a folder, a FIFO, a file of more
// than one name.  It is someone's, and stays.
constexpr int kHostFilePartInTheWay = ENOTEMPTY;

// What holds `name`, for the line of kHostFilePartInTheWay.
inline const char *host_file_kind(const std::string &name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
        return "gone meanwhile";
    }
    switch (st.st_mode & S_IFMT) {
        case S_IFLNK: return "a symbolic link";
        case S_IFDIR: return "a folder";
        case S_IFIFO: return "a FIFO";
        case S_IFSOCK: return "a socket";
        case S_IFREG: return "a file of more than one name";
        default: return "a device";
    }
}

// Opens `part` as a new file of this maker's (O_EXCL, never through a link),
// locked.  One a killed maker left (a regular file of one name, nobody
// holding its lock) is removed first.  Answers -1 with EBUSY while another
// maker holds it, with kHostFilePartInTheWay when it is none a maker left.
// A maker holds the name from its lock on: a remover takes the lock and
// checks that the name still leads to the file before it removes it, and a
// maker whose new file was removed before it took the lock (a remover saw
// it between the two) makes it again.
inline int host_file_open_part(const std::string &part) {
    for (int tries = 0; tries < 4; tries++) {
        int fd = open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && host_file_named(fd, part)) {
                return fd;
            }
            close(fd);
            continue;
        }
        if (errno != EEXIST) {
            return -1;
        }
        int old = open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (old < 0 && errno == ENOENT) {
            continue;  // gone meanwhile: tried again
        }
        struct stat st;
        if (old < 0 || fstat(old, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            // A link does not open, nor does a socket.
            int err = old < 0 && errno != ELOOP && errno != ENXIO ? errno : kHostFilePartInTheWay;
            if (old >= 0) {
                close(old);
            }
            errno = err;
            return -1;
        }
        // As a killed maker leaves it: nobody holds it.
        if (flock(old, LOCK_EX | LOCK_NB) != 0) {
            close(old);
            errno = EBUSY;
            return -1;
        }
        if (host_file_named(old, part)) {
            unlink(part.c_str());
        }
        close(old);
    }
    errno = EBUSY;
    return -1;
}

// The temporary name of the image `path` is made under: beside the empty
// file it replaces when `path` is a link to one.  The name of a file the
// folder takes with no room for ".part" (the longest names) loses its last
// characters instead: two images of such names in one folder take turns.
inline std::string host_file_part_name(const char *path, bool replacing) {
    char resolved[PATH_MAX];
    std::string name = replacing && realpath(path, resolved) != nullptr ? resolved : path;
    size_t slash = name.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    constexpr size_t kLongest = NAME_MAX - 5;
    if (name.size() - base > kLongest) {
        name.resize(base + kLongest);
    }
    return name + ".part";
}

// Makes `path` a new regular file of `size` bytes: `data`, or each `fill`
// when `data` is null.  Written to `path`.part, then renamed into place
// only where no file is, or over the file `replace` (an empty file, or an
// image written back whole, which the caller holds locked) while the name
// still leads to it (a symbolic link's target is replaced, not the link),
// the new file taking its mode and owner.  Answers the new file's
// descriptor, read and write, its lock (LOCK_EX) held since before it had
// the name; or -1 with errno: EEXIST
// when another file took the name meanwhile (the caller opens that one),
// EBUSY when another maker is at work on the same name,
// kHostFilePartInTheWay when someone's file holds the temporary name
// (host_file_part_name), else the failure.
// Nothing is left under the temporary name on a failure.
inline int host_file_make_whole(const char *path, const void *data, size_t size, uint8_t fill,
                                const struct stat *replace) {
    // An empty file reached through a symbolic link is replaced where it
    // is: the link keeps leading to the image.
    char resolved[PATH_MAX];
    if (replace != nullptr && realpath(path, resolved) != nullptr) {
        path = resolved;
    }
    std::string part = host_file_part_name(path, false);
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
        // The new file keeps what the old one's owner gave it: its mode and,
        // where this process may give them, its owner and group (a file
        // made writable for another user stays so).
        if (fchown(fd, replace->st_uid, replace->st_gid) != 0) {
            (void)!fchown(fd, (uid_t)-1, replace->st_gid);
        }
        (void)!fchmod(fd, replace->st_mode & 0777);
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
