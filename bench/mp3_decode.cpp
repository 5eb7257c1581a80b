// Decodes an MP3 file through the frame decoder kit the way the MP3 source
// does (one frame per call) ROUNDS times and prints
// the audio seconds decoded and the processor seconds it took
// (bench/mp3_decode runs it).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "lib/mp3/mp3_decoder.h"

static double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bk-bench-mp3 FILE ROUNDS\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == nullptr) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) {
        data.insert(data.end(), chunk, chunk + got);
    }
    fclose(f);
    int rounds = atoi(argv[2]);
    HMP3Decoder decoder = MP3InitDecoder();
    static short output[kMP3MaxOutputSamples];
    double audio_seconds = 0;
    double start = cpu_seconds();
    for (int round = 0; round < rounds; round++) {
        MP3ClearDecoder(decoder);
        unsigned char *in = data.data();
        int left = (int)data.size();
        MP3FrameInfo info;
        while (mp3_decode_next_frame(decoder, &in, &left, output, &info) != ERR_MP3_INDATA_UNDERFLOW) {
            audio_seconds += (double)info.outputSamps / info.nChans / info.samprate;
        }
    }
    printf("%.3f %.6f\n", audio_seconds, cpu_seconds() - start);
    MP3FreeDecoder(decoder);
    return 0;
}
