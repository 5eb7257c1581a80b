// Three-wire mode packs each byte as a 9-bit word, the data/command bit
// first, back to back and most significant bit first; every eight input
// bytes make nine whole output bytes.
#pragma once
#include <cstdint>

// Calls write(byte) for each output byte; answers whether the stream ended
// with a partial byte (the panel then needs a chip-select pulse to drop the
// padding bits).
template <typename Write>
bool fourwire_pack_nine_bit(bool data, const uint8_t *bytes, uint32_t length, Write write) {
    uint8_t d = data ? 1 : 0;
    uint8_t k = 0;
    uint8_t carry = 0;
    for (uint32_t i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        k = (uint8_t)((k + 1) % 8);
        if (k == 0) {
            write((uint8_t)((carry << 1) | d));
            write(b);
        } else {
            write((uint8_t)((carry << (9 - k)) | (d << (8 - k)) | (b >> k)));
        }
        carry = b;
    }
    if (k != 0) {
        write((uint8_t)(carry << (8 - k)));
        return true;
    }
    return false;
}
