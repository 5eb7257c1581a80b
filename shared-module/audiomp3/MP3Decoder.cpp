// MP3Decoder: the input buffer kept from the stream, the frame sync and the
// pulls that decode one frame each.
//
// Reads on the audio thread are non-blocking when the stream can be set so
// (sockets): a stream with nothing to give yet yields silent frames until
// its bytes come, so the audio thread never spins waiting for them.  Refills
// hold the background callbacks off so that the main thread's refill never
// runs in the middle of the audio thread's.
#include "shared-module/audiomp3/MP3Decoder.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"

namespace {

constexpr ql_int_t kPcmBytes = kMP3MaxOutputSamples * 2;
constexpr ql_int_t kDefaultInbufSize = 2048;
// A program's buffer larger than this holds the input buffer too.
constexpr ql_int_t kInbufInProgramBuffer = 11264;
// Free input bytes above which the main thread is asked to refill.
constexpr ql_int_t kRefillThreshold = 512;
// Bytes kept when a search finds no sync word: a header may straddle them.
constexpr ql_int_t kSyncKeep = 16;
// The poll flags of the background refill: readable, plus two bits streams
// ignore.
constexpr uintptr_t kPollFlags = 0x19;

// ---------------------------------------------------------------- holding callbacks off

void allow_callbacks(void *) {
    background_callback_allow();
}

// Holds the background callbacks off until the matching release, and lets
// them go again when an exception leaves meanwhile.
struct callbacks_held {
    nlr_jump_callback_node_t node;
    callbacks_held() {
        background_callback_prevent();
        nlr_push_jump_callback(&node, allow_callbacks);
    }
    void release() {
        nlr_pop_jump_callback(true);
    }
};

// Marks the stream ended when an exception leaves a read or poll of it: a
// stream that raises (a closed one) has failed for good.  Nothing is marked
// before: a read can let the other thread run (a socket read looks at the
// clock), and that thread must not take a read in progress for the end.
struct stream_failure_marked {
    nlr_jump_callback_node_t node;  // first: the callback gets its address
    audiomp3_mp3file_obj_t *self;
    explicit stream_failure_marked(audiomp3_mp3file_obj_t *s) : self(s) {
        nlr_push_jump_callback(&node, failed);
    }
    static void failed(void *ctx) {
        auto marked = static_cast<stream_failure_marked *>(ctx);
        marked->self->eof = true;
        marked->self->refilling = false;
    }
    void release() {
        nlr_pop_jump_callback(false);
    }
};

// ---------------------------------------------------------------- the stream

// The stream's reads, seeks and settimeout may run Python code (a TLS
// socket over a Python socket, a file on a Python block device) that
// deinitialises this decoder, which frees its buffers and decoder state:
// each caller checks after them and fails with OSError EBADF.
void check_still_live(audiomp3_mp3file_obj_t *self) {
    if (self->inbuf.buf == nullptr) {
        ql_raise_OSError(EBADF);
    }
}

ql_int_t unread(const audiomp3_mp3file_obj_t *self) {
    return self->inbuf.write_off - self->inbuf.read_off;
}

ql_int_t free_space(const audiomp3_mp3file_obj_t *self) {
    return self->inbuf.size - unread(self);
}

uint8_t *read_ptr(audiomp3_mp3file_obj_t *self) {
    return static_cast<uint8_t *>(self->inbuf.buf) + self->inbuf.read_off;
}

void stream_set_blocking(audiomp3_mp3file_obj_t *self, bool block_ok) {
    if (self->settimeout_args[0] == QL_OBJ_NULL || self->block_ok == block_ok) {
        return;
    }
    self->block_ok = block_ok;
    self->settimeout_args[2] = block_ok ? ql_const_none : QL_OBJ_NEW_SMALL_INT(0);
    ql_call_method_n_kw(1, 0, self->settimeout_args);
}

// The new position, or the negated error number.
ql_off_t stream_lseek(ql_obj_t stream, ql_off_t offset, int whence) {
    const ql_stream_p_t *proto = ql_get_stream(stream);
    if (proto == nullptr || proto->ioctl == nullptr) {
        return -EINVAL;
    }
    int errcode = 0;
    ql_off_t position = ql_stream_seek(stream, offset, whence, &errcode);
    return position < 0 ? -errcode : position;
}

// Reads into the free space until the stream ends, would block or the
// buffer is full.  Answers the bytes read.  A refill that finds another one
// reading (the other thread's, which a read may let this one interrupt)
// reads nothing: the bytes after the unread ones are that one's to fill.
ql_int_t update_inbuf_always(audiomp3_mp3file_obj_t *self, bool block_ok) {
    check_still_live(self);
    if (self->eof || self->refilling || free_space(self) == 0) {
        return 0;
    }
    callbacks_held held;
    self->refilling = true;
    stream_failure_marked marked(self);
    stream_set_blocking(self, block_ok);
    check_still_live(self);
    mp3_input_buffer_t &inbuf = self->inbuf;
    uint8_t *buf = inbuf.buf;
    if (inbuf.read_off > 0) {
        memmove(buf, buf + inbuf.read_off, (size_t)unread(self));
        inbuf.write_off -= inbuf.read_off;
        inbuf.read_off = 0;
    }
    const ql_stream_p_t *proto = ql_get_stream(self->stream);
    ql_int_t total = 0;
    while (!self->eof && inbuf.write_off < inbuf.size) {
        int errcode = EINVAL;
        ql_uint_t got = QL_STREAM_ERROR;
        if (proto != nullptr && proto->read != nullptr) {
            got = proto->read(self->stream, buf + inbuf.write_off, (ql_uint_t)(inbuf.size - inbuf.write_off),
                              &errcode);
        }
        check_still_live(self);
        if (got == QL_STREAM_ERROR) {
            if (errcode == EAGAIN || errcode == ETIMEDOUT) {
                break;
            }
            // A socket read without waiting reports its peer's close so.
            if (errcode == ENOTCONN) {
                self->eof = true;
                break;
            }
            self->eof = true;
            ql_raise_OSError(errcode);
        }
        if (got == 0) {
            self->eof = true;
        }
        inbuf.write_off += (ql_int_t)got;
        total += (ql_int_t)got;
    }
    marked.release();
    self->refilling = false;
    held.release();
    return total;
}

ql_int_t update_inbuf_half(audiomp3_mp3file_obj_t *self, bool block_ok) {
    if (free_space(self) < self->inbuf.size / 2) {
        return 0;
    }
    return update_inbuf_always(self, block_ok);
}

enum class sync_result { found, end, starved };

// Moves read_off to the next sync word.  A search that finds none and gets
// no new bytes stops rather than spin: a non-blocking one answers
// `starved`, a blocking one (whose stream gave nothing although it may
// wait) `end`.
sync_result find_sync_word(audiomp3_mp3file_obj_t *self, bool block_ok) {
    for (;;) {
        ql_int_t got = update_inbuf_half(self, block_ok);
        int offset = MP3FindSyncWord(read_ptr(self), (int)unread(self));
        if (offset >= 0) {
            self->inbuf.read_off += offset;
            update_inbuf_half(self, block_ok);
            return sync_result::found;
        }
        if (unread(self) > kSyncKeep) {
            self->inbuf.read_off = self->inbuf.write_off - kSyncKeep;
        }
        if (self->eof) {
            return sync_result::end;
        }
        if (got == 0 && update_inbuf_always(self, block_ok) == 0 && !self->eof) {
            // The half rule may have skipped the refill; a real try gave
            // nothing either.
            return block_ok ? sync_result::end : sync_result::starved;
        }
    }
}

// The tag's size from its ten header bytes, or 0 when they are not an
// ID3v2 tag header.
ql_int_t id3v2_size(const uint8_t *h) {
    if (memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || (h[5] & 0x1F) != 0 || h[6] >= 0x80 ||
        h[7] >= 0x80 || h[8] >= 0x80 || h[9] >= 0x80) {
        return 0;
    }
    return (ql_int_t)(((uint32_t)h[6] << 21 | (uint32_t)h[7] << 14 | (uint32_t)h[8] << 7 | h[9]) + 10);
}

void skip_id3v2(audiomp3_mp3file_obj_t *self, bool block_ok) {
    update_inbuf_half(self, block_ok);
    if (unread(self) < 10) {
        return;
    }
    ql_int_t rest = id3v2_size(read_ptr(self));
    if (rest == 0) {
        return;
    }
    ql_int_t from_buffer = rest < unread(self) ? rest : unread(self);
    self->inbuf.read_off += from_buffer;
    rest -= from_buffer;
    if (rest == 0) {
        return;
    }
    ql_off_t position = stream_lseek(self->stream, 0, 1);
    if (position >= 0 && stream_lseek(self->stream, rest, 1) == position + rest) {
        check_still_live(self);
        return;
    }
    // Not seekable that far: read the rest and drop it.
    while (rest > 0 && !self->eof) {
        self->inbuf.read_off = self->inbuf.write_off = 0;
        ql_int_t got = update_inbuf_always(self, true);
        ql_int_t used = got < rest ? got : rest;
        self->inbuf.read_off = used;
        rest -= used;
    }
}

void empty_inbuf(audiomp3_mp3file_obj_t *self) {
    self->inbuf.read_off = self->inbuf.write_off = 0;
}

// ---------------------------------------------------------------- storage

void *alloc_or_fail(audiomp3_mp3file_obj_t *self, size_t size) {
    // Audio bytes only: the collector need not scan them.
    void *block = m_malloc_helper(size, 0);
    if (block == nullptr) {
        common_hal_audiomp3_mp3file_deinit(self);
        m_malloc_fail(size);
    }
    return block;
}

void update_inbuf_cb(void *data);

} // namespace

void common_hal_audiomp3_mp3file_construct(audiomp3_mp3file_obj_t *self, ql_obj_t stream, ql_obj_t buffer_owner,
                                           uint8_t *buffer, size_t buffer_size) {
    self->stream = ql_const_none;
    self->buffer = buffer_owner;
    self->buffer_block = buffer != nullptr ? gc_block_start(buffer) : nullptr;
    if (buffer != nullptr && ((uintptr_t)buffer & 1) != 0) {
        buffer++;
        buffer_size--;
    }
    ql_int_t usable = buffer != nullptr ? (ql_int_t)buffer_size : 0;
    if (usable > kInbufInProgramBuffer) {
        self->pcm_buffer[0] = reinterpret_cast<int16_t *>(buffer);
        self->pcm_buffer[1] = reinterpret_cast<int16_t *>(buffer + kPcmBytes);
        self->inbuf.buf = buffer + 2 * kPcmBytes;
        self->inbuf.size = usable - 2 * kPcmBytes;
    } else {
        self->inbuf.size = kDefaultInbufSize;
        self->inbuf.buf = static_cast<uint8_t *>(alloc_or_fail(self, kDefaultInbufSize));
        if (usable >= 2 * kPcmBytes) {
            self->pcm_buffer[0] = reinterpret_cast<int16_t *>(buffer);
            self->pcm_buffer[1] = reinterpret_cast<int16_t *>(buffer + kPcmBytes);
        } else {
            self->pcm_buffer[0] = static_cast<int16_t *>(alloc_or_fail(self, kPcmBytes));
            self->pcm_buffer[1] = static_cast<int16_t *>(alloc_or_fail(self, kPcmBytes));
        }
    }
    empty_inbuf(self);
    self->decoder = MP3InitDecoder();
    if (self->decoder == nullptr) {
        common_hal_audiomp3_mp3file_deinit(self);
        ql_raise_msg(&ql_type_MemoryError, QL_MSG(couldnt_allocate_decoder));
    }
    common_hal_audiomp3_mp3file_set_file(self, stream);
}

void common_hal_audiomp3_mp3file_set_file(audiomp3_mp3file_obj_t *self, ql_obj_t stream) {
    callbacks_held held;
    self->stream = stream;
    self->settimeout_args[0] = QL_OBJ_NULL;
    ql_load_method_maybe(stream, QL_QSTR_settimeout, self->settimeout_args);
    empty_inbuf(self);
    self->eof = false;
    self->refilling = false;
    self->block_ok = false;
    stream_set_blocking(self, true);
    self->other_channel = -1;
    // A leading tag is passed over before the search: bytes of its pictures
    // can look like frame headers.
    skip_id3v2(self, true);
    check_still_live(self);
    memset(self->pcm_buffer[0], 0, kPcmBytes);
    memset(self->pcm_buffer[1], 0, kPcmBytes);
    MP3ClearDecoder(self->decoder);

    MP3FrameInfo info;
    for (;;) {
        if (find_sync_word(self, true) != sync_result::found) {
            ql_raise_RuntimeError(QL_MSG(failed_to_parse_mp3_file));
        }
        if (unread(self) >= 4 && MP3GetNextFrameInfo(self->decoder, &info, read_ptr(self)) == ERR_MP3_NONE) {
            break;
        }
        if (unread(self) < 4 && self->eof) {
            ql_raise_RuntimeError(QL_MSG(failed_to_parse_mp3_file));
        }
        if (unread(self) >= 4) {
            self->inbuf.read_off++;
        }
    }
    self->base.sample_rate = (uint32_t)info.samprate;
    self->base.channel_count = (uint8_t)info.nChans;
    self->base.bits_per_sample = 16;
    self->base.samples_signed = true;
    self->base.single_buffer = false;
    self->base.max_buffer_length = (uint32_t)info.outputSamps * 2;
    self->samples_decoded = 0;
    held.release();
}

void common_hal_audiomp3_mp3file_deinit(audiomp3_mp3file_obj_t *self) {
    audiosample_mark_deinit(&self->base);
    MP3FreeDecoder(self->decoder);
    self->decoder = nullptr;
    self->inbuf.buf = nullptr;
    self->pcm_buffer[0] = nullptr;
    self->pcm_buffer[1] = nullptr;
    self->buffer = ql_const_none;
    self->buffer_block = nullptr;
    self->stream = ql_const_none;
    self->settimeout_args[0] = QL_OBJ_NULL;
    self->samples_decoded = 0;
}

bool common_hal_audiomp3_mp3file_deinited(audiomp3_mp3file_obj_t *self) {
    return audiosample_deinited(&self->base);
}

ql_obj_t common_hal_audiomp3_mp3file_get_file(audiomp3_mp3file_obj_t *self) {
    return self->stream;
}

// The level figure programs written for this source expect: the root of
// the frame's sum of squares over its sample count (so 1/sqrt(n) of the
// frame's true RMS), kept as it is rather than changed under them.
float common_hal_audiomp3_mp3file_get_rms_level(audiomp3_mp3file_obj_t *self) {
    const int16_t *samples = self->pcm_buffer[self->buffer_index];
    uint32_t n = self->base.max_buffer_length / 2;
    float sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        sum += (float)samples[i] * (float)samples[i];
    }
    return n == 0 ? 0.0f : sqrtf(sum) / (float)n;
}

uint32_t common_hal_audiomp3_mp3file_get_samples_decoded(audiomp3_mp3file_obj_t *self) {
    return self->samples_decoded;
}

namespace {

void update_inbuf_cb(void *data) {
    auto self = static_cast<audiomp3_mp3file_obj_t *>(data);
    if (common_hal_audiomp3_mp3file_deinited(self) || self->eof) {
        return;
    }
    const ql_stream_p_t *proto = ql_get_stream(self->stream);
    bool refill = true;
    if (proto != nullptr && proto->ioctl != nullptr) {
        int errcode = 0;
        stream_failure_marked marked(self);
        ql_uint_t ready = proto->ioctl(self->stream, QL_STREAM_POLL, kPollFlags, &errcode);
        marked.release();
        // A stream that cannot be polled (a file) is read at once.
        refill = ready != 0;
    }
    if (refill) {
        update_inbuf_always(self, false);
    }
    if (!self->eof && free_space(self) > kRefillThreshold) {
        background_callback_add(&self->inbuf_fill_cb, update_inbuf_cb, self);
    }
}

void reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto self = ql_obj_to_ptr<audiomp3_mp3file_obj_t>(self_in);
    if (single_channel_output && channel == 1) {
        return;
    }
    callbacks_held held;
    if (self->eof) {
        // A stream that cannot go back to its start (a closed file, a
        // socket) cannot be played again: that is an error, not silence.
        ql_off_t position = stream_lseek(self->stream, 0, 0);
        check_still_live(self);
        if (position != 0) {
            ql_raise_OSError(position < 0 ? (int)-position : EIO);
        }
        empty_inbuf(self);
        self->eof = false;
        self->samples_decoded = 0;
        self->other_channel = -1;
        // Each pass starts as the first: nothing of the last pass's frames
        // carries over.
        MP3ClearDecoder(self->decoder);
        skip_id3v2(self, false);
        find_sync_word(self, false);
    }
    held.release();
}

// A stream with nothing more to give yet: a frame of silence, not counted
// as decoded, while the main thread refills.  The audio thread moves on to
// the device's next block instead of waiting here.
audioio_get_buffer_result_t starved_frame(audiomp3_mp3file_obj_t *self, int16_t *output) {
    memset(output, 0, self->base.max_buffer_length);
    background_callback_add(&self->inbuf_fill_cb, update_inbuf_cb, self);
    return GET_BUFFER_MORE_DATA;
}

audioio_get_buffer_result_t get_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel,
                                       uint8_t **buffer, uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<audiomp3_mp3file_obj_t>(self_in);
    if (self->inbuf.buf == nullptr) {
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    *buffer_length = self->base.max_buffer_length;
    if (!single_channel_output) {
        channel = 0;
    }
    if (self->other_channel == channel) {
        *buffer = reinterpret_cast<uint8_t *>(static_cast<int16_t *>(self->pcm_buffer[self->other_buffer_index])) +
                  channel * 2;
        self->other_channel = -1;
        self->samples_decoded += self->base.max_buffer_length / 2;
        return GET_BUFFER_MORE_DATA;
    }
    self->other_channel = (int8_t)(1 - channel);
    self->buffer_index = !self->buffer_index;
    self->other_buffer_index = (int8_t)self->buffer_index;
    int16_t *output = self->pcm_buffer[self->buffer_index];
    *buffer = reinterpret_cast<uint8_t *>(output);
    size_t frame_bytes = self->base.max_buffer_length;

    skip_id3v2(self, false);
    sync_result sync = find_sync_word(self, false);
    if (sync == sync_result::starved) {
        return starved_frame(self, output);
    }
    if (sync == sync_result::end) {
        memset(output, 0, frame_bytes);
        *buffer_length = 0;
        return self->eof ? GET_BUFFER_DONE : GET_BUFFER_ERROR;
    }
    int result = ERR_MP3_INDATA_UNDERFLOW;
    for (int attempt = 0; attempt < 2 && result == ERR_MP3_INDATA_UNDERFLOW; attempt++) {
        if (attempt == 1) {
            // The half rule keeps a frame longer than half the input buffer
            // from ever fitting: top up whatever the space.
            if (self->eof || update_inbuf_always(self, false) == 0) {
                break;
            }
        }
        unsigned char *in = read_ptr(self);
        int left = (int)unread(self);
        result = MP3Decode(self->decoder, &in, &left, output, 0);
        if (result == ERR_MP3_NONE || result == ERR_MP3_MAINDATA_UNDERFLOW) {
            self->inbuf.read_off += (ql_int_t)(in - read_ptr(self));
        }
    }
    if (result == ERR_MP3_INDATA_UNDERFLOW && !self->eof) {
        // The rest of the frame is still on its way.
        return starved_frame(self, output);
    }
    if (result == ERR_MP3_INDATA_UNDERFLOW || result == ERR_MP3_MAINDATA_UNDERFLOW) {
        memset(output, 0, frame_bytes);
        if (self->eof) {
            *buffer_length = 0;
            return GET_BUFFER_DONE;
        }
    } else if (result != ERR_MP3_NONE) {
        memset(output, 0, frame_bytes);
        *buffer_length = 0;
        self->eof = true;
        return GET_BUFFER_ERROR;
    }
    self->samples_decoded += self->base.max_buffer_length / 2;
    skip_id3v2(self, false);
    sync = find_sync_word(self, false);
    if (free_space(self) > kRefillThreshold) {
        background_callback_add(&self->inbuf_fill_cb, update_inbuf_cb, self);
    }
    return sync == sync_result::end ? GET_BUFFER_DONE : GET_BUFFER_MORE_DATA;
}

} // namespace

const audiosample_p_t audiomp3_mp3file_proto = {QL_QSTR_protocol_audiosample, reset_buffer, get_buffer};
