// Arbitrary-precision integers: sign and magnitude, the magnitude in 16-bit
// digits.  Pure digit arithmetic over the collected heap; no objects, no
// exceptions other than MemoryError from the heap.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/qlconfig.h"
#include "py/ptr.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

#define MPZ_DIG_SIZE (16)
#define MPZ_DIG_MASK (0xffffu)
// Digits needed for any signed machine word.
#define MPZ_NUM_DIG_FOR_INT (2)

// Invariants after every operation: no leading zero digits (dig[len - 1] is
// non-zero), zero has len 0 and neg 0, len <= alloc.  The digit array is an
// unscanned block of the collected heap owned by the value, unless fixed_dig
// says it is the caller's buffer, which is never grown or freed here.  The
// record keeps the board's layout: one word of flags and capacity, the
// length, a 32-bit reference to the digits.
struct mpz_t {
    ql_uint_t neg : 1;
    ql_uint_t fixed_dig : 1;
    ql_uint_t alloc : 30;
    ql_uint_t len;
    ql_ptr<mpz_dig_t> dig;
};
static_assert(sizeof(mpz_t) == 12);

// Construction and release.
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, ql_int_t val);
// A value over the caller's buffer of `alloc` digits (two hold any machine
// word); the buffer must outlive the value.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ql_int_t val);
void mpz_deinit(mpz_t *z);
// A heap record with its own copy of src's digits (src->alloc must be non-zero).
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

// Setting a value (dest may be the source everywhere below unless stated).
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, ql_int_t val);
void mpz_set_from_ll(mpz_t *z, int64_t val, bool is_signed);
// Truncates toward zero; infinities and NaN give zero (callers reject them).
void mpz_set_from_float(mpz_t *z, ql_float_t src);
// Reads digits of `base` (at most 36) until the first character that is not
// one; answers the number of characters consumed.  No sign, space or '_'.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
// The unsigned value of `len` bytes in the given byte order.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
// -1, 0 or 1 as z1 is less than, equal to or greater than z2.
int mpz_cmp(const mpz_t *z1, const mpz_t *z2);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
// ~z = -z - 1.
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, ql_uint_t rhs);
// Rounds toward minus infinity, as Python's >> does.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, ql_uint_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Schoolbook product; runs the background callbacks after each row.
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Bitwise operations on infinite two's-complement values.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs; 0 for a negative exponent, 1 for a zero exponent.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor quotient and remainder (the remainder takes the divisor's sign).
// rhs must be non-zero; the quotient, the remainder and rhs are distinct.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// The value reduced to a machine word (two lowest digits, sign applied).
ql_int_t mpz_hash(const mpz_t *z);
// True and the value when it fits a signed 32-bit word (-2**31 to 2**31 - 1).
bool mpz_as_int_checked(const mpz_t *z, ql_int_t *value);
// Two's-complement bytes into exactly `len` bytes; false when the value does
// not fit (the low bytes are written).
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// The value accumulated digit by digit in single precision.
ql_float_t mpz_as_float(const mpz_t *z);
// Text in `base` 2 to 32: sign, prefix, digits with an optional grouping
// character; answers the length without the NUL.  The caller sizes `str`.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma,
                       char *str);
