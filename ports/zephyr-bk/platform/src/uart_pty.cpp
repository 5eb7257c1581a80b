// The board's two UARTs over host terminals: "uart" (the console) and
// "uart_1".  Each is a new pseudo-terminal whose path is printed at start
// ("console on PATH", "uart_1 on PATH"), the same one through the board's
// resets; with -uart_stdinout the console
// uses the process's standard input and output instead, and the board ends
// when that output is closed.
//
// Received bytes travel in two steps: the host input thread reads them into
// a host buffer and posts a notice; when the simulator takes the notice (at a
// preemption point, or at once while idle) they join the receive FIFO that
// the driver's calls see, and the UART's interrupt line is raised.  Bytes the
// FIFO has no room for wait in the host buffer, and once that is full, in the
// pseudo-terminal (or standard input): nothing is dropped here, so a reader
// that stops taking bytes holds the sender back, as flow control would.
// The host buffer is also the window of the character match: a byte that
// matches (the console's Ctrl-C) counts when it is read from the host, even
// behind a long paste the board has not taken yet.  Output
// is written to the host at once; transmission is always ready.  The
// interrupt is level-like: while its cause stays (transmit enabled, or
// receive enabled with bytes waiting) the line is raised again 100 us of
// simulated time after the handler returns.  With a trace, the bytes each
// direction moves are slices on the UART's TX and RX tracks.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/drivers/uart.h"
#include "platform/host_file.h"
#include "platform/tracing.h"
#include "platform/src/kernel_private.h"

namespace {

constexpr size_t kHostBuffer = 1 << 20;  // the character match's look-ahead
constexpr size_t kRxFifo = 4096;
constexpr uint64_t kIrqRepeatUs = 100;
// How long the board's end waits for an attached terminal to read the last
// output: a reader the host runs late (a loaded machine) still gets it, and
// one that has stopped reading holds the end no longer than this.
constexpr uint64_t kHandOverLimitNs = 3000000000ull;
constexpr int kHandOverPollMs = 2;
// A terminal on a pseudo-terminal that reads nothing holds a write this
// long before its bytes are dropped; every wait for room looks this often
// whether the board is to end.
constexpr int kPtyRoomWaitMs = 100;
constexpr int kPtyRoomLookMs = 10;

} // namespace

// State of one UART; the host_* fields are shared with the input thread.
struct native_pty_status {
    const char *name;
    unsigned int irq;
    int in_fd;
    int out_fd;
    bool is_pty;
    bool pty_kept;  // the pseudo-terminal came through a reset
    char pty_path[64];

    pthread_mutex_t host_mutex;
    uint8_t host_buf[kHostBuffer];  // a ring: host_len bytes from host_head
    size_t host_head;
    size_t host_len;
    bool host_paused;   // the input thread stopped watching: buffer full
    bool host_posted;   // a notice is on its way to the simulator
    bool host_matched;  // a match arrived: the FIFO's bytes go too
    const volatile int *rx_match;  // the byte to match, or null
    // A byte none of the ring's bytes equals (-1: not known), so that arming
    // the match once per line typed does not look through a megabyte each
    // time.
    int host_clean_for = -1;
    bool rx_matched;    // a match is waiting for the interrupt handler

    uint8_t rx[kRxFifo];
    size_t rx_head;
    size_t rx_count;
    bool rx_irq_enabled;
    bool tx_irq_enabled;
    uart_irq_callback_user_data_t callback;
    void *callback_data;
    uint64_t irq_repeat_time;
    struct uart_config config;

    // Traffic tracing: each direction's bytes as slices ten bit times per
    // byte long, queued behind the direction's previous slice.
    uint32_t baud_rate;
    uint64_t tx_track_uuid;  // 0: not traced
    uint64_t rx_track_uuid;
    uint64_t last_tx_end_ns;
    uint64_t last_rx_end_ns;
};

namespace {

bool uart_stdinout;
bool attach_uart;
char *attach_uart_cmd;
bool wait_uart;
constexpr const char *kDefaultAttachCmd = "xterm -e screen %s &";
// The programs the default command runs.
constexpr const char *kDefaultAttachPrograms[] = {"xterm", "screen"};

// Whether `program` is an executable file in a folder of PATH.
bool on_path(const char *program) {
    const char *path = getenv("PATH");
    for (std::string folders = path != nullptr ? path : ""; !folders.empty();) {
        size_t colon = folders.find(':');
        std::string folder = folders.substr(0, colon);
        folders = colon == std::string::npos ? "" : folders.substr(colon + 1);
        std::string file = (folder.empty() ? "." : folder) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The command is run by the shell with each %s replaced by the path; any
// other % sequence is refused before the board starts.
void check_attach_cmd(char *argv, int offset) {
    std::string cmd;
    if (!nsi_expand_pattern(argv + offset, 's', "", &cmd)) {
        nsi_print_error_and_exit("Invalid attach_uart_cmd '%s': only %%s (the pseudo-terminal's path) and %%%% may "
                                 "follow a %%",
                                 argv + offset);
    }
}

native_pty_status uart_status[2] = {
    {"uart", NSI_IRQ_UART0, -1, -1, false, false, {}, PTHREAD_MUTEX_INITIALIZER},
    {"uart_1", NSI_IRQ_UART1, -1, -1, false, false, {}, PTHREAD_MUTEX_INITIALIZER},
};

native_pty_status *status_of(const struct device *dev) {
    return static_cast<native_pty_status *>(dev->data);
}

bool peer_connected(native_pty_status *st) {
    if (!st->is_pty) {
        return true;
    }
    pollfd p = {st->out_fd, POLLOUT, 0};
    poll(&p, 1, 0);
    return (p.revents & POLLHUP) == 0;
}

// ---------------------------------------------------------------- host side (input thread)

nsi_input_action on_readable(void *ctx);

void host_notice(void *ctx);

// How many of the `n` bytes from `head` in a ring of `size` bytes come up
// to and including the last that equals `match` (0: none does).
size_t through_last_match(const uint8_t *ring, size_t size, size_t head, size_t n, int match) {
    size_t first = n < size - head ? n : size - head;  // the part up to the ring's end
    if (n > first) {
        const void *at = memrchr(ring, match, n - first);  // the wrapped part came later
        if (at != nullptr) {
            return first + static_cast<size_t>(static_cast<const uint8_t *>(at) - ring) + 1;
        }
    }
    const void *at = memrchr(ring + head, match, first);
    return at != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(at) - (ring + head)) + 1 : 0;
}

// New bytes at `at` in the ring: the last match among them drops itself and
// everything before it.
void match_arrival(native_pty_status *st, size_t at, size_t n) {
    int match = st->rx_match != nullptr ? *st->rx_match : -1;
    size_t through = match >= 0 ? through_last_match(st->host_buf, kHostBuffer, at, n, match) : 0;
    if (through == 0) {
        st->host_len += n;
        // The new bytes hold no match: the ring holds none if the older did not.
        bool clean = match >= 0 && (match == st->host_clean_for || st->host_len == n);
        st->host_clean_for = clean ? match : -1;
        return;
    }
    st->host_head = (at + through) % kHostBuffer;
    st->host_len = n - through;
    st->host_matched = true;
    st->host_clean_for = match;
}

nsi_input_action on_readable(void *ctx) {
    native_pty_status *st = static_cast<native_pty_status *>(ctx);
    pthread_mutex_lock(&st->host_mutex);
    size_t tail = (st->host_head + st->host_len) % kHostBuffer;
    size_t space = kHostBuffer - st->host_len;
    if (space > kHostBuffer - tail) {
        space = kHostBuffer - tail;  // up to the ring's end; the rest next time
    }
    if (space == 0) {
        st->host_paused = true;
        pthread_mutex_unlock(&st->host_mutex);
        return NSI_INPUT_PAUSE;
    }
    ssize_t n = read(st->in_fd, st->host_buf + tail, space);
    nsi_input_action action = NSI_INPUT_KEEP;
    if (n > 0) {
        match_arrival(st, tail, (size_t)n);
        if (!st->host_posted) {
            st->host_posted = true;
            nsi_host_post(host_notice, st);
        }
        if (st->host_len == kHostBuffer) {
            st->host_paused = true;
            action = NSI_INPUT_PAUSE;
        }
    } else if (n == 0) {
        action = NSI_INPUT_PAUSE;  // end of input: nothing more will come
    } else if (errno == EIO) {
        action = NSI_INPUT_RETRY_LATER;  // no terminal on the pseudo-terminal yet
    }
    pthread_mutex_unlock(&st->host_mutex);
    return action;
}

// ---------------------------------------------------------------- simulator side

bool rx_irq_cause(native_pty_status *st) {
    return st->rx_matched || (st->rx_irq_enabled && st->rx_count > 0);
}

bool irq_cause(native_pty_status *st) {
    return st->tx_irq_enabled || rx_irq_cause(st);
}

// Moves what the host read into the receive FIFO (as much as fits); a match
// the host saw first empties the FIFO, as its bytes came before it.
void take_host_bytes(native_pty_status *st) {
    pthread_mutex_lock(&st->host_mutex);
    if (st->host_matched) {
        st->host_matched = false;
        st->rx_count = 0;
        st->rx_matched = true;
    }
    size_t n = kRxFifo - st->rx_count;
    if (n > st->host_len) {
        n = st->host_len;
    }
    for (size_t i = 0; i < n; i++) {
        st->rx[(st->rx_head + st->rx_count + i) % kRxFifo] = st->host_buf[(st->host_head + i) % kHostBuffer];
    }
    st->rx_count += n;
    st->host_head = (st->host_head + n) % kHostBuffer;
    st->host_len -= n;
    bool resume = st->host_paused && st->host_len < kHostBuffer;
    if (resume) {
        st->host_paused = false;
    }
    st->host_posted = false;
    pthread_mutex_unlock(&st->host_mutex);
    if (resume) {
        nsi_host_input_resume(st->in_fd);
    }
}

void host_notice(void *ctx) {
    native_pty_status *st = static_cast<native_pty_status *>(ctx);
    take_host_bytes(st);
    if (rx_irq_cause(st)) {
        hw_irq_ctrl_set_irq(st->irq);
    }
}

void irq_repeat_event(native_pty_status *st) {
    st->irq_repeat_time = NSI_NEVER;
    if (irq_cause(st)) {
        hw_irq_ctrl_set_irq(st->irq);
    }
}

void irq_repeat_event0(void) {
    irq_repeat_event(&uart_status[0]);
}
void irq_repeat_event1(void) {
    irq_repeat_event(&uart_status[1]);
}

void uart_isr(const void *arg) {
    const struct device *dev = static_cast<const struct device *>(arg);
    native_pty_status *st = status_of(dev);
    if (st->callback != nullptr) {
        st->callback(dev, st->callback_data);
    }
    if (irq_cause(st) && st->irq_repeat_time == NSI_NEVER) {
        st->irq_repeat_time = z_now_us + kIrqRepeatUs;
        nsi_hws_find_next_event();
    }
}

} // namespace

namespace {

// Slices named by the bytes on the direction's track (nothing without one),
// a long run in pieces whose names fit in a trace packet, so that every
// byte of it is on the track.
constexpr int kTraceSliceBytes = 128;

void trace_traffic(native_pty_status *st, uint64_t track_uuid, uint64_t *last_end_ns, const uint8_t *buf, int n) {
    if (track_uuid == 0) {
        return;
    }
    // Ten bit times a byte, whole nanoseconds, however the bytes were
    // grouped into writes.
    const uint64_t byte_ns = 10 * 1000000000ull / st->baud_rate;
    for (int at = 0; at < n; at += kTraceSliceBytes) {
        const int piece = n - at < kTraceSliceBytes ? n - at : kTraceSliceBytes;
        uint64_t now = z_now_us * 1000;
        uint64_t duration = (uint64_t)piece * byte_ns;
        uint64_t start = now > *last_end_ns ? now : *last_end_ns;
        *last_end_ns = start + duration;
        perfetto_emit_slice_with_duration(track_uuid, buf + at, (size_t)piece, start, duration);
    }
}

} // namespace

// Takes up to `len` received bytes (simulator side).
int np_uart_read_n(native_pty_status *st, uint8_t *buf, int len) {
    int n = 0;
    while (n < len && st->rx_count > 0) {
        buf[n++] = st->rx[st->rx_head];
        st->rx_head = (st->rx_head + 1) % kRxFifo;
        st->rx_count--;
    }
    if (n > 0 && (st->host_len > 0 || st->host_matched)) {
        take_host_bytes(st);
    }
    trace_traffic(st, st->rx_track_uuid, &st->last_rx_end_ns, buf, n);
    return n;
}

// The console's standard output is gone (a closed pipe, a terminal that was
// closed): nobody can see the board any more, so it ends with its clean-up
// rather than running on unseen; what it writes meanwhile is dropped.  It
// is said once: false when it was said before.
static bool say_output_closed(int error) {
    native_pty_status *st = &uart_status[0];
    if (st->out_fd < 0) {
        return false;
    }
    st->out_fd = -1;
    nsi_print_warning("brasswick: console output closed (%s); ending the board\n", strerror(error));
    return true;
}

static void console_output_closed(int error) {
    if (say_output_closed(error)) {
        nsi_request_exit(1);
    }
}

// The label of the console's wait for its reader (the end's report).
const char *room_wait_label(const native_pty_status *st) {
    return st->is_pty ? "the console's pseudo-terminal, whose terminal reads nothing"
                      : "the console's standard output, whose reader takes nothing";
}

namespace {
std::atomic<uint64_t> console_bytes_written;
} // namespace

uint64_t z_console_bytes_written(void) {
    return console_bytes_written.load(std::memory_order_relaxed);
}

// Writes bytes to the host terminal.  A pseudo-terminal without a peer takes
// what its buffer holds and drops the rest; with -wait_uart the console
// first waits for a peer, looking every 10 ms of simulated time, until the
// board's end is asked for.
int np_uart_poll_out_n(native_pty_status *st, const uint8_t *buf, int len) {
    if (st->out_fd < 0) {
        return len;
    }
    if (wait_uart && st == &uart_status[0]) {
        while (!peer_connected(st) && nsi_host_wait_step(10000)) {
        }
    }
    // A reader that is behind is waited for as every host output's is
    // (nsi_host_wait_for_room); a pseudo-terminal's peer is given 100 ms
    // to take a byte before the end (one that has hung up, none).
    // The wait is counted from the last byte the peer took, so a slow
    // terminal loses nothing of a long run.
    const bool console = st == &uart_status[0];
    const int run = console ? (int)z_hold_output_run(buf, (size_t)len) : len;
    int done = 0;
    int pty_wait_left_ms = kPtyRoomWaitMs;
    while (done < run) {
        ssize_t n = nsi_host_write_nowait(st->out_fd, buf + done, (size_t)(run - done));
        if (n > 0) {
            done += (int)n;
            pty_wait_left_ms = kPtyRoomWaitMs;
            nsi_host_reader_took(st->out_fd);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if ((st->is_pty && (!peer_connected(st) || (!nsi_end_signalled() && pty_wait_left_ms <= 0))) ||
                !nsi_host_wait_for_room(st->out_fd, room_wait_label(st))) {
                break;
            }
            pty_wait_left_ms -= kPtyRoomLookMs;
        } else {
            if (n < 0 && st == &uart_status[0] && !st->is_pty && (errno == EPIPE || errno == EIO)) {
                console_output_closed(errno);
            }
            break;
        }
    }
    if (console) {
        console_bytes_written.fetch_add((uint64_t)done, std::memory_order_relaxed);
    }
    // Traced whether or not the host took the bytes.
    trace_traffic(st, st->tx_track_uuid, &st->last_tx_end_ns, buf, run);
    if (console) {
        z_hold_on_output(buf, (size_t)run);
    }
    return len;
}

namespace {

int uart_poll_in_op(const struct device *dev, unsigned char *c) {
    return np_uart_read_n(status_of(dev), c, 1) == 1 ? 0 : -1;
}

void uart_poll_out_op(const struct device *dev, unsigned char c) {
    np_uart_poll_out_n(status_of(dev), &c, 1);
}

int uart_configure_op(const struct device *dev, const struct uart_config *cfg) {
    status_of(dev)->config = *cfg;
    return 0;
}

int uart_config_get_op(const struct device *dev, struct uart_config *cfg) {
    *cfg = status_of(dev)->config;
    return 0;
}

int uart_fifo_fill_op(const struct device *dev, const uint8_t *data, int len) {
    return np_uart_poll_out_n(status_of(dev), data, len);
}

int uart_fifo_read_op(const struct device *dev, uint8_t *data, int len) {
    return np_uart_read_n(status_of(dev), data, len);
}

void uart_irq_tx_enable_op(const struct device *dev) {
    native_pty_status *st = status_of(dev);
    st->tx_irq_enabled = true;
    hw_irq_ctrl_set_irq(st->irq);
}

void uart_irq_tx_disable_op(const struct device *dev) {
    status_of(dev)->tx_irq_enabled = false;
}

int uart_irq_tx_ready_op(const struct device *dev) {
    return status_of(dev)->tx_irq_enabled ? 1 : 0;
}

int uart_irq_tx_complete_op(const struct device *dev) {
    return 1;
}

void uart_irq_rx_enable_op(const struct device *dev) {
    native_pty_status *st = status_of(dev);
    st->rx_irq_enabled = true;
    if (st->rx_count > 0) {
        hw_irq_ctrl_set_irq(st->irq);
    }
}

void uart_irq_rx_disable_op(const struct device *dev) {
    status_of(dev)->rx_irq_enabled = false;
}

int uart_irq_rx_ready_op(const struct device *dev) {
    return status_of(dev)->rx_count > 0 ? 1 : 0;
}

int uart_irq_is_pending_op(const struct device *dev) {
    return irq_cause(status_of(dev)) ? 1 : 0;
}

int uart_irq_update_op(const struct device *dev) {
    return 1;
}

// Bytes the board has not taken (the host buffer, and the FIFO behind a
// full receive queue) have not reached it yet, as if still on the line: a
// match byte set now finds its last match among them, as it would have on
// their arrival.  So a Ctrl-C sent behind a paste before the program armed
// it still interrupts the program.
void uart_rx_match_set_op(const struct device *dev, const volatile int *byte) {
    native_pty_status *st = status_of(dev);
    pthread_mutex_lock(&st->host_mutex);
    st->rx_match = byte;
    int match = byte != nullptr ? *byte : -1;
    size_t through = 0;
    if (match >= 0 && match != st->host_clean_for) {
        through = through_last_match(st->host_buf, kHostBuffer, st->host_head, st->host_len, match);
        st->host_clean_for = match;  // none is left after the last
    }
    if (through > 0) {
        st->host_head = (st->host_head + through) % kHostBuffer;
        st->host_len -= through;
        st->host_matched = true;
    }
    pthread_mutex_unlock(&st->host_mutex);
    if (through == 0 && match >= 0) {
        through = through_last_match(st->rx, kRxFifo, st->rx_head, st->rx_count, match);
        if (through > 0) {
            st->rx_head = (st->rx_head + through) % kRxFifo;
            st->rx_count -= through;
            st->rx_matched = true;
        }
    }
    if (through > 0) {
        host_notice(st);
    }
}

int uart_irq_rx_matched_op(const struct device *dev) {
    native_pty_status *st = status_of(dev);
    bool matched = st->rx_matched;
    st->rx_matched = false;
    return matched ? 1 : 0;
}

void uart_irq_callback_set_op(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    native_pty_status *st = status_of(dev);
    st->callback = cb;
    st->callback_data = user_data;
}

const struct uart_driver_api pty_uart_api = {
    uart_poll_in_op,        uart_poll_out_op,       uart_configure_op,      uart_config_get_op,
    uart_fifo_fill_op,      uart_fifo_read_op,      uart_irq_tx_enable_op,  uart_irq_tx_disable_op,
    uart_irq_tx_ready_op,   uart_irq_tx_complete_op, uart_irq_rx_enable_op, uart_irq_rx_disable_op,
    uart_irq_rx_ready_op,   uart_irq_is_pending_op, uart_irq_update_op,     uart_irq_callback_set_op,
    uart_rx_match_set_op,   uart_irq_rx_matched_op,
};

// The pseudo-terminal the process before a reset had (set up already, a
// terminal perhaps attached), or else a new one in raw mode; the path goes
// into `st`.  Either is kept across the next reset, as a board's USB serial
// port comes back under its own name with the terminal still on it.
void open_pty(native_pty_status *st) {
    int kept = nsi_take_kept(st->name, nullptr);
    if (kept >= 0 && ptsname_r(kept, st->pty_path, sizeof(st->pty_path)) == 0) {
        // Never blocking, whoever opened it: a write to a terminal that reads
        // nothing would hold the board past its end.
        fcntl(kept, F_SETFL, fcntl(kept, F_GETFL) | O_NONBLOCK);
        nsi_keep_across_reset(st->name, kept);
        st->in_fd = kept;
        st->out_fd = kept;
        st->is_pty = true;
        st->pty_kept = true;
        return;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        nsi_print_error_and_exit("cannot open a pseudo-terminal for %s: %s", st->name, strerror(errno));
    }
    snprintf(st->pty_path, sizeof(st->pty_path), "%s", ptsname(master));
    // Raw mode on the terminal side, set once: no echo of our own output, no
    // line editing, whatever program attaches.
    int slave = open(st->pty_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio;
        if (tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
        }
        close(slave);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    nsi_keep_across_reset(st->name, master);
    st->in_fd = master;
    st->out_fd = master;
    st->is_pty = true;
}

// Standard output on a pipe or a terminal, watched for its close: -1 when
// it is neither.
int watched_output_fd = -1;
bool watched_output_is_terminal;
// Standard input on a terminal: its hang-up closes the console too, also
// when the output goes on to a pipe.
bool watched_input_is_terminal;

// What a write to the closed output would have failed with.
int closed_output_error(void) {
    return watched_output_is_terminal ? EIO : EPIPE;
}

void end_for_closed_output(void *) {
    console_output_closed(closed_output_error());
}

bool output_hung_up(void) {
    if (watched_output_fd < 0) {
        return false;
    }
    pollfd p = {watched_output_fd, 0, 0};
    poll(&p, 1, 0);
    return (p.revents & (POLLERR | POLLHUP)) != 0;
}

// A pipe's reader going away shows as an error on the write end, and a
// terminal that closed as its hang-up: seen here even while the board writes
// nothing, wherever it waits.  A terminal that is not the board's
// controlling one (an IDE's, a test runner's) sends no hang-up signal, so
// this is the only sign of its close.  A terminal also wakes this watch
// with the input it holds, which is standard input's to take: it is looked
// at again a little later.
nsi_input_action on_output_error(void *) {
    if (output_hung_up()) {
        nsi_end_arm(1);
        nsi_host_post(end_for_closed_output, nullptr);
        return NSI_INPUT_PAUSE;
    }
    return watched_output_is_terminal ? NSI_INPUT_RETRY_LATER : NSI_INPUT_KEEP;
}

void watch_console_output(void) {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) {
        return;
    }
    // A terminal that hung up before this start (while the board reset)
    // answers as none does, but with EIO.
    watched_output_is_terminal = isatty(STDOUT_FILENO) || errno == EIO;
    watched_input_is_terminal = isatty(STDIN_FILENO) || errno == EIO;
    if (S_ISFIFO(st.st_mode) || watched_output_is_terminal) {
        watched_output_fd = STDOUT_FILENO;
        nsi_host_input_add(STDOUT_FILENO, on_output_error, nullptr);
    }
}

} // namespace

bool z_console_output_hung_up(void) {
    return output_hung_up();
}

bool z_console_input_hung_up(void) {
    if (!watched_input_is_terminal) {
        return false;
    }
    pollfd p = {STDIN_FILENO, 0, 0};
    poll(&p, 1, 0);
    return (p.revents & POLLHUP) != 0;
}

// The output (a pipe still read) goes on taking what the end writes.
static void say_terminal_closed(void) {
    static bool said;
    if (!said) {
        said = true;
        nsi_print_warning("brasswick: console terminal closed (hang-up); ending the board\n");
    }
}

void z_console_terminal_closed(void) {
    say_terminal_closed();
    nsi_request_exit(1);
}

void z_console_closed_before_reset(void) {
    if (output_hung_up()) {
        say_output_closed(closed_output_error());
    } else if (z_console_input_hung_up()) {
        say_terminal_closed();
    }
}

namespace {

void uart_host_init(void) {
    z_console_on_stdout = uart_stdinout;
    for (int i = 0; i < 2; i++) {
        native_pty_status *st = &uart_status[i];
        if (i == 0 && uart_stdinout) {
            st->in_fd = 0;
            // Written without blocking, so that a reader that stops reading
            // holds the board only until its end.
            st->out_fd = nsi_host_output_nowait(STDOUT_FILENO);
            watch_console_output();
        } else {
            open_pty(st);
        }
        nsi_host_input_add(st->in_fd, on_readable, st);
    }
}

// Names the UART's pseudo-terminal and, for the console, attaches a terminal
// when asked.  Done at device start, after every host file the board needs
// is held, so that a board refused at start names nothing.
void announce_pty(native_pty_status *st) {
    if (!st->is_pty) {
        return;
    }
    nsi_print_trace("%s on %s\n", st == &uart_status[0] ? "console" : st->name, st->pty_path);
    // After a reset the terminal the command attached is on the same
    // pseudo-terminal still: a second one is not started.
    if (attach_uart && st == &uart_status[0] && !st->pty_kept) {
        // The default command runs in the background, so a missing program
        // would show only as the shell's "not found": say what to do instead.
        for (const char *program : kDefaultAttachPrograms) {
            if (attach_uart_cmd == nullptr && !on_path(program)) {
                nsi_print_warning("-attach_uart: %s is not installed, so no terminal is attached: install xterm and "
                                  "screen, give -attach_uart_cmd (e.g. 'tmux new-window \"picocom %%s\"'), or attach "
                                  "picocom %s from another terminal\n",
                                  program, st->pty_path);
                return;
            }
        }
        std::string cmd;
        nsi_expand_pattern(attach_uart_cmd ? attach_uart_cmd : kDefaultAttachCmd, 's', st->pty_path, &cmd);
        // A command the board's end ended was attached: the end is no failure of its.
        if (nsi_host_command(cmd.c_str()) != 0 && !nsi_end_signalled()) {
            nsi_print_warning("could not attach a terminal with '%s'\n", cmd.c_str());
        }
    }
}

int uart_device_init(const struct device *dev) {
    native_pty_status *st = status_of(dev);
    announce_pty(st);
    st->config = uart_config{115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8,
                             UART_CFG_FLOW_CTRL_NONE};
    st->baud_rate = st->config.baudrate != 0 ? st->config.baudrate : 115200;
    st->tx_track_uuid = st->rx_track_uuid = 0;
    st->last_tx_end_ns = st->last_rx_end_ns = 0;
    perfetto_get_uart_track_uuids(dev, nullptr, &st->tx_track_uuid, &st->rx_track_uuid);
    st->irq_repeat_time = NSI_NEVER;
    nsi_hws_register_event(&st->irq_repeat_time, st == &uart_status[0] ? irq_repeat_event0 : irq_repeat_event1);
    posix_isr_declare(st->irq, 0, uart_isr, dev);
    irq_enable(st->irq);
    return 0;
}

const nsi_option uart_options[] = {
    {"uart_stdinout", nullptr, NSI_OPT_SWITCH, &uart_stdinout, nullptr,
     "Connect the console UART to this process's standard input and output instead of a pseudo-terminal",
     false},
    {"attach_uart", nullptr, NSI_OPT_SWITCH, &attach_uart, nullptr,
     "Attach a terminal emulator to the console UART's pseudo-terminal (see -attach_uart_cmd)", false},
    {"attach_uart_cmd", "command", NSI_OPT_STRING, &attach_uart_cmd, check_attach_cmd,
     "Command that attaches the terminal; %s is the pseudo-terminal path (default: xterm -e screen %s &)", false},
    {"wait_uart", nullptr, NSI_OPT_SWITCH, &wait_uart, nullptr,
     "Hold console output until a terminal is connected to the console UART", false},
};

void uart_register_options(void) {
    nsi_add_options(uart_options);
}

// Bytes the board wrote that the terminal side of the pseudo-terminal has not
// read yet, seen through a descriptor of our own on that side.  The kernel
// moves written bytes to the reader's queue later, on a worker; a poll of the
// terminal side makes it do so first, so that the count includes them.
int unread_by_peer(native_pty_status *st) {
    int fd = open(st->pty_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 0);
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0) {
        unread = 0;
    }
    close(fd);
    return unread;
}

// The pseudo-terminal closes with the process, and the kernel then hangs up
// its terminal side, dropping whatever the reader has not taken: the board's
// last words (a "bye", a traceback) would be lost to a reader the host runs a
// little late.  So the end waits, within a limit, until an attached terminal
// has read everything or hangs up.  Our descriptor on the terminal side is
// closed between looks, so that the master still sees the peer hang up.
// A pseudo-terminal kept across a reset closes not: its reader gets the
// rest when it reads.
void hand_over_output(void) {
    for (native_pty_status &st : uart_status) {
        if (!st.is_pty || st.out_fd < 0 || z_kept_handing(st.name)) {
            continue;
        }
        uint64_t deadline = z_host_now_ns() + kHandOverLimitNs;
        while (peer_connected(&st) && unread_by_peer(&st) > 0 && z_host_now_ns() < deadline) {
            poll(nullptr, 0, kHandOverPollMs);
        }
    }
}

} // namespace

// What the UARTs' terminals (or standard input) send from the reset on is
// left where the host holds it, for the next start to read: taken now, it
// would go into a buffer the re-execution drops.
void z_uart_input_hold(void) {
    for (native_pty_status &st : uart_status) {
        if (st.in_fd >= 0) {
            nsi_host_input_remove(st.in_fd);
        }
    }
}

namespace {

NSI_TASK(uart_register_options, NSI_PRE_BOOT_1);
NSI_TASK(uart_host_init, NSI_PRE_BOOT_2);
NSI_TASK(hand_over_output, NSI_AFTER_EXIT);

struct device_state uart0_state, uart1_state;

} // namespace

extern const struct device z_dev_uart0 = {"uart",  nullptr, &pty_uart_api, &uart0_state, &uart_status[0],
                                          uart_device_init, INIT_PRE_KERNEL_1, 0};
extern const struct device z_dev_uart1 = {"uart_1", nullptr, &pty_uart_api, &uart1_state, &uart_status[1],
                                          uart_device_init, INIT_PRE_KERNEL_1, 0};
