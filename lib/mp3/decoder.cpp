// The frame decoder over libmpg123 in feed mode.  Each call feeds exactly
// one whole frame, so the library decodes it at once (read-ahead off) and
// keeps nothing of it but the bit reservoir later frames draw on.  The
// Info/Xing frame is decoded as the ordinary frame it is and gapless
// trimming is off, so every frame yields its full count of samples.
#include <mpg123.h>

#include <cstdlib>
#include <cstring>

#include "lib/mp3/mp3_decoder.h"

struct _MP3DecInfo {
    mpg123_handle *handle;
};

namespace {

constexpr long kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

constexpr long kFlags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_NO_RESYNC |
                        MPG123_SKIP_ID3V2 | MPG123_IGNORE_STREAMLENGTH;

// Signed 16-bit output at the stream's own rate and channel count, never
// resampled or mixed.
bool configure(mpg123_handle *handle) {
    if (mpg123_param(handle, MPG123_FLAGS, kFlags, 0) != MPG123_OK || mpg123_format_none(handle) != MPG123_OK) {
        return false;
    }
    for (long rate : kRates) {
        if (mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) {
            return false;
        }
    }
    return mpg123_open_feed(handle) == MPG123_OK;
}

} // namespace

HMP3Decoder MP3InitDecoder(void) {
    auto decoder = static_cast<_MP3DecInfo *>(calloc(1, sizeof(_MP3DecInfo)));
    if (decoder == nullptr) {
        return nullptr;
    }
    decoder->handle = mpg123_new(nullptr, nullptr);
    if (decoder->handle == nullptr || !configure(decoder->handle)) {
        MP3FreeDecoder(decoder);
        return nullptr;
    }
    return decoder;
}

void MP3FreeDecoder(HMP3Decoder decoder) {
    if (decoder == nullptr) {
        return;
    }
    if (decoder->handle != nullptr) {
        mpg123_delete(decoder->handle);
    }
    free(decoder);
}

void MP3ClearDecoder(HMP3Decoder decoder) {
    // Opening a new feed drops the buffered bytes and the bit reservoir.
    mpg123_open_feed(decoder->handle);
}

int MP3Decode(HMP3Decoder decoder, unsigned char **in, int *bytes_left, short *output, int use_size) {
    if (decoder == nullptr || in == nullptr || *in == nullptr || bytes_left == nullptr || output == nullptr ||
        use_size != 0) {
        return ERR_MP3_NULL_POINTER;
    }
    mp3_frame_header header;
    if (*bytes_left < 4) {
        return ERR_MP3_INDATA_UNDERFLOW;
    }
    if (!mp3_parse_frame_header(*in, &header)) {
        return ERR_MP3_INVALID_FRAMEHEADER;
    }
    if (header.frame_bytes > *bytes_left) {
        return ERR_MP3_INDATA_UNDERFLOW;
    }
    int fed = mpg123_feed(decoder->handle, *in, (size_t)header.frame_bytes);
    *in += header.frame_bytes;
    *bytes_left -= header.frame_bytes;
    if (fed != MPG123_OK) {
        MP3ClearDecoder(decoder);
        return ERR_MP3_OUT_OF_MEMORY;
    }

    size_t wanted = (size_t)header.info.outputSamps * sizeof(short);
    off_t frame_number;
    unsigned char *audio = nullptr;
    size_t got = 0;
    int result = mpg123_decode_frame(decoder->handle, &frame_number, &audio, &got);
    if (result == MPG123_NEW_FORMAT) {
        result = mpg123_decode_frame(decoder->handle, &frame_number, &audio, &got);
    }
    if (result == MPG123_OK && got == wanted) {
        memcpy(output, audio, wanted);
        return ERR_MP3_NONE;
    }
    memset(output, 0, wanted);
    if (result == MPG123_OK || result == MPG123_NEED_MORE) {
        return ERR_MP3_MAINDATA_UNDERFLOW;
    }
    // The library is left in a state of its own after an error: start over
    // at the next frame.
    MP3ClearDecoder(decoder);
    return ERR_MP3_INVALID_DATA;
}
