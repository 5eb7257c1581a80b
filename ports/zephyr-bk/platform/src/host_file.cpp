// The board's host files (see platform/host_file.h): the table of file
// options, the check at start that no output writes over another option's
// file, and the one way every option opens its file.
#include "platform/host_file.h"
#include "platform/host_file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/src/kernel_private.h"

namespace {

constexpr size_t kMaxFileOptions = 32;
const nsi_file_option *file_options[kMaxFileOptions];
size_t file_option_count;
// The symbolic link each option's name was when the start's check followed
// it (st_ino 0: none), and where it led: an output opened later follows only
// that link.  A new link in its place may get the same inode number (a file
// system reuses a freed one at once), so its change time and its text count
// too.
struct checked_link {
    struct stat st;
    std::string target;
};
checked_link checked_links[kMaxFileOptions];

std::string link_text(const char *path) {
    char target[PATH_MAX];
    ssize_t n = readlink(path, target, sizeof(target));
    return n < 0 ? std::string() : std::string(target, (size_t)n);
}

// What a name leads to: the file itself when it exists, else the folder it
// would be made in and its name there (following a dangling symbolic link to
// where the file would be made).
struct file_identity {
    bool exists;
    bool known;  // false: nothing to compare (the folder is missing too)
    struct stat st;
    dev_t dir_dev;
    ino_t dir_ino;
    std::string name;
};

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the symbolic link `path` leads, link by link as each is written
// ("b -> c -> missing"), up to the first name that is no link; empty when
// `path` is none.  A chain of links reads as a whole, so the missing name at
// its end is the one shown last.
std::string link_chain(const char *path) {
    std::string chain;
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        std::string text = link_text(at.c_str());
        if (text.empty()) {
            break;
        }
        chain += (chain.empty() ? "" : " -> ") + text;
        at = text[0] == '/' ? text : folder_of(at) + "/" + text;
    }
    return chain;
}

file_identity identify(const char *given) {
    file_identity id = {};
    char real[PATH_MAX];
    std::string path = given;
    if (realpath(given, real) != nullptr && stat(real, &id.st) == 0) {
        id.exists = true;
        path = real;
    } else {
        // Missing: a dangling symbolic link names where the file would be made.
        for (int hops = 0; hops < 40; hops++) {
            struct stat link;
            char target[PATH_MAX];
            ssize_t n = -1;
            if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                n = readlink(path.c_str(), target, sizeof(target) - 1);
            }
            if (n <= 0) {
                break;
            }
            target[n] = '\0';
            path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
        }
    }
    struct stat dir;
    if (stat(folder_of(path).c_str(), &dir) == 0) {
        id.known = true;
        id.dir_dev = dir.st_dev;
        id.dir_ino = dir.st_ino;
        id.name = name_in_folder(path);
    }
    return id;
}

// Whether `name` is what the numbered `pattern` (its last component) gives
// for some capture number.
bool matches_numbered(const char *pattern, const char *name) {
    if (*pattern == '\0') {
        return *name == '\0';
    }
    if (pattern[0] == '%' && pattern[1] == 'd') {
        const char *digits = name;
        if (*digits == '-') {
            digits++;
        }
        for (const char *p = digits; *p >= '0' && *p <= '9'; p++) {
            if (matches_numbered(pattern + 2, p + 1)) {
                return true;
            }
        }
        return false;
    }
    if (pattern[0] == '%' && pattern[1] == '%') {
        return *name == '%' && matches_numbered(pattern + 2, name + 1);
    }
    return *pattern == *name && matches_numbered(pattern + 1, name + 1);
}

struct named_file {
    const nsi_file_option *opt;
    const char *path;      // as given
    std::string file;      // the name it writes (a numbered path without %d has its %% undone)
    file_identity id;
};

const char *path_of(const nsi_file_option *opt) {
    const char *given = *opt->path;
    return given != nullptr && given[0] != '\0' ? given : opt->default_path;
}

bool numbered_file(const named_file &f) {
    return f.opt->numbered && strstr(f.path, "%d") != nullptr;
}

// A path as seen from the root, without resolving links: the current
// folder in front of a relative one, without its `.` and empty parts.
std::string from_root(const std::string &path) {
    char here[PATH_MAX];
    std::string whole = path[0] == '/' || getcwd(here, sizeof(here)) == nullptr ? path : std::string(here) + "/" + path;
    std::string out;
    for (size_t at = 0; at < whole.size();) {
        size_t end = whole.find('/', at);
        end = end == std::string::npos ? whole.size() : end;
        std::string part = whole.substr(at, end - at);
        if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

// Whether a numbered output's captures would land on `other`: under its
// name, or on any name of the pattern in that folder that leads to it (a
// hard or symbolic link there).
bool pattern_names(const named_file &pattern, const named_file &other) {
    std::string last = name_in_folder(pattern.path);
    std::string folder = folder_of(pattern.path);
    if (folder.find("%d") != std::string::npos) {
        // Numbered folders: the whole path is the pattern, matched against
        // the other file's path as given and as resolved (%d never spans a
        // '/'); a name that reaches it in some other way is caught when the
        // capture is written.
        char real[PATH_MAX];
        std::string whole = from_root(pattern.path);
        return matches_numbered(whole.c_str(), from_root(other.file).c_str()) ||
               (other.id.exists && realpath(other.file.c_str(), real) != nullptr &&
                matches_numbered(whole.c_str(), real));
    }
    struct stat dir;
    if (!other.id.known || stat(folder.c_str(), &dir) != 0) {
        return false;
    }
    if (dir.st_dev == other.id.dir_dev && dir.st_ino == other.id.dir_ino &&
        matches_numbered(last.c_str(), other.id.name.c_str())) {
        return true;
    }
    DIR *listing = other.id.exists ? opendir(folder.c_str()) : nullptr;
    bool found = false;
    for (dirent *entry; listing != nullptr && !found && (entry = readdir(listing)) != nullptr;) {
        struct stat st;
        found = matches_numbered(last.c_str(), entry->d_name) &&
                stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && st.st_dev == other.id.st.st_dev &&
                st.st_ino == other.id.st.st_ino;
    }
    if (listing != nullptr) {
        closedir(listing);
    }
    return found;
}

// Whether two options' files are one file.  A numbered output is compared by
// its folder and the names it would make.
bool same_file(const named_file &a, const named_file &b) {
    if (numbered_file(a) || numbered_file(b)) {
        const named_file &pattern = numbered_file(a) ? a : b;
        const named_file &other = numbered_file(a) ? b : a;
        return numbered_file(other) ? strcmp(a.path, b.path) == 0 : pattern_names(pattern, other);
    }
    if (!a.id.known || !b.id.known) {
        return false;
    }
    if (a.id.exists != b.id.exists) {
        return false;
    }
    if (a.id.exists) {
        // A device (/dev/null) or a FIFO may take several outputs.
        return a.id.st.st_dev == b.id.st.st_dev && a.id.st.st_ino == b.id.st.st_ino && !S_ISCHR(a.id.st.st_mode) &&
               !S_ISFIFO(a.id.st.st_mode);
    }
    return a.id.dir_dev == b.id.dir_dev && a.id.dir_ino == b.id.dir_ino && a.id.name == b.id.name;
}

const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// Outputs may stream into a FIFO or a character device; everything else is
// read as a file and must be one.
bool kind_fits(mode_t mode, nsi_file_use use) {
    if (S_ISREG(mode)) {
        return true;
    }
    return (use == NSI_FILE_WRITE || use == NSI_FILE_APPEND) && (S_ISFIFO(mode) || S_ISCHR(mode));
}

nsi_file_use use_of(nsi_file_role role) {
    switch (role) {
    case NSI_FILE_INPUT:
        return NSI_FILE_READ;
    case NSI_FILE_HELD:
        return NSI_FILE_READ_WRITE;
    default:
        return NSI_FILE_WRITE;
    }
}

// An output's file, once open (or a name it is about to replace), against
// every file the board reads or holds (named by its option: the file, and
// the name itself when it is a symbolic link) and every descriptor the
// board has open besides the standard three and `own`: a name the start's
// check could not follow (a /proc/self/fd/N that did not exist yet), or one
// made or changed while the board runs (a capture's name, a link put in its
// place), is caught here, before a byte is written.  Such an output is
// dropped with one line, at start or later (a capture opened by the
// program), and the file is left as it was.
bool names_board_file(const struct stat &out, int own, const char *option, const char *path) {
    auto same = [&out](const struct stat &st) { return st.st_dev == out.st_dev && st.st_ino == out.st_ino; };
    for (size_t i = 0; i < file_option_count; i++) {
        const nsi_file_option *opt = file_options[i];
        const char *other = path_of(opt);
        struct stat st, entry;
        if (opt->role != NSI_FILE_OUTPUT && other != nullptr &&
            ((stat(other, &st) == 0 && same(st)) || (lstat(other, &entry) == 0 && same(entry)))) {
            nsi_print_warning("-%s=%s names the file of -%s=%s, which the board %s; it is not written\n", option,
                              path, opt->option, other, opt->role == NSI_FILE_INPUT ? "reads" : "holds");
            return true;
        }
    }
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return false;
    }
    int listing = dirfd(dir);
    for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        int other = atoi(e->d_name);
        struct stat st;
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || other <= 2 || other == own || other == listing ||
            fstat(other, &st) != 0 || !same(st)) {
            continue;
        }
        closedir(dir);
        nsi_print_warning("-%s=%s names a file the board has open; it is not written\n", option, path);
        return true;
    }
    closedir(dir);
    return false;
}

// Whether another process holds the file behind `fd` as a board holds its
// images (an exclusive lock: another board's flash or SD card image, or
// bk-flash at work on one): cutting, writing or replacing it would take
// that board's drive from under it.  Told with one line.
bool held_elsewhere(int fd, const char *option, const char *path) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    if (errno != EWOULDBLOCK) {
        return false;  // a file system without locks
    }
    // This board locks its own images too: a name that has become one of
    // them since the caller looked (a link put in its place) is told as such.
    struct stat st;
    if (fstat(fd, &st) == 0 && names_board_file(st, fd, option, path)) {
        return true;
    }
    nsi_print_warning("-%s=%s is in use by another board or by bk-flash; it is not written\n", option, path);
    return true;
}

// The line for a file a running board leases (its image): an open without
// waiting is refused (EWOULDBLOCK), and no other kind of file refuses one
// so.  This board's own images refuse it too: a name that has become one of
// them since the caller looked (a link put in its place) is told as such.
bool leased_elsewhere(const char *option, const char *path) {
    if (errno != EWOULDBLOCK) {
        return false;
    }
    struct stat now;
    if (stat(path, &now) == 0 && names_board_file(now, -1, option, path)) {
        errno = EWOULDBLOCK;
        return true;
    }
    nsi_print_warning("-%s=%s is in use by another board or by bk-flash; it is not written\n", option, path);
    errno = EWOULDBLOCK;
    return true;
}

// The same for a regular file under a name about to be removed or replaced.
bool name_held_elsewhere(const char *option, const char *path) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return leased_elsewhere(option, path);
    }
    struct stat st;
    bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && held_elsewhere(fd, option, path);
    close(fd);
    return held;
}

bool output_over_board_file(int fd, const char *option, const char *path) {
    struct stat out;
    return fstat(fd, &out) == 0 &&
           (names_board_file(out, fd, option, path) || (S_ISREG(out.st_mode) && held_elsewhere(fd, option, path)));
}

// Makes `path` new for writing, never through what is already there: a
// leftover of an earlier run (a plain file of its own, not the board's) is
// removed first; anything else in the way (a symbolic link, a FIFO, a file
// with other names, a file of the board) is left as it is and the answer is
// -1 with one line.
int make_new_file(const char *option, const char *path) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path, flags, 0644);
    struct stat st;
    if (fd < 0 && errno == EEXIST && lstat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
            nsi_print_warning("-%s=%s: %s is in the way; it is not written\n", option, path,
                              S_ISLNK(st.st_mode)   ? "a symbolic link"
                              : S_ISREG(st.st_mode) ? "a file with other names"
                                                    : kind_of(st.st_mode));
            errno = EEXIST;
            return -1;
        }
        if (names_board_file(st, -1, option, path) || name_held_elsewhere(option, path)) {
            errno = EEXIST;
            return -1;
        }
        unlink(path);
        fd = open(path, flags, 0644);
    }
    if (fd < 0) {
        int err = errno;
        nsi_print_warning("-%s=%s: cannot open it: %s\n", option, path, strerror(err));
        errno = err;
    }
    return fd;
}

// Whether `path`, a symbolic link now, is the link that option `option`'s
// name was when the start's check followed it.
bool link_checked(const char *option, const char *path) {
    struct stat now;
    if (lstat(path, &now) != 0) {
        return false;
    }
    for (size_t i = 0; i < file_option_count; i++) {
        const char *given = path_of(file_options[i]);
        const struct stat &then = checked_links[i].st;
        if (strcmp(file_options[i]->option, option) == 0 && given != nullptr && strcmp(given, path) == 0 &&
            then.st_ino != 0 && then.st_dev == now.st_dev && then.st_ino == now.st_ino &&
            then.st_ctim.tv_sec == now.st_ctim.tv_sec && then.st_ctim.tv_nsec == now.st_ctim.tv_nsec &&
            checked_links[i].target == link_text(path)) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void refuse_kind(const char *option, const char *path, mode_t mode) {
    nsi_print_error_and_exit("-%s=%s: %s, not a file; nothing was changed", option, path, kind_of(mode));
}

} // namespace

void nsi_add_file_options(const nsi_file_option *options, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (file_option_count == kMaxFileOptions) {
            nsi_print_error_and_exit("too many file options");
        }
        file_options[file_option_count++] = &options[i];
    }
}

void nsi_check_file_options(void) {
    std::vector<named_file> files;
    for (size_t i = 0; i < file_option_count; i++) {
        const nsi_file_option *opt = file_options[i];
        const char *path = path_of(opt);
        if (path == nullptr) {
            continue;
        }
        struct stat entry;
        if (lstat(path, &entry) == 0 && S_ISLNK(entry.st_mode)) {
            checked_links[i] = {entry, link_text(path)};
        }
        std::string file = path;
        if (opt->numbered && strstr(path, "%d") == nullptr) {
            nsi_expand_pattern(path, 'd', "0", &file);
        }
        named_file f = {opt, path, file, identify(file.c_str())};
        if (f.id.exists && !numbered_file(f) && !kind_fits(f.id.st.st_mode, use_of(opt->role))) {
            refuse_kind(opt->option, path, f.id.st.st_mode);
        }
        files.push_back(f);
        if (opt->through_temporary) {
            // Its temporary name is written too.
            static std::deque<std::string> temporaries;
            temporaries.push_back(std::string(path) + ".part");
            file += ".part";
            files.push_back({opt, temporaries.back().c_str(), file, identify(file.c_str())});
        }
    }
    // Two readers of one file are harmless; any other pair would write over
    // what the other reads, holds or writes.
    for (size_t i = 0; i < files.size(); i++) {
        for (size_t k = i + 1; k < files.size(); k++) {
            const named_file &a = files[i], &b = files[k];
            if ((a.opt->role == NSI_FILE_INPUT && b.opt->role == NSI_FILE_INPUT) || !same_file(a, b)) {
                continue;
            }
            const named_file &writer = a.opt->role == NSI_FILE_OUTPUT ? a : b;
            const named_file &other = &writer == &a ? b : a;
            const char *what = other.opt->role == NSI_FILE_INPUT  ? "reads"
                               : other.opt->role == NSI_FILE_HELD ? "holds"
                                                                  : "writes";
            nsi_print_error_and_exit("-%s=%s names the file of -%s=%s, which the board %s; nothing was changed",
                                     writer.opt->option, writer.path, other.opt->option, other.path, what);
        }
    }
}

int nsi_open_host_file(const char *option, const char *path, nsi_file_use use, bool needed, bool *made) {
    static const int kFlags[] = {
        O_RDONLY,                     // NSI_FILE_READ
        O_RDWR,                       // NSI_FILE_UPDATE
        O_RDWR,                       // NSI_FILE_READ_WRITE
        O_WRONLY | O_CREAT,           // NSI_FILE_WRITE (truncated once checked)
        O_WRONLY | O_CREAT | O_APPEND // NSI_FILE_APPEND
    };
    // Without waiting: a FIFO would hold open() until a peer came, and a
    // device open may wait for its line.
    int flags = kFlags[use] | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (made != nullptr) {
        *made = false;
    }
    // After a software reset the board has its images open and held
    // already: the process before handed them over (nsi_hold_host_file).
    struct stat named;
    if ((use == NSI_FILE_UPDATE || use == NSI_FILE_READ_WRITE) && stat(path, &named) == 0) {
        // Only one open as the board opens it (an appending one would put
        // every pwrite at the file's end, and direct I/O refuses the
        // board's unaligned buffers), and locked by this process: a lock
        // another process took on a descriptor it shares with this one
        // (both handed it by hand) is that process's, and two boards would
        // write the image.  One not taken is closed, so that it holds nothing.
        int kept = nsi_take_kept("file", &named);
        if (kept >= 0) {
            int status = fcntl(kept, F_GETFL);
            if (status >= 0 && (status & O_ACCMODE) == O_RDWR && (status & (O_APPEND | O_DIRECT)) == 0 &&
                host_file_locked_here(kept)) {
                return kept;
            }
            close(kept);
        }
    }
    bool created = false;
    bool output = use == NSI_FILE_WRITE || use == NSI_FILE_APPEND;
    // An image another board holds refuses the open at once (EWOULDBLOCK):
    // the caller of an image says it is in use; a read waits for that
    // board's answer (milliseconds); anything else is neither written nor
    // replaced, as any file another board holds.
    int fd = use == NSI_FILE_UPDATE ? host_file_open_image(path, flags)
                                    : open(path, flags | (output ? O_NOFOLLOW : 0), 0644);
    if (fd < 0 && errno == EWOULDBLOCK && use == NSI_FILE_READ) {
        fd = open(path, flags & ~O_NONBLOCK);
    }
    if (fd < 0 && errno == EWOULDBLOCK && needed && use == NSI_FILE_READ_WRITE) {
        nsi_print_error_and_exit("-%s=%s is in use by another board or by bk-flash; nothing was changed", option,
                                 path);
    }
    if (fd < 0 && (use == NSI_FILE_UPDATE ? errno == EWOULDBLOCK : leased_elsewhere(option, path))) {
        return -1;
    }
    if (fd < 0 && errno == ELOOP && output) {
        // A link in the output's place is followed only when it is the one
        // the start's check followed; one made since may lead anywhere.
        if (!link_checked(option, path)) {
            if (needed) {
                nsi_print_error_and_exit("-%s=%s: a symbolic link made since the start; nothing was written", option,
                                         path);
            }
            nsi_print_warning("-%s=%s: a symbolic link made since the start; it is not written\n", option, path);
            errno = ELOOP;
            return -1;
        }
        fd = open(path, flags, 0644);
    }
    if (fd < 0 && errno == ENOENT && use == NSI_FILE_READ_WRITE) {
        fd = open(path, flags | O_CREAT | O_EXCL, 0644);
        created = fd >= 0;
    }
    if (made != nullptr) {
        *made = created;
    }
    // On failure errno tells the caller why (EINVAL: a file of the wrong kind).
    struct stat st;
    int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : 0;
    if (err == 0 && !kind_fits(st.st_mode, use)) {
        close(fd);
        if (needed) {
            refuse_kind(option, path, st.st_mode);
        }
        nsi_print_warning("-%s=%s: %s, not a file\n", option, path, kind_of(st.st_mode));
        errno = EINVAL;
        return -1;
    }
    if (err != 0) {
        if (fd >= 0) {
            close(fd);
        }
        std::string failure = err == ENXIO ? "a FIFO no program reads" : strerror(err);
        // A dangling symbolic link: the name is there, so "no such file"
        // (a read, or a made file in a missing folder) or "exists" (a file
        // made only where nothing is) would mislead; say where it leads.
        std::string chain = err == EEXIST || err == ENOENT ? link_chain(path) : std::string();
        if (!chain.empty()) {
            failure = "a symbolic link to " + chain + ", which does not exist";
        }
        // An output FIFO with no reader is not written, whichever output.
        if (needed && !(err == ENXIO && (use == NSI_FILE_WRITE || use == NSI_FILE_APPEND))) {
            nsi_print_error_and_exit("-%s=%s: cannot open it: %s", option, path, failure.c_str());
        }
        nsi_print_warning("-%s=%s: cannot open it: %s\n", option, path, failure.c_str());
        errno = err;
        return -1;
    }
    if ((use == NSI_FILE_WRITE || use == NSI_FILE_APPEND) && output_over_board_file(fd, option, path)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // A regular file never waits; a FIFO keeps O_NONBLOCK so that its writes
    // can give way to the board's end (nsi_write_host_file).
    if (S_ISREG(st.st_mode)) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (use == NSI_FILE_WRITE && ftruncate(fd, 0) != 0) {
            int err = errno;
            close(fd);
            nsi_print_warning("-%s=%s: cannot open it: %s\n", option, path, strerror(err));
            errno = err;
            return -1;
        }
    }
    return fd;
}

bool nsi_read_host_file(const char *option, const char *path, bool needed, std::vector<uint8_t> *bytes,
                        size_t limit) {
    int fd = nsi_open_host_file(option, path, NSI_FILE_READ, needed);
    if (fd < 0) {
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    ssize_t n = 0;
    struct stat st;
    bool too_large = fstat(fd, &st) == 0 && (uint64_t)st.st_size > limit;
    bool stopped = false;
    // Stops at the bound (also for a file that grows while read) and when
    // the board is to end.
    while (!too_large && !(stopped = nsi_end_signalled())) {
        n = read(fd, chunk, sizeof(chunk));
        if (n > 0) {
            bytes->insert(bytes->end(), chunk, chunk + n);
            too_large = bytes->size() > limit;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int err = errno;
    close(fd);
    if (too_large || stopped) {
        bytes->clear();
        if (too_large) {
            std::string text = "-" + std::string(option) + "=" + path + ": larger than the " +
                               std::to_string(limit >> 20) + " MiB the board reads of it";
            if (needed) {
                nsi_print_error_and_exit("%s", text.c_str());
            }
            nsi_print_warning("%s; it is not read\n", text.c_str());
        }
        return false;
    }
    if (n < 0) {
        if (needed) {
            nsi_print_error_and_exit("-%s=%s: cannot read it: %s", option, path, strerror(err));
        }
        nsi_print_warning("-%s=%s: cannot read it: %s\n", option, path, strerror(err));
        return false;
    }
    return true;
}

namespace {

// After the end, a reader that takes no byte for this long is given up:
// long enough for one that reads in bursts (a pipe into `sleep 1; cat`),
// far below the end's bound, which the bytes it takes keep off.
constexpr uint64_t kDrainStallNs = 2500000000ull;
constexpr int kFileRoomLookMs = 10;
// Per descriptor: when its reader last took bytes after the end (0: not
// since the end).
constexpr int kDrainFds = 256;
std::atomic<uint64_t> drained_at[kDrainFds];

// Per descriptor of a pipe or FIFO: the bytes it held at the last look,
// and when its reader was last seen taking some after the end.
std::atomic<int> queued_at[kDrainFds];
std::atomic<uint64_t> read_at[kDrainFds];
// After the end, a reader that takes bytes but so few that the writer finds
// no room for this long is given up too: the board's clean end is not held
// to the end's ceiling by a reader of a few bytes a second.
constexpr uint64_t kRoomStallNs = 20000000000ull;

std::atomic<uint64_t> *drain_of(int fd) {
    return fd >= 0 && fd < kDrainFds ? &drained_at[fd] : nullptr;
}

// Whether the reader of a pipe or FIFO took bytes since the last look.  A
// pipe has room for the writer again only once its reader has emptied a
// whole page of it: a reader taking a few hundred bytes a second leaves the
// writer without room for many seconds, though it reads.
bool pipe_reader_took(int fd) {
    struct stat st;
    int queued = 0;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || ioctl(fd, FIONREAD, &queued) != 0) {
        return false;
    }
    return queued < queued_at[fd].exchange(queued);
}

// Writes all of `data` to a descriptor opened without waiting, waiting for
// room while the reader is behind (nsi_host_wait_for_room; `waits_on` names
// the wait for the end's report).  False on an error, or when the board is
// to end and the reader stalled with bytes still unwritten.
bool write_until_end(int fd, const void *data, size_t size, const char *waits_on) {
    const char *bytes = static_cast<const char *>(data);
    for (size_t done = 0; done < size;) {
        ssize_t n = nsi_host_write_nowait(fd, bytes + done, size - done);
        if (n > 0) {
            done += (size_t)n;
            nsi_host_reader_took(fd);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && nsi_host_wait_for_room(fd, waits_on)) {
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

bool nsi_host_wait_for_room(int fd, const char *waits_on) {
    std::atomic<uint64_t> *drain = drain_of(fd);
    if (nsi_end_signalled()) {
        if (drain == nullptr) {
            return false;
        }
        const bool read = pipe_reader_took(fd);
        if (read) {
            nsi_end_progress();
        }
        // Read after the writer's last bytes were noted: another thread
        // may note some at any time, later than this.
        const uint64_t now = z_host_now_ns();
        uint64_t written = 0;
        if (drain->compare_exchange_strong(written, now)) {
            written = now;  // the first wait since the end
        }
        if (read) {
            read_at[fd].store(now);
        }
        const uint64_t read_last = read_at[fd].load();
        const uint64_t taken = read_last > written ? read_last : written;
        if ((now > taken && now - taken >= kDrainStallNs) || (now > written && now - written >= kRoomStallNs)) {
            return false;
        }
    }
    const char *before = waits_on != nullptr ? nsi_end_waits_on(waits_on) : nullptr;
    pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, kFileRoomLookMs);
    if (waits_on != nullptr) {
        nsi_end_waits_on(before);
    }
    return true;
}

void nsi_host_reader_took(int fd) {
    std::atomic<uint64_t> *drain = drain_of(fd);
    if (drain != nullptr && nsi_end_signalled()) {
        drain->store(z_host_now_ns());
        nsi_end_progress();
    }
}

bool nsi_write_host_file(int fd, const void *data, size_t size) {
    return write_until_end(fd, data, size, "an output FIFO whose reader takes nothing");
}

bool nsi_replace_host_file(const char *option, const char *path, const void *data, size_t size) {
    std::string part = std::string(path) + ".part";
    int fd = make_new_file(option, part.c_str());
    if (fd < 0) {
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool written = nsi_write_host_file(fd, data, size);
    int err = errno;
    if (close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    // What the new file replaces is looked at as it is now: a name of a file
    // the board reads or holds (a hard link, a capture pattern that reaches
    // the flash image's name) is left in place.
    struct stat old;
    bool replaced = false;
    if (!written) {
        nsi_print_warning("-%s=%s: cannot write it: %s\n", option, part.c_str(), strerror(err));
    } else if (lstat(path, &old) == 0 &&
               (names_board_file(old, -1, option, path) || name_held_elsewhere(option, path))) {
        // Told, and left as it is.
    } else if (rename(part.c_str(), path) != 0) {
        nsi_print_warning("-%s=%s: cannot put it in place: %s\n", option, path, strerror(errno));
    } else {
        replaced = true;
    }
    if (!replaced) {
        unlink(part.c_str());
    }
    return replaced;
}

namespace {

// How each standard stream is written without waiting when it cannot be
// opened again as a description of its own (nsi_host_output_nowait).
enum class stream_kind : uint8_t {
    own,       // a description of its own, or a regular file: written as it is
    socket,    // sent without waiting
    pipe,      // blocking: written when poll finds room, at most PIPE_BUF at a time
    terminal,  // blocking: written when poll finds room, in small writes
};
std::atomic<stream_kind> stream_kinds[3];

// What a blocking pipe or terminal takes at once when poll finds room: a
// pipe's room comes in PIPE_BUF pieces, a terminal's in its buffer's, far
// above this.
constexpr size_t kTerminalPiece = 64;

// A debugging hook for the tests: with BK_NO_STREAM_REOPEN=1 in the
// environment the standard streams are not opened again, as where /proc is
// missing or refuses the descriptor's kind.
bool may_reopen(void) {
    const char *no = getenv("BK_NO_STREAM_REOPEN");
    return no == nullptr || strcmp(no, "1") != 0;
}

} // namespace

int nsi_host_output_nowait(int fd) {
    static std::atomic<int> made[3] = {-1, -1, -1};
    if (fd < 0 || fd > 2) {
        return fd;
    }
    int known = made[fd].load();
    if (known >= 0) {
        return known;
    }
    struct stat st;
    int own = -1;
    bool known_kind = fstat(fd, &st) == 0;
    if (known_kind && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        char path[32];
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        own = may_reopen() ? open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
        if (own < 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) {
            stream_kinds[fd].store(S_ISFIFO(st.st_mode) ? stream_kind::pipe : stream_kind::terminal);
        }
    } else if (known_kind && S_ISSOCK(st.st_mode)) {
        stream_kinds[fd].store(stream_kind::socket);
    }
    int answer = own >= 0 ? own : fd;
    if (!made[fd].compare_exchange_strong(known, answer)) {
        if (own >= 0) {
            close(own);
        }
        return known;
    }
    return answer;
}

ssize_t nsi_host_write_nowait(int fd, const void *data, size_t size) {
    stream_kind kind = fd >= 0 && fd <= 2 ? stream_kinds[fd].load(std::memory_order_relaxed) : stream_kind::own;
    if (kind == stream_kind::socket) {
        return send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    if (kind == stream_kind::pipe || kind == stream_kind::terminal) {
        // The shared blocking description: only what cannot block.
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            errno = EAGAIN;
            return -1;
        }
        size_t piece = kind == stream_kind::pipe ? PIPE_BUF : kTerminalPiece;
        return write(fd, data, size < piece ? size : piece);
    }
    return write(fd, data, size);
}

bool nsi_host_output_write(int stream, const void *data, size_t size) {
    return write_until_end(nsi_host_output_nowait(stream), data, size, nullptr);
}

bool nsi_expand_pattern(const char *pattern, char letter, const char *value, std::string *out) {
    std::string text;
    for (const char *p = pattern; *p != '\0'; p++) {
        if (*p != '%') {
            text += *p;
        } else if (p[1] == letter) {
            text += value;
            p++;
        } else if (p[1] == '%') {
            text += '%';
            p++;
        } else {
            return false;
        }
    }
    *out = text;
    return true;
}
