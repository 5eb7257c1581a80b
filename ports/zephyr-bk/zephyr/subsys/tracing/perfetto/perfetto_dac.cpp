// DAC tracks: the millivolts written to each channel of the test DAC "dac".
#include <cstdio>
#include <cstring>

#include "zephyr/subsys/tracing/perfetto/perfetto.h"

namespace {

struct dac_track_info {
    const char *name;
    uint64_t track_uuid_base;  // channel n at +n
    uint64_t group_uuid;
};

const dac_track_info dac_devices[] = {
    {"dac", PERFETTO_UUID_DAC_BASE, PERFETTO_UUID_DAC_GROUP},
};

// Set once all channels are declared; until then perfetto_dac_emit_write drops its samples.
bool dac_tracks_initialized;

} // namespace

// Called from emit_track_tree just after the "DAC" parent track is declared, when the stream
// already counts as started.
void perfetto_dac_init_tracks(void) {
    if (dac_tracks_initialized) {
        return;
    }
    const dac_track_info &info = dac_devices[0];
    perfetto_emit_track_descriptor(info.group_uuid, PERFETTO_UUID_DAC, info.name);
    for (unsigned channel = 0; channel < PERFETTO_DAC_CHANNELS; channel++) {
        char name[32];
        snprintf(name, sizeof(name), "%s.%u", info.name, channel);
        perfetto_emit_counter_track_descriptor(info.track_uuid_base + channel, info.group_uuid, name,
                                               PERFETTO_COUNTER_UNIT_COUNT);
        // Gives each channel a level of 0 from the start of the stream, before its first write.
        perfetto_emit_counter(info.track_uuid_base + channel, 0);
    }
    dac_tracks_initialized = true;
}

// Needs no perfetto_start call, since the flag is set in the start sequence. The device is matched
// by name, and a channel out of range is ignored.
void perfetto_dac_emit_write(const struct device *dev, uint8_t channel, int64_t value) {
    const dac_track_info &info = dac_devices[0];
    if (dac_tracks_initialized && channel < PERFETTO_DAC_CHANNELS && dev != nullptr &&
        strcmp(dev->name, info.name) == 0) {
        perfetto_emit_counter(info.track_uuid_base + channel, value);
    }
}
