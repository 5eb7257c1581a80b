// The board's I2S output record: one static instance on the RTOS I2S device
// "i2s_sdl", fed by an audio thread that pulls the playing source into
// blocks of a four-block slab and writes them to the device.
#pragma once
#include "platform/device.h"
#include "platform/kernel.h"
#include "py/obj.h"

// The audio thread's stack as the board would size it; the platform gives
// it a host stack of at least 256 KiB (a 64-bit mix of stereo chunks and
// the interpreter's frames for Python sources fit in it).
constexpr size_t kI2SOutThreadStack = 16384;

struct audiobusio_i2sout_obj_t {
    ql_obj_base_t base;
    const struct device *i2s_dev;  // null: deinitialised
    ql_obj_t sample;               // null when stopped
    ql_obj_t error;                // raised by the source on the audio thread, until reported
    k_mem_slab mem_slab;
    uint8_t *slab_buffer;  // port heap; null when nothing was started
    k_thread thread;
    K_THREAD_STACK_DEFINE(thread_stack, kI2SOutThreadStack);
    k_tid_t thread_id;
    k_tid_t main_thread;
    k_sem wake;  // resume and stop wake an audio thread holding a block while paused
    // Counts stops: a pull whose code stopped, deinitialised or played the
    // output again finds it changed, and ends there.
    uint32_t stops;
    size_t block_size;
    // What is left of the source's last buffer, copied into the next block.
    uint8_t *pending;
    uint32_t pending_length;
    bool pending_last;     // that buffer was the source's last
    // The start of a frame that a source buffer ended inside of.
    uint8_t partial[4];
    uint8_t partial_length;
    bool copied_since_reset;
    bool left_justified;
    bool playing, paused, loop, stopping;
    bool source_done;     // the source ended: the thread drains the device and ends
    bool restart_needed;  // pause stopped the device: START after the next accepted write
    uint8_t bytes_per_sample;
    uint8_t channel_count;
    uint8_t sign_flip;  // 0x80 for unsigned sources: flips a sample's top bit to make it signed
};

ql_obj_t common_hal_audiobusio_i2sout_construct_from_device(audiobusio_i2sout_obj_t *self,
                                                            const struct device *device);
// Raises, once, what the source raised while play() primed the output.
void common_hal_audiobusio_i2sout_raise_error(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, ql_obj_t sample, bool loop);
void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_playing(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_paused(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_deinited(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self);

// The board's instance: stopped after every program run, and its source
// (and a caught error) marked for the collector.
audiobusio_i2sout_obj_t *board_i2sout(void);
void i2sout_reset(void);
void i2sout_gc_collect(void);
