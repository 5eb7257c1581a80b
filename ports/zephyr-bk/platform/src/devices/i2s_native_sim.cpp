// The file-backed I2S controllers "i2s_rx" (receive only), "i2s_rxtx"
// (both directions) and "i2s_tx" (transmit only).  Transmitted blocks are
// written to a host file as raw PCM, received blocks are read from one (or
// are silence while it is missing), and the loopback option feeds every
// transmitted block back to the receiver.  A worker thread per device does
// the file work and paces the blocks on simulated time at the frame rate.
// No Python object uses them; they model no clock pins and no FIFO depth.
#include <cstring>
#include <string>

#include "platform/drivers/i2s.h"
#include "platform/host_file.h"
#include "platform/nsi.h"
#include "platform/src/devices/i2s_native_sim_bottom.h"

namespace {

// Which directions a device offers; checked before a stream is configured or triggered.
enum ns_i2s_mode { NS_I2S_MODE_RX = 0, NS_I2S_MODE_TX = 1, NS_I2S_MODE_BOTH = 2 };
// How a STOPPING stream ends: STOP_AT_BLOCK after one more block, DRAIN_QUEUE once the transmit
// queue is empty.
enum ns_i2s_stop_mode { NS_I2S_STOP_NONE = 0, NS_I2S_STOP_AT_BLOCK = 1, NS_I2S_DRAIN_QUEUE = 2 };

// The paths are defaults, used while the matching command line path in ns_i2s_data is null.
struct ns_i2s_config {
    ns_i2s_mode mode;
    const char *rx_path;
    const char *tx_path;
};

// A queue entry. The memory comes from the stream's slab, and whoever takes the entry out must
// hand the block on or free it to that slab.
struct ns_i2s_block {
    void *mem_block;
    size_t size;
};

constexpr unsigned kQueueMsgs = 8;
constexpr size_t kWorkerStack = 2048;
constexpr int kWorkerPriority = 8;

// One direction of a device. State moves from NOT_READY to READY by configuring, to RUNNING by
// START, then through STOPPING back to READY, or to ERROR, which PREPARE or DROP clears.
struct ns_i2s_stream {
    i2s_config cfg;
    i2s_state state;
    ns_i2s_stop_mode stop_mode;
    k_msgq queue;
    char queue_buffer[kQueueMsgs * sizeof(ns_i2s_block)];
    // The transmit block already taken off the queue. It is owned here while active_block_valid is
    // set, so a flush has to free it as well as the queued ones.
    ns_i2s_block active_block;
    bool active_block_valid;
    // Host descriptor, or -1 while no file is open.
    int fd;
    // Negative error number. ns_i2s_read tells the end of the input (-ENOMSG) from other failures
    // by it.
    int last_error;
    // Simulated time in microseconds at which the next block may start; 0 means no schedule, so it
    // starts at once.
    uint64_t next_deadline_us;
    // Set when opening failed, so that the open is not tried again for each block; clear_stop
    // resets it.
    bool missing_file;
    bool configured;
};

// `lock` guards the stream state and is taken again by ns_i2s_process_tx when trigger_stream
// already holds it, so it has to be a mutex its owner can lock twice. It stays held during the
// pacing sleep, so a trigger can wait for a block's start time.
struct ns_i2s_data {
    k_mutex lock;
    k_sem worker_sem;
    k_thread worker_thread;
    K_THREAD_STACK_DEFINE(worker_stack, kWorkerStack);
    ns_i2s_stream rx;
    ns_i2s_stream tx;
    char *cmd_rx_path;
    char *cmd_tx_path;
};

// The three devices share the same default file names; the command line options give devices used
// together separate files. The mode decides which of the two paths is used.
const ns_i2s_config config_rx = {NS_I2S_MODE_RX, "i2s_in.pcm", "i2s_out.pcm"};
const ns_i2s_config config_rxtx = {NS_I2S_MODE_BOTH, "i2s_in.pcm", "i2s_out.pcm"};
const ns_i2s_config config_tx = {NS_I2S_MODE_TX, "i2s_in.pcm", "i2s_out.pcm"};
ns_i2s_data data_rx, data_rxtx, data_tx;

const nsi_option ns_i2s_options[] = {
    {"i2s_rx_rx", "path", NSI_OPT_STRING, &data_rx.cmd_rx_path, nullptr,
     "Path to binary file to be used as native_sim I2S RX input for i2s_rx. Overrides "
     "CONFIG_I2S_NATIVE_SIM_RX_FILE_PATH if set",
     false},
    {"i2s_rx_tx", "path", NSI_OPT_STRING, &data_rx.cmd_tx_path, nullptr,
     "Path to binary file to be used as native_sim I2S TX output for i2s_rx. Overrides "
     "CONFIG_I2S_NATIVE_SIM_TX_FILE_PATH if set",
     false},
    {"i2s_rxtx_rx", "path", NSI_OPT_STRING, &data_rxtx.cmd_rx_path, nullptr,
     "Path to binary file to be used as native_sim I2S RX input for i2s_rxtx. Overrides "
     "CONFIG_I2S_NATIVE_SIM_RX_FILE_PATH if set",
     false},
    {"i2s_rxtx_tx", "path", NSI_OPT_STRING, &data_rxtx.cmd_tx_path, nullptr,
     "Path to binary file to be used as native_sim I2S TX output for i2s_rxtx. Overrides "
     "CONFIG_I2S_NATIVE_SIM_TX_FILE_PATH if set",
     false},
    {"i2s_tx_rx", "path", NSI_OPT_STRING, &data_tx.cmd_rx_path, nullptr,
     "Path to binary file to be used as native_sim I2S RX input for i2s_tx. Overrides "
     "CONFIG_I2S_NATIVE_SIM_RX_FILE_PATH if set",
     false},
    {"i2s_tx_tx", "path", NSI_OPT_STRING, &data_tx.cmd_tx_path, nullptr,
     "Path to binary file to be used as native_sim I2S TX output for i2s_tx. Overrides "
     "CONFIG_I2S_NATIVE_SIM_TX_FILE_PATH if set",
     false},
};

// These names must match the options above and the name open_stream_file builds from the device
// name and direction.
const nsi_file_option ns_i2s_files[] = {
    {"i2s_rx_rx", NSI_FILE_INPUT, &data_rx.cmd_rx_path, nullptr, false},
    {"i2s_rx_tx", NSI_FILE_OUTPUT, &data_rx.cmd_tx_path, nullptr, false},
    {"i2s_rxtx_rx", NSI_FILE_INPUT, &data_rxtx.cmd_rx_path, nullptr, false},
    {"i2s_rxtx_tx", NSI_FILE_OUTPUT, &data_rxtx.cmd_tx_path, nullptr, false},
    {"i2s_tx_rx", NSI_FILE_INPUT, &data_tx.cmd_rx_path, nullptr, false},
    {"i2s_tx_tx", NSI_FILE_OUTPUT, &data_tx.cmd_tx_path, nullptr, false},
};

// Runs before the command line is parsed, since the options must be known by then.
void ns_i2s_register_options(void) {
    nsi_add_options(ns_i2s_options);
    nsi_add_file_options(ns_i2s_files);
}
NSI_TASK(ns_i2s_register_options, NSI_PRE_BOOT_1);

ns_i2s_data *file_i2s_data(const struct device *dev) {
    return static_cast<ns_i2s_data *>(dev->data);
}
const ns_i2s_config *dev_config(const struct device *dev) {
    return static_cast<const ns_i2s_config *>(dev->config);
}

// A receive-only or transmit-only device refuses I2S_DIR_BOTH, and a value outside the enum is
// refused too.
bool ns_i2s_supports_dir(ns_i2s_mode mode, i2s_dir dir) {
    switch (dir) {
    case I2S_DIR_TX:
        return mode != NS_I2S_MODE_RX;
    case I2S_DIR_RX:
        return mode != NS_I2S_MODE_TX;
    case I2S_DIR_BOTH:
        return mode == NS_I2S_MODE_BOTH;
    }
    return false;
}

// Samples take 1, 2 or 4 bytes, so 24-bit words count as 4. The standard I2S format counts two
// channels whatever cfg.channels says: 16-bit gives 2 * 2 = 4 bytes. Other formats give 0 for zero
// channels, which ns_i2s_configure rejects.
uint32_t ns_i2s_frame_bytes(const i2s_config &cfg) {
    uint32_t sample_bytes = cfg.word_size <= 8 ? 1 : cfg.word_size <= 16 ? 2 : 4;
    bool standard = (cfg.format & I2S_FMT_DATA_FORMAT_MASK) == I2S_FMT_DATA_FORMAT_I2S;
    uint32_t channels = standard ? 2 : cfg.channels;
    return channels * sample_bytes;
}

// Waits until the stream's next block may start, and books its duration.
void ns_i2s_pace(ns_i2s_stream *stream, size_t size) {
    uint64_t now = nsi_hws_get_time();
    // A stream that has fallen behind starts again from now rather than sending a burst of blocks
    // to catch up.
    uint64_t start = stream->next_deadline_us == 0 || stream->next_deadline_us < now ? now : stream->next_deadline_us;
    uint64_t divisor = (uint64_t)ns_i2s_frame_bytes(stream->cfg) * stream->cfg.frame_clk_freq;
    // Rounded up to whole microseconds: 1024 bytes of 4-byte frames at 48000 Hz give 1024000000 /
    // 192000 = 5333.3, so 5334. A zero divisor gives no duration instead of a division by zero.
    uint64_t duration = divisor == 0 ? 0 : ((uint64_t)size * 1000000u + divisor - 1) / divisor;
    stream->next_deadline_us = start + duration;
    // An absolute wake-up: a relative sleep would round up to whole ticks.
    if (start > now) {
        k_sleep(k_timeout_t{(int64_t)start, Z_TIMEOUT_ABS_US});
    }
}

void close_file(ns_i2s_stream *stream) {
    if (stream->fd >= 0) {
        ns_i2s_close_bottom(stream->fd);
        stream->fd = -1;
    }
}

// Frees to cfg.mem_slab, so it must run while cfg still names the slab the blocks came from.
void ns_i2s_flush_queue(ns_i2s_stream *stream) {
    if (stream->active_block_valid) {
        k_mem_slab_free(stream->cfg.mem_slab, stream->active_block.mem_block);
        stream->active_block_valid = false;
    }
    ns_i2s_block block;
    while (k_msgq_get(&stream->queue, &block, K_NO_WAIT) == 0) {
        k_mem_slab_free(stream->cfg.mem_slab, block.mem_block);
    }
}

// Forgets the schedule and any failed open, so the next block tries the file again. The descriptor
// and the queue are left alone.
void clear_stop(ns_i2s_stream *stream) {
    stream->stop_mode = NS_I2S_STOP_NONE;
    stream->last_error = 0;
    stream->missing_file = false;
    stream->next_deadline_us = 0;
}

// Ends a normal stop. The file stays open, so a later START goes on at the current file position,
// and blocks still queued are kept.
void ns_i2s_stream_ready(ns_i2s_stream *stream) {
    stream->state = I2S_STATE_READY;
    clear_stop(stream);
}

// Closes the file but leaves queued blocks in place, so a reader can still collect what arrived
// before the error.
void ns_i2s_stream_error(ns_i2s_stream *stream, int error) {
    stream->state = I2S_STATE_ERROR;
    stream->stop_mode = NS_I2S_STOP_NONE;
    stream->last_error = error;
    stream->next_deadline_us = 0;
    close_file(stream);
}

// Used by DROP and PREPARE: queued blocks go back to the slab, and because the file is closed, the
// next block opens it anew.
void ns_i2s_stream_recover(ns_i2s_stream *stream) {
    close_file(stream);
    ns_i2s_flush_queue(stream);
    ns_i2s_stream_ready(stream);
}

// The flush comes before cfg is cleared because it needs the old slab; a stream that was never
// configured has no slab and nothing to flush.
void ns_i2s_stream_reset(ns_i2s_stream *stream, bool configured) {
    close_file(stream);
    if (stream->cfg.mem_slab != nullptr) {
        ns_i2s_flush_queue(stream);
    }
    stream->cfg = {};
    clear_stop(stream);
    stream->configured = configured;
    stream->state = configured ? I2S_STATE_READY : I2S_STATE_NOT_READY;
}

// Opens the stream's file on its first block.  The error number, or 0.
int open_stream_file(const struct device *dev, ns_i2s_stream *stream, const char *path, bool rx) {
    // After a failed open this returns 0, so the caller sees the error number once and must look
    // at missing_file for later blocks.
    if (stream->fd >= 0 || stream->missing_file) {
        return 0;
    }
    // The option that names the file: -<device>_rx or -<device>_tx.
    std::string option = std::string(dev->name) + (rx ? "_rx" : "_tx");
    int fd = ns_i2s_open_file_bottom(option.c_str(), path, rx);
    if (fd < 0) {
        stream->missing_file = true;
        return -fd;
    }
    stream->fd = fd;
    stream->missing_file = false;
    // The schedule starts when the file is open, so time spent before that does not count against
    // the first block.
    stream->next_deadline_us = nsi_hws_get_time();
    stream->last_error = 0;
    return 0;
}

// Negative values other than SYS_FOREVER_MS become a zero timeout, which means no waiting.
k_timeout_t config_timeout(int32_t timeout_ms) {
    return timeout_ms == SYS_FOREVER_MS ? K_FOREVER : K_MSEC(timeout_ms < 0 ? 0 : timeout_ms);
}

// The transmit options alone select loopback, but both directions must be configured, so it can
// take effect on i2s_rxtx only.
bool loopback(ns_i2s_data *data) {
    return data->rx.configured && data->tx.configured && (data->tx.cfg.options & I2S_OPT_LOOPBACK) != 0;
}

bool running_or_stopping(const ns_i2s_stream &stream) {
    return stream.state == I2S_STATE_RUNNING || stream.state == I2S_STATE_STOPPING;
}

// Feeds a transmitted block to the receiver, cut to its block size.
void loop_back_block(ns_i2s_data *data, const ns_i2s_block &sent) {
    ns_i2s_stream *rx = &data->rx;
    // A READY receiver also takes blocks, so data sent before its START is already queued when it
    // starts.
    if (rx->state != I2S_STATE_READY && !running_or_stopping(*rx)) {
        return;
    }
    void *mem;
    // The receiver gets its own copy, since the caller frees the sent block to the transmit slab
    // afterwards. Failures here put the receiver in ERROR and leave the transmitter running.
    if (k_mem_slab_alloc(rx->cfg.mem_slab, &mem, K_NO_WAIT) != 0) {
        ns_i2s_stream_error(rx, -EIO);
        return;
    }
    // With 1024 bytes sent and a receive block size of 512, the first 512 are kept and the rest is
    // dropped; a shorter block keeps its own size.
    size_t size = sent.size < rx->cfg.block_size ? sent.size : rx->cfg.block_size;
    memcpy(mem, sent.mem_block, size);
    ns_i2s_block block = {mem, size};
    if (k_msgq_put(&rx->queue, &block, K_NO_WAIT) != 0) {
        k_mem_slab_free(rx->cfg.mem_slab, mem);
        ns_i2s_stream_error(rx, -EIO);
    }
}

// Writes one queued block; true when more transmit work is pending.
bool ns_i2s_process_tx(const struct device *dev) {
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_stream *tx = &data->tx;
    k_mutex_lock(&data->lock, K_FOREVER);
    bool more = false;
    // Checked again under the lock, because the worker looked at the state without it.
    if (!running_or_stopping(*tx)) {
        k_mutex_unlock(&data->lock);
        return false;
    }
    if (!tx->active_block_valid) {
        // An empty queue is the normal end for a stopping stream but an underrun for a running
        // one.
        if (k_msgq_get(&tx->queue, &tx->active_block, K_NO_WAIT) != 0) {
            if (tx->state == I2S_STATE_STOPPING) {
                ns_i2s_stream_ready(tx);
            } else {
                ns_i2s_stream_error(tx, -EIO);  // underrun
            }
            k_mutex_unlock(&data->lock);
            return false;
        }
        tx->active_block_valid = true;
    }
    // The file opens before the block is paced: opening restarts the clock
    // at now, which must not let the next block go early.
    open_stream_file(dev, tx, data->cmd_tx_path != nullptr ? data->cmd_tx_path : dev_config(dev)->tx_path, false);
    ns_i2s_pace(tx, tx->active_block.size);
    // Without an output file the block is still paced and freed, so the program sees the same
    // timing.
    if (!tx->missing_file) {
        ssize_t n = ns_i2s_write_bottom(tx->fd, tx->active_block.mem_block, tx->active_block.size);
        // A short write counts as a failure; the block is freed here because ns_i2s_stream_error
        // does not flush.
        if (n < 0 || (size_t)n != tx->active_block.size) {
            k_mem_slab_free(tx->cfg.mem_slab, tx->active_block.mem_block);
            tx->active_block_valid = false;
            ns_i2s_stream_error(tx, -EIO);
            k_mutex_unlock(&data->lock);
            return false;
        }
    }
    // Must come before the free below, as the loopback copies out of this block.
    if (loopback(data)) {
        loop_back_block(data, tx->active_block);
    }
    k_mem_slab_free(tx->cfg.mem_slab, tx->active_block.mem_block);
    tx->active_block_valid = false;
    // Looked at right after the write, without waiting for the block's duration to pass. A running
    // stream therefore needs its next block queued by now: START with one block and nothing after
    // it writes that block and ends in ERROR.
    bool queue_empty = k_msgq_num_used_get(&tx->queue) == 0;
    if (tx->state == I2S_STATE_STOPPING) {
        // STOP_AT_BLOCK leaves the remaining blocks queued for the next START, while DRAIN_QUEUE
        // keeps asking for more work until none are left.
        if (tx->stop_mode == NS_I2S_STOP_AT_BLOCK || queue_empty) {
            ns_i2s_stream_ready(tx);
        } else {
            more = true;
        }
    } else if (queue_empty) {
        ns_i2s_stream_error(tx, -EIO);  // underrun
    } else {
        more = true;
    }
    k_mutex_unlock(&data->lock);
    return more;
}

// Reads one block from the input file (or makes one of silence); true when
// more receive work is pending.
bool ns_i2s_process_rx(const struct device *dev) {
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_stream *rx = &data->rx;
    k_mutex_lock(&data->lock, K_FOREVER);
    if (!running_or_stopping(*rx)) {
        k_mutex_unlock(&data->lock);
        return false;
    }
    void *mem;
    // The driver allocates receive blocks itself, so a reader that does not free its blocks in
    // time exhausts the slab and ends the stream with -EIO.
    if (k_mem_slab_alloc(rx->cfg.mem_slab, &mem, K_NO_WAIT) != 0) {
        ns_i2s_stream_error(rx, -EIO);
        k_mutex_unlock(&data->lock);
        return false;
    }
    size_t block_size = rx->cfg.block_size;
    int error = open_stream_file(dev, rx, data->cmd_rx_path != nullptr ? data->cmd_rx_path : dev_config(dev)->rx_path, true);
    // The failed open did not restart the clock, so it is done here; the silence then runs on
    // schedule from this moment. Later blocks get 0 from open_stream_file and skip this.
    if (error == ENOENT || error == ENOTDIR) {
        rx->next_deadline_us = nsi_hws_get_time();
        rx->last_error = 0;
    }
    ns_i2s_pace(rx, block_size);
    ns_i2s_block block = {mem, block_size};
    // Covers any failed open, not just the error numbers tested above.
    if (rx->missing_file) {
        memset(mem, 0, block_size);
    } else {
        ssize_t n = ns_i2s_read_bottom(rx->fd, mem, block_size);
        // A read of 0 bytes is the end of the file and becomes -ENOMSG. A short read is passed on
        // with its real size: reads of 1024, 452 and 0 give two blocks and then the error.
        if (n <= 0) {
            k_mem_slab_free(rx->cfg.mem_slab, mem);
            ns_i2s_stream_error(rx, n == 0 ? -ENOMSG : -EIO);
            k_mutex_unlock(&data->lock);
            return false;
        }
        block.size = (size_t)n;
    }
    // The queue holds kQueueMsgs blocks; when the reader has let it fill up, the new block is
    // freed and the stream fails.
    if (k_msgq_put(&rx->queue, &block, K_NO_WAIT) != 0) {
        k_mem_slab_free(rx->cfg.mem_slab, mem);
        ns_i2s_stream_error(rx, -EIO);
        k_mutex_unlock(&data->lock);
        return false;
    }
    bool more = rx->state == I2S_STATE_RUNNING;
    // The block just queued is the last one of a stopping stream; the reader can still fetch it in
    // READY.
    if (rx->state == I2S_STATE_STOPPING) {
        ns_i2s_stream_ready(rx);
    }
    k_mutex_unlock(&data->lock);
    return more;
}

// Sleeps until a write or trigger signals, then alternates one transmit and one receive step until
// neither has more to do. Surplus signals cost one pass that finds nothing to run.
void ns_i2s_worker(void *p1, void *p2, void *p3) {
    const struct device *dev = static_cast<const struct device *>(p1);
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_mode mode = dev_config(dev)->mode;
    for (;;) {
        k_sem_take(&data->worker_sem, K_FOREVER);
        bool more;
        do {
            bool more_tx = mode != NS_I2S_MODE_RX && running_or_stopping(data->tx) && ns_i2s_process_tx(dev);
            if (loopback(data)) {
                more = more_tx;
                // In a do-while this jumps to the condition, so `more` must be set first. The file
                // receive step is skipped because loop_back_block fills the receive queue.
                continue;
            }
            bool more_rx = mode != NS_I2S_MODE_TX && running_or_stopping(data->rx) && ns_i2s_process_rx(dev);
            more = more_tx || more_rx;
        } while (more);
    }
}

// I2S_DIR_BOTH would yield the transmit stream, so callers reject or split it beforehand.
ns_i2s_stream *stream_of(ns_i2s_data *data, i2s_dir dir) {
    return dir == I2S_DIR_RX ? &data->rx : &data->tx;
}

// Sets up one direction at a time and refuses while that stream is running. A successful call
// discards queued blocks and closes the file, even when the settings are unchanged.
int ns_i2s_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg) {
    if (dir == I2S_DIR_BOTH) {
        return -ENOSYS;
    }
    if (!ns_i2s_supports_dir(dev_config(dev)->mode, dir) || cfg == nullptr) {
        return -EINVAL;
    }
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_stream *stream = stream_of(data, dir);
    k_mutex_lock(&data->lock, K_FOREVER);
    int result = 0;
    uint8_t data_format = cfg->format & I2S_FMT_DATA_FORMAT_MASK;
    if (stream->state == I2S_STATE_RUNNING) {
        result = -EIO;
    } else if (cfg->frame_clk_freq == 0) {
        // A frame clock of 0 unconfigures the stream. It is tested before the other fields, so
        // those need not be valid.
        ns_i2s_stream_reset(stream, false);
    } else if (cfg->mem_slab == nullptr || cfg->block_size == 0 || cfg->word_size == 0 ||
               (cfg->format & I2S_FMT_DATA_ORDER_LSB) != 0 || data_format >= 5 ||
               (data_format == I2S_FMT_DATA_FORMAT_I2S && cfg->channels != 2) || ns_i2s_frame_bytes(*cfg) == 0 ||
               cfg->block_size % ns_i2s_frame_bytes(*cfg) != 0) {
        // A block must hold whole frames: with 4-byte frames 1024 passes and 1022 does not. The
        // frame size is tested for 0 before it serves as the divisor.
        result = -EINVAL;
    } else {
        ns_i2s_stream_reset(stream, true);
        // Copied after the reset, which clears cfg. The slab itself is still the caller's and must
        // outlive its use here.
        stream->cfg = *cfg;
        stream->next_deadline_us = 0;
    }
    k_mutex_unlock(&data->lock);
    return result;
}

const struct i2s_config *ns_i2s_config_get(const struct device *dev, enum i2s_dir dir) {
    if (dir == I2S_DIR_BOTH || !ns_i2s_supports_dir(dev_config(dev)->mode, dir)) {
        return nullptr;
    }
    ns_i2s_stream *stream = stream_of(file_i2s_data(dev), dir);
    // Points at the live settings, not a copy, so a later configure changes what the caller sees.
    return stream->state == I2S_STATE_NOT_READY ? nullptr : &stream->cfg;
}

int ns_i2s_write(const struct device *dev, void *mem_block, size_t size) {
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_stream *tx = &data->tx;
    // Shorter blocks are accepted. Before configuration block_size is 0, so any non-empty block
    // fails here.
    if (dev_config(dev)->mode == NS_I2S_MODE_RX || size > tx->cfg.block_size) {
        return -EINVAL;
    }
    if (tx->state != I2S_STATE_READY && tx->state != I2S_STATE_RUNNING) {
        return -EIO;
    }
    ns_i2s_block block = {mem_block, size};
    // May block on a full queue, so the lock is not held: the worker needs it to take blocks out.
    // On success the driver owns the block and frees it after sending; on failure it remains the
    // caller's.
    int result = k_msgq_put(&tx->queue, &block, config_timeout(tx->cfg.timeout));
    if (result != 0) {
        return result;
    }
    k_sem_give(&data->worker_sem);
    return 0;
}

int ns_i2s_read(const struct device *dev, void **mem_block, size_t *size) {
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_stream *rx = &data->rx;
    if (dev_config(dev)->mode == NS_I2S_MODE_TX || mem_block == nullptr || size == nullptr) {
        return -EINVAL;
    }
    if (rx->state == I2S_STATE_NOT_READY) {
        return -EIO;
    }
    // In ERROR nothing more will arrive, so queued blocks are handed out without waiting, and the
    // error is reported once the queue is empty.
    k_timeout_t timeout = rx->state == I2S_STATE_ERROR ? K_NO_WAIT : config_timeout(rx->cfg.timeout);
    ns_i2s_block block;
    if (k_msgq_get(&rx->queue, &block, timeout) != 0) {
        // The state is read again because the stream may have failed during the wait; otherwise
        // the wait simply ran out. A block that is returned belongs to the caller.
        if (rx->state == I2S_STATE_ERROR) {
            return rx->last_error == -ENOMSG ? -ENOMSG : -EIO;
        }
        return -EAGAIN;
    }
    *mem_block = block.mem_block;
    *size = block.size;
    k_mutex_lock(&data->lock, K_FOREVER);
    // In loopback the worker does no receive step, so a stopping receiver becomes READY here, when
    // the last queued block is taken.
    if (rx->state == I2S_STATE_STOPPING && k_msgq_num_used_get(&rx->queue) == 0) {
        ns_i2s_stream_ready(rx);
    }
    k_mutex_unlock(&data->lock);
    return 0;
}

int trigger_stream(const struct device *dev, i2s_dir dir, i2s_trigger_cmd cmd) {
    ns_i2s_data *data = file_i2s_data(dev);
    ns_i2s_stream *stream = stream_of(data, dir);
    bool tx = dir == I2S_DIR_TX;
    k_mutex_lock(&data->lock, K_FOREVER);
    int result = 0;
    bool run_tx_step = false;
    switch (cmd) {
    case I2S_TRIGGER_START:
        // Transmission needs at least one queued block, or the first step would be an underrun.
        if (stream->state != I2S_STATE_READY || (tx && k_msgq_num_used_get(&stream->queue) == 0)) {
            result = -EIO;
            break;
        }
        stream->state = I2S_STATE_RUNNING;
        stream->stop_mode = NS_I2S_STOP_NONE;
        stream->last_error = 0;
        stream->next_deadline_us = nsi_hws_get_time();
        k_sem_give(&data->worker_sem);
        break;
    case I2S_TRIGGER_STOP:
    case I2S_TRIGGER_DRAIN:
        if (stream->state != I2S_STATE_RUNNING) {
            result = -EIO;
            break;
        }
        stream->state = I2S_STATE_STOPPING;
        // A receiver has no queue to drain, so DRAIN acts like STOP for it.
        stream->stop_mode = tx && cmd == I2S_TRIGGER_DRAIN ? NS_I2S_DRAIN_QUEUE : NS_I2S_STOP_AT_BLOCK;
        if (tx && cmd == I2S_TRIGGER_STOP) {
            // The last transmit step runs in the calling thread, so the stream has already left
            // STOPPING when the trigger returns. DRAIN is left to the worker and goes on after the
            // return.
            run_tx_step = true;
        } else {
            k_sem_give(&data->worker_sem);
        }
        break;
    case I2S_TRIGGER_DROP:
        if (stream->state == I2S_STATE_NOT_READY) {
            result = -EIO;
            break;
        }
        // Allowed in any configured state, including RUNNING; a worker step that follows finds the
        // stream READY and does nothing.
        ns_i2s_stream_recover(stream);
        k_sem_give(&data->worker_sem);
        break;
    case I2S_TRIGGER_PREPARE:
        if (stream->state != I2S_STATE_ERROR) {
            result = -EIO;
            break;
        }
        ns_i2s_stream_recover(stream);
        break;
    default:
        result = -EINVAL;
    }
    if (run_tx_step) {
        ns_i2s_process_tx(dev);
    }
    k_mutex_unlock(&data->lock);
    return result;
}

// For both directions together, DROP and PREPARE are handled under one lock so that no worker step
// falls between the two streams; other commands go to each stream in turn.
int ns_i2s_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd) {
    if (!ns_i2s_supports_dir(dev_config(dev)->mode, dir)) {
        return dir == I2S_DIR_BOTH ? -ENOSYS : -EINVAL;
    }
    if (dir != I2S_DIR_BOTH) {
        return trigger_stream(dev, dir, cmd);
    }
    ns_i2s_data *data = file_i2s_data(dev);
    int result = 0;
    switch (cmd) {
    case I2S_TRIGGER_DROP:
        k_mutex_lock(&data->lock, K_FOREVER);
        // Both states are checked before either stream is touched, so a refusal changes nothing.
        if (data->rx.state == I2S_STATE_NOT_READY || data->tx.state == I2S_STATE_NOT_READY) {
            result = -EIO;
        } else {
            ns_i2s_stream_recover(&data->rx);
            ns_i2s_stream_recover(&data->tx);
            k_sem_give(&data->worker_sem);
        }
        k_mutex_unlock(&data->lock);
        return result;
    case I2S_TRIGGER_PREPARE:
        k_mutex_lock(&data->lock, K_FOREVER);
        // One stream in ERROR is enough, and then both are recovered, which also drops the blocks
        // queued on the other.
        if (data->rx.state != I2S_STATE_ERROR && data->tx.state != I2S_STATE_ERROR) {
            result = -EIO;
        } else {
            ns_i2s_stream_recover(&data->rx);
            ns_i2s_stream_recover(&data->tx);
        }
        k_mutex_unlock(&data->lock);
        return result;
    default:
        // The receiver goes first, so on START it is running before the transmitter; if it
        // refuses, the transmitter is left untouched.
        result = trigger_stream(dev, I2S_DIR_RX, cmd);
        return result != 0 ? result : trigger_stream(dev, I2S_DIR_TX, cmd);
    }
}

const i2s_driver_api ns_i2s_driver_api = {ns_i2s_configure, ns_i2s_config_get, ns_i2s_read, ns_i2s_write,
                                          ns_i2s_trigger};

void init_stream(ns_i2s_stream *stream) {
    k_msgq_init(&stream->queue, stream->queue_buffer, sizeof(ns_i2s_block), kQueueMsgs);
    stream->state = I2S_STATE_NOT_READY;
    stream->stop_mode = NS_I2S_STOP_NONE;
    // The zeroed static data would otherwise look like an open descriptor 0.
    stream->fd = -1;
    stream->active_block_valid = false;
}

int ns_i2s_init(const struct device *dev) {
    ns_i2s_data *data = file_i2s_data(dev);
    k_mutex_init(&data->lock);
    // Starts at 0, so the worker sleeps until the first signal. The lock, semaphore and queues
    // must be ready before the thread is created, as it starts at once.
    k_sem_init(&data->worker_sem, 0, K_SEM_MAX_LIMIT);
    init_stream(&data->rx);
    init_stream(&data->tx);
    k_tid_t tid = k_thread_create(&data->worker_thread, data->worker_stack, K_THREAD_STACK_SIZEOF(data->worker_stack),
                                  ns_i2s_worker, const_cast<struct device *>(dev), nullptr, nullptr, kWorkerPriority,
                                  0, K_NO_WAIT);
    k_thread_name_set(tid, dev->name);
    return 0;
}

} // namespace

// The devices share the code and the driver table; each has its own data, lock and worker thread.
DEVICE_DEFINE(i2s_rx_device, "i2s_rx", ns_i2s_init, &data_rx, &config_rx, INIT_POST_KERNEL, 60, &ns_i2s_driver_api);
DEVICE_DEFINE(i2s_rxtx_device, "i2s_rxtx", ns_i2s_init, &data_rxtx, &config_rxtx, INIT_POST_KERNEL, 60,
              &ns_i2s_driver_api);
DEVICE_DEFINE(i2s_tx_device, "i2s_tx", ns_i2s_init, &data_tx, &config_tx, INIT_POST_KERNEL, 60, &ns_i2s_driver_api);
