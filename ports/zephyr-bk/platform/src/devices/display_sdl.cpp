// The SDL display "sdl_dc".  It holds a 320 x 240 frame of opaque
// 0xFFRRGGBB pixels on the simulated side; a write converts a rectangle of
// the current pixel format into it, and a complete frame is shown: in the
// window (display_sdl_bottom.cpp, unless headless) and to the PNG capture
// (display_sdl_capture_trace.cpp).  The display starts blanked and black;
// while blanked it takes writes but shows black.  It models no rotation of
// its own and no refresh timing: a write shows at once.
#include "platform/src/devices/display_sdl.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/logging.h"
#include "platform/host_file.h"
#include "platform/nsi.h"
#include "platform/src/devices/display_sdl_bottom.h"
#include "platform/src/devices/display_sdl_convert.h"
#include "platform/src/kernel_private.h"
#include "zephyr/drivers/display/display_sdl_capture_trace.h"

LOG_MODULE_REGISTER(display_sdl);

namespace {

bool sdl_display_headless;
char *sdl_display_capture_png;
uint32_t sdl_display_pixel_format;
char *sdl_display_mono_vtiled_str;
uint32_t sdl_display_zoom_pct;

void check_capture_path(char *argv, int offset) {
    if (!sdl_display_capture_pattern_valid(argv + offset)) {
        nsi_print_error_and_exit("Invalid display_capture_png path '%s': only %%d (the capture's number) and %%%% "
                                 "may follow a %%",
                                 argv + offset);
    }
}

// A mask that offers none of the formats the display can hold would leave
// it showing nothing, with no word why: the run does not start.
void check_pixel_format(char *argv, int offset) {
    uint32_t mask = sdl_display_pixel_format;
    if (mask == 0 || mask == UINT32_MAX || (mask & DISPLAY_SDL_FORMATS) != 0) {
        return;
    }
    char names[256];
    display_sdl_format_names(names, sizeof names);
    nsi_print_error_and_exit("Invalid display_pixel_format '%s': it offers none of the display's formats (%s)\n",
                             argv + offset, names);
}

const nsi_option display_sdl_options[] = {
    {"display_headless", nullptr, NSI_OPT_SWITCH, &sdl_display_headless, nullptr,
     "Create the SDL display window hidden/headless", false},
    {"display_capture_png", "path", NSI_OPT_STRING, &sdl_display_capture_png, check_capture_path,
     "Write PNG screenshots to <path>. When --input-trace provides a \"display_capture\" track, captures are "
     "triggered at those instant event times and <path> may contain %d for a sequence number",
     false},
    {"display_pixel_format", "bitmask", NSI_OPT_UINT32, &sdl_display_pixel_format, check_pixel_format,
     "Bit mask of the display pixel formats offered; the lowest set bit is the starting format", false},
    {"display_mono_vtiled", "bool", NSI_OPT_STRING, &sdl_display_mono_vtiled_str, nullptr,
     "Override the mono vtiled screen_info flag. One of: true, false", false},
    {"display_zoom_pct", "percent", NSI_OPT_UINT32, &sdl_display_zoom_pct, nullptr,
     "Size of the SDL display window in percent of the display's pixels (default 100)", false},
};

const nsi_file_option display_sdl_files[] = {
    {"display_capture_png", NSI_FILE_OUTPUT, &sdl_display_capture_png, nullptr, true, true},
};

void display_sdl_register_options(void) {
    nsi_add_options(display_sdl_options);
    nsi_add_file_options(display_sdl_files);
}
NSI_TASK(display_sdl_register_options, NSI_PRE_BOOT_1);

// A board that showed its window before a reset and finds no display after
// it lost the display across the reset (the X server ended as it reset): it
// ends as on a lost display, not as a board started without one.  The
// reset's image learns it from this variable, which the image before sets
// as it ends.
constexpr const char *kWindowBeforeVariable = "NATIVE_SIM_DISPLAY_WINDOW";
bool window_before_reset;

void take_window_before_reset(void) {
    window_before_reset = getenv(kWindowBeforeVariable) != nullptr && z_started_by_reset();
    unsetenv(kWindowBeforeVariable);
}
NSI_TASK(take_window_before_reset, NSI_PRE_BOOT_1);

struct display_sdl_data {
    display_capabilities capabilities;
    bool blanked;
    bool windowed;
    // What changed since the frame was last shown.
    uint16_t changed_x1, changed_y1, changed_x2, changed_y2;
};

display_sdl_data data0;
uint32_t frame[DISPLAY_SDL_WIDTH * DISPLAY_SDL_HEIGHT];

display_sdl_data *dev_data(const struct device *dev) {
    return static_cast<display_sdl_data *>(dev->data);
}

void note_change(display_sdl_data *data, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (data->changed_x2 == 0) {
        data->changed_x1 = x;
        data->changed_y1 = y;
        data->changed_x2 = (uint16_t)(x + w);
        data->changed_y2 = (uint16_t)(y + h);
        return;
    }
    data->changed_x1 = data->changed_x1 < x ? data->changed_x1 : x;
    data->changed_y1 = data->changed_y1 < y ? data->changed_y1 : y;
    data->changed_x2 = data->changed_x2 > x + w ? data->changed_x2 : (uint16_t)(x + w);
    data->changed_y2 = data->changed_y2 > y + h ? data->changed_y2 : (uint16_t)(y + h);
}

// Shows the frame: the window redraws and the capture takes what changed.
void show_frame(display_sdl_data *data) {
    if (data->windowed) {
        display_sdl_bottom_frame_changed(data->blanked);
    }
    if (!data->blanked) {
        sdl_display_capture_trace_update(frame, DISPLAY_SDL_WIDTH, DISPLAY_SDL_HEIGHT, data->changed_x1,
                                         data->changed_y1, (uint16_t)(data->changed_x2 - data->changed_x1),
                                         (uint16_t)(data->changed_y2 - data->changed_y1));
        data->changed_x2 = 0;
    }
}

int display_sdl_write(const struct device *dev, uint16_t x, uint16_t y, const display_buffer_descriptor *desc,
                      const void *buf) {
    display_sdl_data *data = dev_data(dev);
    uint32_t format = data->capabilities.current_pixel_format;
    uint32_t screen_info = data->capabilities.screen_info;
    display_sdl_reader_t reader = display_sdl_reader(format);
    if (reader == nullptr) {
        return -ENOTSUP;
    }
    if (desc->width == 0 || desc->height == 0) {
        return 0;
    }
    if (buf == nullptr || desc->pitch < desc->width || x + desc->width > DISPLAY_SDL_WIDTH ||
        y + desc->height > DISPLAY_SDL_HEIGHT ||
        desc->buf_size < display_sdl_buffer_bytes(format, screen_info, desc->width, desc->height, desc->pitch)) {
        return -EINVAL;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    if (data->windowed) {
        display_sdl_bottom_lock();
    }
    for (uint32_t row = 0; row < desc->height; row++) {
        uint32_t *out = frame + (size_t)(y + row) * DISPLAY_SDL_WIDTH + x;
        for (uint32_t col = 0; col < desc->width; col++) {
            out[col] = reader(bytes, desc->pitch, col, row, screen_info);
        }
    }
    if (data->windowed) {
        display_sdl_bottom_unlock();
    }
    note_change(data, x, y, desc->width, desc->height);
    if (!desc->frame_incomplete && !data->blanked) {
        show_frame(data);
    }
    return 0;
}

int display_sdl_blanking_off(const struct device *dev) {
    display_sdl_data *data = dev_data(dev);
    data->blanked = false;
    note_change(data, 0, 0, DISPLAY_SDL_WIDTH, DISPLAY_SDL_HEIGHT);
    show_frame(data);
    return 0;
}

int display_sdl_blanking_on(const struct device *dev) {
    display_sdl_data *data = dev_data(dev);
    data->blanked = true;
    if (data->windowed) {
        display_sdl_bottom_frame_changed(true);
    }
    return 0;
}

void display_sdl_get_capabilities(const struct device *dev, display_capabilities *capabilities) {
    *capabilities = dev_data(dev)->capabilities;
}

int display_sdl_set_pixel_format(const struct device *dev, display_pixel_format pixel_format) {
    if ((pixel_format & DISPLAY_SDL_FORMATS) == 0 || (pixel_format & (pixel_format - 1)) != 0) {
        LOG_ERR("Pixel format not supported");
        return -ENOTSUP;
    }
    dev_data(dev)->capabilities.current_pixel_format = pixel_format;
    return 0;
}

int display_sdl_init(const struct device *dev) {
    display_sdl_data *data = dev_data(dev);
    if (!display_sdl_configure(sdl_display_pixel_format, sdl_display_mono_vtiled_str, &data->capabilities)) {
        nsi_print_error_and_exit("Invalid display_mono_vtiled value '%s'. Valid values: true, false\n",
                                 sdl_display_mono_vtiled_str);
    }
    data->blanked = true;
    if (!sdl_display_headless) {
        uint32_t zoom = sdl_display_zoom_pct == 0 || sdl_display_zoom_pct > 1000 ? 100 : sdl_display_zoom_pct;
        char error[256];
        data->windowed = display_sdl_bottom_start(frame, DISPLAY_SDL_WIDTH, DISPLAY_SDL_HEIGHT, zoom, error,
                                                  sizeof error);
        if (!data->windowed && window_before_reset) {
            nsi_print_warning("brasswick: the display window is gone since the reset (%s); ending the board\n",
                              error);
            nsi_request_exit(128 + SIGHUP);
        } else if (!data->windowed) {
            nsi_print_warning("No display for the SDL window (%s): the display runs headless\n", error);
        }
    }
    sdl_display_capture_trace_init(sdl_display_capture_png);
    return 0;
}

// Runs as the image ends, for a reset as for the end.
void mark_window_for_reset(void) {
    if (data0.windowed) {
        setenv(kWindowBeforeVariable, "1", 1);
    }
}
NSI_TASK_NAMED(mark_window_for_reset, NSI_ON_EXIT, "the exit step closing the display's window");

const display_driver_api display_sdl_api = {
    display_sdl_blanking_on, display_sdl_blanking_off, display_sdl_write, display_sdl_get_capabilities,
    display_sdl_set_pixel_format,
};

} // namespace

bool display_sdl_configure(uint32_t pixel_format_option, const char *mono_vtiled, display_capabilities *out) {
    *out = {};
    out->x_resolution = DISPLAY_SDL_WIDTH;
    out->y_resolution = DISPLAY_SDL_HEIGHT;
    out->current_orientation = DISPLAY_ORIENTATION_NORMAL;
    if (pixel_format_option != 0 && pixel_format_option != UINT32_MAX) {
        out->supported_pixel_formats = pixel_format_option;
        out->current_pixel_format = (display_pixel_format)(pixel_format_option & (~pixel_format_option + 1));
    } else {
        out->supported_pixel_formats = DISPLAY_SDL_FORMATS;
        out->current_pixel_format = PIXEL_FORMAT_ARGB_8888;
    }
    out->screen_info = SCREEN_INFO_MONO_VTILED | SCREEN_INFO_MONO_MSB_FIRST;
    if (mono_vtiled == nullptr || strcmp(mono_vtiled, "true") == 0) {
        return true;
    }
    if (strcmp(mono_vtiled, "false") == 0) {
        out->screen_info = SCREEN_INFO_MONO_MSB_FIRST;
        return true;
    }
    return false;
}

const uint32_t *display_sdl_frame(void) {
    return frame;
}

DEVICE_DEFINE(display_sdl_dev, "sdl_dc", display_sdl_init, &data0, nullptr, INIT_POST_KERNEL, 50, &display_sdl_api);
