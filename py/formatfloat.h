// Float text conversion: single-precision floats to decimal text.  Every
// text is confirmed by reading it back with the number parser's decimal scan.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/qlconfig.h"

// The smallest buffer ql_format_float accepts.
#define QL_FLOAT_FORMAT_MIN_BUF_SIZE (19)
// The precision that asks for the shortest text that reads back to the
// same value (how floats are printed).
#define QL_FLOAT_REPR_PREC (99)

// Writes f in the style of `fmt` ('e', 'f', 'g' or capitals; any other letter
// means 'e') with `prec` digits (< 0: 6; QL_FLOAT_REPR_PREC: shortest text of
// at most 9 significant digits) into buf, NUL-terminated, and answers the
// length.  `sign` ('+', ' ' or 0) goes before a non-negative value.  The text
// never exceeds buf_size - 1 bytes; buf_size is at least 19.
int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// Writes one candidate text for a decimal mantissa of `num_digits` digits at
// s (inside buf) and answers the length of the whole text from buf.  `dec` is
// the index of the digit the point follows (255: no point among the digits),
// `e` the decimal exponent; fmt_flags are the style flags of ql_format_float.
int ql_format_mantissa(uint32_t mantissa, uint32_t mantissa_cap, char *buf, char *s, int num_digits,
                       int max_exp_zeros, int trailing_zeros, int dec, int e, int fmt_flags);
