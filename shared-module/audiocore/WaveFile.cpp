// WaveFile: the RIFF header walk at construction, and the chunked pulls.
// The file is untrusted: every field is checked against what was actually
// read, and a short read is an error, never data.
#include "shared-module/audiocore/WaveFile.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"

namespace {

constexpr uint32_t kDefaultHalf = 256;
constexpr uint32_t kMaxBufferLength = 512;

// The body of the "fmt " chunk as read (little-endian fields).
struct wave_format_chunk {
    uint16_t audio_format;
    uint16_t num_channels;
    uint32_t sample_rate;
    uint32_t byte_rate;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_params;
    uint16_t valid_bits_per_sample;
    uint32_t channel_mask;
    uint16_t extended_audio_format;
    uint8_t extended_guid[14];
};
static_assert(sizeof(wave_format_chunk) == 40);

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads exactly `size` bytes; OSError with the stream's error, or EIO when
// the stream ended first.
void read_exactly(ql_obj_t file, void *buf, uint32_t size) {
    int errcode = 0;
    size_t got = ql_stream_rw(file, buf, size, &errcode, 0);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
    if (got != size) {
        ql_raise_OSError(EIO);
    }
}

// Seeks to `offset` from the start; the stream's error number, or 0.
int seek_to(ql_obj_t file, ql_off_t offset, int whence) {
    const ql_stream_p_t *stream = ql_get_stream(file);
    ql_stream_seek_t seek = {offset, whence};
    int errcode = 0;
    if (stream->ioctl(file, QL_STREAM_SEEK, (uintptr_t)&seek, &errcode) == QL_STREAM_ERROR) {
        return errcode;
    }
    return 0;
}

void seek_or_raise(ql_obj_t file, ql_off_t offset, int whence) {
    int errcode = seek_to(file, offset, whence);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
}

// The current position of the stream.
uint32_t tell(ql_obj_t file) {
    const ql_stream_p_t *stream = ql_get_stream(file);
    ql_stream_seek_t seek = {0, 1};  // SEEK_CUR
    int errcode = 0;
    if (stream->ioctl(file, QL_STREAM_SEEK, (uintptr_t)&seek, &errcode) == QL_STREAM_ERROR) {
        ql_raise_OSError(errcode);
    }
    return (uint32_t)seek.offset;
}

bool format_supported(const wave_format_chunk &format, uint32_t chunk_size) {
    if (chunk_size != 40 && format.audio_format != kFormatPcm) {
        return false;
    }
    if (format.num_channels > 2 || format.bits_per_sample > 16) {
        return false;
    }
    if (chunk_size == 18 && format.extra_params != 0) {
        return false;
    }
    if (chunk_size == 40 && (format.audio_format != kFormatExtensible || format.extended_audio_format != kFormatPcm ||
                             format.valid_bits_per_sample != format.bits_per_sample)) {
        return false;
    }
    return true;
}

} // namespace

void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ql_obj_t file, ql_obj_t buffer) {
    ql_get_stream_raise(file, QL_STREAM_OP_READ | QL_STREAM_OP_IOCTL);
    self->file = file;
    seek_or_raise(file, 0, 0);

    uint8_t riff[16];
    read_exactly(file, riff, sizeof(riff));
    if (memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVEfmt ", 8) != 0) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
    }
    uint8_t size_bytes[4];
    read_exactly(file, size_bytes, 4);
    uint32_t format_size = le32(size_bytes);
    if (format_size > sizeof(wave_format_chunk)) {
        ql_raise_ValueError(QL_MSG(invalid_format_chunk_size));
    }
    // A chunk shorter than 16 bytes leaves the fields it does not cover
    // zero, so it is refused as a format of no channels.
    wave_format_chunk format = {};
    read_exactly(file, &format, format_size);
    if (!format_supported(format, format_size) || format.num_channels == 0 || format.sample_rate == 0 ||
        (format.bits_per_sample != 8 && format.bits_per_sample != 16)) {
        ql_raise_ValueError(QL_MSG(format_not_supported));
    }
    self->base.sample_rate = format.sample_rate;
    self->base.channel_count = (uint8_t)format.num_channels;
    self->base.bits_per_sample = (uint8_t)format.bits_per_sample;
    self->base.samples_signed = format.bits_per_sample > 8;
    self->base.max_buffer_length = kMaxBufferLength;
    self->base.single_buffer = false;

    for (;;) {
        uint8_t header[8];
        read_exactly(file, header, sizeof(header));
        if (memcmp(header, "data", 4) == 0) {
            self->file_length = le32(header + 4);
            break;
        }
        // A size past the largest forward seek would turn into a step back
        // (and the walk would read the same header for ever): such a chunk
        // ends past any file, as if the stream ended first.
        uint32_t chunk_size = le32(header + 4);
        if (chunk_size > (uint32_t)std::numeric_limits<ql_off_t>::max()) {
            ql_raise_OSError(EIO);
        }
        seek_or_raise(file, (ql_off_t)chunk_size, 1);
    }
    self->data_start = tell(file);
    self->bytes_remaining = 0;  // until the first reset

    if (buffer != QL_OBJ_NULL) {
        ql_buffer_info_t bufinfo;
        ql_held_buffer_take(&self->program_buffer, buffer, &bufinfo, QL_BUFFER_WRITE);
        self->len = (uint32_t)(bufinfo.len / 2);
    } else {
        self->len = kDefaultHalf;
        self->buffer = static_cast<uint8_t *>(m_malloc_helper(kDefaultHalf, M_MALLOC_FLAG_RAISE));
        self->second_buffer = static_cast<uint8_t *>(m_malloc_helper(kDefaultHalf, M_MALLOC_FLAG_RAISE));
    }
}

void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self) {
    self->buffer = nullptr;
    self->second_buffer = nullptr;
    ql_held_buffer_release(&self->program_buffer);
    audiosample_mark_deinit(&self->base);
}

static void audioio_wavefile_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto self = ql_obj_to_ptr<audioio_wavefile_obj_t>(self_in);
    if (single_channel_output && channel == 1) {
        return;
    }
    self->bytes_remaining = self->file_length;
    seek_or_raise(self->file, self->data_start, 0);
    self->read_count = 0;
    self->left_read_count = 0;
    self->right_read_count = 0;
}

// The half that `first` names, asked again of the program's buffer when
// the halves are there: the program may have resized it since the last
// pull.  Null when it no longer holds both halves.
static uint8_t *half_of(audioio_wavefile_obj_t *self, bool first) {
    if (self->program_buffer.obj == QL_OBJ_NULL) {
        return first ? self->buffer : self->second_buffer;
    }
    ql_buffer_info_t bufinfo;
    if (!ql_held_buffer_get(&self->program_buffer, &bufinfo, QL_BUFFER_WRITE) || bufinfo.len < 2 * (size_t)self->len) {
        return nullptr;
    }
    return static_cast<uint8_t *>(bufinfo.buf) + (first ? 0 : self->len);
}

// Reads the next chunk into the half the read count picks; false on a
// short read or a program buffer too short for the halves.  A stream error
// (a closed file) is raised: the consumer reports it, or the program's own
// play() raises it.
static bool read_next_chunk(audioio_wavefile_obj_t *self) {
    uint32_t size = self->len < self->bytes_remaining ? self->len : self->bytes_remaining;
    bool first_half = (self->buffer_index & 1) == 0;
    uint8_t *half = half_of(self, first_half);
    if (half == nullptr) {
        return false;
    }
    const ql_stream_p_t *stream = ql_get_stream(self->file);
    int errcode = 0;
    ql_uint_t got = stream->read(self->file, half, size, &errcode);
    if (got == QL_STREAM_ERROR) {
        ql_raise_OSError(errcode);
    }
    if (got != size) {
        return false;
    }
    self->bytes_remaining -= size;
    // The last chunk is padded to whole words with silence.
    if (self->bytes_remaining == 0 && size % 4 != 0) {
        uint32_t padded = (size + 3) & ~3u;
        if (self->base.bits_per_sample == 8) {
            memset(half + size, 0x80, padded - size);
        } else {
            memset(half + size, 0, padded - size);
        }
        size = padded;
    }
    if (first_half) {
        self->buffer_length = size;
    } else {
        self->second_buffer_length = size;
    }
    self->buffer_index++;
    self->read_count++;
    return true;
}

static audioio_get_buffer_result_t audioio_wavefile_get_buffer(ql_obj_t self_in, bool single_channel_output,
                                                               uint8_t channel, uint8_t **buffer,
                                                               uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<audioio_wavefile_obj_t>(self_in);
    if (!single_channel_output) {
        channel = 0;
    }
    uint32_t channel_read_count = channel == 1 ? self->right_read_count : self->left_read_count;
    if (channel_read_count == self->read_count) {
        if (self->bytes_remaining == 0) {
            *buffer = nullptr;
            *buffer_length = 0;
            return GET_BUFFER_DONE;
        }
        if (!read_next_chunk(self)) {
            return GET_BUFFER_ERROR;
        }
    }
    bool first = ((channel_read_count + self->buffer_index - self->read_count + 1) & 1) != 0;
    *buffer = half_of(self, first);
    if (*buffer == nullptr) {
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    *buffer_length = first ? self->buffer_length : self->second_buffer_length;
    if (channel == 1) {
        self->right_read_count++;
        *buffer += self->base.bits_per_sample / 8;
    } else {
        self->left_read_count++;
    }
    return self->bytes_remaining != 0 ? GET_BUFFER_MORE_DATA : GET_BUFFER_DONE;
}

const audiosample_p_t audioio_wavefile_proto = {QL_QSTR_protocol_audiosample, audioio_wavefile_reset_buffer,
                                                audioio_wavefile_get_buffer};
