// CRC-32, byte-wise through a table of the 256 byte remainders.
#include "lib/uzlib/uzlib.h"

#include <array>

static constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) {
            // One step of the bit-reversed division: the lowest bit leaves first, and the
            // polynomial is applied when it was set.
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
static constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

// Does no inversion itself: the gzip code starts with all ones and inverts the result, and passing
// the previous result continues a checksum.
uint32_t uzlib_crc32(const void *data, size_t length, uint32_t crc) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; i++) {
        crc = crc_table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    }
    return crc;
}
