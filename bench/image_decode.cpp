// Plays a GIF animation through OnDiskGif and decodes a JPEG image through
// JpegDecoder, both from memory streams, ROUNDS times, and prints the frames
// played, the JPEG pixels decoded and the processor seconds of each
// (bench/image_decode runs it beside PIL).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/gifio/OnDiskGif.h"
#include "shared-bindings/jpegio/JpegDecoder.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

namespace {

// Measures two decoders one after the other, with files read and objects built outside the timed
// loops. run loads both files into memory before it starts the core, then plays the GIF from a
// bytes stream and decodes the JPEG into one bitmap that all rounds reuse. The clock counts the
// processor time of the whole process.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

std::vector<uint8_t> read_file(const char *path) {
    std::vector<uint8_t> data;
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        // Ending the process here needs no cleanup of the core, since run reads both files before
        // core_host_start.
        perror(path);
        exit(1);
    }
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) {
        data.insert(data.end(), chunk, chunk + got);
    }
    fclose(f);
    return data;
}

// The player's record under a type of its own: the binding's type object
// comes with the drive's file check.
QL_DEFINE_CONST_OBJ_TYPE(bench_ondiskgif_type, QL_QSTR_OnDiskGif, QL_TYPE_FLAG_NONE);

struct job_t {
    const char *gif_path;
    const char *jpeg_path;
    int rounds;
};

int run(void *arg) {
    auto job = static_cast<job_t *>(arg);
    std::vector<uint8_t> gif_data = read_file(job->gif_path), jpeg_data = read_file(job->jpeg_path);
    core_host_start(16 * 1024 * 1024, 4 * 1024 * 1024, 4096);

    ql_obj_t file =
        ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytesio), ql_obj_new_bytes(gif_data.data(), gif_data.size()));
    auto gif = ql_obj_malloc<gifio_ondiskgif_t>(&bench_ondiskgif_type);
    common_hal_gifio_ondiskgif_construct(gif, file, false);
    // One loop covers all rounds: 12 frames and 5 rounds make 60 calls, which relies on the player
    // going back to the first frame after the last.
    int frames = common_hal_gifio_ondiskgif_get_frame_count(gif) * job->rounds;
    double start = cpu_seconds();
    for (int i = 0; i < frames; i++) {
        common_hal_gifio_ondiskgif_next_frame(gif, true);
    }
    double gif_seconds = cpu_seconds() - start;

    ql_obj_t jpeg = ql_obj_new_bytes(jpeg_data.data(), jpeg_data.size());
    auto decoder = ql_obj_malloc_with_finaliser<jpegio_jpegdecoder_obj_t>(&jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(decoder, true);
    // The source is set once before timing because the decoder knows the image's width and height
    // only from it, and the bitmap needs them.
    common_hal_jpegio_jpegdecoder_set_source_buffer(decoder, jpeg);
    uint16_t width = decoder->decoder.width, height = decoder->decoder.height;
    auto bitmap = ql_obj_malloc_with_finaliser<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, width, height, 16);
    bitmaptools_rect_t all = {0, 0, (int16_t)width, (int16_t)height};
    start = cpu_seconds();
    for (int i = 0; i < job->rounds; i++) {
        // Each round sets the source again so that its decode starts at the beginning of the
        // image; this work is part of the measured time.
        common_hal_jpegio_jpegdecoder_set_source_buffer(decoder, jpeg);
        common_hal_jpegio_jpegdecoder_decode_into(decoder, bitmap, 0, 0, 0, all, 0, true, 0, true);
    }
    double jpeg_seconds = cpu_seconds() - start;
    // The pixel count is multiplied as a double, since an int could overflow: 4000 x 3000 pixels
    // over 200 rounds make 2.4 billion.
    printf("%d %.6f %.0f %.6f\n", frames, gif_seconds, (double)width * height * job->rounds, jpeg_seconds);
    core_host_stop();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: bk-bench-images GIF JPEG ROUNDS\n");
        return 2;
    }
    job_t job = {argv[1], argv[2], atoi(argv[3])};
    return lowmem_run_on_low_stack(run, &job, 8 * 1024 * 1024);
}
