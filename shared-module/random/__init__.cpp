// The random generator (yasmarang): a handful of 32-bit operations per value.
// Its state is one for the whole system and survives soft reboots; it is
// seeded from the entropy source at its first use unless a program seeds it
// first.
#include "shared-bindings/random/__init__.h"

#include <cstring>

#include "supervisor/shared/tick.h"

// The os module's port half: fills buf from the entropy source; false when
// the source fails.
bool common_hal_os_urandom(uint8_t *buf, ql_uint_t length);

static uint32_t yasmarang_pad;
static uint32_t yasmarang_n = 69;
static uint32_t yasmarang_d = 233;
static uint8_t yasmarang_dat = 0;
static bool yasmarang_seeded = false;

static uint32_t rotl(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

static uint32_t yasmarang(void) {
    if (!yasmarang_seeded) {
        yasmarang_seeded = true;
        uint8_t bytes[4];
        if (common_hal_os_urandom(bytes, sizeof(bytes))) {
            memcpy(&yasmarang_pad, bytes, sizeof(bytes));
        } else {
            yasmarang_pad = (uint32_t)supervisor_ticks_ms64();
        }
    }
    yasmarang_pad += yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = rotl(yasmarang_pad, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotl(yasmarang_pad, 31);
    yasmarang_dat ^= (uint8_t)((yasmarang_pad & 0xff) ^ ((yasmarang_d >> 8) & 0xff) ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^ ((uint32_t)yasmarang_dat << 1);
}

ql_uint_t shared_modules_random_randbelow(ql_uint_t n) {
    ql_uint_t mask = 1;
    while ((n & mask) != n) {
        mask = (mask << 1) | 1;
    }
    ql_uint_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return r;
}

// A float in [1, 2) whose mantissa is 23 random bits, less 1.
static ql_float_t random_unit(void) {
    uint32_t bits = (yasmarang() & 0x7fffff) | 0x3f800000;
    ql_float_t f;
    memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

void shared_modules_random_seed(ql_uint_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
    yasmarang_seeded = true;
}

ql_uint_t shared_modules_random_getrandbits(uint8_t n) {
    if (n == 0) {
        return 0;
    }
    uint32_t mask = n == 32 ? 0xffffffffu : (1u << n) - 1;
    return yasmarang() & mask;
}

ql_int_t shared_modules_random_randrange(ql_int_t start, ql_uint_t count, ql_int_t step) {
    return (ql_int_t)((ql_uint_t)start + (ql_uint_t)step * shared_modules_random_randbelow(count));
}

ql_int_t shared_modules_random_randint(ql_int_t a, ql_int_t b) {
    ql_uint_t count = (ql_uint_t)b - (ql_uint_t)a + 1;
    // The whole 32-bit range: any step will do.
    ql_uint_t offset = count == 0 ? yasmarang() : shared_modules_random_randbelow(count);
    return (ql_int_t)((ql_uint_t)a + offset);
}

ql_float_t shared_modules_random_random(void) {
    return random_unit();
}

ql_float_t shared_modules_random_uniform(ql_float_t a, ql_float_t b) {
    return a + (b - a) * random_unit();
}
