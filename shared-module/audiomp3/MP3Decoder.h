// audiomp3.MP3Decoder: an audio source that plays an MPEG audio Layer III
// stream read from a file or any readable byte stream (a socket too).
//
// The source keeps an input buffer of stream bytes, decodes one frame per
// pull into one of two PCM buffers and hands that buffer out without a
// copy.  The main thread tops the input buffer up from a background
// callback, so that the audio thread seldom reads the stream itself.
#pragma once
#include "lib/mp3/mp3_decoder.h"
#include "py/obj.h"
#include "shared-module/audiocore/__init__.h"
#include "supervisor/background_callback.h"

// The unread stream bytes are buf[read_off, write_off).
struct mp3_input_buffer_t {
    ql_ptr<uint8_t> buf;
    ql_int_t size;
    ql_int_t read_off;
    ql_int_t write_off;
};

struct audiomp3_mp3file_obj_t {
    audiosample_base_t base;
    HMP3Decoder decoder;  // a host resource of this decoder alone
    background_callback_t inbuf_fill_cb;
    mp3_input_buffer_t inbuf;
    ql_ptr<int16_t> pcm_buffer[2];  // each holds one decoded frame
    ql_obj_t buffer;                // the program's buffer the storage lies in, or None
    ql_ptr<void> buffer_block;      // its heap block when made: the storage stays there, kept alive
                                    // even when the program resizes the buffer and it moves
    ql_obj_t stream;                // None once deinitialised
    uint8_t buffer_index;           // the PCM buffer decoded last
    bool eof;                       // the stream has ended or failed
    bool block_ok;                  // the stream is set to blocking reads
    bool refilling;                 // a refill is reading the stream (on either thread)
    ql_obj_t settimeout_args[3];    // the method, its self, its argument; the first null without one
    int8_t other_channel;           // the channel yet to take the last frame in one-channel output, or -1
    int8_t other_buffer_index;
    uint32_t samples_decoded;
};

extern const audiosample_p_t audiomp3_mp3file_proto;

// `stream` is a byte stream with a read operation; `buffer` (of
// `buffer_size` bytes, the storage of `buffer_owner`) holds the PCM buffers
// and the input buffer when it is large enough, or is null.
void common_hal_audiomp3_mp3file_construct(audiomp3_mp3file_obj_t *self, ql_obj_t stream, ql_obj_t buffer_owner,
                                           uint8_t *buffer, size_t buffer_size);
// Starts over with `stream`, positioned at its first frame; RuntimeError
// when it holds no Layer III frame.
void common_hal_audiomp3_mp3file_set_file(audiomp3_mp3file_obj_t *self, ql_obj_t stream);
void common_hal_audiomp3_mp3file_deinit(audiomp3_mp3file_obj_t *self);
bool common_hal_audiomp3_mp3file_deinited(audiomp3_mp3file_obj_t *self);
ql_obj_t common_hal_audiomp3_mp3file_get_file(audiomp3_mp3file_obj_t *self);
float common_hal_audiomp3_mp3file_get_rms_level(audiomp3_mp3file_obj_t *self);
uint32_t common_hal_audiomp3_mp3file_get_samples_decoded(audiomp3_mp3file_obj_t *self);
