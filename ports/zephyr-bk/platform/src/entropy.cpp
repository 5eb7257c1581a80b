// The entropy source: a pseudo-random generator (splitmix64) seeded by the
// option -seed=N, so that a run repeats exactly.  Not cryptographic: this
// is a simulator.
#include <cstring>

#include "platform/random.h"
#include "platform/src/kernel_private.h"

namespace {

// Hands out repeatable random bytes through two doors, the entropy device's driver call and the
// kernel's sys_rand functions. Both draw from the one state, so each request shifts what later
// callers get. entropy_init loads the state from the seed; a draw before that would start from
// zero.
constexpr uint32_t kDefaultSeed = 0x1234;

uint32_t seed;
uint64_t state;

uint64_t next64(void) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void fill(void *dst, size_t len) {
    uint8_t *out = static_cast<uint8_t *>(dst);
    while (len > 0) {
        uint64_t v = next64();
        // Each pass spends a whole 64-bit step, even for a short tail: a length of 10 copies 8
        // bytes, then 2, and drops the other 6.
        size_t n = len < sizeof(v) ? len : sizeof(v);
        memcpy(out, &v, n);
        out += n;
        len -= n;
    }
}

int get_entropy(const struct device *dev, uint8_t *buffer, uint16_t length) {
    fill(buffer, length);
    return 0;
}

const entropy_driver_api entropy_api = {get_entropy};

int entropy_init(const struct device *dev) {
    // UINT32_MAX stands for no seed, so -seed=4294967295 runs like 0x1234, while 0 is used as
    // given.
    state = seed == UINT32_MAX ? kDefaultSeed : seed;
    return 0;
}

const nsi_option entropy_options[] = {
    {"seed", "value", NSI_OPT_UINT32, &seed, nullptr,
     "Seed of the entropy source (default 0x1234); the same seed gives the same random bytes", false},
};

void entropy_register_options(void) {
    nsi_add_options(entropy_options);
}

NSI_TASK(entropy_register_options, NSI_PRE_BOOT_1);

struct device_state entropy_state;

} // namespace

extern const struct device z_dev_entropy = {"entropy", nullptr, &entropy_api, &entropy_state, nullptr,
                                            entropy_init, INIT_PRE_KERNEL_1, 0};

int sys_csrand_get(void *dst, size_t len) {
    fill(dst, len);
    return 0;
}

void sys_rand_get(void *dst, size_t len) {
    fill(dst, len);
}

uint32_t sys_rand32_get(void) {
    return (uint32_t)next64();
}
