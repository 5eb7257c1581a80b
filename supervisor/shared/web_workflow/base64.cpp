// Base64 in place.  The groups are encoded from the last one backwards: the
// output of group i starts at 4i, at or after its input at 3i, so every
// input byte is read before an output byte lands on it.
#include "supervisor/shared/web_workflow/base64.h"

#include <cstdint>

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool _base64_in_place(char *buf, size_t in_len, size_t out_limit) {
    size_t groups = (in_len + 2) / 3;
    size_t out_len = groups * 4;
    if (out_limit < out_len + 1) {
        return false;
    }
    uint8_t *bytes = reinterpret_cast<uint8_t *>(buf);
    for (size_t g = groups; g-- > 0;) {
        size_t in = g * 3;
        size_t present = in_len - in < 3 ? in_len - in : 3;
        uint32_t word = (uint32_t)bytes[in] << 16;
        if (present > 1) {
            word |= (uint32_t)bytes[in + 1] << 8;
        }
        if (present > 2) {
            word |= bytes[in + 2];
        }
        char *out = buf + g * 4;
        out[0] = kAlphabet[(word >> 18) & 0x3F];
        out[1] = kAlphabet[(word >> 12) & 0x3F];
        out[2] = present > 1 ? kAlphabet[(word >> 6) & 0x3F] : '=';
        out[3] = present > 2 ? kAlphabet[word & 0x3F] : '=';
    }
    buf[out_len] = '\0';
    return true;
}
