// The display renderer's throughput on a full 320 x 240 RGB565 screen: a
// full-screen background bitmap, a grid of 16 x 16 tiles over it whose
// palette has a transparent entry, and a sprite sheet in a group at scale 2,
// rendered piece by piece into a row buffer as a display refresh does.
// Prints megapixels per second of processor time for the scene, for the scene with the fast
// path turned off, for the background alone, and for a memcpy of the same
// bytes (the limit of writing a row buffer).
//
//     bk-bench-display [FRAMES]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

namespace {

// Processor time of this thread, so that other work on the machine weighs
// less on the figures than with the wall clock.
double cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRowsPerPiece = 16;  // a 10 KiB row buffer, as a display core would use

displayio_bitmap_t *bitmap(int width, int height, int bits, uint32_t seed) {
    displayio_bitmap_t *self = ql_obj_malloc_with_finaliser<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, width, height, bits);
    uint32_t state = seed;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            state = state * 1103515245u + 12345u;
            displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)y, (state >> 16) & ((1u << bits) - 1));
        }
    }
    return self;
}

displayio_palette_t *palette(int count, uint32_t seed) {
    displayio_palette_t *self = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(self, (uint16_t)count, false);
    for (int i = 0; i < count; i++) {
        common_hal_displayio_palette_set_color(self, i, (seed * (i + 1) * 2654435761u) & 0xFFFFFF);
    }
    return self;
}

displayio_tilegrid_t *grid(displayio_bitmap_t *source, displayio_palette_t *shader, int width, int height,
                           int tile_width, int tile_height, int x, int y) {
    displayio_tilegrid_t *self = ql_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(self, QL_OBJ_FROM_PTR(source), source->width / tile_width,
                                            source->height / tile_height, QL_OBJ_FROM_PTR(shader), width, height,
                                            tile_width, tile_height, (uint16_t)x, (uint16_t)y, 0);
    return self;
}

void append(displayio_group_t *group, void *layer) {
    common_hal_displayio_group_insert(group, common_hal_displayio_group_get_len(group), QL_OBJ_FROM_PTR(layer));
}

displayio_group_t *group(uint32_t scale) {
    displayio_group_t *self = ql_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(self, scale, 0, 0);
    return self;
}

_displayio_colorspace_t rgb565 = {16, 2, 0, 0, 0, false, false, false, false, false, false, false, false, false};
const displayio_buffer_transform_t display_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

// Renders whole frames piece by piece; answers megapixels per second.
double render_frames(displayio_group_t *root, int frames, std::vector<uint32_t> &buffer) {
    std::vector<uint32_t> mask(kWidth * kRowsPerPiece / 32 + 1);
    double start = cpu_seconds();
    for (int frame = 0; frame < frames; frame++) {
        for (int y = 0; y < kHeight; y += kRowsPerPiece) {
            displayio_area_t piece = {0, (int16_t)y, kWidth, (int16_t)(y + kRowsPerPiece), nullptr};
            memset(mask.data(), 0, mask.size() * 4);
            displayio_group_fill_area(root, &rgb565, &piece, mask.data(), buffer.data());
        }
    }
    return (double)kWidth * kHeight * frames / (cpu_seconds() - start) / 1e6;
}

double copy_frames(int frames, std::vector<uint32_t> &buffer) {
    std::vector<uint16_t> frame_buffer(kWidth * kHeight, 0x1234);
    size_t piece_bytes = (size_t)kWidth * kRowsPerPiece * 2;
    double start = cpu_seconds();
    for (int frame = 0; frame < frames; frame++) {
        for (int y = 0; y < kHeight; y += kRowsPerPiece) {
            memcpy(buffer.data(), frame_buffer.data() + (size_t)y * kWidth, piece_bytes);
            asm volatile("" : : "r"(buffer.data()) : "memory");
        }
    }
    return (double)kWidth * kHeight * frames / (cpu_seconds() - start) / 1e6;
}

struct job_t {
    int frames;
};

int run(void *arg) {
    int frames = static_cast<job_t *>(arg)->frames;
    core_host_start(16 * 1024 * 1024, 4 * 1024 * 1024, 4096);
    displayio_group_t *root = group(1);
    root->in_group = true;
    displayio_group_update_transform(root, &display_transform);

    displayio_group_t *background_only = group(1);
    background_only->in_group = true;
    displayio_group_update_transform(background_only, &display_transform);

    displayio_bitmap_t *screen = bitmap(kWidth, kHeight, 8, 1);
    displayio_palette_t *screen_colors = palette(256, 3);
    append(root, grid(screen, screen_colors, 1, 1, kWidth, kHeight, 0, 0));
    append(background_only, grid(screen, screen_colors, 1, 1, kWidth, kHeight, 0, 0));

    // 20 x 15 cells of 16 x 16 tiles from a 128 x 128 sheet of 64 tiles;
    // entry 0 of its palette is transparent, so the background shows
    // through about one pixel in sixteen.
    displayio_palette_t *tile_colors = palette(16, 5);
    common_hal_displayio_palette_make_transparent(tile_colors, 0);
    displayio_tilegrid_t *tiles = grid(bitmap(128, 128, 4, 7), tile_colors, 20, 15, 16, 16, 0, 0);
    for (int i = 0; i < 20 * 15; i++) {
        common_hal_displayio_tilegrid_set_tile(tiles, (uint16_t)(i % 20), (uint16_t)(i / 20), (uint16_t)(i * 7 % 64));
    }
    append(root, tiles);

    // A 64 x 48 sprite sheet drawn at scale 2 in the middle of the screen.
    displayio_group_t *scaled = group(2);
    append(root, scaled);
    append(scaled, grid(bitmap(64, 48, 4, 11), palette(16, 13), 1, 1, 64, 48, 40, 36));

    std::vector<uint32_t> buffer(kWidth * kRowsPerPiece / 2 + 1);
    render_frames(root, 2, buffer);  // warm the caches of the palettes
    double scene = render_frames(root, frames, buffer);
    displayio_tilegrid_fast_path = false;
    double general = render_frames(root, frames, buffer);
    displayio_tilegrid_fast_path = true;
    double background = render_frames(background_only, frames, buffer);
    double copy = copy_frames(frames * 20, buffer);
    printf("frames                    %d of %d x %d RGB565, %d rows a piece\n", frames, kWidth, kHeight,
           kRowsPerPiece);
    printf("scene                     %8.1f Mpixel/s  (%.0f frames/s)\n", scene, scene * 1e6 / (kWidth * kHeight));
    printf("scene, general path only  %8.1f Mpixel/s\n", general);
    printf("background alone          %8.1f Mpixel/s\n", background);
    printf("memcpy of the same bytes  %8.1f Mpixel/s\n", copy);
    core_host_stop();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    job_t job = {argc > 1 ? atoi(argv[1]) : 200};
    return lowmem_run_on_low_stack(run, &job, 8 * 1024 * 1024);
}
