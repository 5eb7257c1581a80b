// Layer III frame headers: the sync word and the four header bytes, read
// from the standard's tables.  Free-format frames (bit-rate index 0) carry
// no length in their header and are not taken.
#include <cstdint>

#include "lib/mp3/mp3_decoder.h"

namespace {

// Indexed by the header's version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
// (1 is reserved).
constexpr int kVersionOf[4] = {2, -1, 1, 0};

// Kilobits per second by bit-rate index, for MPEG-1 and for MPEG-2 / 2.5.
constexpr int kBitrateKbps[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
};

constexpr int kSampleRate[3][4] = {
    {44100, 48000, 32000, -1},
    {22050, 24000, 16000, -1},
    {11025, 12000, 8000, -1},
};

constexpr int kLayerIII = 1;  // the header's layer bits
constexpr int kModeMono = 3;

} // namespace

int MP3FindSyncWord(const unsigned char *bytes, int count) {
    for (int i = 0; i + 1 < count; i++) {
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xE0) {
            return i;
        }
    }
    return -1;
}

bool mp3_parse_frame_header(const unsigned char *bytes, mp3_frame_header *header) {
    if (bytes[0] != 0xFF || bytes[1] < 0xE0) {
        return false;
    }
    int version = kVersionOf[(bytes[1] >> 3) & 3];
    int layer_bits = (bytes[1] >> 1) & 3;
    int bitrate_index = bytes[2] >> 4;
    int rate_index = (bytes[2] >> 2) & 3;
    if (version < 0 || layer_bits != kLayerIII) {
        return false;
    }
    int kbps = kBitrateKbps[version == 0 ? 0 : 1][bitrate_index];
    int rate = kSampleRate[version][rate_index];
    if (kbps <= 0 || rate < 0) {
        return false;
    }
    int padding = (bytes[2] >> 1) & 1;
    int channels = (bytes[3] >> 6) == kModeMono ? 1 : 2;
    int per_channel = version == 0 ? 1152 : 576;
    // A frame holds per_channel / 8 bytes for each bit per sample period.
    header->frame_bytes = per_channel / 8 * kbps * 1000 / rate + padding;
    header->info.bitrate = kbps * 1000;
    header->info.nChans = channels;
    header->info.samprate = rate;
    header->info.bitsPerSample = 16;
    header->info.outputSamps = per_channel * channels;
    header->info.layer = 3;
    header->info.version = version;
    return true;
}

int MP3GetNextFrameInfo(HMP3Decoder, MP3FrameInfo *info, const unsigned char *bytes) {
    mp3_frame_header header;
    if (!mp3_parse_frame_header(bytes, &header)) {
        return ERR_MP3_INVALID_FRAMEHEADER;
    }
    *info = header.info;
    return ERR_MP3_NONE;
}
