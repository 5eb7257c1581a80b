// audiocore.RawSample: samples the program holds in memory, handed out
// without copying, whole or (double-buffered) one half at a time.
#pragma once
#include "py/heldbuffer.h"
#include "shared-module/audiocore/__init__.h"

struct audioio_rawsample_obj_t {
    audiosample_base_t base;
    ql_held_buffer_t buffer;  // the program's buffer, asked again at every pull
    uint8_t buffer_index;     // the half a double-buffered sample hands out next
};

extern const audiosample_p_t audioio_rawsample_proto;

// Takes the buffer of buffer_obj (its element type already checked); its
// length now is the sample's max_buffer_length.
void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ql_obj_t buffer_obj,
                                            uint8_t bytes_per_sample, bool samples_signed, uint8_t channel_count,
                                            uint32_t sample_rate, bool single_buffer);
void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self);
