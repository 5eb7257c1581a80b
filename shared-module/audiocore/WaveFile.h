// audiocore.WaveFile: a WAV file streamed from its stream one chunk at a
// time into two alternating storage halves, read while the audio plays.
#pragma once
#include "shared-module/audiocore/__init__.h"

struct audioio_wavefile_obj_t {
    audiosample_base_t base;
    ql_ptr<uint8_t> buffer;  // first half; null once deinitialised
    uint32_t buffer_length;  // bytes last read into it
    ql_ptr<uint8_t> second_buffer;
    uint32_t second_buffer_length;
    uint32_t file_length;      // of the "data" chunk
    uint32_t data_start;       // file position of its first byte
    uint16_t buffer_index;     // chunks read; its low bit picks the half the next read fills
    uint32_t bytes_remaining;  // of the data chunk, not yet read
    uint32_t len;              // size of each half
    ql_obj_t file;
    uint32_t read_count;  // chunks read since the last rewind
    uint32_t left_read_count;
    uint32_t right_read_count;
};

extern const audiosample_p_t audioio_wavefile_proto;

// Parses the header of `file` (a stream with read and ioctl); `buffer` of
// `buffer_size` bytes gives the two halves, or null for two of 256 bytes on
// the collected heap.
void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ql_obj_t file, uint8_t *buffer,
                                           size_t buffer_size);
void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self);
