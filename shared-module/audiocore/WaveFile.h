// audiocore.WaveFile: a WAV file streamed from its stream one chunk at a
// time into two alternating storage halves, read while the audio plays.
#pragma once
#include "py/heldbuffer.h"
#include "shared-module/audiocore/__init__.h"

struct audioio_wavefile_obj_t {
    audiosample_base_t base;
    ql_ptr<uint8_t> buffer;  // first half of the source's own storage; null with the program's and once deinitialised
    uint32_t buffer_length;  // bytes last read into the first half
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
    ql_held_buffer_t program_buffer;  // the program's buffer holding both halves, or nothing
};

extern const audiosample_p_t audioio_wavefile_proto;

// Parses the header of `file` (a stream with read and ioctl); the writable
// buffer of `buffer` (its length checked) holds the two halves, or, for
// QL_OBJ_NULL, two of 256 bytes on the collected heap do.
void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ql_obj_t file, ql_obj_t buffer);
void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self);
