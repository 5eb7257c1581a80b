// The MP3 frame decoder kit on any bytes: the sync search, the header
// parse and the decode of each frame in turn.  The
// input lies in a block of exactly its size, so a read past it shows.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/mp3/mp3_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static HMP3Decoder decoder = MP3InitDecoder();
    if (decoder == nullptr) {
        abort();
    }
    MP3ClearDecoder(decoder);
    auto bytes = static_cast<unsigned char *>(malloc(size == 0 ? 1 : size));
    memcpy(bytes, data, size);
    auto output = static_cast<short *>(malloc(kMP3MaxOutputSamples * sizeof(short)));
    unsigned char *in = bytes;
    int left = (int)size;
    // A decode straight at the first sync word, header or not, as the
    // source does after its search.
    int first = MP3FindSyncWord(bytes, (int)size);
    if (first >= 0) {
        unsigned char *at = bytes + first;
        int at_left = (int)size - first;
        MP3Decode(decoder, &at, &at_left, output, 0);
        MP3ClearDecoder(decoder);
    }
    MP3FrameInfo info;
    while (mp3_decode_next_frame(decoder, &in, &left, output, &info) != ERR_MP3_INDATA_UNDERFLOW) {
        if (info.outputSamps > kMP3MaxOutputSamples || left < 0 || in > bytes + size) {
            abort();
        }
    }
    free(output);
    free(bytes);
    return 0;
}
