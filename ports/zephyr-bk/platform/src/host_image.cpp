// Host image files behind the board's non-volatile memories: a file of a
// fixed size mapped shared, so that every write reaches the file and a reset
// or a later run finds it.  A missing file is made, all erased bytes; an
// existing file of another size is refused, never reshaped.
// The board holds each such file exclusively while it runs.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/host_file.h"
#include "platform/host_file_lock.h"
#include "platform/host_file_make.h"
#include "platform/src/kernel_private.h"
#include "shared/runtime/drive_path.h"

// Two writers of one image (two boards, or a board and bk-flash, which takes
// the same lock) would each keep their own view of the drive and undo each
// other's changes, so the later one is refused before it changes anything.
void nsi_hold_host_file(int fd, const char *what, const char *path) {
    if (!host_file_lock(fd, LOCK_EX)) {
        nsi_print_error_and_exit("the %s %s is in use by another board or by bk-flash", what, path);
    }
    nsi_keep_across_reset("file", fd);
}

namespace {

// The images mapped now, for the SIGBUS handler.
constexpr size_t kMaxImages = 4;
z_host_image *mapped[kMaxImages];
struct sigaction previous_bus_action;
// Taken by whoever reads a watch (the host input thread, a socket's
// reader, a first use of a page of the copy), so that once one finds
// nothing more to read, a change another has read is already marked.
std::mutex news_lock;
// Taken while pages are brought into a copy, so that a page is read from
// the file once, before the board's first change to it.
std::mutex fill_lock;
constexpr size_t kCopyPage = 4096;
// The copy's thread waits this long after the image's open before it reads
// (see copy_image), unless the image is closed first.
constexpr auto kCopyAfter = std::chrono::milliseconds(20);
std::mutex copier_lock;
std::condition_variable copier_stop;

// Puts memory that no file backs in place of the image's mapping, at the
// same address, so that every access to it (the one that faulted included,
// when it is retried) completes without reaching the file.
// Safe in the SIGBUS handler (mmap and fstat only).
void detach(z_host_image *image) {
    mmap(image->mem, image->size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    struct stat st;
    bool known = fstat(image->fd, &st) == 0;
    image->lost_size = known ? st.st_size : -1;
    image->lost_unnamed = known && st.st_nlink == 0;
    image->lost = 1;
    image->look.store(true, std::memory_order_relaxed);
}

// Whether the file has no name left (removed, or replaced by a rename): the
// board's writes would go where no one finds them.
bool unnamed(z_host_image *image) {
    struct stat st;
    return fstat(image->fd, &st) == 0 && st.st_nlink == 0;
}

// Whether another program wrote, truncated, removed or replaced the file
// since it was mapped, once `look` is up.  With a watch, it is up only for
// the watch's news or a detached image.  Without one, only a size below the
// image's or a file without names shows, and that costs a look at the file
// each time.
bool changed_elsewhere(z_host_image *image) {
    if (image->changes < 0) {
        struct stat st;
        return fstat(image->fd, &st) == 0 && ((size_t)st.st_size < image->size || st.st_nlink == 0);
    }
    return true;
}

// Reads what the watch has reported so far: every write and truncation
// but the board's own, which go through the mapping, and every change of
// the file's names (looked at then).  A change seen is kept for the access
// path, which detaches the image on the simulator's side.  False when the
// watch has nothing more to tell (a change seen, or the watch failed).
bool take_news(z_host_image *image) {
    std::lock_guard<std::mutex> hold(news_lock);
    alignas(inotify_event) char events[4096];
    bool changed = false;
    ssize_t n;
    while ((n = read(image->changes, events, sizeof(events))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(events + at);
            changed = changed || (event->mask & IN_MODIFY) != 0 || ((event->mask & IN_ATTRIB) != 0 && unnamed(image));
            at += (ssize_t)(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) {
        image->look.store(true, std::memory_order_release);
        return false;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Runs on the host input thread whenever the watch has news; nothing more
// needs watching once a change is seen.
nsi_input_action on_watch_news(void *ctx) {
    return take_news(static_cast<z_host_image *>(ctx)) ? NSI_INPUT_KEEP : NSI_INPUT_PAUSE;
}

// Watches the file behind the held descriptor (never the name, which may
// lead elsewhere by now).  The host input thread reads the watch as its
// news comes, before any console input that followed it, so that the
// board's next access after another program's change finds it seen
// without a look of its own.
void watch_changes(z_host_image *image) {
    image->look.store(true, std::memory_order_relaxed);
    image->changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    char self[64];
    snprintf(self, sizeof(self), "/proc/self/fd/%d", image->fd);
    if (image->changes >= 0 && inotify_add_watch(image->changes, self, IN_MODIFY | IN_ATTRIB) < 0) {
        close(image->changes);
        image->changes = -1;
    }
    if (image->changes >= 0) {
        image->look.store(image->lost != 0, std::memory_order_relaxed);
        nsi_host_input_add_first(image->changes, on_watch_news, image);
    }
}

// A fault inside an image's mapping is the file shortened under it: the
// image is detached and the access goes on (z_host_image_whole tells the
// caller).  Any other bus error is the process's own: it is taken again
// by the action in place before (the default one, or a sanitizer's report).
void on_bus_error(int signo, siginfo_t *info, void *context) {
    uint8_t *at = static_cast<uint8_t *>(info->si_addr);
    for (z_host_image *image : mapped) {
        if (image != nullptr && image->mem != nullptr && at >= image->mem && at < image->mem + image->size) {
            detach(image);
            return;
        }
    }
    sigaction(SIGBUS, &previous_bus_action, nullptr);
}

void track(z_host_image *image, bool on) {
    static bool handler_set;
    if (!handler_set) {
        struct sigaction action = {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previous_bus_action);
        handler_set = true;
    }
    for (z_host_image *&slot : mapped) {
        if (on ? slot == nullptr : slot == image) {
            slot = on ? image : nullptr;
            return;
        }
    }
}

void end_board_for_lost_image(void *) {
    nsi_request_exit(1);
}

} // namespace

bool z_host_image_looked_at(z_host_image *image) {
    if (!image->lost && changed_elsewhere(image)) {
        detach(image);
    }
    if (!image->lost) {
        return true;
    }
    if (!image->reported) {
        image->reported = true;
        // The size when the change was seen (a copy may have refilled it since).
        off_t then = image->lost_size;
        if (image->lost_unnamed) {
            nsi_print_warning("brasswick: the %s %s was removed or replaced by another program; "
                              "ending the board, nothing more is written to it\n",
                              image->what, image->path);
        } else if (then >= 0 && (size_t)then < image->size) {
            nsi_print_warning("brasswick: the %s %s was shortened by another program (%lld bytes, expected %zu); "
                              "ending the board, nothing more is written to it\n",
                              image->what, image->path, (long long)then, image->size);
        } else {
            nsi_print_warning("brasswick: the %s %s was changed by another program; "
                              "ending the board, nothing more is written to it\n",
                              image->what, image->path);
        }
        nsi_host_post(end_board_for_lost_image, nullptr);
    }
    return false;
}

// Whether the copy holds every page of [offset, offset + len).  Inside
// every access of the image, as a few instructions: most touch one page.
__attribute__((always_inline)) static inline bool copy_holds(const z_host_image *image, size_t offset,
                                                             size_t len) {
    if (len == 0) {
        return true;
    }
    size_t page = offset / kCopyPage, last = (offset + len - 1) / kCopyPage;
    while ((image->held[page / 64].load(std::memory_order_acquire) >> (page % 64) & 1) != 0) {
        if (page++ == last) {
            return true;
        }
    }
    return false;
}

// Reads [from, to) of the file into the copy.  False when the file no
// longer gives them (shortened, or failing, under the board): the rest
// reads as zeros, as a detached image does.
static bool read_from_file(z_host_image *image, size_t from, size_t to) {
    for (size_t done = from; done < to;) {
        ssize_t n = pread(image->fd, image->kept + done, to - done, (off_t)done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;  // shortened under the board: what the mapping would fault on
            }
            memset(image->kept + done, 0, to - done);
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// Brings the pages of [offset, offset + len) the copy lacks into it, each
// run of them by one read of the file; when `overwritten`, a change is
// about to write the bytes of the range, and a page it covers whole is
// left to it.  A page once held is never read from the file again.  What
// was read is the board's own unless another program wrote there since the
// watch was set: the watch's news is taken after the reads and before the
// pages count as held, so that whoever finds them held (the board's reads,
// which take no lock) finds such a write seen even while the host input
// thread has not run.  False when the file could not give them.
static bool fill_copy(z_host_image *image, size_t offset, size_t len, bool overwritten) {
    std::lock_guard<std::mutex> hold(fill_lock);
    size_t pages = (image->size + kCopyPage - 1) / kCopyPage;
    auto held = [image](size_t page) {
        return (image->held[page / 64].load(std::memory_order_relaxed) >> (page % 64) & 1) != 0;
    };
    auto covered = [&](size_t page) {
        return overwritten && page * kCopyPage >= offset &&
               std::min((page + 1) * kCopyPage, image->size) <= offset + len;
    };
    auto hold_page = [image](size_t page) {
        image->held[page / 64].fetch_or(uint64_t{1} << (page % 64), std::memory_order_release);
    };
    bool whole = true;
    size_t first = offset / kCopyPage, end = std::min(pages, (offset + len + kCopyPage - 1) / kCopyPage);
    for (size_t page = first; page < end;) {
        if (held(page) || covered(page)) {
            page++;
            continue;
        }
        size_t run_end = page + 1;
        while (run_end < end && !held(run_end) && !covered(run_end)) {
            run_end++;
        }
        whole = read_from_file(image, page * kCopyPage, std::min(run_end * kCopyPage, image->size)) && whole;
        page = run_end;
    }
    if (image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
        take_news(image);
    }
    for (size_t page = first; page < end; page++) {
        if (!held(page)) {
            hold_page(page);
        }
    }
    return whole;
}

// The whole copy, read on a host thread of its own soon after the image's
// open, a piece at a time, so that no page of it is read from the file late
// in a run (nor after a start held long before its first use of the image,
// as one that waits for a terminal is): the watch reports neither a write
// through another program's mapping of the file nor one still in its call,
// and a first use after either would read it as the board's own.  The
// thread lets the start go first (kCopyAfter): the start waits only for the
// pages it uses, and a copy read beside it slowed a start with an existing
// drive by 15-25%.  The copy's memory is had first, outside the lock, so
// that a first use on the board's thread waits for one piece's read at
// most.
static void *copy_image(void *arg) {
    z_host_image *image = static_cast<z_host_image *>(arg);
    {
        std::unique_lock<std::mutex> hold(copier_lock);
        if (copier_stop.wait_for(hold, kCopyAfter, [image] { return image->stop_copying.load(); })) {
            return nullptr;
        }
    }
    madvise(image->kept, image->size, MADV_POPULATE_WRITE);
    constexpr size_t kPiece = 16 * kCopyPage;
    for (size_t at = 0; at < image->size && !image->stop_copying.load(std::memory_order_relaxed); at += kPiece) {
        if (!fill_copy(image, at, std::min(kPiece, image->size - at), false)) {
            // Shortened under the board: its next use finds the file changed.
            image->look.store(true, std::memory_order_release);
            break;
        }
    }
    return nullptr;
}

// The first use of pages of the copy, on the board's thread: the news of a
// write another program made there before is taken with the read (see
// fill_copy), so that the caller's look at the image (z_host_image_whole)
// finds it.  A write still in its call as the page is read is news only
// once the call returns, as one under way while the copy's thread reads it
// is: both only at the start of the image's use.  A file that no longer
// gives the pages is the file shortened under the board.
static void fill_at_first_use(z_host_image *image, size_t offset, size_t len, bool overwritten) {
    if (!fill_copy(image, offset, len, overwritten) && !image->lost) {
        detach(image);
    }
}

// A read that needs pages the copy lacks, out of line, so that every other
// read keeps to the few instructions it costs (the drive's writes read
// small pieces of the image many times over).
__attribute__((noinline)) static bool read_at_first_use(z_host_image *image, size_t offset, void *data,
                                                        size_t len) {
    fill_at_first_use(image, offset, len, false);
    memcpy(data, image->kept + offset, len);
    return z_host_image_whole(image);
}

DRIVE_PATH bool z_host_image_read(z_host_image *image, size_t offset, void *data, size_t len) {
    if (__builtin_expect(!copy_holds(image, offset, len), 0)) {
        return read_at_first_use(image, offset, data, len);
    }
    memcpy(data, image->kept + offset, len);
    return z_host_image_whole(image);
}

DRIVE_PATH const uint8_t *z_host_image_kept(z_host_image *image, size_t offset, size_t len) {
    if (__builtin_expect(!copy_holds(image, offset, len), 0)) {
        fill_at_first_use(image, offset, len, false);
    }
    return image->kept + offset;
}

DRIVE_PATH void z_host_image_put(z_host_image *image, size_t offset, const void *src, uint8_t fill, size_t len,
                                 size_t done) {
    if (__builtin_expect(!copy_holds(image, offset, len), 0)) {
        // A first use takes the watch's news: a change it finds (another
        // program's bytes where the board had not looked yet) is left as it
        // is.
        fill_at_first_use(image, offset, len, true);
        if (!z_host_image_whole(image)) {
            return;
        }
    }
    if (src != nullptr) {
        memcpy(image->mem + offset, src, done);
        memcpy(image->kept + offset, src, len);
    } else {
        memset(image->mem + offset, fill, done);
        memset(image->kept + offset, fill, len);
    }
}

// A file that cannot be had: one line, which ends the process when the
// board cannot go on without the file.
static bool image_failed(z_host_image *image, bool needed, const char *step, const char *what, const char *path) {
    int err = errno;
    z_host_image_close(image);
    if (needed) {
        nsi_print_error_and_exit("cannot %s the %s %s: %s", step, what, path, strerror(err));
    }
    nsi_print_warning("cannot %s the %s %s: %s\n", step, what, path, strerror(err));
    return false;
}

// Whether no file is at `path`, not even a link.
static bool missing_now(const char *path) {
    struct stat st;
    return lstat(path, &st) != 0;
}

// Whether the held descriptor is still the file `path` names: a lock
// waited for may come on a file another maker replaced meanwhile.
static bool still_named(int fd, const char *path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && held.st_nlink > 0 && stat(path, &named) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

// The board's own copy.  Of a file found in place it holds no page yet: a
// thread reads them all soon after (copy_image), and a use of a page it has
// not read yet reads that page first, so that a start, which uses a few
// pages of the image, waits for those alone (reading the whole image cost a
// start with an existing drive a third more time); an image of one page is
// read at its first use.  An image this open made holds `erased` bytes
// alone: the copy is those bytes from the start, read from nowhere, its
// pages given by one call rather than a fault each (a new drive is
// formatted at once, which uses every page).  Without a watch, nothing would
// tell another program's bytes read later from the board's: the copy is
// read whole now (`whole_now`), as it is when no thread can be had.
static bool make_copy(z_host_image *image, bool made, uint8_t erased, bool whole_now) {
    size_t size = image->size;
    int populate = made || whole_now ? MAP_POPULATE : 0;
    void *copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (copy == MAP_FAILED) {
        return false;
    }
    image->kept = static_cast<uint8_t *>(copy);
    size_t words = (size + 64 * kCopyPage - 1) / (64 * kCopyPage);
    image->held = new (std::nothrow) std::atomic<uint64_t>[words]();
    if (image->held == nullptr) {
        errno = ENOMEM;
        return false;
    }
    if (made) {
        memset(image->kept, erased, size);
        for (size_t word = 0; word < words; word++) {
            image->held[word].store(~uint64_t{0}, std::memory_order_relaxed);
        }
        return true;
    }
    if (!whole_now && size > kCopyPage) {
        whole_now = pthread_create(&image->copier, nullptr, copy_image, image) != 0;
        if (!whole_now) {
            pthread_setname_np(image->copier, "image copy");
            image->copier_runs = true;
        }
    }
    return !whole_now || fill_copy(image, 0, size, false);
}

bool z_host_image_open(z_host_image *image, const char *option, const char *what, const char *path, size_t size,
                       uint8_t erased, bool needed) {
    // Only a missing or empty file becomes a new image, made whole aside
    // and put in place (host_file_make.h): a kill while it is made leaves no
    // image or the whole one.  Any other file (a sound, a note, a typo)
    // would lose its content to the erased bytes.
    bool made = false;
    for (int tries = 0;; tries++) {
        struct stat st;
        bool missing = stat(path, &st) != 0 && errno == ENOENT && lstat(path, &st) != 0;
        int fd = -1;
        if (!missing) {
            fd = nsi_open_host_file(option, path, NSI_FILE_UPDATE, needed);
            if (fd < 0) {
                return false;
            }
            nsi_hold_host_file(fd, what, path);
            if (fstat(fd, &st) != 0 || !still_named(fd, path)) {
                close(fd);
                if (tries < 8) {
                    continue;
                }
                errno = EAGAIN;
                return image_failed(image, needed, "open", what, path);
            }
            if (st.st_size != 0) {
                if ((size_t)st.st_size != size) {
                    const char *article = strchr("AEIOUaeiou", what[0]) != nullptr ? "an" : "a";
                    nsi_print_error_and_exit("%s: not %s %s (%zu bytes, expected %zu); it was left unchanged", path,
                                             article, what, (size_t)st.st_size, size);
                }
                image->fd = fd;
                break;
            }
        }
        // The empty file stays held until the new one replaces it.
        image->fd = host_file_make_whole(path, nullptr, size, erased, missing ? nullptr : &st);
        int err = errno;
        if (fd >= 0) {
            close(fd);
        }
        if (image->fd >= 0) {
            made = true;
            break;
        }
        errno = err;
        if (err == EEXIST && tries < 8) {
            continue;  // another board or bk-flash made it meanwhile: that one is opened
        }
        if (err == EBUSY) {
            nsi_print_error_and_exit("the %s %s is in use by another board or by bk-flash", what, path);
        }
        if (err == kHostFilePartInTheWay) {
            std::string part = host_file_part_name(path, !missing_now(path));
            nsi_print_error_and_exit("-%s=%s: cannot make it: %s is in the way (%s), none a killed maker left; "
                                     "it was left unchanged",
                                     option, path, part.c_str(), host_file_kind(part));
        }
        // Said as an open that could not make the file would say it (a
        // missing folder, a folder not writable).
        if (needed) {
            nsi_print_error_and_exit("-%s=%s: cannot open it: %s", option, path, strerror(err));
        }
        nsi_print_warning("-%s=%s: cannot open it: %s\n", option, path, strerror(err));
        return false;
    }
    void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, image->fd, 0);
    if (mem == MAP_FAILED) {
        return image_failed(image, needed, "map", what, path);
    }
    image->mem = static_cast<uint8_t *>(mem);
    image->size = size;
    image->what = what;
    image->path = path;
    track(image, true);
    // The watch comes first: a page read later from the file holds another
    // program's bytes only if the watch has news of them.
    watch_changes(image);
    if (!make_copy(image, made, erased, image->changes < 0)) {
        return image_failed(image, needed, "keep a copy of", what, path);
    }
    return true;
}

// A change to an image's memory is never cut in its middle by the bound's
// power-cut end, only before or after it, as the journal expects.  A count
// says how many changes are under way (the flash and the EEPROM may be
// changed from two threads at once); the freeze is raised for good.  Each
// side raises its own mark before it looks at the other's (both
// sequentially consistent), so either the freeze sees the change and waits
// for it, or the change sees the freeze and is never made.  A change costs
// one locked add, no lock.
namespace {
std::atomic<int> changing;
std::atomic<bool> frozen;
} // namespace

DRIVE_PATH void z_host_image_change_begin(void) {
    changing.fetch_add(1);
    if (frozen.load()) {
        changing.fetch_sub(1);
        for (;;) {
            pause();
        }
    }
}

DRIVE_PATH void z_host_image_change_end(void) {
    changing.fetch_sub(1, std::memory_order_release);
    nsi_end_stored();
}

void z_host_images_freeze(void) {
    frozen.store(true);
    while (changing.load() != 0) {
        sched_yield();
    }
}

void z_host_images_take_news(void) {
    for (z_host_image *image : mapped) {
        if (image != nullptr && image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
            take_news(image);
        }
    }
}

void z_host_image_close(z_host_image *image) {
    // The copy's thread reads the file and the watch.
    if (image->copier_runs) {
        {
            std::lock_guard<std::mutex> hold(copier_lock);
            image->stop_copying.store(true);
        }
        copier_stop.notify_all();
        pthread_join(image->copier, nullptr);
        image->copier_runs = false;
    }
    image->stop_copying.store(false, std::memory_order_relaxed);
    if (image->mem != nullptr) {
        track(image, false);
        msync(image->mem, image->size, MS_SYNC);
        munmap(image->mem, image->size);
        image->mem = nullptr;
    }
    if (image->fd >= 0) {
        close(image->fd);
    }
    if (image->changes >= 0) {
        nsi_host_input_remove(image->changes);
        close(image->changes);
    }
    if (image->kept != nullptr) {
        munmap(image->kept, image->size);
    }
    delete[] image->held;
    image->held = nullptr;
    image->kept = nullptr;
    image->fd = -1;
    image->changes = -1;
}
