// RawSample's pulls: the whole buffer, or its halves in turn, every pull the
// last one (a looping consumer starts it again).
//
// The program may resize its buffer while the sample plays, so each pull
// asks the buffer again and hands out only whole frames that it still
// holds, never more than the length it had when the sample was made
// (consumers size their storage from that).  A pull that finds nothing
// left of its part answers an error, which stops the consumer.
#include "shared-module/audiocore/RawSample.h"

#include <algorithm>

void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ql_obj_t buffer_obj,
                                            uint8_t bytes_per_sample, bool samples_signed, uint8_t channel_count,
                                            uint32_t sample_rate, bool single_buffer) {
    ql_buffer_info_t bufinfo;
    ql_held_buffer_take(&self->buffer, buffer_obj, &bufinfo, QL_BUFFER_READ);
    self->buffer_index = 0;
    self->base.bits_per_sample = (uint8_t)(bytes_per_sample * 8);
    self->base.samples_signed = samples_signed;
    self->base.max_buffer_length = (uint32_t)bufinfo.len;
    self->base.channel_count = channel_count;
    self->base.sample_rate = sample_rate;
    self->base.single_buffer = single_buffer;
}

void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self) {
    ql_held_buffer_release(&self->buffer);
    audiosample_mark_deinit(&self->base);
}

static void audioio_rawsample_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
}

static audioio_get_buffer_result_t audioio_rawsample_get_buffer(ql_obj_t self_in, bool single_channel_output,
                                                                uint8_t channel, uint8_t **buffer,
                                                                uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<audioio_rawsample_obj_t>(self_in);
    ql_buffer_info_t bufinfo;
    bool held = ql_held_buffer_get(&self->buffer, &bufinfo, QL_BUFFER_READ);
    size_t sample_bytes = self->base.bits_per_sample / 8;
    size_t frame_bytes = sample_bytes * self->base.channel_count;
    size_t there = std::min(bufinfo.len, (size_t)self->base.max_buffer_length);
    size_t start = 0;
    size_t length = self->base.max_buffer_length;
    if (!self->base.single_buffer) {
        length /= 2;
        start = length * self->buffer_index;
        self->buffer_index = (uint8_t)(1 - self->buffer_index);
    }
    length = there > start ? std::min(length, there - start) : 0;
    length -= length % frame_bytes;
    if (!held || length == 0) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    if (single_channel_output) {
        // The pointer moves to the channel's first sample; the length still
        // counts the whole frames, which the consumer steps through.
        start += (channel % self->base.channel_count) * sample_bytes;
    }
    *buffer = static_cast<uint8_t *>(bufinfo.buf) + start;
    *buffer_length = (uint32_t)length;
    return GET_BUFFER_DONE;
}

const audiosample_p_t audioio_rawsample_proto = {QL_QSTR_protocol_audiosample, audioio_rawsample_reset_buffer,
                                                 audioio_rawsample_get_buffer, nullptr, true};
