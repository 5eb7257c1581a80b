// The colour wheel, in single-precision arithmetic.
#include "shared-bindings/rainbowio/__init__.h"

// The three segments of the wheel: which colour falls and which rises, as
// the bit offsets of their bytes in 0xRRGGBB.
struct wheel_segment_t {
    int falling_shift;
    int rising_shift;
};
static const wheel_segment_t wheel_segments[3] = {{16, 8}, {8, 0}, {0, 16}};

int32_t colorwheel(ql_float_t pos) {
    int32_t turns = (int32_t)(pos * (1.0f / 256.0f));
    pos = pos - (ql_float_t)(turns * 256);
    if (pos < 0.0f) {
        pos += 256.0f;
    }
    int segment = 0;
    if (pos >= 170.0f) {
        segment = 2;
        pos -= 170.0f;
    } else if (pos >= 85.0f) {
        segment = 1;
        pos -= 85.0f;
    }
    int32_t b = (int32_t)(pos * 3.0f);
    if (b > 255) {
        b = 255;
    }
    const wheel_segment_t &s = wheel_segments[segment];
    return ((255 - b) << s.falling_shift) | (b << s.rising_shift);
}
