// The frame walk of programs that hold a whole MP3 file in memory (the
// fuzz target, the benchmark): the next Layer III frame, found and decoded.
#include "lib/mp3/mp3_decoder.h"

int mp3_decode_next_frame(HMP3Decoder decoder, unsigned char **in, int *bytes_left, short *output,
                          MP3FrameInfo *info) {
    for (;;) {
        int offset = MP3FindSyncWord(*in, *bytes_left);
        if (offset < 0) {
            return ERR_MP3_INDATA_UNDERFLOW;
        }
        *in += offset;
        *bytes_left -= offset;
        if (*bytes_left >= 4 && MP3GetNextFrameInfo(decoder, info, *in) == ERR_MP3_NONE) {
            break;
        }
        ++*in;
        --*bytes_left;
    }
    unsigned char *start = *in;
    int result = MP3Decode(decoder, in, bytes_left, output, 0);
    if (result != ERR_MP3_INDATA_UNDERFLOW && *in == start) {
        ++*in;
        --*bytes_left;
    }
    return result;
}
