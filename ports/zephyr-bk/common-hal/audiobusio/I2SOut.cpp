// The board's I2S output: plays one audio source through the RTOS I2S
// device.  Four blocks circulate between the audio thread and the device:
// the thread takes a free block from the slab, fills it from the source and
// writes it; the device returns it when it has played it.
//
// The stream is always two-channel and signed: a one-channel source has
// each sample duplicated into both channels, so it plays at its own rate,
// and unsigned samples are converted.  A source buffer that does not fit
// the block is kept and continues the next block, and a frame split between
// two buffers is put back together, so no sample is lost whatever sizes the
// source hands out.  When the source ends, the thread writes the last
// block, drains the device and waits for every block to come back; then
// `playing` turns false.
#include "common-hal/audiobusio/I2SOut.h"

#include <cstring>

#include "platform/drivers/i2s.h"
#include "common-hal/audiobusio/audio_thread_call.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/audiobusio/I2SOut.h"
#include "shared-module/audiocore/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "py/translate.h"

namespace {

constexpr uint32_t kBlocks = 4;
constexpr int kThreadPriority = 5;
constexpr int32_t kWriteTimeoutMs = 1000;
// The fastest frame clock the output drives, the top rate of audio DACs.
// Above it a block would take less than the device's clock can count, and
// a rate read from a file or given by a program must not get that far.
constexpr uint32_t kMaxSampleRate = 384000;

audiobusio_i2sout_obj_t i2s0_obj;

// ---------------------------------------------------------------- filling blocks

bool on_audio_thread(const audiobusio_i2sout_obj_t *self);

// Code the source runs (a read hook) may stop, deinitialise or play the
// output again from inside the pull: `kept` is false then, and nothing of
// the pull is used.
struct pull_call {
    audiobusio_i2sout_obj_t *self;
    audioio_get_buffer_result_t result;
    bool kept;
};

bool pull_kept(const audiobusio_i2sout_obj_t *self, uint32_t stops, ql_obj_t sample) {
    return self->stops == stops && audiosample_pull_kept(nullptr, &self->sample, sample);
}

void pull_source(void *ctx) {
    auto call = static_cast<pull_call *>(ctx);
    const ql_obj_t sample = call->self->sample;
    const uint32_t stops = call->self->stops;
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    call->result = audiosample_get_buffer(sample, false, 0, &buffer, &length);
    call->kept = pull_kept(call->self, stops, sample);
    if (call->kept) {
        call->self->pending = buffer;
        call->self->pending_length = call->result == GET_BUFFER_ERROR ? 0 : length;
    }
}

void reset_source(void *ctx) {
    auto call = static_cast<pull_call *>(ctx);
    const ql_obj_t sample = call->self->sample;
    const uint32_t stops = call->self->stops;
    audiosample_reset_buffer(sample, false, 0);
    call->kept = pull_kept(call->self, stops, sample);
}

// An error the source raised on the audio thread is a line on the console,
// never an exception out of the program's next, unrelated call.  While
// play() primes the output on the program's thread, play() itself raises
// it instead.
void report_background_error(audiobusio_i2sout_obj_t *self) {
    if (self->error != QL_OBJ_NULL && k_current_get() != self->main_thread) {
        background_callback_report_error_later(self->error);
        self->error = QL_OBJ_NULL;
    }
}

// The sound has ended of itself (played out, or its source or the device
// failed): `playing` falls, and a sound that has ended is not paused either,
// though a pause came while its last pull or write was under way.
void sound_ended(audiobusio_i2sout_obj_t *self) {
    self->playing = false;
    self->paused = false;
}

// An exception from the source ends the sound, as a source that cannot go
// on does: `playing` falls and the error is reported as above.
void source_failed(audiobusio_i2sout_obj_t *self) {
    self->stopping = true;
    sound_ended(self);
    self->pending_length = 0;
    report_background_error(self);
}

// A pull that raised: the sound ends, unless the source's code ended this
// play itself before it raised (the output then stays as that code left
// it, and only the error is left to report).
void pull_failed(audiobusio_i2sout_obj_t *self, uint32_t stops) {
    if (self->stops == stops) {
        source_failed(self);
    } else {
        report_background_error(self);
    }
}

// Runs one of the source's operations.  On the output's own thread a
// source that reads memory alone is pulled inside the program's native
// work too, as a board's DMA plays on while its processor computes; one
// that may run read code (a file, a stream) waits for the program's turn
// first, never inside a primitive of the program's.
bool call_source(audiobusio_i2sout_obj_t *self, void (*fn)(void *ctx), pull_call *call) {
    const bool waits_for_turn = on_audio_thread(self) && !audiosample_pulls_memory_only(self->sample);
    if (waits_for_turn) {
        k_beside_turns_leave();
    }
    const bool ok = audio_thread_call(fn, call, &self->error);
    if (waits_for_turn) {
        k_thread_beside_turns_set(k_current_get(), true);
    }
    return ok;
}

// Takes the source's next buffer into `pending`; false when the source
// failed or has nothing more to give.
bool refill(audiobusio_i2sout_obj_t *self) {
    const uint32_t stops = self->stops;
    if (self->pending_last) {
        self->pending_last = false;
        if (!self->loop || !self->copied_since_reset) {
            self->source_done = true;
            return false;
        }
        pull_call reset = {self, GET_BUFFER_ERROR, false};
        if (!call_source(self, reset_source, &reset)) {
            pull_failed(self, stops);
            return false;
        }
        if (!reset.kept) {
            return false;
        }
        // A frame cut short by the source's end is not played, so every
        // round starts on a frame's first byte.
        self->partial_length = 0;
        self->copied_since_reset = false;
    }
    pull_call call = {self, GET_BUFFER_ERROR, false};
    if (!call_source(self, pull_source, &call)) {
        pull_failed(self, stops);
        return false;
    }
    if (!call.kept) {
        return false;
    }
    if (call.result == GET_BUFFER_ERROR) {
        // A source that cannot go on ends the sound as an exception does,
        // so a program waiting for `playing` to fall sees it fall.
        source_failed(self);
        return false;
    }
    self->pending_last = call.result == GET_BUFFER_DONE;
    return true;
}

// One source frame as one frame of the stream, which is always two-channel
// and signed: a one-channel sample goes to both channels, and an unsigned
// sample (centred on 0x80 or 0x8000) has the top bit of its most
// significant byte flipped, so that silence is zero and the device, SDL
// and the trace hear the sound the source holds.
void put_frame(const audiobusio_i2sout_obj_t *self, uint8_t *out, const uint8_t *frame) {
    size_t sample_bytes = self->bytes_per_sample;
    for (size_t channel = 0; channel < 2; channel++) {
        const uint8_t *sample = frame + (self->channel_count == 2 ? channel * sample_bytes : 0);
        uint8_t *to = out + channel * sample_bytes;
        memcpy(to, sample, sample_bytes);
        to[sample_bytes - 1] ^= self->sign_flip;
    }
}

void take_pending(audiobusio_i2sout_obj_t *self, size_t count) {
    self->pending += count;
    self->pending_length -= (uint32_t)count;
}

// Copies whole frames of the pending buffer into `out`, as many as fit.  A
// source may end a buffer inside a frame: those bytes wait in `partial`
// and the next buffer completes the frame.  Answers the bytes written.
size_t copy_frames(audiobusio_i2sout_obj_t *self, uint8_t *out, size_t space) {
    size_t in_frame = (size_t)self->bytes_per_sample * self->channel_count;
    size_t out_frame = (size_t)self->bytes_per_sample * 2;
    size_t written = 0;
    while (written + out_frame <= space && self->partial_length + self->pending_length >= in_frame) {
        const uint8_t *frame = self->pending;
        if (self->partial_length != 0) {
            size_t missing = in_frame - self->partial_length;
            memcpy(self->partial + self->partial_length, self->pending, missing);
            self->partial_length = 0;
            frame = self->partial;
            take_pending(self, missing);
        } else {
            take_pending(self, in_frame);
        }
        put_frame(self, out + written, frame);
        written += out_frame;
    }
    if (self->pending_length != 0 && self->partial_length + self->pending_length < in_frame) {
        memcpy(self->partial + self->partial_length, self->pending, self->pending_length);
        self->partial_length = (uint8_t)(self->partial_length + self->pending_length);
        take_pending(self, self->pending_length);
    }
    if (written != 0) {
        self->copied_since_reset = true;
    }
    return written;
}

// Fills the block from the source; what the source does not give now is
// silence.  Every pass either moves bytes or ends: a pull that yields
// nothing (a source with nothing ready yet) ends this block, so a source
// can never hold the thread, or the program priming the output, in a loop
// that neither plays nor lets Ctrl-C and the board's shutdown through.
// False when code the source ran stopped, deinitialised or played the
// output again: that ended this play, and the block, which a stop on the
// program's thread releases with the slab, is not touched again.
bool fill_buffer(audiobusio_i2sout_obj_t *self, uint8_t *block, size_t size) {
    const uint32_t stops = self->stops;
    size_t filled = 0;
    if (self->sample != QL_OBJ_NULL && !self->paused && !self->stopping) {
        while (filled < size) {
            // The rest of a buffer from a source deinitialised since is not
            // read; the next pull finds the source ended.
            if (self->pending_length != 0 && !audiosample_kept_buffer_readable(self->sample)) {
                self->pending_length = 0;
            }
            if (self->pending_length == 0) {
                if (self->source_done) {
                    break;
                }
                bool more = refill(self);
                if (self->stops != stops) {
                    return false;
                }
                if (!more) {
                    break;
                }
                if (self->pending_length == 0 && !self->pending_last) {
                    break;
                }
            }
            filled += copy_frames(self, block + filled, size - filled);
        }
        // A buffer fully used that was the last: the end is known now, so
        // the block just filled is the last one.
        if (self->pending_length == 0 && self->pending_last && !self->loop) {
            self->source_done = true;
        }
    }
    memset(block + filled, 0, size - filled);
    return true;
}

// ---------------------------------------------------------------- the audio thread

// Writes a block; false when the thread must end (the block is then back in
// the slab).  A stream stopped by pause refuses writes until it has played
// out: the thread waits for that, then starts it again.  Once `stop()` has
// begun nothing more is written or started: its drop has already emptied
// the device, and a block written after it would stay queued on a slab
// that `stop()` is about to release.
bool write_block(audiobusio_i2sout_obj_t *self, void *block) {
    for (;;) {
        if (self->stopping) {
            k_mem_slab_free(&self->mem_slab, block);
            return false;
        }
        int result = i2s_write(self->i2s_dev, block, self->block_size);
        if (result == 0) {
            if (self->restart_needed && !self->stopping) {
                self->restart_needed = false;
                i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_START);
            }
            return true;
        }
        if (result == -EIO && self->restart_needed) {
            k_sleep(K_TICKS(1));
            continue;
        }
        if (!self->stopping) {
            printk("i2s_write failed: %d\n", result);
            sound_ended(self);
        }
        k_mem_slab_free(&self->mem_slab, block);
        return false;
    }
}

// After the last block: drain the device and take every block back, so that
// `playing` turns false when the sound has been heard to its end.
void drain_and_end(audiobusio_i2sout_obj_t *self) {
    i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN);
    void *blocks[kBlocks];
    uint32_t held = 0;
    while (held < kBlocks && k_mem_slab_alloc(&self->mem_slab, &blocks[held], K_FOREVER) == 0) {
        held++;
    }
    for (uint32_t i = 0; i < held; i++) {
        k_mem_slab_free(&self->mem_slab, blocks[i]);
    }
    // A pause that came after the last block was written let the device
    // play on to the end.
    if (!self->stopping) {
        sound_ended(self);
    }
}

bool end_input_code(void *thread) {
    return audio_thread_call_cancel_input(static_cast<k_tid_t>(thread));
}

// A mixer voice stopped while its source's code runs here ends that code
// alone; the mixer's pull goes on.
const audiosample_input_ending input_ending = {end_input_code, audio_thread_call_input_ended};

void audio_thread_func(void *p1, void *p2, void *p3) {
    auto self = static_cast<audiobusio_i2sout_obj_t *>(p1);
    audiosample_pull_in_background(&input_ending, k_current_get());
    background_callback_not_on_this_thread();
    for (;;) {
        if (self->stopping) {
            return;
        }
        if (self->source_done) {
            drain_and_end(self);
            return;
        }
        void *block;
        if (k_mem_slab_alloc(&self->mem_slab, &block, K_FOREVER) != 0) {
            return;
        }
        while (self->paused && !self->stopping) {
            k_sem_take(&self->wake, K_FOREVER);
        }
        if (self->stopping) {
            k_mem_slab_free(&self->mem_slab, block);
            return;
        }
        // A stop from the source's code on this thread keeps the slab
        // until the thread is joined.
        if (!fill_buffer(self, static_cast<uint8_t *>(block), self->block_size)) {
            k_mem_slab_free(&self->mem_slab, block);
            return;
        }
        if (!write_block(self, block)) {
            return;
        }
    }
}

bool on_audio_thread(const audiobusio_i2sout_obj_t *self) {
    return self->thread_id != nullptr && k_current_get() == self->thread_id;
}

// Stops everything and raises the RTOS error.
[[noreturn]] void fail(audiobusio_i2sout_obj_t *self, int error) {
    common_hal_audiobusio_i2sout_stop(self);
    raise_zephyr_error(error);
    __builtin_unreachable();
}

} // namespace

ql_obj_t common_hal_audiobusio_i2sout_construct_from_device(audiobusio_i2sout_obj_t *self,
                                                            const struct device *device) {
    // An output deinitialised from its own source's code still holds its
    // ended thread and slab.
    common_hal_audiobusio_i2sout_stop(self);
    // Made again by that code itself, on the output's own thread: the
    // record holds the running thread and its slab, which the next stop
    // joins and releases.  The stop above left the output stopped, so it
    // only takes its device back.
    if (on_audio_thread(self)) {
        self->i2s_dev = device;
        return QL_OBJ_FROM_PTR(self);
    }
    uint32_t stops = self->stops;
    memset(static_cast<void *>(self), 0, sizeof(*self));
    self->stops = stops;
    self->base.type = &audiobusio_i2sout_type;
    self->i2s_dev = device;
    self->sample = QL_OBJ_NULL;
    self->error = QL_OBJ_NULL;
    k_sem_init(&self->wake, 0, K_SEM_MAX_LIMIT);
    return QL_OBJ_FROM_PTR(self);
}

void common_hal_audiobusio_i2sout_raise_error(audiobusio_i2sout_obj_t *self) {
    ql_obj_t error = self->error;
    if (error != QL_OBJ_NULL) {
        self->error = QL_OBJ_NULL;
        nlr_raise(error);
    }
}

void common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, ql_obj_t sample, bool loop) {
    // The output's own thread, running its source's code, cannot wait for
    // itself to end and then start itself again.
    if (on_audio_thread(self)) {
        ql_raise_RuntimeError(QL_MSG(output_played_from_its_source));
    }
    common_hal_audiobusio_i2sout_stop(self);
    sample = audiosample_source(sample);
    const audiosample_base_t *base = audiosample_base(sample);
    audiosample_check_for_deinit(base);
    if (base->sample_rate == 0 || base->sample_rate > kMaxSampleRate) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_in_range), QL_QSTR_sample_rate, 1, (int)kMaxSampleRate);
    }
    self->loop = loop;
    self->bytes_per_sample = base->bits_per_sample / 8;
    self->channel_count = base->channel_count;
    self->sign_flip = base->samples_signed ? 0 : 0x80;
    self->stopping = false;
    self->source_done = false;
    self->restart_needed = false;
    self->pending = nullptr;
    self->pending_length = 0;
    self->pending_last = false;
    self->partial_length = 0;
    self->copied_since_reset = false;
    self->main_thread = k_current_get();
    // Whole two-channel frames, and the slab's word alignment.
    size_t block_size = (size_t)base->max_buffer_length * (base->channel_count == 1 ? 2 : 1);
    self->block_size = (block_size + 7) & ~(size_t)7;
    if (self->block_size == 0) {
        self->block_size = 8;
    }
    size_t slab_bytes = kBlocks * self->block_size;
    self->slab_buffer = static_cast<uint8_t *>(port_malloc(slab_bytes, true));
    if (self->slab_buffer == nullptr) {
        m_malloc_fail(slab_bytes);
    }
    self->sample = sample;
    int result = k_mem_slab_init(&self->mem_slab, self->slab_buffer, self->block_size, kBlocks);
    if (result != 0) {
        fail(self, result);
    }
    i2s_config config = {base->bits_per_sample,
                         2,
                         (uint8_t)(self->left_justified ? I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED : I2S_FMT_DATA_FORMAT_I2S),
                         I2S_OPT_BIT_CLK_CONTROLLER | I2S_OPT_FRAME_CLK_CONTROLLER,
                         base->sample_rate,
                         &self->mem_slab,
                         self->block_size,
                         kWriteTimeoutMs};
    while ((result = i2s_configure(self->i2s_dev, I2S_DIR_TX, &config)) == -EAGAIN) {
        if (ql_hal_is_interrupted()) {
            common_hal_audiobusio_i2sout_stop(self);
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        k_sleep(K_TICKS(1));
    }
    if (result != 0) {
        fail(self, result);
    }
    // The output starts every source from its beginning.  Code the source
    // runs here and while the first blocks are filled is the program's
    // own: when it stops, deinitialises or plays the output again, that
    // call has ended this play (and released its slab), and play() ends
    // at once, raising what the source raised after it.
    const uint32_t stops = self->stops;
    pull_call reset = {self, GET_BUFFER_ERROR, false};
    if (!audio_thread_call(reset_source, &reset, &self->error)) {
        if (self->stops == stops) {
            common_hal_audiobusio_i2sout_stop(self);
        }
        common_hal_audiobusio_i2sout_raise_error(self);
    }
    if (!reset.kept) {
        return;
    }
    for (uint32_t i = 0; i < kBlocks && !self->source_done && !self->stopping; i++) {
        void *block;
        k_mem_slab_alloc(&self->mem_slab, &block, K_NO_WAIT);
        if (!fill_buffer(self, static_cast<uint8_t *>(block), self->block_size)) {
            common_hal_audiobusio_i2sout_raise_error(self);
            return;
        }
        result = i2s_write(self->i2s_dev, block, self->block_size);
        if (result != 0) {
            printk("i2s_write failed: %d\n", result);
            k_mem_slab_free(&self->mem_slab, block);
            fail(self, result);
        }
    }
    if (self->error != QL_OBJ_NULL) {
        common_hal_audiobusio_i2sout_stop(self);
        common_hal_audiobusio_i2sout_raise_error(self);
    }
    result = i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_START);
    if (result != 0) {
        fail(self, result);
    }
    // A source that failed while the first blocks were filled has ended
    // already: the blocks written still play, and `playing` is false.
    self->playing = !self->stopping;
    self->thread_id = k_thread_create(&self->thread, self->thread_stack, K_THREAD_STACK_SIZEOF(self->thread_stack),
                                      audio_thread_func, self, nullptr, nullptr, kThreadPriority, 0, K_NO_WAIT);
    k_thread_name_set(self->thread_id, "i2sout");
    // Its feeding is device work: it goes on through the program's native
    // calls, but for the pulls that wait for the program's turn.
    k_thread_beside_turns_set(self->thread_id, true);
}

void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self) {
    self->stops++;
    self->playing = false;
    self->paused = false;
    if (self->slab_buffer != nullptr) {
        self->stopping = true;
        k_sem_give(&self->wake);
        // Dropping returns the queued blocks, so a thread waiting for one
        // runs on and ends.  A device deinitialised from the thread's own
        // source code has been dropped already.
        if (self->i2s_dev != nullptr) {
            i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        }
        // Called from the source's code on the output's own thread: the
        // thread writes nothing more and ends when that code returns; the
        // next stop (or the end of the program) joins it and releases the
        // slab, whose block the thread still holds.
        if (on_audio_thread(self)) {
            self->sample = QL_OBJ_NULL;
            self->pending_length = 0;
            return;
        }
        if (self->thread_id != nullptr) {
            // Source code the thread runs that waits (a read hook that
            // sleeps) would hold this call until it returned of itself:
            // it is asked to end, and unwinds from its wait.
            audio_thread_call_cancel(self->thread_id);
            k_thread_join(&self->thread, K_FOREVER);
            self->thread_id = nullptr;
        }
        // The thread may have been inside a write, or a restart, when the
        // drop came: a second drop, with the thread gone, leaves the device
        // holding no block of the slab released below.
        if (self->i2s_dev != nullptr) {
            i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_DROP);
        }
        port_free(self->slab_buffer);
        self->slab_buffer = nullptr;
    }
    self->sample = QL_OBJ_NULL;
    self->pending_length = 0;
}

void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self) {
    if (self->playing && !self->paused) {
        self->paused = true;
        if (i2s_trigger(self->i2s_dev, I2S_DIR_TX, I2S_TRIGGER_STOP) == 0) {
            self->restart_needed = true;
        }
    }
}

void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self) {
    if (self->playing && self->paused) {
        self->paused = false;
        k_sem_give(&self->wake);
    }
}

bool common_hal_audiobusio_i2sout_get_playing(audiobusio_i2sout_obj_t *self) {
    return self->playing;
}

bool common_hal_audiobusio_i2sout_get_paused(audiobusio_i2sout_obj_t *self) {
    return self->paused;
}

bool common_hal_audiobusio_i2sout_deinited(audiobusio_i2sout_obj_t *self) {
    return self->i2s_dev == nullptr;
}

void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self) {
    if (!common_hal_audiobusio_i2sout_deinited(self)) {
        common_hal_audiobusio_i2sout_stop(self);
        self->i2s_dev = nullptr;
    }
}

audiobusio_i2sout_obj_t *board_i2sout(void) {
    return &i2s0_obj;
}

// An error not reported yet when the program ends is reported here, once.
void i2sout_reset(void) {
    // An output deinitialised from its own source's code still holds its
    // ended thread and slab.
    if (i2s0_obj.i2s_dev == nullptr) {
        common_hal_audiobusio_i2sout_stop(&i2s0_obj);
        return;
    }
    common_hal_audiobusio_i2sout_stop(&i2s0_obj);
    ql_obj_t error = i2s0_obj.error;
    if (error != QL_OBJ_NULL) {
        i2s0_obj.error = QL_OBJ_NULL;
        background_callback_report_error(error);
    }
}

// The source and a caught error stay alive while the output holds them.
// A collection on the audio thread also scans the main thread's stack,
// which it cannot reach through the usual root scan of the current stack.
void i2sout_gc_collect(void) {
    gc_collect_root(&i2s0_obj.sample, 1);
    gc_collect_root(&i2s0_obj.error, 1);
    audio_thread_call_gc_collect();
    k_tid_t main_thread = i2s0_obj.main_thread;
    if (main_thread != nullptr && k_current_get() != main_thread) {
        const k_thread_stack_info &stack = main_thread->stack_info;
        gc_collect_root(reinterpret_cast<const void *>(stack.start), stack.size / sizeof(uint32_t));
    }
}
