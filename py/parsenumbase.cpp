// The base prefix of integer text.
#include "py/parsenumbase.h"

#include <cstdint>

size_t ql_parse_num_base(const char *str, size_t len, int *base) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(str);
    // A lone "0" is too short to hold a prefix, so with *base 0 it falls through to base 10.
    if (len >= 2 && p[0] == '0') {
        int prefix_base;
        switch (p[1] | 0x20) {
            case 'x': prefix_base = 16; break;
            case 'o': prefix_base = 8; break;
            case 'b': prefix_base = 2; break;
            default:
                if (*base == 0) {
                    // Automatic base: a decimal number may not start with 0.
                    *base = 1;
                }
                return 0;
        }
        // With an explicit base 16, "0b1" skips nothing, because b is a digit there, and the text
        // reads as 177.
        if (*base == 0 || *base == prefix_base) {
            *base = prefix_base;
            return 2;
        }
        return 0;
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}
