// The host half of "i2s_sdl": blocks play back to back on simulated time,
// each block's end a hardware-scheduler event, whatever the host's own
// output does; so a capture is the same on every run.
//
// SDL's audio callback runs on a host thread of its own, in real time.  It
// meets the simulator only at the ring, a single-producer single-consumer
// queue whose two positions are atomics: the simulator writes bytes and then
// publishes the write position, the callback reads bytes and then publishes
// the read position, and neither ever touches bytes the other may be using.
// When simulated time runs further ahead of the host's output than the ring
// holds, blocks that do not fit are left out of the ring (they still play on
// the simulated clock and in the capture).
//
// What is in the ring has played on the simulated clock but not yet on the
// host's: at the end of the run, the ring first plays out (for a second of
// host time at most), so the host's output ends with the same sound as the
// capture.  A new configuration in the same format keeps the device and the
// ring as they are: nothing is cut and the board does not wait.  One in
// another format closes the device; a paced board plays the ring out first,
// a wait as long as the host's output is behind the simulated clock, which
// the pacing makes up.  Unpaced, the host's output is best effort (blocks
// that do not fit are left out) and a program that changes formats in a
// loop is not held for each change.
#include "platform/src/devices/i2s_sdl_bottom.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/nsi.h"
#include "platform/src/devices/wav_capture.h"

namespace {

struct i2s_buf_entry {
    void *buffer;
    size_t size;
    uint32_t duration_us;
    uint32_t audio_device_id;
};

constexpr unsigned kQueueEntries = 8;
i2s_buf_entry buf_queue[kQueueEntries];
unsigned bq_head, bq_tail, bq_count;

i2s_buf_entry current_buf;
bool current_buf_valid;
uint64_t current_buf_start_us;
uint64_t playback_clock_us;
bool playback_active;
uint64_t i2s_sdl_event_time = NSI_NEVER;
bool event_registered;

i2s_sdl_done_cb_t done_cb;
void *done_cb_user_data;

// The ring between the simulator (writer) and SDL's callback (reader).
constexpr uint32_t kRingSize = 65536;
uint8_t ring_buf[kRingSize];
std::atomic<uint32_t> ring_write;  // free-running; the byte index is modulo kRingSize
std::atomic<uint32_t> ring_read;
uint8_t ring_word_size;  // of the open device: 24-bit words go in as 16-bit samples

SDL_AudioDeviceID open_device;  // the device the ring feeds, 0 if none
i2s_sdl_init_params open_format;  // what open_device was opened for

bool sdl_audio_initialized;
bool no_output_noticed;  // the host has no sound output: not asked again

void ring_put(const uint8_t *bytes, size_t count) {
    uint32_t w = ring_write.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; i++) {
        ring_buf[(w + i) % kRingSize] = bytes[i];
    }
    ring_write.store(w + (uint32_t)count, std::memory_order_release);
}

// Appends a block in the device's sample format; packed 24-bit samples keep
// their upper 16 bits, as SDL plays them 16-bit.
void ring_append(const void *buffer, size_t size) {
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    size_t needed = ring_word_size == 24 ? size / 3 * 2 : size;
    uint32_t waiting = ring_write.load(std::memory_order_relaxed) - ring_read.load(std::memory_order_acquire);
    if (needed > kRingSize - waiting) {
        return;
    }
    if (ring_word_size != 24) {
        ring_put(bytes, size);
        return;
    }
    uint32_t w = ring_write.load(std::memory_order_relaxed);
    for (size_t i = 0; i + 3 <= size; i += 3, w += 2) {
        ring_buf[w % kRingSize] = bytes[i + 1];
        ring_buf[(w + 1) % kRingSize] = bytes[i + 2];
    }
    ring_write.store(w, std::memory_order_release);
}

void ring_clear(void) {
    ring_read.store(ring_write.load(std::memory_order_acquire), std::memory_order_release);
}

// Waits until SDL's callback has taken everything in the ring, or a second
// of host time has gone by (a host whose output has stalled does not hold
// the board).  Stopping at once clears the ring first, so nothing waits.
void ring_play_out(SDL_AudioDeviceID id) {
    if (id == 0 || SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_PLAYING) {
        return;
    }
    constexpr Uint32 kPlayOutLimitMs = 1000;
    Uint32 start = SDL_GetTicks();
    while (ring_write.load(std::memory_order_acquire) != ring_read.load(std::memory_order_acquire) &&
           SDL_GetTicks() - start < kPlayOutLimitMs) {
        SDL_Delay(2);
    }
}

// SDL's close waits for SDL's thread, which hands its last callback's bytes
// to the host's output first; a host output that has stalled (a sound
// server that stopped answering, a full pipe) holds that thread, and the
// close with it, for ever.  The close runs on a thread of its own, waited
// for a second of host time at most: a device whose close does not end by
// then is left to the process's exit, and the board goes on (or ends
// without waiting for that thread).
// The device is paused first, so its callback never takes from the ring
// again, whatever becomes of it.
void close_device_bounded(SDL_AudioDeviceID id) {
    struct closing {
        std::mutex lock;
        std::condition_variable changed;
        bool closed = false;
    };
    auto state = std::make_shared<closing>();
    std::thread closer([id, state] {
        SDL_CloseAudioDevice(id);
        std::lock_guard<std::mutex> hold(state->lock);
        state->closed = true;
        state->changed.notify_all();
    });
    closer.detach();
    std::unique_lock<std::mutex> hold(state->lock);
    if (!state->changed.wait_for(hold, std::chrono::seconds(1), [&state] { return state->closed; })) {
        nsi_print_warning("The host's sound output does not answer: its device is left open\n");
        nsi_host_thread_stuck();
    }
}

// Plays out the ring if asked, then closes the device.
void close_sdl_output(SDL_AudioDeviceID id, bool play_out) {
    if (id == 0) {
        return;
    }
    if (play_out) {
        ring_play_out(id);
    }
    SDL_PauseAudioDevice(id, 1);
    ring_clear();
    close_device_bounded(id);
    if (open_device == id) {
        open_device = 0;
    }
}

void i2s_sdl_close_at_exit(void) {
    close_sdl_output(open_device, true);
}

NSI_TASK_NAMED(i2s_sdl_close_at_exit, NSI_ON_EXIT, "the exit step closing the sound output");

void sdl_audio_callback(void *userdata, Uint8 *stream, int len) {
    uint32_t r = ring_read.load(std::memory_order_relaxed);
    uint32_t waiting = ring_write.load(std::memory_order_acquire) - r;
    uint32_t n = waiting < (uint32_t)len ? waiting : (uint32_t)len;
    for (uint32_t i = 0; i < n; i++) {
        stream[i] = ring_buf[(r + i) % kRingSize];
    }
    memset(stream + n, 0, (size_t)len - n);
    ring_read.store(r + n, std::memory_order_release);
}

void start_next_buffer(void) {
    if (bq_count == 0) {
        current_buf_valid = false;
        i2s_sdl_event_time = NSI_NEVER;
        return;
    }
    uint64_t now = nsi_hws_get_time();
    if (playback_clock_us < now) {
        // The queue ran dry while the output ran (its source had nothing
        // yet, or its read code waited for the program): the line was
        // silent meanwhile, and the capture says so, so that it covers the
        // time the sound played.  SDL plays its own silence.
        wav_append_silence(now - playback_clock_us);
        playback_clock_us = now;
    }
    current_buf = buf_queue[bq_head];
    bq_head = (bq_head + 1) % kQueueEntries;
    bq_count--;
    current_buf_valid = true;
    current_buf_start_us = playback_clock_us;
    if (current_buf.audio_device_id != 0) {
        ring_append(current_buf.buffer, current_buf.size);
    }
    wav_append(current_buf.buffer, current_buf.size);
    playback_clock_us += current_buf.duration_us;
    i2s_sdl_event_time = playback_clock_us;
}

void i2s_sdl_hw_event(void) {
    if (!playback_active) {
        i2s_sdl_event_time = NSI_NEVER;
        return;
    }
    if (current_buf_valid && done_cb != nullptr) {
        current_buf_valid = false;
        done_cb(done_cb_user_data, current_buf.buffer, current_buf.size, current_buf_start_us);
    }
    current_buf_valid = false;
    start_next_buffer();
}

void register_event(void) {
    if (!event_registered) {
        nsi_hws_register_event(&i2s_sdl_event_time, i2s_sdl_hw_event);
        event_registered = true;
    }
}

SDL_AudioFormat sdl_format(uint8_t bits_per_sample) {
    switch (bits_per_sample) {
    case 8:
        return AUDIO_S8;
    case 32:
        return AUDIO_S32LSB;
    default:  // 16, and 24 converted to 16
        return AUDIO_S16LSB;
    }
}

// The host has no sound output: say so once and play on without it.
int no_output(const char *what) {
    if (!no_output_noticed) {
        nsi_print_warning("%s: %s (playing without sound)\n", what, SDL_GetError());
        no_output_noticed = true;
    }
    return 0;
}

// The host's sound libraries print their own complaints to standard error
// while SDL probes them (ALSA on a host without a sound card); the notice
// below says it in one line instead.
struct quiet_stderr {
    int saved = dup(STDERR_FILENO);
    quiet_stderr() {
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null_fd >= 0) {
            dup2(null_fd, STDERR_FILENO);
        }
        if (null_fd >= 0) {
            close(null_fd);
        }
    }
    ~quiet_stderr() {
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
};

bool same_format(const i2s_sdl_init_params *a, const i2s_sdl_init_params *b) {
    return a->sample_rate == b->sample_rate && a->channels == b->channels &&
           a->bits_per_sample == b->bits_per_sample;
}

uint32_t open_sdl_output(const i2s_sdl_init_params *params) {
    if (open_device != 0) {
        if (same_format(&open_format, params)) {
            return open_device;
        }
        close_sdl_output(open_device, nsi_realtime_paced());
    }
    if (no_output_noticed) {
        return 0;
    }
    if (!sdl_audio_initialized) {
        int result;
        {
            quiet_stderr quiet;
            result = SDL_InitSubSystem(SDL_INIT_AUDIO);
        }
        if (result != 0) {
            no_output("Failed to init SDL audio");
            return 0;
        }
        sdl_audio_initialized = true;
    }
    SDL_AudioSpec want = {};
    want.freq = (int)params->sample_rate;
    want.format = sdl_format(params->bits_per_sample);
    want.channels = params->channels;
    want.samples = 512;
    want.callback = sdl_audio_callback;
    ring_clear();
    ring_word_size = params->bits_per_sample;
    SDL_AudioDeviceID id;
    {
        quiet_stderr quiet;
        id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }
    if (id == 0) {
        no_output("Failed to open SDL audio device");
    }
    open_device = id;
    open_format = *params;
    return id;
}

} // namespace

int i2s_sdl_init_bottom(const i2s_sdl_init_params *params) {
    register_event();
    *params->audio_device_id = params->earless ? 0 : open_sdl_output(params);
    wav_open(params->sample_rate, params->channels, params->bits_per_sample);
    return 0;
}

void i2s_sdl_set_done_callback(i2s_sdl_done_cb_t cb, void *user_data) {
    done_cb = cb;
    done_cb_user_data = user_data;
}

void i2s_sdl_submit_buffer(uint32_t audio_device_id, void *buffer, size_t size, uint32_t duration_us) {
    if (bq_count == kQueueEntries) {
        nsi_print_warning("I2S SDL: buffer queue full, dropping\n");
        if (done_cb != nullptr) {
            done_cb(done_cb_user_data, buffer, size, 0);
        }
        return;
    }
    buf_queue[bq_tail] = {buffer, size, duration_us, audio_device_id};
    bq_tail = (bq_tail + 1) % kQueueEntries;
    bq_count++;
    if (playback_active && !current_buf_valid) {
        start_next_buffer();
        nsi_hws_find_next_event();
    }
}

void i2s_sdl_start_bottom(uint32_t audio_device_id) {
    register_event();
    playback_active = true;
    playback_clock_us = nsi_hws_get_time();
    current_buf_valid = false;
    if (audio_device_id != 0) {
        SDL_PauseAudioDevice(audio_device_id, 0);
    }
    if (bq_count != 0) {
        start_next_buffer();
        nsi_hws_find_next_event();
    }
}

void i2s_sdl_drain_bottom(uint32_t audio_device_id) {
    playback_active = false;
    i2s_sdl_event_time = NSI_NEVER;
    nsi_hws_find_next_event();
    current_buf_valid = false;
}

void i2s_sdl_stop_bottom(uint32_t audio_device_id) {
    i2s_sdl_drain_bottom(audio_device_id);
    if (audio_device_id != 0) {
        SDL_PauseAudioDevice(audio_device_id, 1);
        ring_clear();
    }
}

void i2s_sdl_drop_buffers(void) {
    if (current_buf_valid) {
        current_buf_valid = false;
        if (done_cb != nullptr) {
            done_cb(done_cb_user_data, current_buf.buffer, current_buf.size, 0);
        }
    }
    while (bq_count != 0) {
        i2s_buf_entry entry = buf_queue[bq_head];
        bq_head = (bq_head + 1) % kQueueEntries;
        bq_count--;
        if (done_cb != nullptr) {
            done_cb(done_cb_user_data, entry.buffer, entry.size, 0);
        }
    }
}

// The device stays open: the next configuration keeps it when it asks the
// same format, and closes it otherwise (or the end of the run does).
void i2s_sdl_cleanup_bottom(uint32_t audio_device_id) {
    i2s_sdl_drain_bottom(audio_device_id);
    bq_head = bq_tail = bq_count = 0;
    wav_close();
}

void i2s_sdl_set_capture_path(const char *path) {
    wav_set_path(path);
}
