// Number text to number objects: integers in a base, decimal floats and
// complex numbers.  With a lexer, a bad text raises SyntaxError located at the
// lexer's current token; without one, ValueError.
#pragma once
#include <cstddef>
#include "py/obj.h"
#include "py/lexer.h"

// Integer text in `base` (0: the prefix decides; else 2 to 36): optional
// surrounding white space, one sign, a prefix, digits with "_" anywhere.
// Answers a small int when the value fits, else a long integer.
ql_obj_t ql_parse_num_integer(const char *str, size_t len, int base, ql_lexer_t *lex);

// Decimal text ("1.5e3", "inf", "nan") to a float; with allow_imag a trailing
// "j" makes it imaginary (a complex), and force_complex accepts a real part
// followed by an imaginary one ("1+2j") and always answers a complex.
ql_obj_t ql_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ql_lexer_t *lex);

// Scans decimal digits, a fraction and an exponent from `str` into *result.
// Answers the position just past the text used, or null when the text ends
// right after an exponent marker or its sign, or when the text used holds no
// digit of the number itself (".", "e5").  Never raises.
const char *ql_parse_float_internal(const char *str, size_t len, ql_float_t *result);

// value * 10**exp in single precision (overflow gives infinity, underflow 0).
ql_float_t ql_decimal_exp(ql_float_t value, int exp);
