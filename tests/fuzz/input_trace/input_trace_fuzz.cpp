// Fuzz target of the input-trace reader: any byte string is loaded as a
// trace and queried like the replay does; it may be refused, never crash.
// The seed is a trace that tools/inputtrace.py writes (a pin, an analog
// level and a capture moment).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "zephyr/native_sim/nsi_perfetto_trace.h"

// The platform's entry wants an application; this program never boots it.
int app_main(void) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!nsi_perfetto_trace_load_buffer(data, size)) {
        return 0;
    }
    static const char *const tracks[] = {"gpio_emul.05", "adc.1", "display_capture", ""};
    for (const char *track : tracks) {
        for (uint64_t t : {0ull, 1000ull, 2000000ull, ~0ull}) {
            int64_t value;
            uint64_t next;
            nsi_perfetto_trace_get_counter_int(track, t, &value);
            nsi_perfetto_trace_get_next_counter_time(track, t, &next);
            nsi_perfetto_trace_get_next_instant_time(track, t, &next);
        }
    }
    return 0;
}
