// I2S tracks: the left and right samples of every frame the SDL I2S device
// "i2s_sdl" plays, as two counters at the frames' times.
#include <cstdio>
#include <cstring>

#include "zephyr/subsys/tracing/perfetto/perfetto.h"

namespace {

// Unpacks a played buffer into left and right counter samples, each stamped with a time computed
// from the sample rate. perfetto_i2s_init_tracks describes the group and its two counters once,
// and perfetto_i2s_emit_samples ignores buffers until then.
struct i2s_track_info {
    const char *name;
    uint64_t track_uuid_base;  // left; right at +1, the group at +2
};

const i2s_track_info i2s_devices[] = {
    {"i2s_sdl", PERFETTO_UUID_I2S_BASE},
};

bool i2s_tracks_initialized;

// A little-endian sample of `word_size` bits, sign-extended; 0 for a size
// the device does not use.
int64_t extract_sample(const uint8_t *frame, uint8_t word_size) {
    switch (word_size) {
    case 8:
        return (int8_t)frame[0];
    case 16:
        return (int16_t)(frame[0] | frame[1] << 8);
    case 24: {
        int32_t v = frame[0] | frame[1] << 8 | frame[2] << 16;
        // Flipping the sign bit and subtracting it extends 24 bits to 32: 0xFFFFFF becomes
        // 0x7FFFFF, then -1, while 0x000001 comes back as 1.
        return (v ^ 0x800000) - 0x800000;
    }
    case 32:
        // The bytes are widened to unsigned first, so that shifting the top one by 24 cannot run
        // into the sign bit of an int.
        return (int32_t)((uint32_t)frame[0] | (uint32_t)frame[1] << 8 | (uint32_t)frame[2] << 16 |
                         (uint32_t)frame[3] << 24);
    default:
        return 0;
    }
}

} // namespace

void perfetto_i2s_init_tracks(void) {
    if (i2s_tracks_initialized) {
        return;
    }
    const i2s_track_info &info = i2s_devices[0];
    uint64_t group = info.track_uuid_base + 2;
    perfetto_emit_track_descriptor(group, PERFETTO_UUID_I2S, info.name);
    static const char *const sides[] = {"Left", "Right"};
    for (unsigned side = 0; side < 2; side++) {
        char name[32];
        snprintf(name, sizeof(name), "%s.%s", info.name, sides[side]);
        perfetto_emit_counter_track_descriptor(info.track_uuid_base + side, group, name, PERFETTO_COUNTER_UNIT_COUNT);
        perfetto_emit_counter(info.track_uuid_base + side, 0);
    }
    i2s_tracks_initialized = true;
}

void perfetto_i2s_emit_samples(const struct device *dev, const void *buffer, size_t size, uint8_t word_size,
                               uint8_t channels, uint32_t sample_rate, uint64_t base_timestamp_ns) {
    const i2s_track_info &info = i2s_devices[0];
    if (!i2s_tracks_initialized || sample_rate == 0 || dev == nullptr || strcmp(dev->name, info.name) != 0) {
        return;
    }
    uint8_t sample_bytes = word_size / 8;
    uint8_t frame_size = (uint8_t)(channels * sample_bytes);
    // A word size below 8 or zero channels gives a frame size of 0, which must not reach the
    // division below.
    if (frame_size == 0 || frame_size > size) {
        return;
    }
    // Whole nanoseconds only: 44100 Hz gives 22675, and the dropped fraction adds up only within
    // one call.
    uint64_t step_ns = 1000000000u / sample_rate;
    const uint8_t *frame = static_cast<const uint8_t *>(buffer);
    uint64_t t = base_timestamp_ns;
    // The division leaves out an incomplete frame at the end: 10 bytes of 4-byte frames yield two
    // frames.
    for (size_t i = 0; i < size / frame_size; i++, frame += frame_size, t += step_ns) {
        int64_t left = extract_sample(frame, word_size);
        // With any channel count other than two, the first channel's sample goes to both tracks.
        int64_t right = channels == 2 ? extract_sample(frame + sample_bytes, word_size) : left;
        perfetto_emit_counter_at(info.track_uuid_base, left, t);
        perfetto_emit_counter_at(info.track_uuid_base + 1, right, t);
    }
}
