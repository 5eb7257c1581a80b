// The effect frame's parts that do not depend on the class: construction,
// attaching and dropping the source, sample conversion and the mix laws.
#include "shared-module/audiofilters/effect_frame.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-module/synthio/synth.h"

void *audio_effect_alloc(audiosample_base_t *base, size_t bytes) {
    // An empty block would leave a consumer pulling nothing for ever.
    void *block = bytes == 0 ? nullptr : m_malloc_maybe_without_collect(bytes);
    if (block == nullptr) {
        audiosample_mark_deinit(base);
        m_malloc_fail(bytes);
    }
    return block;
}

uint32_t audio_effect_line_bytes(audiosample_base_t *base, double bytes) {
    if (!(bytes < 4294967296.0)) {
        audiosample_mark_deinit(base);
        m_malloc_fail(bytes < 1.8e19 ? (size_t)bytes : SIZE_MAX);
    }
    return (uint32_t)bytes;
}

void audio_effect_construct(audiosample_base_t *base, audio_effect_frame_t *frame, const audio_effect_format_t &format) {
    // Whole samples: a buffer smaller than one sample would hand out bytes
    // that no sample ever fills.  A size too large to round fails to be
    // allocated as it is.
    uint32_t sample_bytes = format.bits_per_sample / 8;
    uint64_t rounded = (uint64_t)format.buffer_size + (sample_bytes - format.buffer_size % sample_bytes) % sample_bytes;
    uint32_t buffer_size = rounded > UINT32_MAX ? format.buffer_size : (uint32_t)rounded;
    base->sample_rate = format.sample_rate;
    base->max_buffer_length = buffer_size;
    base->bits_per_sample = format.bits_per_sample;
    base->channel_count = format.channel_count;
    base->samples_signed = format.samples_signed;
    base->single_buffer = false;
    frame->buffer_len = buffer_size;
    for (auto &buffer : frame->buffer) {
        buffer = static_cast<uint8_t *>(audio_effect_alloc(base, buffer_size));
    }
    frame->last_buf_idx = 1;
    frame->sample = QL_OBJ_NULL;
    frame->sample_remaining_buffer = nullptr;
    frame->sample_buffer_length = 0;
    frame->loop = false;
    frame->more_data = false;
}

void audio_effect_deinit(audiosample_base_t *base, audio_effect_frame_t *frame) {
    audiosample_mark_deinit(base);
    frame->buffer[0] = nullptr;
    frame->buffer[1] = nullptr;
}

// The new source's first buffer is taken before anything is stored, and the
// source goes in last: a pull running between these stores sees either the
// old source detached or the new one complete, never the new source with
// the old one's buffer.  Code the source runs meanwhile may deinitialise
// the effect or give it another source: the effect then keeps what that
// code left.  A source that fails at once is not attached.  The source let
// go of is dropped as an input: code its pull runs on the output's thread
// ends, and the output plays on.
void audio_effect_play(audiosample_base_t *base, audio_effect_frame_t *frame, ql_obj_t sample, bool loop) {
    sample = audiosample_must_match(base, sample, false);
    const ql_obj_t previous = frame->sample;
    frame->sample = QL_OBJ_NULL;
    if (previous != sample) {
        audiosample_drop_input(previous);
    }
    bool reset = audiosample_reset_buffer(sample, false, 0);
    if (!audiosample_pull_kept(base, &frame->sample, QL_OBJ_NULL) || !reset) {
        return;
    }
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t result = audiosample_get_buffer(sample, false, 0, &buffer, &length);
    if (!audiosample_pull_kept(base, &frame->sample, QL_OBJ_NULL) || result == GET_BUFFER_ERROR) {
        return;
    }
    frame->sample_remaining_buffer = buffer;
    frame->sample_buffer_length = length / (base->bits_per_sample / 8);
    frame->more_data = result == GET_BUFFER_MORE_DATA;
    frame->loop = loop;
    frame->sample = sample;
}

void audio_effect_stop(audio_effect_frame_t *frame) {
    const ql_obj_t previous = frame->sample;
    frame->sample = QL_OBJ_NULL;
    audiosample_drop_input(previous);
}

static void drop_source(audio_effect_frame_t *frame) {
    frame->sample = QL_OBJ_NULL;
    frame->sample_buffer_length = 0;
    frame->more_data = false;
}

bool audio_effect_refill(audiosample_base_t *base, audio_effect_frame_t *frame) {
    // A source deinitialised while attached is dropped before another
    // sample of its buffer is read.
    if (frame->sample != QL_OBJ_NULL && !audiosample_kept_buffer_readable(frame->sample)) {
        drop_source(frame);
        return true;
    }
    if (frame->sample_buffer_length != 0) {
        return true;
    }
    const ql_obj_t sample = frame->sample;
    bool rewound = false;
    if (!frame->more_data) {
        if (frame->loop && sample != QL_OBJ_NULL) {
            rewound = true;
            bool reset = audiosample_reset_buffer(sample, false, 0);
            if (!audiosample_pull_kept(base, &frame->sample, sample)) {
                return !audiosample_deinited(base);
            }
            if (!reset) {
                drop_source(frame);
            }
        } else {
            frame->sample = QL_OBJ_NULL;
        }
    }
    if (frame->sample == QL_OBJ_NULL) {
        return true;
    }
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t result = audiosample_get_buffer(sample, false, 0, &buffer, &length);
    if (!audiosample_pull_kept(base, &frame->sample, sample)) {
        return !audiosample_deinited(base);
    }
    uint32_t samples = length / (base->bits_per_sample / 8);
    // A looping source with nothing to give after its rewind would be
    // rewound for ever: it is dropped as a failed one is.  A source that
    // raised has had its error reported; the effect plays on without it.
    if (result == GET_BUFFER_ERROR || (rewound && samples == 0 && result == GET_BUFFER_DONE)) {
        drop_source(frame);
        return true;
    }
    frame->sample_remaining_buffer = buffer;
    frame->sample_buffer_length = samples;
    frame->more_data = result == GET_BUFFER_MORE_DATA;
    return true;
}

int32_t audio_effect_mix_down_scale(uint64_t n) {
    int64_t full = (int64_t)(n * 32768) - 28000;
    return full <= 0 ? 0 : (int32_t)(268435455 / full);
}
