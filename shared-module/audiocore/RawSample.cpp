// RawSample's pulls: the whole buffer, or its halves in turn, every pull the
// last one (a looping consumer starts it again).
#include "shared-module/audiocore/RawSample.h"

void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ql_obj_t buffer_obj, uint8_t *buffer,
                                            uint32_t len, uint8_t bytes_per_sample, bool samples_signed,
                                            uint8_t channel_count, uint32_t sample_rate, bool single_buffer) {
    self->buffer = buffer;
    self->buffer_obj = buffer_obj;
    self->buffer_index = 0;
    self->base.bits_per_sample = (uint8_t)(bytes_per_sample * 8);
    self->base.samples_signed = samples_signed;
    self->base.max_buffer_length = len;
    self->base.channel_count = channel_count;
    self->base.sample_rate = sample_rate;
    self->base.single_buffer = single_buffer;
}

void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self) {
    self->buffer = nullptr;
    self->buffer_obj = QL_OBJ_NULL;
    audiosample_mark_deinit(&self->base);
}

static void audioio_rawsample_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
}

static audioio_get_buffer_result_t audioio_rawsample_get_buffer(ql_obj_t self_in, bool single_channel_output,
                                                                uint8_t channel, uint8_t **buffer,
                                                                uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<audioio_rawsample_obj_t>(self_in);
    uint8_t *start = self->buffer;
    uint32_t length = self->base.max_buffer_length;
    if (!self->base.single_buffer) {
        length /= 2;
        start += length * self->buffer_index;
        self->buffer_index = (uint8_t)(1 - self->buffer_index);
    }
    if (single_channel_output) {
        start += (channel % self->base.channel_count) * (self->base.bits_per_sample / 8);
    }
    *buffer = start;
    *buffer_length = length;
    return GET_BUFFER_DONE;
}

const audiosample_p_t audioio_rawsample_proto = {QL_QSTR_protocol_audiosample, audioio_rawsample_reset_buffer,
                                                 audioio_rawsample_get_buffer};
