// Character-class tests of the regular-expression matcher.
#include "lib/re1.5/re1.5.h"

// A lower-case letter names its class (d, s, w), an upper-case one the
// complement.  Bytes 128..255 belong to no class.
int _re1_5_namedclassmatch(const char *pc, const char *sp) {
    int is_lower = (*pc & 0x20) != 0;
    unsigned char c = (unsigned char)*sp;
    bool in_class;
    switch (*pc | 0x20) {
        case 'd':
            in_class = c >= '0' && c <= '9';
            break;
        case 's':
            in_class = c == ' ' || (c >= 9 && c <= 13);
            break;
        default:
            in_class = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            break;
    }
    return in_class ? is_lower : !is_lower;
}

// Pairs are compared as signed bytes, so a range never spans the 127/128
// boundary; a pair whose low byte is 0 is a named class.
int _re1_5_classmatch(const char *pc, const char *sp) {
    int is_positive = pc[-1] == Class;
    int cnt = (unsigned char)*pc++;
    signed char c = (signed char)*sp;
    while (cnt--) {
        if (*pc == 0) {
            if (_re1_5_namedclassmatch(pc + 1, sp)) {
                return is_positive;
            }
        } else if (c >= (signed char)pc[0] && c <= (signed char)pc[1]) {
            return is_positive;
        }
        pc += 2;
    }
    return !is_positive;
}
