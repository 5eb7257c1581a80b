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

static bool fill_copy(z_host_image *image, size_t offset, size_t len, bool overwritten, bool leasing = false);

namespace {

// The images mapped now, for the SIGBUS handler and the threads that take
// news (socket readers, the host input thread) or answer a lease's break.
// An image leaves it under `lease_lock` as it closes: no lease is taken
// again for it after, though a thread may still hold its pointer.
constexpr size_t kMaxImages = 4;
std::atomic<z_host_image *> mapped[kMaxImages];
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
// How many changes to an image's memory are under way, and whether they
// are held off for good (see z_host_image_change_begin).
std::atomic<int> changing;
std::atomic<bool> frozen;
// Taken to take or give up an image's lease, and by whoever holds it to
// take news (the host input thread waits for it; any other thread tries).
std::mutex lease_lock;

// Whether the image's name no longer leads to the held file (removed, or
// replaced by a rename), though another name (a hard link) may: the
// board's writes would go where no one looks for them.  Safe in the
// SIGBUS handler (fstat and stat only).
bool unnamed(z_host_image *image) {
    struct stat held, named;
    if (fstat(image->fd, &held) != 0) {
        return false;
    }
    return held.st_nlink == 0 || stat(image->path, &named) != 0 || named.st_dev != held.st_dev ||
           named.st_ino != held.st_ino;
}

// Puts memory that no file backs in place of the image's mapping, at the
// same address, so that every access to it (the one that faulted included,
// when it is retried) completes without reaching the file.
// Safe in the SIGBUS handler (mmap, fstat and stat only).
void detach(z_host_image *image) {
    mmap(image->mem, image->size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    struct stat st;
    bool known = fstat(image->fd, &st) == 0;
    image->lost_size = known ? st.st_size : -1;
    image->lost_unnamed = known && unnamed(image);
    image->lost = 1;
    image->look.store(true, std::memory_order_relaxed);
}

// Whether another program wrote, truncated, removed or replaced the file
// since it was mapped, once `look` is up.  With a watch, it is up only for
// the watch's news or a detached image.  Without one, only a size below the
// image's or a file without names shows, and that costs a look at the file
// each time.
bool changed_elsewhere(z_host_image *image) {
    if (image->changes < 0) {
        struct stat st;
        return fstat(image->fd, &st) == 0 && ((size_t)st.st_size < image->size || unnamed(image));
    }
    return true;
}

// Reads what the watch has reported so far: every write and truncation
// but the board's own, which go through the mapping, every change of the
// file's names (looked at then), and every close of it by another
// program (`closed`).  A change seen is kept for the access path, which
// detaches the image on the simulator's side.  A close raises `whole_due`
// before the watch's lock goes, whoever reads it: a change on another
// thread takes the news under this lock first, so it holds the whole file
// against the copy though the reader has not answered the close yet, or
// the lease could not be had again.  False when the watch has nothing more
// to tell (a change seen, or the watch failed).
bool news_of(z_host_image *image, bool *closed) {
    std::lock_guard<std::mutex> hold(news_lock);
    if (image->changes < 0) {
        return false;  // closed meanwhile, by the board's end
    }
    bool closes = false;
    alignas(inotify_event) char events[4096];
    bool changed = false;
    ssize_t n;
    while ((n = read(image->changes, events, sizeof(events))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(events + at);
            changed = changed || (event->mask & IN_MODIFY) != 0 || ((event->mask & IN_ATTRIB) != 0 && unnamed(image));
            closes = closes || (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
            at += (ssize_t)(sizeof(inotify_event) + event->len);
        }
    }
    if (closes) {
        image->whole_due.store(true);
        *closed = true;
    }
    if (changed) {
        image->look.store(true, std::memory_order_release);
        return false;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Whether the copy holds no page yet: every page it reads from now on is
// read under the lease, the board's own.  Looked at with `fill_lock` held,
// so that no read made before the lease is marked held after the look.
bool copy_holds_nothing(z_host_image *image) {
    std::lock_guard<std::mutex> hold(fill_lock);
    size_t words = (image->size + 64 * kCopyPage - 1) / (64 * kCopyPage);
    for (size_t word = 0; word < words; word++) {
        if (image->held[word].load(std::memory_order_relaxed) != 0) {
            return false;
        }
    }
    return true;
}

// Takes the lease on the image's file again, once no other program has it
// open (the kernel refuses it before), and the news since.  Changes go
// unchecked only after the next one held the whole file against the copy:
// a program that wrote through a mapping of the file, now closed, left no
// news.  A copy that holds nothing yet (a start's, its thread not begun)
// has nothing to hold the file against: its changes go unchecked at once,
// and a start no longer reads the whole file through the mapping.  With
// `lease_lock` held.
void lease_again(z_host_image *image) {
    if (image->lost || image->fd < 0 || z_image_lease_signal() == 0) {
        return;
    }
    if (!image->leased) {
        if (fcntl(image->fd, F_SETLEASE, F_WRLCK) != 0) {
            return;
        }
        image->leased = true;
    }
    bool closed = false;
    if (image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
        news_of(image, &closed);
    }
    if (!image->look.load() && image->checked.load() == z_host_image::kEachChange) {
        bool unread = image->held != nullptr && copy_holds_nothing(image);
        image->checked.store(unread ? z_host_image::kUnchecked : z_host_image::kWholeOnce);
    }
}

// Lets `lease_lock` go, the closes another thread left to its holder
// answered first (close_unanswered).  One left after the look, while the
// lock was still held, is seen after the release: the leaver raises its
// mark before it tries the lock, and the holder looks again once the lock
// is free (both fenced, sequentially consistent).
void let_lease_go(std::unique_lock<std::mutex> &hold) {
    for (;;) {
        bool left = false;
        for (z_host_image *image : mapped) {
            if (image != nullptr && image->close_unanswered.exchange(false)) {
                lease_again(image);
            }
        }
        hold.unlock();
        std::atomic_thread_fence(std::memory_order_seq_cst);
        for (z_host_image *image : mapped) {
            left = left || (image != nullptr && image->close_unanswered.load());
        }
        if (!left || !hold.try_lock()) {
            return;
        }
    }
}

// news_of, and a close it reports may give the lease back.  `wait`: on the
// host input thread, which may wait for the lease's lock; any other thread
// (a change under way may be what the lock's holder waits for) leaves the
// close to the holder (let_lease_go); the next checked change holds the
// whole file against the copy either way (news_of): news taken once is
// never told again.
bool take_news(z_host_image *image, bool wait = false) {
    bool closed = false;
    bool more = news_of(image, &closed);
    if (closed && image->checked.load() != z_host_image::kUnchecked) {
        image->close_unanswered.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        std::unique_lock<std::mutex> hold(lease_lock, std::defer_lock);
        if (wait ? (hold.lock(), true) : hold.try_lock()) {
            let_lease_go(hold);
        }
    }
    return more;
}

// The pages the copy lacks, read before a lease is given up, while it
// holds: no other program has had the file open since it was taken, so they
// are the board's own.  Read later, another program's write through a
// mapping there (which the watch never reports) would be taken for the
// board's.  With `lease_lock` held.
void copy_before_giving_up(z_host_image *image) {
    if (image->held != nullptr && !fill_copy(image, 0, image->size, false, true)) {
        image->look.store(true, std::memory_order_release);
    }
}

// Gives the lease up for another program's open, once every change is
// checked: `checked` raised first, then no change under way.  With
// `lease_lock` held.
void give_lease_up(z_host_image *image) {
    copy_before_giving_up(image);
    image->checked.store(z_host_image::kEachChange);
    while (changing.load() != 0) {
        sched_yield();
    }
    fcntl(image->fd, F_SETLEASE, F_UNLCK);
    image->leased = false;
}

// The lease on a file the board opened: one still held across a software
// reset (the descriptor goes with it) holds still, unless an open broke it
// meanwhile (its signal then waits for this start, and the kernel answers
// the type it is broken to); a new one only when no other program has the
// file open.  The watch is set first: what came since the last start's
// look at it is news here.  A lease broken meanwhile cannot be had again
// while its opener waits: the copy is read before that opener goes on.
void take_lease(z_host_image *image) {
    std::unique_lock<std::mutex> hold(lease_lock);
    int signo = z_image_lease_signal();
    if (signo != 0 && fcntl(image->fd, F_SETSIG, signo) == 0) {
        image->leased = fcntl(image->fd, F_GETLEASE) == F_WRLCK || fcntl(image->fd, F_SETLEASE, F_WRLCK) == 0;
        if (!image->leased) {
            copy_before_giving_up(image);
            fcntl(image->fd, F_SETLEASE, F_UNLCK);
        }
        lease_again(image);
    }
    let_lease_go(hold);
}

// Whether the descriptor `watch` is an inotify watch over the file of `fd`
// alone (its one watch on that inode, as /proc tells).
bool watches_file_alone(int watch, int fd) {
    struct stat st;
    char info[64];
    snprintf(info, sizeof info, "/proc/self/fdinfo/%d", watch);
    FILE *f = fstat(fd, &st) == 0 ? fopen(info, "re") : nullptr;
    if (f == nullptr) {
        return false;
    }
    char line[256];
    int found = 0;
    bool other = false;
    while (fgets(line, sizeof line, f) != nullptr) {
        unsigned long long ino;
        if (strncmp(line, "inotify ", 8) == 0) {
            const char *at = strstr(line, " ino:");
            bool same = at != nullptr && sscanf(at, " ino:%llx", &ino) == 1 && (ino_t)ino == st.st_ino;
            found += same;
            other = other || !same;
        }
    }
    fclose(f);
    return found == 1 && !other;
}

// Runs on the host input thread whenever the watch has news; nothing more
// needs watching once a change is seen.
nsi_input_action on_watch_news(void *ctx) {
    return take_news(static_cast<z_host_image *>(ctx), true) ? NSI_INPUT_KEEP : NSI_INPUT_PAUSE;
}

// Watches the file behind the held descriptor (never the name, which may
// lead elsewhere by now).  The host input thread reads the watch as its
// news comes, before any console input that followed it, so that the
// board's next access after another program's change finds it seen
// without a look of its own.
// The watch is kept across the software reset, as the image's lock is: a
// write made while the board restarts (after the last look of the one
// before, before a new watch would be set) is news to the new start, never
// read as its own.
void watch_changes(z_host_image *image, const char *option) {
    image->look.store(true, std::memory_order_relaxed);
    char key[16];
    snprintf(key, sizeof key, "watch:%s", option);
    image->changes = nsi_take_kept(key, nullptr);
    if (image->changes >= 0 && !watches_file_alone(image->changes, image->fd)) {
        image->changes = -1;  // left alone: not the watch handed for this file
    }
    if (image->changes < 0) {
        image->changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        char self[64];
        snprintf(self, sizeof(self), "/proc/self/fd/%d", image->fd);
        uint32_t events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
        if (image->changes >= 0 && inotify_add_watch(image->changes, self, events) < 0) {
            close(image->changes);
            image->changes = -1;
        }
    } else {
        fcntl(image->changes, F_SETFL, fcntl(image->changes, F_GETFL) | O_NONBLOCK);
    }
    if (image->changes >= 0) {
        nsi_keep_across_reset(key, image->changes);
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
    for (std::atomic<z_host_image *> &slot : mapped) {
        if (on ? slot.load() == nullptr : slot.load() == image) {
            slot.store(on ? image : nullptr);
            return;
        }
    }
}

void end_board_for_lost_image(void *) {
    nsi_request_exit(1);
}

// An image found changed as it closed for a software reset: the board ends
// there rather than restart on the other program's bytes.
std::atomic<bool> given_up;

// The line for a lost image, once; false when it was said before.
bool report_lost_image(z_host_image *image) {
    if (image->reported) {
        return false;
    }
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
    return true;
}

} // namespace

bool z_host_image_looked_at(z_host_image *image) {
    if (!image->lost && changed_elsewhere(image)) {
        detach(image);
    }
    if (!image->lost) {
        return true;
    }
    if (report_lost_image(image)) {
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
// `leasing`: on the lease's holder (copy_before_giving_up), which takes the news
// alone, the lease given up next.
static bool fill_copy(z_host_image *image, size_t offset, size_t len, bool overwritten, bool leasing) {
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
    bool closed = false;
    if (image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
        leasing ? news_of(image, &closed) : take_news(image);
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

// While another program may have the file open (every change checked), a
// read takes the watch's news itself, as a change does: the host input
// thread may not have run since that program's write returned, and the
// board would run on (on its own bytes) past the change until it had.
// Once the lease is had again, the news up to then is taken.
__attribute__((noinline)) static void news_before_read(z_host_image *image) {
    if (image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
        take_news(image);
    }
}

__attribute__((always_inline)) static inline void look_before_read(z_host_image *image) {
    if (__builtin_expect(image->checked.load(std::memory_order_relaxed) == z_host_image::kEachChange, 0)) {
        news_before_read(image);
    }
}

DRIVE_PATH bool z_host_image_read(z_host_image *image, size_t offset, void *data, size_t len) {
    if (__builtin_expect(!copy_holds(image, offset, len), 0)) {
        return read_at_first_use(image, offset, data, len);
    }
    look_before_read(image);
    memcpy(data, image->kept + offset, len);
    return z_host_image_whole(image);
}

DRIVE_PATH const uint8_t *z_host_image_kept(z_host_image *image, size_t offset, size_t len) {
    if (__builtin_expect(!copy_holds(image, offset, len), 0)) {
        fill_at_first_use(image, offset, len, false);
    }
    look_before_read(image);
    return image->kept + offset;
}

// Whether every page the copy holds is as the file holds it.  Only the
// writing thread changes the image, so the two agree but for another
// program's bytes.
static bool file_as_kept(z_host_image *image) {
    size_t pages = (image->size + kCopyPage - 1) / kCopyPage;
    for (size_t page = 0; page < pages; page++) {
        size_t at = page * kCopyPage, len = std::min(kCopyPage, image->size - at);
        if (copy_holds(image, at, len) && memcmp(image->mem + at, image->kept + at, len) != 0) {
            return false;
        }
    }
    return true;
}

// Whether the file is as kept, when the lease was had again (kWholeOnce);
// changes then go unchecked while the lease holds.
static bool whole_as_kept(z_host_image *image) {
    bool due = image->whole_due.exchange(false);
    if (!due && image->checked.load() != z_host_image::kWholeOnce) {
        return true;
    }
    if (!file_as_kept(image)) {
        return false;
    }
    std::unique_lock<std::mutex> hold(lease_lock, std::try_to_lock);
    if (hold.owns_lock()) {
        if (image->leased && image->checked.load() == z_host_image::kWholeOnce) {
            image->checked.store(z_host_image::kUnchecked);
        }
        let_lease_go(hold);
    }
    return true;
}

// Whether another program's bytes lie where a change is about to go, looked
// at on the writing thread while another program may have the file open
// (checked mode): the watch's news so far (the host input thread may not
// have run since that program's write returned), and, where the copy
// holds the range (`compare`), the file's bytes there against the copy's,
// which tells a write through another program's mapping of the file (which
// the watch never reports).  The file's pages are made writable first: the
// change's own fault on a page could wait inside the kernel for another
// program's write to it, and land after that write returned, its news
// unseen.  A change found detaches the image.
__attribute__((noinline)) static bool changed_under(z_host_image *image, size_t offset, size_t len, bool compare) {
    for (size_t at = offset & ~(kCopyPage - 1); at < offset + len; at += kCopyPage) {
        __atomic_fetch_or(image->mem + std::max(at, offset), uint8_t{0}, __ATOMIC_RELAXED);
    }
    if (image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
        take_news(image);
    }
    if (!z_host_image_whole(image)) {
        return true;
    }
    if (compare && (memcmp(image->mem + offset, image->kept + offset, len) != 0 || !whole_as_kept(image))) {
        detach(image);
        return true;
    }
    return false;
}

// Runs between z_host_image_change_begin and _end, which raises `changing`
// before `checked` is read here, as the lease's release raises `checked`
// before it waits for `changing` to fall (both sequentially consistent):
// either the release waits for this change, or this change is checked.
DRIVE_PATH void z_host_image_put(z_host_image *image, size_t offset, const void *src, uint8_t fill, size_t len,
                                 size_t done) {
    bool first_use = !copy_holds(image, offset, len);
    if (__builtin_expect(first_use, 0)) {
        // A first use takes the watch's news: a change it finds (another
        // program's bytes where the board had not looked yet) is left as it
        // is.  Pages the change covers whole were left unread, so the copy
        // has nothing there to hold the file's bytes against.
        fill_at_first_use(image, offset, len, true);
        if (!z_host_image_whole(image)) {
            return;
        }
    }
    if (__builtin_expect(image->checked.load() != z_host_image::kUnchecked, 0) &&
        changed_under(image, offset, len, !first_use)) {
        return;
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
            if (fd < 0 && errno == EWOULDBLOCK) {
                nsi_print_error_and_exit("the %s %s is in use by another board or by bk-flash", what, path);
            }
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
    // The lease after the copy is had: its first break reads what the copy
    // lacks (give_lease_up).
    watch_changes(image, option);
    if (!make_copy(image, made, erased, image->changes < 0)) {
        return image_failed(image, needed, "keep a copy of", what, path);
    }
    take_lease(image);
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

void z_host_images_lease_broken(void) {
    std::unique_lock<std::mutex> hold(lease_lock);
    for (z_host_image *image : mapped) {
        // A signal whose break was answered before finds the lease held.
        if (image == nullptr || !image->leased || fcntl(image->fd, F_GETLEASE) == F_WRLCK) {
            continue;
        }
        give_lease_up(image);
        // At once again when the opener did not wait (O_NONBLOCK) or is done
        // (a truncation); else once it closes the file (the watch's news).
        lease_again(image);
    }
    let_lease_go(hold);
}

bool z_host_images_given_up(void) {
    return given_up.load();
}

void z_host_images_take_news(void) {
    for (z_host_image *image : mapped) {
        // Without a watch `look` is up for good; one closed meanwhile is
        // looked at under the watch's lock.
        if (image != nullptr && !image->look.load(std::memory_order_relaxed)) {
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
    // The last news this board takes, after the host input thread's last
    // (what it took is in `look`); what comes after is the next start's
    // (the watch goes with a reset).
    if (image->changes >= 0) {
        nsi_host_input_remove(image->changes);
    }
    if (image->mem != nullptr && image->changes >= 0 && !image->look.load(std::memory_order_relaxed)) {
        take_news(image);
    }
    // Another program had the file open (no lease): a write through its
    // mapping is seen here or never, as the next start's copy would take
    // its bytes for the board's.
    bool mapped_over = image->mem != nullptr && image->held != nullptr && !image->lost &&
                       (image->checked.load() != z_host_image::kUnchecked || image->whole_due.load()) &&
                       !file_as_kept(image);
    if (image->mem != nullptr && (image->lost || mapped_over || (image->changes >= 0 && image->look.load()))) {
        if (!image->lost) {
            detach(image);
        }
        report_lost_image(image);
        given_up.store(true);
    }
    {
        // The lease goes with the descriptor: with the file's close, or
        // across a software reset with the descriptor kept, to the next
        // start (take_lease), which answers an open that comes meanwhile.
        // It leaves `mapped` here, so no thread answers a close for it
        // after: one left to a holder is the next start's to see (its
        // lease is taken anew).  Another image's close left meanwhile is
        // answered as for any holder.
        std::unique_lock<std::mutex> hold(lease_lock);
        if (image->mem != nullptr) {
            track(image, false);
        }
        image->leased = false;
        image->checked.store(z_host_image::kEachChange);
        image->close_unanswered.store(false);
        image->whole_due.store(false);
        let_lease_go(hold);
    }
    if (image->mem != nullptr) {
        msync(image->mem, image->size, MS_SYNC);
        munmap(image->mem, image->size);
        image->mem = nullptr;
    }
    if (image->fd >= 0) {
        close(image->fd);
    }
    {
        // A socket's reader may take news of it still.
        std::lock_guard<std::mutex> hold(news_lock);
        if (image->changes >= 0) {
            close(image->changes);
        }
        image->changes = -1;
    }
    if (image->kept != nullptr) {
        munmap(image->kept, image->size);
    }
    delete[] image->held;
    image->held = nullptr;
    image->kept = nullptr;
    image->fd = -1;
}
