// audiocore.RawSample: samples the program holds in memory, handed out
// without copying, whole or (double-buffered) one half at a time.
#pragma once
#include "shared-module/audiocore/__init__.h"

struct audioio_rawsample_obj_t {
    audiosample_base_t base;
    ql_ptr<uint8_t> buffer;  // the program's first byte; null once deinitialised
    ql_obj_t buffer_obj;     // the object owning it, kept alive while the sample is
    uint8_t buffer_index;    // the half a double-buffered sample hands out next
};

extern const audiosample_p_t audioio_rawsample_proto;

void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ql_obj_t buffer_obj, uint8_t *buffer,
                                            uint32_t len, uint8_t bytes_per_sample, bool samples_signed,
                                            uint8_t channel_count, uint32_t sample_rate, bool single_buffer);
void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self);
