// bmp_pixels FILE...: each BMP file through OnDiskBitmap (read from an
// in-memory stream) and a TileGrid with the pixel shader made for it,
// rendered for a 24-bit display: prints "WIDTH HEIGHT" and one line of
// RRGGBB values per row, or "error: " and the exception.  The BMP test
// compares this with what PIL reads from the same files.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

namespace {

struct job_t {
    int argc;
    char **argv;
};

std::string exception_message(ql_obj_t exc) {
    std::string out;
    ql_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    ql_obj_print_helper(&print, exc, PRINT_EXC);
    return out;
}

void print_pixels(const std::vector<char> &bytes) {
    ql_obj_t file = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytesio),
                                       ql_obj_new_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    displayio_ondiskbitmap_t *bitmap = ql_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(bitmap, file);
    uint16_t width = bitmap->width, height = bitmap->height;
    displayio_tilegrid_t *grid = ql_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(grid, QL_OBJ_FROM_PTR(bitmap), 1, 1,
                                            common_hal_displayio_ondiskbitmap_get_pixel_shader(bitmap), 1, 1, width,
                                            height, 0, 0, 0);
    displayio_tilegrid_update_transform(grid, &null_transform);
    static _displayio_colorspace_t rgb888;
    rgb888.depth = 24;
    printf("%u %u\n", width, height);
    // One row at a time, as a display refreshes a tall image in pieces.
    std::vector<uint32_t> buffer(width + 1);
    std::vector<uint32_t> mask(width / 32 + 1);
    for (int16_t y = 0; y < height; y++) {
        std::fill(buffer.begin(), buffer.end(), 0);
        std::fill(mask.begin(), mask.end(), 0);
        displayio_area_t row = {0, y, (int16_t)width, (int16_t)(y + 1), nullptr};
        displayio_tilegrid_fill_area(grid, &rgb888, &row, mask.data(), buffer.data());
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(buffer.data());
        for (uint16_t x = 0; x < width; x++) {
            bool painted = (mask[x / 32] >> (x % 32)) & 1;
            if (painted) {
                printf("%s%02x%02x%02x", x ? " " : "", bytes[3 * x + 2], bytes[3 * x + 1], bytes[3 * x]);
            } else {
                printf("%s------", x ? " " : "");
            }
        }
        printf("\n");
    }
}

// The file's pixels, or the error their reading raised.  On its own so that
// no local of the caller's loop lives across the non-local return.
void print_pixels_or_error(const std::vector<char> &bytes) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        print_pixels(bytes);
        nlr_pop();
    } else {
        printf("error: %s\n", exception_message(nlr.ret_val).c_str());
    }
}

int run(void *arg) {
    job_t *job = static_cast<job_t *>(arg);
    for (int i = 1; i < job->argc; i++) {
        std::ifstream in(job->argv[i], std::ios::binary);
        if (!in) {
            fprintf(stderr, "cannot read %s\n", job->argv[i]);
            return 2;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        core_host_start(16 * 1024 * 1024, 4 * 1024 * 1024, 4096);
        printf("%s\n", job->argv[i]);
        print_pixels_or_error(bytes);
        core_host_stop();
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    job_t job = {argc, argv};
    return lowmem_run_on_low_stack(run, &job, 8 * 1024 * 1024);
}
