// The host half of the SDL I2S device "i2s_sdl": the block queue and the
// playback clock on simulated time, the SDL audio output with its ring, and
// the WAV capture.  The driver half (i2s_sdl.cpp) calls only these
// functions; the host half calls back only through the completion callback,
// from the hardware-scheduler context.
#pragma once
#include <cstddef>
#include <cstdint>

struct i2s_sdl_init_params {
    uint32_t sample_rate;
    uint8_t channels;
    uint8_t bits_per_sample;
    bool earless;
    uint32_t *audio_device_id;  // receives the SDL device id, 0 when none is open
};

// A finished block: its start on the simulated clock, 0 for a block that
// was dropped before it played.
typedef void (*i2s_sdl_done_cb_t)(void *user_data, void *buffer, size_t size, uint64_t start_time_us);

// Opens the SDL output (unless earless, or when the host has none: then a
// one-line notice and the device runs earless) and the capture.  0, or -1.
int i2s_sdl_init_bottom(const struct i2s_sdl_init_params *params);
void i2s_sdl_set_done_callback(i2s_sdl_done_cb_t cb, void *user_data);
// Queues a block to play for `duration_us`; a block that finds the queue
// full goes straight back through the callback, unplayed.
void i2s_sdl_submit_buffer(uint32_t audio_device_id, void *buffer, size_t size, uint32_t duration_us);
void i2s_sdl_start_bottom(uint32_t audio_device_id);
// Stops the clock: the SDL output pauses and forgets the bytes it has not
// played yet.
void i2s_sdl_stop_bottom(uint32_t audio_device_id);
// Stops the clock after the last block has been handed over: the host's
// output, which runs behind the simulated clock, still plays it out.
void i2s_sdl_drain_bottom(uint32_t audio_device_id);
// Hands the playing block and every queued one back through the callback.
void i2s_sdl_drop_buffers(void);
// Stops, empties the queue without callbacks, closes the capture and the
// SDL device.
void i2s_sdl_cleanup_bottom(uint32_t audio_device_id);
void i2s_sdl_set_capture_path(const char *path);

