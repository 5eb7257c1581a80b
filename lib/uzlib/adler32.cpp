// Adler-32: two sums modulo 65521, reduced only every 5552 bytes (the most
// that cannot overflow 32 bits).
#include "lib/uzlib/uzlib.h"

#define ADLER_BASE (65521)
#define ADLER_NMAX (5552)

uint32_t uzlib_adler32(const void *data, size_t length, uint32_t prev_sum) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t s1 = prev_sum & 0xffff;
    uint32_t s2 = prev_sum >> 16;
    while (length > 0) {
        size_t k = length < ADLER_NMAX ? length : ADLER_NMAX;
        length -= k;
        while (k-- > 0) {
            s1 += *p++;
            s2 += s1;
        }
        s1 %= ADLER_BASE;
        s2 %= ADLER_BASE;
    }
    return (s2 << 16) | s1;
}
