// Fuzz target of the input-trace reader: any byte string is loaded as a
// trace and queried like the replay does; it may be refused, never crash.
// Built for libFuzzer with -DBK_FUZZ=ON (see tests/fuzz/qly); otherwise a
// small driver replays mutations of seed traces for the given seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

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

#ifndef BK_LIBFUZZER
namespace {

void varint(std::vector<uint8_t> &out, uint64_t v) {
    do {
        out.push_back((uint8_t)((v & 0x7f) | (v > 0x7f ? 0x80 : 0)));
        v >>= 7;
    } while (v != 0);
}

void field(std::vector<uint8_t> &out, uint32_t number, const std::vector<uint8_t> &body) {
    varint(out, number << 3 | 2);
    varint(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// A trace with a pin track, an ADC track and a capture track.
std::vector<uint8_t> seed(void) {
    std::vector<uint8_t> trace;
    const char *names[] = {"gpio_emul.05", "adc.1", "display_capture"};
    for (uint64_t uuid = 0; uuid < 3; uuid++) {
        std::vector<uint8_t> desc = {0x08};
        varint(desc, uuid + 1);
        field(desc, 2, std::vector<uint8_t>(names[uuid], names[uuid] + strlen(names[uuid])));
        std::vector<uint8_t> packet;
        field(packet, 60, desc);
        field(trace, 1, packet);
    }
    for (uint64_t i = 0; i < 12; i++) {
        std::vector<uint8_t> event = {0x48, (uint8_t)(i % 3 == 2 ? 3 : 4), 0x58, (uint8_t)(i % 3 + 1), 0xF0, 0x01};
        varint(event, i * 1000);
        std::vector<uint8_t> packet = {0x40};
        varint(packet, i * 1000000);
        field(packet, 11, event);
        field(trace, 1, packet);
    }
    return trace;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 1;
    std::vector<uint8_t> base = seed();
    if (LLVMFuzzerTestOneInput(base.data(), base.size()), !nsi_perfetto_trace_enabled()) {
        fprintf(stderr, "the seed trace does not load\n");
        return 1;
    }
    std::mt19937 rng(1);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint8_t> input = base;
        for (int n = 1 + (int)(rng() % 4); n > 0 && !input.empty(); n--) {
            size_t at = rng() % input.size();
            switch (rng() % 4) {
            case 0: input[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            case 1: input[at] = (uint8_t)rng(); break;
            case 2: input.resize(at); break;
            default: input.insert(input.begin() + (long)at, (uint8_t)rng()); break;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        runs++;
    }
    printf("%ld inputs\n", runs);
    return 0;
}
#endif
