// The display interface: a device reports its resolution, the pixel formats
// it takes and how it lays out monochrome bytes, may change its pixel
// format, takes rectangles of pixels with a buffer descriptor and turns its
// blanking on and off.  Errors are negative errno values.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

// Pixel formats, one bit each, so that a set of them is a mask.
enum display_pixel_format : uint32_t {
    PIXEL_FORMAT_RGB_888 = 1u << 0,     // 3 bytes: a little-endian 0xRRGGBB (B, G, R in memory)
    PIXEL_FORMAT_MONO01 = 1u << 1,      // 1 bit: 0 black, 1 white
    PIXEL_FORMAT_MONO10 = 1u << 2,      // 1 bit: 1 black, 0 white
    PIXEL_FORMAT_ARGB_8888 = 1u << 3,   // a little-endian 32-bit 0xAARRGGBB
    PIXEL_FORMAT_RGB_565 = 1u << 4,     // a little-endian 16-bit word
    PIXEL_FORMAT_RGB_565X = 1u << 5,    // the same word with its bytes exchanged
    PIXEL_FORMAT_L_8 = 1u << 6,         // 1 byte of luminance
    PIXEL_FORMAT_AL_88 = 1u << 7,       // luminance, then alpha
    PIXEL_FORMAT_XRGB_8888 = 1u << 8,   // 0xXXRRGGBB, the top byte ignored
    PIXEL_FORMAT_BGR_888 = 1u << 9,     // 3 bytes: R, G, B in memory
    PIXEL_FORMAT_ABGR_8888 = 1u << 10,  // 0xAABBGGRR
    PIXEL_FORMAT_RGBA_8888 = 1u << 11,  // 0xRRGGBBAA
    PIXEL_FORMAT_BGRA_8888 = 1u << 12,  // 0xBBGGRRAA
    PIXEL_FORMAT_I_4 = 1u << 13,        // 4 bits of intensity, the first pixel in the high half
    PIXEL_FORMAT_L_4 = 1u << 14,
};

// How the two monochrome formats pack a byte.
enum display_screen_info : uint32_t {
    SCREEN_INFO_MONO_VTILED = 1u << 0,     // a byte holds 8 vertically adjacent pixels
    SCREEN_INFO_MONO_MSB_FIRST = 1u << 1,  // the first pixel is the most significant bit
};

enum display_orientation : uint8_t {
    DISPLAY_ORIENTATION_NORMAL = 0,
    DISPLAY_ORIENTATION_ROTATED_90 = 1,
    DISPLAY_ORIENTATION_ROTATED_180 = 2,
    DISPLAY_ORIENTATION_ROTATED_270 = 3,
};

struct display_capabilities {
    uint16_t x_resolution;
    uint16_t y_resolution;
    uint32_t supported_pixel_formats;  // a mask of display_pixel_format
    uint32_t screen_info;              // a mask of display_screen_info
    display_pixel_format current_pixel_format;
    display_orientation current_orientation;
};

// A rectangle of pixels handed to write: `width` by `height` pixels, rows
// `pitch` pixels apart, in `buf_size` bytes.  A frame marked incomplete is
// not shown until a later write completes it.
struct display_buffer_descriptor {
    uint32_t buf_size;
    uint16_t width;
    uint16_t height;
    uint16_t pitch;
    bool frame_incomplete;
};

// A driver's operations; those it lacks are null.
struct display_driver_api {
    int (*blanking_on)(const struct device *dev);
    int (*blanking_off)(const struct device *dev);
    int (*write)(const struct device *dev, uint16_t x, uint16_t y, const display_buffer_descriptor *desc,
                 const void *buf);
    void (*get_capabilities)(const struct device *dev, display_capabilities *capabilities);
    int (*set_pixel_format)(const struct device *dev, display_pixel_format pixel_format);
};

inline const display_driver_api *display_api(const struct device *dev) {
    return static_cast<const display_driver_api *>(dev->api);
}

inline int display_write(const struct device *dev, uint16_t x, uint16_t y, const display_buffer_descriptor *desc,
                         const void *buf) {
    return display_api(dev)->write(dev, x, y, desc, buf);
}

inline void display_get_capabilities(const struct device *dev, display_capabilities *capabilities) {
    display_api(dev)->get_capabilities(dev, capabilities);
}

inline int display_set_pixel_format(const struct device *dev, display_pixel_format pixel_format) {
    const display_driver_api *api = display_api(dev);
    return api->set_pixel_format == nullptr ? -ENOSYS : api->set_pixel_format(dev, pixel_format);
}

inline int display_blanking_off(const struct device *dev) {
    const display_driver_api *api = display_api(dev);
    return api->blanking_off == nullptr ? -ENOSYS : api->blanking_off(dev);
}

inline int display_blanking_on(const struct device *dev) {
    const display_driver_api *api = display_api(dev);
    return api->blanking_on == nullptr ? -ENOSYS : api->blanking_on(dev);
}
