// The random module's implementation operations: a small, fast,
// non-cryptographic generator with one state for the whole system.
#pragma once
#include <cstdint>
#include "py/obj.h"

// Restarts the generator at a seed: the same seed gives the same sequence.
void shared_modules_random_seed(ql_uint_t seed);
// n random bits, n 0-32.
ql_uint_t shared_modules_random_getrandbits(uint8_t n);
// A random element of range(start, stop, step); the caller has checked that
// it is not empty.  With step 1, count is stop - start.
ql_int_t shared_modules_random_randrange(ql_int_t start, ql_uint_t count, ql_int_t step);
// a <= result <= b; the caller has checked that a <= b.
ql_int_t shared_modules_random_randint(ql_int_t a, ql_int_t b);
// A value in [0, 1) with 23 random bits.
ql_float_t shared_modules_random_random(void);
// a + (b - a) * random().
ql_float_t shared_modules_random_uniform(ql_float_t a, ql_float_t b);
// 0 <= result < n, n at least 1.
ql_uint_t shared_modules_random_randbelow(ql_uint_t n);
