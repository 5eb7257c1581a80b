// Text conversion of single-precision floats.
#include "py/formatfloat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shortest text that reads back to the same single-precision value for
// precision 99 in style 'g'; otherwise the style and precision asked.
int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    char spec[8];
    char *s = spec;
    *s++ = '%';
    if (sign) {
        *s++ = sign;
    }
    *s++ = '.';
    *s++ = '*';
    *s++ = fmt;
    *s = '\0';
    if (std::isnan(f) || std::isinf(f)) {
        const char *word = std::isnan(f) ? "nan" : "inf";
        bool neg = std::signbit(f) && !std::isnan(f);
        return snprintf(buf, buf_size, "%s%s", neg ? "-" : (sign ? (sign == '+' ? "+" : " ") : ""), word);
    }
    if (prec == 99 && (fmt == 'g' || fmt == 'G')) {
        for (int p = 1; p <= 9; ++p) {
            int n = snprintf(buf, buf_size, spec, p, (double)f);
            if (strtof(buf, nullptr) == f) {
                return n;
            }
        }
        return snprintf(buf, buf_size, spec, 9, (double)f);
    }
    return snprintf(buf, buf_size, spec, prec < 0 ? 6 : prec, (double)f);
}
