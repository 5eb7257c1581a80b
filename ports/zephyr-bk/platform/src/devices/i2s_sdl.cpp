// The SDL I2S device "i2s_sdl": the board's audio transmitter.  It takes
// blocks through the I2S interface (transmit only), plays them on simulated
// time through its host half (i2s_sdl_bottom.cpp: SDL output, WAV capture),
// reports each played block to the trace and returns it to its owner's slab.
// It models no receiver, no clock pins and no underrun error: a queue that
// runs dry leaves silence for its time (in the capture too).
//
// Finished blocks come back from the host half in the hardware-scheduler
// context; each one is queued as a completion and interrupt line 4 hands it
// to RTOS context, where the block goes back to the slab and the transmit
// thread counts it.  Completions queue (none is lost when several finish
// before the interrupt runs), and DROP returns every block before it ends,
// so no block reaches a slab its owner has already released.
#include <cassert>
#include <cstring>

#include "platform/drivers/i2s.h"
#include "platform/logging.h"
#include "platform/host_file.h"
#include "platform/nsi.h"
#include "platform/src/devices/i2s_sdl_bottom.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"

LOG_MODULE_REGISTER(i2s_sdl);

namespace {

enum i2s_sdl_state {
    I2S_SDL_STATE_NOT_READY = 0,
    I2S_SDL_STATE_READY = 1,
    I2S_SDL_STATE_RUNNING = 2,
    I2S_SDL_STATE_STOPPING = 3,
    I2S_SDL_STATE_ERROR = 4,
};

struct tx_msg {
    void *block;
    size_t size;
};

// A finished block on its way to RTOS context.
struct i2s_done {
    const struct device *dev;
    void *buffer;
    size_t size;
    uint64_t start_time_us;  // 0: dropped, never played
};

constexpr unsigned kTxQueueMsgs = 8;
constexpr size_t kTxThreadStack = 2048;
constexpr int kTxThreadPriority = 5;

struct i2s_sdl_data {
    i2s_sdl_state state;
    i2s_config tx_cfg;
    bool tx_configured;
    uint32_t sdl_audio_device_id;
    k_msgq tx_queue;
    char tx_queue_buf[kTxQueueMsgs * sizeof(tx_msg)];
    k_thread tx_thread;
    K_THREAD_STACK_DEFINE(tx_thread_stack, kTxThreadStack);
    bool tx_thread_running;
    bool tx_thread_alive;  // created and not yet joined
    k_sem tx_sem;          // a block was queued, or a trigger wants attention
    k_sem buffer_done_sem;  // a block finished
};

struct i2s_sdl_config {
    const char *dev_name;
};

i2s_sdl_data i2s_sdl_data0;
const i2s_sdl_config i2s_sdl_config0 = {"i2s_sdl"};

// Every block the device can hold at once (its queue, the host queue and
// the block playing) fits, with room to spare.
constexpr unsigned kDoneSlots = 32;
i2s_done done_queue[kDoneSlots];
unsigned done_head, done_count;

bool i2s_earless;
char *i2s_capture;

const nsi_option i2s_sdl_options[] = {
    {"i2s_earless", nullptr, NSI_OPT_BOOL, &i2s_earless, nullptr, "Disable SDL audio output (earless mode)", false},
    {"i2s_capture", "path", NSI_OPT_STRING, &i2s_capture, nullptr, "Capture I2S audio to a WAV file", false},
};

const nsi_file_option i2s_sdl_files[] = {
    {"i2s_capture", NSI_FILE_OUTPUT, &i2s_capture, nullptr, false},
};

void i2s_sdl_register_options(void) {
    nsi_add_options(i2s_sdl_options);
    nsi_add_file_options(i2s_sdl_files);
}
NSI_TASK(i2s_sdl_register_options, NSI_PRE_BOOT_1);

i2s_sdl_data *sdl_i2s_data(const struct device *dev) {
    return static_cast<i2s_sdl_data *>(dev->data);
}

// Bytes per frame times the rate, as the clock counts a block: whole frames
// at whole microseconds.  Every block lasts at least one microsecond,
// whatever its size and rate: its end is a hardware event, and an event
// that does not move the clock would end the simulation.
uint32_t block_duration_us(const i2s_config &cfg, size_t size) {
    uint64_t frame_bytes = (uint64_t)(cfg.word_size / 8) * cfg.channels;
    uint64_t duration = 0;
    if (frame_bytes != 0 && cfg.frame_clk_freq != 0) {
        duration = (uint64_t)size / frame_bytes * 1000000u / cfg.frame_clk_freq;
    }
    return duration == 0 ? 1 : (uint32_t)duration;
}

void i2s_buffer_done_cb(void *user_data, void *buffer, size_t size, uint64_t start_time_us) {
    assert(done_count < kDoneSlots);
    done_queue[(done_head + done_count) % kDoneSlots] = {static_cast<const struct device *>(user_data), buffer, size,
                                                          start_time_us};
    done_count++;
    hw_irq_ctrl_set_irq(NSI_IRQ_I2S_SDL);
}

void i2s_sdl_isr(const void *arg) {
    while (done_count != 0) {
        i2s_done done = done_queue[done_head];
        done_head = (done_head + 1) % kDoneSlots;
        done_count--;
        i2s_sdl_data *data = sdl_i2s_data(done.dev);
        const i2s_config &cfg = data->tx_cfg;
        if (done.start_time_us != 0) {
            perfetto_i2s_emit_samples(done.dev, done.buffer, done.size, cfg.word_size, cfg.channels,
                                      cfg.frame_clk_freq, done.start_time_us * 1000u);
        }
        if (cfg.mem_slab != nullptr) {
            k_mem_slab_free(cfg.mem_slab, done.buffer);
        }
        k_sem_give(&data->buffer_done_sem);
    }
}

void i2s_sdl_tx_thread(void *p1, void *p2, void *p3) {
    i2s_sdl_data *data = static_cast<i2s_sdl_data *>(p1);
    unsigned in_flight = 0;
    for (;;) {
        tx_msg msg;
        while (k_msgq_get(&data->tx_queue, &msg, K_NO_WAIT) == 0) {
            i2s_sdl_submit_buffer(data->sdl_audio_device_id, msg.block, msg.size,
                                  block_duration_us(data->tx_cfg, msg.size));
            in_flight++;
        }
        if (in_flight == 0) {
            k_sem_take(&data->tx_sem, K_FOREVER);
        } else {
            k_sem_take(&data->buffer_done_sem, K_FOREVER);
            in_flight--;
        }
        if (!data->tx_thread_running) {
            return;
        }
        // Stopping ends only once the blocks queued before the trigger have
        // played too.
        if (data->state == I2S_SDL_STATE_STOPPING && in_flight == 0 &&
            k_msgq_num_used_get(&data->tx_queue) == 0) {
            i2s_sdl_drain_bottom(data->sdl_audio_device_id);
            data->state = I2S_SDL_STATE_READY;
            data->tx_thread_running = false;
            return;
        }
    }
}

// Returns every block still in the device's queue to the owner's slab.
void free_queued_blocks(i2s_sdl_data *data) {
    tx_msg msg;
    while (k_msgq_get(&data->tx_queue, &msg, K_NO_WAIT) == 0) {
        if (data->tx_cfg.mem_slab != nullptr) {
            k_mem_slab_free(data->tx_cfg.mem_slab, msg.block);
        }
    }
}

// Joins a transmit thread that has ended (or is ending): it must be gone
// before its record is used again.
void join_tx_thread(i2s_sdl_data *data) {
    if (data->tx_thread_alive) {
        k_thread_join(&data->tx_thread, K_TICKS(100));
        data->tx_thread_alive = false;
    }
}

int i2s_sdl_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg) {
    i2s_sdl_data *data = sdl_i2s_data(dev);
    if (dir != I2S_DIR_TX) {
        LOG_ERR("Only TX direction supported");
        return -ENOTSUP;
    }
    bool busy = data->state == I2S_SDL_STATE_RUNNING || data->state == I2S_SDL_STATE_STOPPING;
    if (cfg == nullptr) {
        if (busy) {
            return -EBUSY;
        }
        data->tx_configured = false;
        data->state = I2S_SDL_STATE_NOT_READY;
        return 0;
    }
    if (busy) {
        return -EAGAIN;
    }
    if (cfg->word_size != 8 && cfg->word_size != 16 && cfg->word_size != 24 && cfg->word_size != 32) {
        LOG_ERR("Unsupported word size: %u", cfg->word_size);
        return -EINVAL;
    }
    if (cfg->channels == 0 || cfg->channels > 2) {
        LOG_ERR("Unsupported channel count: %u", cfg->channels);
        return -EINVAL;
    }
    if (cfg->frame_clk_freq == 0) {
        LOG_ERR("Sample rate must be non-zero");
        return -EINVAL;
    }
    join_tx_thread(data);
    // Blocks written but never started belong to the last configuration's
    // slab, which its owner may have released: forget them.
    k_msgq_purge(&data->tx_queue);
    i2s_sdl_cleanup_bottom(data->sdl_audio_device_id);
    data->sdl_audio_device_id = 0;
    data->tx_cfg = *cfg;
    data->tx_configured = true;
    i2s_sdl_set_capture_path(i2s_capture);
    i2s_sdl_init_params params = {cfg->frame_clk_freq, cfg->channels, cfg->word_size, i2s_earless,
                                  &data->sdl_audio_device_id};
    if (i2s_sdl_init_bottom(&params) != 0) {
        LOG_ERR("Failed to init SDL audio");
        data->state = I2S_SDL_STATE_ERROR;
        return -EIO;
    }
    i2s_sdl_set_done_callback(i2s_buffer_done_cb, const_cast<struct device *>(dev));
    data->state = I2S_SDL_STATE_READY;
    return 0;
}

const struct i2s_config *i2s_sdl_config_get(const struct device *dev, enum i2s_dir dir) {
    i2s_sdl_data *data = sdl_i2s_data(dev);
    return dir == I2S_DIR_TX && data->tx_configured ? &data->tx_cfg : nullptr;
}

int i2s_sdl_read(const struct device *dev, void **mem_block, size_t *size) {
    return -ENOTSUP;
}

int i2s_sdl_write(const struct device *dev, void *mem_block, size_t size) {
    i2s_sdl_data *data = sdl_i2s_data(dev);
    if (data->state == I2S_SDL_STATE_STOPPING) {
        // A stopped stream plays out what it holds before it takes more: a
        // writer that paused it expects this refusal and writes again later.
        LOG_DBG("Cannot write while stopping");
        return -EIO;
    }
    if (data->state != I2S_SDL_STATE_READY && data->state != I2S_SDL_STATE_RUNNING) {
        LOG_ERR("Cannot write: not in READY or RUNNING state (state=%d)", (int)data->state);
        return -EIO;
    }
    int32_t timeout_ms = data->tx_cfg.timeout < 0 ? 0 : data->tx_cfg.timeout;
    tx_msg msg = {mem_block, size};
    if (k_msgq_put(&data->tx_queue, &msg, K_MSEC(timeout_ms)) != 0) {
        LOG_ERR("TX queue full");
        return -EAGAIN;
    }
    k_sem_give(&data->tx_sem);
    return 0;
}

int trigger_start(const struct device *dev, i2s_sdl_data *data) {
    if (data->state != I2S_SDL_STATE_READY) {
        LOG_ERR("Cannot start: not in READY state (state=%d)", (int)data->state);
        return -EIO;
    }
    join_tx_thread(data);
    k_sem_reset(&data->tx_sem);
    k_sem_reset(&data->buffer_done_sem);
    data->tx_thread_running = true;
    data->tx_thread_alive = true;
    data->state = I2S_SDL_STATE_RUNNING;
    k_tid_t tid = k_thread_create(&data->tx_thread, data->tx_thread_stack, K_THREAD_STACK_SIZEOF(data->tx_thread_stack),
                                  i2s_sdl_tx_thread, data, nullptr, nullptr, kTxThreadPriority, 0, K_NO_WAIT);
    k_thread_name_set(tid, "i2s_sdl_tx");
    // It only hands blocks to the host half: device work, which goes on
    // through the program's native calls.
    k_thread_beside_turns_set(tid, true);
    i2s_sdl_start_bottom(data->sdl_audio_device_id);
    // Blocks written before START reach the thread now.
    k_sem_give(&data->tx_sem);
    return 0;
}

int trigger_stop(i2s_sdl_data *data) {
    if (data->state != I2S_SDL_STATE_RUNNING) {
        return -EIO;
    }
    data->state = I2S_SDL_STATE_STOPPING;
    k_sem_give(&data->tx_sem);
    return 0;
}

// Stops at once and returns every block the device holds, so its owner may
// release the slab.  READY too: blocks written before a START still wait in
// the queue.
int trigger_drop(i2s_sdl_data *data) {
    if (data->state == I2S_SDL_STATE_READY) {
        free_queued_blocks(data);
        return 0;
    }
    if (data->state != I2S_SDL_STATE_RUNNING && data->state != I2S_SDL_STATE_STOPPING) {
        return -EIO;
    }
    data->tx_thread_running = false;
    k_sem_give(&data->tx_sem);
    k_sem_give(&data->buffer_done_sem);
    join_tx_thread(data);
    free_queued_blocks(data);
    unsigned int key = irq_lock();
    i2s_sdl_drop_buffers();
    irq_unlock(key);  // the completions of the dropped blocks run here
    i2s_sdl_stop_bottom(data->sdl_audio_device_id);
    data->state = I2S_SDL_STATE_READY;
    return 0;
}

int i2s_sdl_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd) {
    i2s_sdl_data *data = sdl_i2s_data(dev);
    if (dir != I2S_DIR_TX) {
        return -ENOTSUP;
    }
    switch (cmd) {
    case I2S_TRIGGER_START:
        return trigger_start(dev, data);
    case I2S_TRIGGER_STOP:
    case I2S_TRIGGER_DRAIN:
        return trigger_stop(data);
    case I2S_TRIGGER_DROP:
        return trigger_drop(data);
    case I2S_TRIGGER_PREPARE:
        if (data->state != I2S_SDL_STATE_ERROR) {
            return -EIO;
        }
        free_queued_blocks(data);
        data->state = I2S_SDL_STATE_READY;
        return 0;
    }
    return -EINVAL;
}

const i2s_driver_api i2s_sdl_driver_api = {i2s_sdl_configure, i2s_sdl_config_get, i2s_sdl_read, i2s_sdl_write,
                                           i2s_sdl_trigger};

int i2s_sdl_init(const struct device *dev) {
    i2s_sdl_data *data = sdl_i2s_data(dev);
    data->state = I2S_SDL_STATE_NOT_READY;
    data->tx_configured = false;
    data->sdl_audio_device_id = 0;
    data->tx_thread_running = false;
    k_msgq_init(&data->tx_queue, data->tx_queue_buf, sizeof(tx_msg), kTxQueueMsgs);
    k_sem_init(&data->tx_sem, 0, K_SEM_MAX_LIMIT);
    k_sem_init(&data->buffer_done_sem, 0, K_SEM_MAX_LIMIT);
    posix_isr_declare(NSI_IRQ_I2S_SDL, 0, i2s_sdl_isr, nullptr);
    posix_irq_priority_set(NSI_IRQ_I2S_SDL, 0, 0);
    irq_enable(NSI_IRQ_I2S_SDL);
    return 0;
}

} // namespace

DEVICE_DEFINE(i2s_sdl_device, "i2s_sdl", i2s_sdl_init, &i2s_sdl_data0, &i2s_sdl_config0, INIT_POST_KERNEL, 50,
              &i2s_sdl_driver_api);
