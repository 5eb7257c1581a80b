// Throughput of the bitmap tools, a filter and the vector shapes on full
// 320 x 240 RGB565 bitmaps: fill_region, blit, alphablend, a 3 x 3
// convolution (morph) and a full-screen Circle and Polygon rendered through
// a group into a row buffer as a display refresh does.  Prints megapixels
// per second of processor time for each, one line each as "name value".
//
//     bk-bench-graphics [REPEATS]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "py/misc.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/vectorio/Circle.h"
#include "shared-bindings/vectorio/Polygon.h"
#include "shared-bindings/vectorio/VectorShape.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

namespace {

// Times each operation with one shared loop, mpixels, which calls a closure repeatedly and turns
// calls and processor time into a rate. run starts the core, makes noise bitmaps and hands the
// bitmap operations straight to mpixels; shapes go through render, which times whole refreshes of
// a group holding one shape. Objects are made only between core_host_start and core_host_stop. The
// bitmap operations share one destination, so each starts from what the one before left there.
double cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRowsPerPiece = 16;

// Fills the bitmap with noise that is the same for the same seed. Pixels take the upper 16 bits
// because the low bits of such a generator repeat after short periods. With seed 1 the first state
// is 1103527590, so the first pixel is 16838.
displayio_bitmap_t *bitmap(uint32_t seed) {
    displayio_bitmap_t *self = ql_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, kWidth, kHeight, 16);
    uint32_t state = seed;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            state = state * 1103515245u + 12345u;
            displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)y, state >> 16);
        }
    }
    return self;
}

// At least `repeats` calls and at least this much processor time, so that
// the fast operations are timed over far more than the clock's noise.
constexpr double kMinSeconds = 0.2;

// Each call of work must cover one full screen, as the rate counts 76800 pixels a call. took
// starts at 0, so work runs at least once even when repeats is 0, and the division has a nonzero
// time. If 100 calls take 0.2 s, the answer is 76800 * 100 / 0.2 / 1e6 = 38.4.
template <class F>
double mpixels(int repeats, F work) {
    double start = cpu_seconds(), took = 0;
    int done = 0;
    while (done < repeats || took < kMinSeconds) {
        work(done++);
        took = cpu_seconds() - start;
    }
    return (double)kWidth * kHeight * done / took / 1e6;
}

// Lays names and values out in turn, as the call expects, but passes the number of pairs, not of
// slots: five keywords fill ten slots and are counted as 5.
ql_obj_t call_with_keywords(const ql_obj_type_t *type, std::initializer_list<std::pair<qstr, ql_obj_t>> kws) {
    ql_obj_t *args = m_new<ql_obj_t>(2 * kws.size());
    size_t n = 0;
    for (auto [name, value] : kws) {
        args[n++] = QL_OBJ_NEW_QSTR(name);
        args[n++] = value;
    }
    return ql_call_function_n_kw(QL_OBJ_FROM_PTR(type), 0, kws.size(), args);
}

_displayio_colorspace_t rgb565 = {16, 2, 0, 0, 0, false, false, false, false, false, false, false, false, false};
const displayio_buffer_transform_t display_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

double render(ql_obj_t shape, int repeats) {
    displayio_group_t *root = ql_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(root, 1, 0, 0);
    root->in_group = true;
    displayio_group_update_transform(root, &display_transform);
    common_hal_displayio_group_insert(root, 0, shape);
    // Two 16-bit pixels share a word and the mask has one bit a pixel, so a piece of 320 x 16
    // needs 2560 and 160 words; each gets one to spare.
    std::vector<uint32_t> buffer(kWidth * kRowsPerPiece / 2 + 1);
    std::vector<uint32_t> mask(kWidth * kRowsPerPiece / 32 + 1);
    return mpixels(repeats, [&](int) {
        for (int y = 0; y < kHeight; y += kRowsPerPiece) {
            displayio_area_t piece = {0, (int16_t)y, kWidth, (int16_t)(y + kRowsPerPiece), nullptr};
            // The mask is reused, so bits set for one piece must be cleared before the next.
            std::fill(mask.begin(), mask.end(), 0);
            displayio_group_fill_area(root, &rgb565, &piece, mask.data(), buffer.data());
        }
    });
}

struct job_t {
    int repeats;
};

int run(void *arg) {
    int repeats = static_cast<job_t *>(arg)->repeats;
    core_host_start(16 * 1024 * 1024, 4 * 1024 * 1024, 4096);
    displayio_bitmap_t *a = bitmap(1), *b = bitmap(2), *dest = bitmap(3);
    printf("fill_region %.1f\n", mpixels(repeats, [&](int i) {
               common_hal_bitmaptools_fill_region(dest, 0, 0, kWidth, kHeight, (uint32_t)i);
           }));
    printf("blit %.1f\n", mpixels(repeats, [&](int) {
               common_hal_bitmaptools_blit(dest, a, 0, 0, 0, 0, kWidth, kHeight, 0, true, 0, true);
           }));
    printf("alphablend %.1f\n", mpixels(repeats, [&](int) {
               common_hal_bitmaptools_alphablend(dest, a, b, DISPLAYIO_COLORSPACE_RGB565, 0.6f, 0.3f,
                                                 BITMAPTOOLS_BLENDMODE_NORMAL, 0, true, 0, true, nullptr);
           }));
    // The weights add up to 16 and the factor is 1/16, so an even area keeps its value: 10 gives
    // 160 / 16 = 10. The filter works on dest in place, so each call smooths the result of the
    // last.
    static const int32_t kernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    printf("morph3x3 %.1f\n", mpixels(repeats, [&](int) {
               shared_module_bitmapfilter_morph(dest, nullptr, 1, kernel, 1.0f / 16, 0.0f, false, 0, false);
           }));
    displayio_palette_t *palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, 2, false);
    common_hal_displayio_palette_set_color(palette, 1, 0x3366CC);
    ql_obj_t shader = QL_OBJ_FROM_PTR(palette);
    // The circle reaches from -40 to 280 in y, so the screen cuts it at top and bottom, while the
    // screen's corners, 200 pixels from the centre, stay outside it.
    ql_obj_t circle = call_with_keywords(&vectorio_circle_type, {{QL_QSTR_pixel_shader, shader},
                                                                 {QL_QSTR_radius, QL_OBJ_NEW_SMALL_INT(160)},
                                                                 {QL_QSTR_x, QL_OBJ_NEW_SMALL_INT(160)},
                                                                 {QL_QSTR_y, QL_OBJ_NEW_SMALL_INT(120)},
                                                                 {QL_QSTR_color_index, QL_OBJ_NEW_SMALL_INT(1)}});
    printf("circle %.1f\n", render(circle, repeats));
    ql_obj_t points = ql_obj_new_list(0, nullptr);
    // The corner at (160, 120) dents the bottom edge, so the shape is concave and low rows have
    // two spans: row 200 is covered from about x = 9 to 51 and from 254 to 303.
    const int corners[5][2] = {{0, 0}, {319, 20}, {300, 239}, {160, 120}, {10, 230}};
    for (const auto &corner : corners) {
        ql_obj_t pair[2] = {QL_OBJ_NEW_SMALL_INT(corner[0]), QL_OBJ_NEW_SMALL_INT(corner[1])};
        ql_obj_list_append(points, ql_obj_new_tuple(2, pair));
    }
    ql_obj_t polygon = call_with_keywords(&vectorio_polygon_type, {{QL_QSTR_pixel_shader, shader},
                                                                   {QL_QSTR_points, points},
                                                                   {QL_QSTR_color_index, QL_OBJ_NEW_SMALL_INT(1)}});
    printf("polygon %.1f\n", render(polygon, repeats));
    core_host_stop();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    job_t job = {argc > 1 ? atoi(argv[1]) : 50};
    return lowmem_run_on_low_stack(run, &job, 8 * 1024 * 1024);
}
