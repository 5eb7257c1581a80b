// Arbitrary-precision integer arithmetic on 16-bit digits.
//
// The mpn_ helpers work on bare magnitudes (digit arrays, least significant
// first) and answer the length of their result; the mpz_ operations handle
// signs, size the destination and keep the invariants of mpz.h.
#include "py/mpz.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/runtime.h"

// The capacity field has 30 bits; nothing larger can be described.
#define MPZ_ALLOC_LIMIT ((size_t)1 << 30)

static size_t mpn_remove_trailing_zeros(const mpz_dig_t *start, const mpz_dig_t *end) {
    while (end > start && end[-1] == 0) {
        --end;
    }
    return (size_t)(end - start);
}

// -1, 0 or 1 comparing two magnitudes.
static int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen < jlen ? -1 : 1;
    }
    for (size_t i = ilen; i > 0; --i) {
        if (idig[i - 1] != jdig[i - 1]) {
            return idig[i - 1] < jdig[i - 1] ? -1 : 1;
        }
    }
    return 0;
}

// idig = jdig << n (n > 0); idig has room for jlen + (n + 15) / 16 digits and
// may be jdig (digits move from the top down).
static size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, ql_uint_t n) {
    size_t n_whole = ((size_t)n + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (n_part == 0) {
        n_part = MPZ_DIG_SIZE;
    }
    size_t out = jlen + n_whole - 1;
    mpz_dbl_dig_t d = 0;
    for (size_t j = jlen; j > 0; --j, --out) {
        d |= jdig[j - 1];
        idig[out] = (mpz_dig_t)(d >> (MPZ_DIG_SIZE - n_part));
        d <<= MPZ_DIG_SIZE;
    }
    idig[out] = (mpz_dig_t)(d >> (MPZ_DIG_SIZE - n_part));
    while (out > 0) {
        idig[--out] = 0;
    }
    return mpn_remove_trailing_zeros(idig, idig + jlen + n_whole);
}

// idig = jdig >> n, truncating the magnitude; idig may be jdig.
static size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, ql_uint_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (n_whole >= jlen) {
        return 0;
    }
    jdig += n_whole;
    jlen -= n_whole;
    for (size_t i = 0; i < jlen; ++i) {
        mpz_dbl_dig_t d = jdig[i];
        if (i + 1 < jlen) {
            d |= (mpz_dbl_dig_t)jdig[i + 1] << MPZ_DIG_SIZE;
        }
        idig[i] = (mpz_dig_t)(d >> n_part);
    }
    if (idig[jlen - 1] == 0) {
        --jlen;
    }
    return jlen;
}

// The carry chain of an addition or subtraction over `words` 64-bit words
// (four digits each) of j and k into i, with the carry or borrow coming in
// as 0 or 1; answers the one going out.  On x86-64 the chain runs in the
// carry flag, four words a step; elsewhere through the overflow builtins.
// i may be j or k (each word is read before it is written).
#if defined(__x86_64__)
// One asm loop of `count` (at least 1) steps of UNROLL words each.
#define MPN_CARRY_LOOP(OP, UNROLL, ...)                                                                 \
    __asm__ volatile("neg %[c]\n"                                                                     \
                     "1:\n\t" __VA_ARGS__ "lea " #UNROLL "*8(%[j]), %[j]\n\t"                          \
                     "lea " #UNROLL "*8(%[k]), %[k]\n\t"                                               \
                     "lea " #UNROLL "*8(%[i]), %[i]\n\t"                                               \
                     "dec %[n]\n\t"                                                                   \
                     "jnz 1b\n\t"                                                                     \
                     "sbb %[c], %[c]\n\t"                                                             \
                     "neg %[c]"                                                                       \
                     : [i] "+r"(i), [j] "+r"(j), [k] "+r"(k), [n] "+r"(count), [c] "+r"(carry), [t] "=&r"(t) \
                     :                                                                                \
                     : "cc", "memory")
#define MPN_CARRY_WORD(OP, OFFSET) \
    "mov " #OFFSET "(%[j]), %[t]\n\t" OP " " #OFFSET "(%[k]), %[t]\n\tmov %[t], " #OFFSET "(%[i])\n\t"
#define MPN_CARRY_CHAIN(NAME, OP)                                                                          \
    static uint64_t NAME(mpz_dig_t *i, const mpz_dig_t *j, const mpz_dig_t *k, size_t words, uint64_t carry) { \
        uint64_t t;                                                                                        \
        size_t count = words / 4;                                                                          \
        if (count != 0) {                                                                                  \
            MPN_CARRY_LOOP(OP, 4, MPN_CARRY_WORD(OP, 0) MPN_CARRY_WORD(OP, 8) MPN_CARRY_WORD(OP, 16)         \
                                      MPN_CARRY_WORD(OP, 24));                                             \
        }                                                                                                  \
        count = words % 4;                                                                                 \
        if (count != 0) {                                                                                  \
            MPN_CARRY_LOOP(OP, 1, MPN_CARRY_WORD(OP, 0));                                                  \
        }                                                                                                  \
        return carry;                                                                                      \
    }
MPN_CARRY_CHAIN(mpn_add_words, "adc")
MPN_CARRY_CHAIN(mpn_sub_words, "sbb")
#undef MPN_CARRY_CHAIN
#undef MPN_CARRY_WORD
#undef MPN_CARRY_LOOP
#else
static uint64_t mpn_add_words(mpz_dig_t *i, const mpz_dig_t *j, const mpz_dig_t *k, size_t words, uint64_t carry) {
    for (size_t w = 0; w < words; ++w) {
        uint64_t a, b, sum;
        memcpy(&a, j + 4 * w, sizeof a);
        memcpy(&b, k + 4 * w, sizeof b);
        uint64_t c1 = __builtin_add_overflow(a, b, &sum);
        uint64_t c2 = __builtin_add_overflow(sum, carry, &sum);
        memcpy(i + 4 * w, &sum, sizeof sum);
        carry = c1 | c2;
    }
    return carry;
}

static uint64_t mpn_sub_words(mpz_dig_t *i, const mpz_dig_t *j, const mpz_dig_t *k, size_t words, uint64_t borrow) {
    for (size_t w = 0; w < words; ++w) {
        uint64_t a, b, diff;
        memcpy(&a, j + 4 * w, sizeof a);
        memcpy(&b, k + 4 * w, sizeof b);
        uint64_t b1 = __builtin_sub_overflow(a, b, &diff);
        uint64_t b2 = __builtin_sub_overflow(diff, borrow, &diff);
        memcpy(i + 4 * w, &diff, sizeof diff);
        borrow = b1 | b2;
    }
    return borrow;
}
#endif

// idig = jdig + kdig with jlen >= klen; idig may be either operand.
static size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    // Four digits at a time while both operands have them.
    size_t i = klen & ~(size_t)3;
    mpz_dbl_dig_t carry = klen >= 4 ? (mpz_dbl_dig_t)mpn_add_words(idig, jdig, kdig, klen / 4, 0) : 0;
    for (; i < klen; ++i) {
        carry += (mpz_dbl_dig_t)jdig[i] + kdig[i];
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        carry += jdig[i];
        idig[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        idig[i++] = (mpz_dig_t)carry;
    }
    return i;
}

// idig = jdig - kdig with |j| >= |k|; idig may be either operand.
static size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    // Four digits at a time while both operands have them.
    size_t i = klen & ~(size_t)3;
    mpz_dbl_dig_signed_t borrow = klen >= 4 ? -(mpz_dbl_dig_signed_t)mpn_sub_words(idig, jdig, kdig, klen / 4, 0) : 0;
    for (; i < klen; ++i) {
        borrow += (mpz_dbl_dig_signed_t)jdig[i] - (mpz_dbl_dig_signed_t)kdig[i];
        idig[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        borrow += jdig[i];
        idig[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_remove_trailing_zeros(idig, idig + jlen);
}

// The bitwise operations treat both operands as infinite two's-complement
// numbers.  They run over the longer operand j (k may be shorter); each
// carry starts at 1 for an operand that is negative and is complemented on
// the fly, and the result is turned back into a magnitude the same way.
enum mpn_bitwise_op_t { MPN_AND, MPN_OR, MPN_XOR };

static size_t mpn_bitwise_neg(mpn_bitwise_op_t op, mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen,
                              const mpz_dig_t *kdig, size_t klen, bool jneg, bool kneg, bool ineg) {
    mpz_dbl_dig_t jmask = jneg ? MPZ_DIG_MASK : 0;
    mpz_dbl_dig_t kmask = kneg ? MPZ_DIG_MASK : 0;
    mpz_dbl_dig_t imask = ineg ? MPZ_DIG_MASK : 0;
    mpz_dbl_dig_t carryj, carryk, carryi = ineg;
    if (op == MPN_XOR) {
        carryj = !jneg;
        carryk = !kneg;
    } else {
        carryj = jneg;
        carryk = kneg;
    }
    size_t i = 0;
    for (; i < jlen; ++i) {
        mpz_dbl_dig_t a = jdig[i];
        switch (op) {
            case MPN_AND:
            case MPN_OR: {
                carryj += a ^ jmask;
                carryk += i < klen ? (kdig[i] ^ kmask) : kmask;
                mpz_dbl_dig_t bits = op == MPN_AND ? (carryj & carryk) : (carryj | carryk);
                carryi += (bits ^ imask) & MPZ_DIG_MASK;
                break;
            }
            case MPN_XOR:
                carryj += a + MPZ_DIG_MASK;
                carryk += i < klen ? (kdig[i] + MPZ_DIG_MASK) : MPZ_DIG_MASK;
                carryi += (carryj ^ carryk) & MPZ_DIG_MASK;
                break;
        }
        idig[i] = (mpz_dig_t)carryi;
        carryj >>= MPZ_DIG_SIZE;
        carryk >>= MPZ_DIG_SIZE;
        carryi >>= MPZ_DIG_SIZE;
    }
    if (op == MPN_OR) {
        assert(carryi == 0);
    } else if (carryi != 0) {
        idig[i++] = (mpz_dig_t)carryi;
    }
    return mpn_remove_trailing_zeros(idig, idig + i);
}

// Four digits make one 64-bit word, the low digit first.
static inline uint64_t load_dig_word(const mpz_dig_t *dig) {
    uint64_t word;
    memcpy(&word, dig, sizeof word);
    return word;
}

static inline void store_word(mpz_dig_t *dig, uint64_t word) {
    memcpy(dig, &word, sizeof word);
}

// The `n` (at most 4) digits at dig as one word.
static inline uint64_t load_part_word(const mpz_dig_t *dig, size_t n) {
    uint64_t word = 0;
    for (size_t i = n; i > 0; --i) {
        word = (word << MPZ_DIG_SIZE) | dig[i - 1];
    }
    return word;
}

// The low `n` (at most 4) digits of word at dig.
static inline void store_part_word(mpz_dig_t *dig, size_t n, uint64_t word) {
    for (size_t i = 0; i < n; ++i) {
        dig[i] = (mpz_dig_t)word;
        word >>= MPZ_DIG_SIZE;
    }
}

// idig = jdig * kdig, by rows of four digits of the shorter operand, each
// multiplying the longer one four digits at a time into a 128-bit sum.  The
// first row is stored, the others added; idig has room for jlen + klen
// digits, all of which are written, and is neither operand.  Whole words
// are only written where the product has digits; a partial top word and the
// carries go digit by digit.  Answers the product's length.
static size_t mpn_mul(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen) {
    if (klen > jlen) {
        std::swap(jdig, kdig);
        std::swap(jlen, klen);
    }
    size_t ilen = jlen + klen;
    if (ilen <= 4) {
        // A product of at most four digits, in one machine word.
        store_part_word(idig, ilen, load_part_word(jdig, jlen) * load_part_word(kdig, klen));
        ql_loop_turn(ilen);
        return mpn_remove_trailing_zeros(idig, idig + ilen);
    }
    size_t j_words = jlen / 4;
    size_t j_rest = jlen % 4;
    uint64_t j_top = load_part_word(jdig + 4 * j_words, j_rest);
    for (size_t k = 0; k < klen; k += 4) {
        size_t k_digits = klen - k < 4 ? klen - k : 4;
        uint64_t factor = k_digits == 4 ? load_dig_word(kdig + k) : load_part_word(kdig + k, k_digits);
        mpz_dig_t *row = idig + k;
        unsigned __int128 carry = 0;
        if (k == 0) {
            for (size_t j = 0; j < j_words; ++j) {
                carry += (unsigned __int128)load_dig_word(jdig + 4 * j) * factor;
                store_word(row + 4 * j, (uint64_t)carry);
                carry >>= 64;
            }
            // The row's top digits, then zeros above it for the other rows.
            carry += (unsigned __int128)j_top * factor;
            for (size_t d = 4 * j_words; d < ilen; ++d) {
                row[d] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
        } else {
            for (size_t j = 0; j < j_words; ++j) {
                carry += (unsigned __int128)load_dig_word(jdig + 4 * j) * factor + load_dig_word(row + 4 * j);
                store_word(row + 4 * j, (uint64_t)carry);
                carry >>= 64;
            }
            // The partial top word of the longer operand, then the carry, as
            // far as the product has digits (what lies beyond is zero).
            carry += (unsigned __int128)j_top * factor;
            for (size_t d = 4 * j_words; carry != 0; ++d) {
                assert(k + d < ilen);
                carry += row[d];
                row[d] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
        }
        // A row is a turn of the product's loop: a pending Ctrl-C ends
        // the product there.
        ql_loop_turn(jlen);
    }
    return mpn_remove_trailing_zeros(idig, idig + ilen);
}

// (high * 2^64 + low) / d with high < d, so that the quotient fits a word;
// the remainder goes to *rem.
static inline uint64_t div_word(uint64_t high, uint64_t low, uint64_t d, uint64_t *rem) {
#if defined(__x86_64__)
    uint64_t quo;
    __asm__("divq %[d]" : "=a"(quo), "=d"(*rem) : "a"(low), "d"(high), [d] "r"(d) : "cc");
    return quo;
#else
    unsigned __int128 n = ((unsigned __int128)high << 64) | low;
    *rem = (uint64_t)(n % d);
    return (uint64_t)(n / d);
#endif
}

// quo = the `len` digits at dig divided by d (non-zero), a word at a time
// from the top, the partial top word first; answers the remainder.  quo has
// room for len digits and may be dig.
static uint64_t mpn_divide_by_word(mpz_dig_t *quo, const mpz_dig_t *dig, size_t len, uint64_t d) {
    size_t words = len / 4;
    size_t rest = len % 4;
    uint64_t rem = 0;
    if (rest != 0) {
        store_part_word(quo + 4 * words, rest, div_word(0, load_part_word(dig + 4 * words, rest), d, &rem));
    }
    for (size_t w = words; w > 0; --w) {
        store_word(quo + 4 * (w - 1), div_word(rem, load_dig_word(dig + 4 * (w - 1)), d, &rem));
    }
    return rem;
}

// The value of the `len` digits at dig shifted right by `bit` bits, its low
// 128 bits (digits past len count as zero).
static unsigned __int128 mpn_bits_at(const mpz_dig_t *dig, size_t len, size_t bit) {
    size_t first = bit / MPZ_DIG_SIZE;
    unsigned __int128 v = 0;
    for (size_t i = first + 8; i > first; --i) {
        v = (v << MPZ_DIG_SIZE) | (i - 1 < len ? dig[i - 1] : 0);
    }
    return v >> (bit % MPZ_DIG_SIZE);
}

// Long division of the numerator (in place; it becomes the remainder) by
// den, which is never modified.  A divisor of up to four digits divides a
// word at a time; a longer one gives two digits of quotient per step,
// estimated from the top 64 bits of the divisor (never too small, rarely one
// too large, corrected by adding the divisor back), and subtracted a word
// at a time.  The quotient has room for num_len + 1 digits and is cleared.
// |num| > |den| on entry.
static void mpn_div(mpz_dig_t *num_dig, size_t *num_len, const mpz_dig_t *den_dig, size_t den_len,
                    mpz_dig_t *quo_dig, size_t *quo_len) {
    size_t nl = *num_len;
    size_t dl = den_len;
    if (dl <= 4) {
        uint64_t rem = mpn_divide_by_word(quo_dig, num_dig, nl, load_part_word(den_dig, dl));
        *quo_len = mpn_remove_trailing_zeros(quo_dig, quo_dig + nl);
        size_t rem_len = nl < 4 ? nl : 4;
        store_part_word(num_dig, rem_len, rem);
        *num_len = mpn_remove_trailing_zeros(num_dig, num_dig + rem_len);
        return;
    }
    size_t den_bits = MPZ_DIG_SIZE * dl - (size_t)__builtin_clz(den_dig[dl - 1]) + 16;
    size_t shift = den_bits - 64;
    uint64_t den_top = (uint64_t)mpn_bits_at(den_dig, dl, shift);
    size_t den_words = dl / 4;
    size_t den_rest = dl % 4;
    // Steps at even digit positions from the top: the remainder at position
    // p is below den * 2^(16 (p + 2)), so each quotient step fits 32 bits.
    for (size_t p = (nl - dl) & ~(size_t)1;; p -= 2) {
        unsigned __int128 num_top = mpn_bits_at(num_dig, nl, MPZ_DIG_SIZE * p + shift);
        uint64_t quo = (uint64_t)(num_top / den_top);
        if (quo > 0xffffffffu) {
            quo = 0xffffffffu;
        }
        if (quo != 0) {
            // Subtract quo * den from the window at p: its words, its
            // remaining digits, then the product's carry from the digits
            // above; `top` is what the window owes beyond its last digit.
            mpz_dig_t *window = num_dig + p;
            size_t window_len = nl - p < dl + 2 ? nl - p : dl + 2;
            uint64_t mul_carry = 0;
            uint64_t borrow = 0;
            for (size_t w = 0; w < den_words; ++w) {
                unsigned __int128 prod = (unsigned __int128)quo * load_dig_word(den_dig + 4 * w) + mul_carry;
                uint64_t x = load_dig_word(window + 4 * w);
                uint64_t lo = (uint64_t)prod;
                uint64_t diff = x - lo - borrow;
                borrow = (x < lo) | ((x - lo) < borrow);
                store_word(window + 4 * w, diff);
                mul_carry = (uint64_t)(prod >> 64);
            }
            // What remains of the product, digit by digit.
            unsigned __int128 rest = (unsigned __int128)quo * load_part_word(den_dig + 4 * den_words, den_rest) + mul_carry;
            int64_t top = -(int64_t)borrow;
            for (size_t i = 4 * den_words; i < window_len; ++i) {
                int64_t d = (int64_t)window[i] + top - (int64_t)(uint64_t)(rest & MPZ_DIG_MASK);
                window[i] = (mpz_dig_t)d;
                top = d >> MPZ_DIG_SIZE;
                rest >>= MPZ_DIG_SIZE;
            }
            top -= (int64_t)(uint64_t)rest;
            while (top < 0) {
                // One too many: add the divisor back.
                uint64_t carry = 0;
                for (size_t i = 0; i < window_len; ++i) {
                    carry += (uint64_t)window[i] + (i < dl ? den_dig[i] : 0);
                    window[i] = (mpz_dig_t)carry;
                    carry >>= MPZ_DIG_SIZE;
                }
                top += (int64_t)carry;
                --quo;
            }
            quo_dig[p] = (mpz_dig_t)quo;
            quo_dig[p + 1] = (mpz_dig_t)(quo >> MPZ_DIG_SIZE);
        }
        ql_loop_turn(dl);
        if (p == 0) {
            break;
        }
    }
    *quo_len = mpn_remove_trailing_zeros(quo_dig, quo_dig + nl - dl + 2);
    *num_len = mpn_remove_trailing_zeros(num_dig, num_dig + nl);
}

// Makes room for `need` digits (at least 2), exactly, keeping the digits.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MPZ_NUM_DIG_FOR_INT) {
        need = MPZ_NUM_DIG_FOR_INT;
    }
    if (z->dig && z->alloc >= need) {
        return;
    }
    assert(!z->fixed_dig);
    if (need >= MPZ_ALLOC_LIMIT) {
        m_malloc_fail(need * sizeof(mpz_dig_t));
    }
    if (z->dig) {
        z->dig = m_renew<mpz_dig_t>(z->dig, need);
    } else {
        z->dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(need * sizeof(mpz_dig_t)));
    }
    z->alloc = (ql_uint_t)need;
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, ql_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ql_int_t val) {
    assert(alloc >= MPZ_NUM_DIG_FOR_INT);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = (ql_uint_t)alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
        z->neg = 0;
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    assert(src->alloc != 0);
    mpz_t *z = m_new<mpz_t>(1);
    z->neg = src->neg;
    z->fixed_dig = 0;
    z->alloc = src->alloc;
    z->len = src->len;
    z->dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(src->alloc * sizeof(mpz_dig_t)));
    memcpy(z->dig, src->dig, src->alloc * sizeof(mpz_dig_t));
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        m_free(z->dig);
        m_free(z);
    }
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dest->neg = src->neg;
    dest->len = src->len;
    if (src->len != 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
}

// Writes a magnitude of up to 64 bits as digits, low digit first.
static void mpz_set_magnitude(mpz_t *z, uint64_t magnitude, bool neg) {
    z->neg = neg && magnitude != 0;
    z->len = 0;
    while (magnitude != 0) {
        z->dig[z->len++] = (mpz_dig_t)magnitude;
        magnitude >>= MPZ_DIG_SIZE;
    }
}

void mpz_set_from_int(mpz_t *z, ql_int_t val) {
    if (val == 0) {
        z->neg = 0;
        z->len = 0;
        return;
    }
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    // Negated as an unsigned word, so that the most negative word works.
    ql_uint_t magnitude = val < 0 ? (ql_uint_t)0 - (ql_uint_t)val : (ql_uint_t)val;
    mpz_set_magnitude(z, magnitude, val < 0);
}

void mpz_set_from_ll(mpz_t *z, int64_t val, bool is_signed) {
    mpz_need_dig(z, 4);
    bool neg = is_signed && val < 0;
    uint64_t magnitude = neg ? (uint64_t)0 - (uint64_t)val : (uint64_t)val;
    mpz_set_magnitude(z, magnitude, neg);
}

void mpz_set_from_float(mpz_t *z, ql_float_t src) {
    uint32_t bits;
    memcpy(&bits, &src, sizeof(bits));
    unsigned biased_exp = (bits >> 23) & 0xff;
    bool neg = (bits >> 31) != 0;
    // Magnitudes below 1 (zero and subnormals included), and the
    // infinities and NaN, which the callers reject first, give zero.
    if (biased_exp < 127 || biased_exp == 255) {
        z->neg = 0;
        z->len = 0;
        return;
    }
    size_t dig_cnt = (biased_exp - 111) / 16;
    mpz_need_dig(z, dig_cnt);
    mpz_dig_t *dig = z->dig;
    unsigned e = biased_exp - 127;
    uint32_t m = (bits & 0x7fffff) | 0x800000;
    if (e < 23) {
        uint32_t v = m >> (23 - e);
        dig[0] = (mpz_dig_t)v;
        if (dig_cnt > 1) {
            dig[1] = (mpz_dig_t)(v >> MPZ_DIG_SIZE);
        }
    } else {
        size_t i = 0;
        for (size_t zeros = (e - 23) / 16; i < zeros; ++i) {
            dig[i] = 0;
        }
        unsigned shift = (e - 23) % 16;
        if (shift != 0) {
            dig[i++] = (mpz_dig_t)(m << shift);
            m >>= MPZ_DIG_SIZE - shift;
        }
        for (; i < dig_cnt; ++i) {
            dig[i] = (mpz_dig_t)m;
            m >>= MPZ_DIG_SIZE;
        }
    }
    z->len = (ql_uint_t)mpn_remove_trailing_zeros(dig, dig + dig_cnt);
    z->neg = neg && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    assert(base <= 36);
    mpz_need_dig(z, len / 2 + 1);
    z->len = 0;
    size_t i = 0;
    for (; i < len; ++i) {
        unsigned c = (unsigned char)str[i];
        unsigned v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'A' && c <= 'Z') {
            v = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 10;
        } else {
            break;
        }
        if (v >= base) {
            break;
        }
        // z = z * base + v in one pass from the low digit up.
        mpz_dbl_dig_t carry = v;
        for (size_t j = 0; j < z->len; ++j) {
            carry += (mpz_dbl_dig_t)z->dig[j] * base;
            z->dig[j] = (mpz_dig_t)carry;
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry != 0) {
            z->dig[z->len++] = (mpz_dig_t)carry;
        }
        ql_loop_turn(z->len);
    }
    z->neg = neg && z->len != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig(z, (len * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE);
    // Bytes from the least significant end, two to a digit.
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        if (i % 2 == 0) {
            z->dig[n++] = b;
        } else {
            z->dig[n - 1] |= (mpz_dig_t)(b << 8);
        }
    }
    z->len = (ql_uint_t)mpn_remove_trailing_zeros(z->dig, z->dig + n);
    z->neg = 0;
}

int mpz_cmp(const mpz_t *z1, const mpz_t *z2) {
    if (z1->neg != z2->neg) {
        return z1->neg ? -1 : 1;
    }
    int cmp = mpn_cmp(z1->dig, z1->len, z2->dig, z2->len);
    return z1->neg ? -cmp : cmp;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    if (dest->len != 0) {
        dest->neg = !dest->neg;
    }
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    if (z->len == 0) {
        mpz_set_from_int(dest, -1);
        return;
    }
    static const mpz_dig_t one = 1;
    if (z->neg) {
        // ~(-m) = m - 1
        mpz_need_dig(dest, z->len);
        dest->len = (ql_uint_t)mpn_sub(dest->dig, z->dig, z->len, &one, 1);
        dest->neg = 0;
    } else {
        // ~m = -(m + 1)
        mpz_need_dig(dest, z->len + 1);
        dest->len = (ql_uint_t)mpn_add(dest->dig, z->dig, z->len, &one, 1);
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, ql_uint_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    bool neg = lhs->neg;
    size_t lhs_len = lhs->len;
    mpz_need_dig(dest, lhs_len + ((size_t)rhs + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE);
    dest->len = (ql_uint_t)mpn_shl(dest->dig, lhs->dig, lhs_len, rhs);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, ql_uint_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    bool neg = lhs->neg;
    size_t lhs_len = lhs->len;
    // A negative value rounds toward minus infinity: when any bit shifted
    // out is set, the truncated magnitude grows by one.  Decided before the
    // shift, which may overwrite lhs.
    bool round_up = false;
    if (neg) {
        size_t n_whole = rhs / MPZ_DIG_SIZE;
        for (size_t i = 0; i < n_whole && i < lhs_len; ++i) {
            if (lhs->dig[i] != 0) {
                round_up = true;
                break;
            }
        }
        if (!round_up && n_whole < lhs_len) {
            mpz_dig_t low_bits = lhs->dig[n_whole] & (mpz_dig_t)((1u << (rhs % MPZ_DIG_SIZE)) - 1);
            round_up = low_bits != 0;
        }
    }
    mpz_need_dig(dest, lhs_len);
    dest->len = (ql_uint_t)mpn_shr(dest->dig, lhs->dig, lhs_len, rhs);
    dest->neg = neg;
    if (round_up) {
        // The magnitude shrank by at least one bit, so the carry fits.
        size_t i = 0;
        for (; i < dest->len; ++i) {
            if (++dest->dig[i] != 0) {
                break;
            }
        }
        if (i == dest->len) {
            dest->dig[dest->len++] = 1;
        }
    }
}

// dest = lhs + rhs when `subtract` is false, lhs - rhs otherwise.
static void mpz_add_or_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool subtract) {
    // The operand of larger magnitude goes first (lhs stays first on a tie).
    bool swapped = false;
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        swapped = true;
    }
    bool same_sign = lhs->neg == rhs->neg;
    bool add_magnitudes = subtract ? !same_sign : same_sign;
    bool neg = subtract ? (lhs->neg != swapped) : lhs->neg;
    mpz_need_dig(dest, lhs->len + (add_magnitudes ? 1 : 0));
    if (add_magnitudes) {
        dest->len = (ql_uint_t)mpn_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        dest->len = (ql_uint_t)mpn_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = neg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_or_sub(dest, lhs, rhs, false);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_or_sub(dest, lhs, rhs, true);
}

static void mpz_bitwise(mpn_bitwise_op_t op, mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len < rhs->len) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    bool jneg = lhs->neg, kneg = rhs->neg;
    bool ineg = op == MPN_AND ? (jneg && kneg) : op == MPN_OR ? (jneg || kneg) : (jneg != kneg);
    size_t lhs_len = lhs->len, rhs_len = rhs->len;
    mpz_need_dig(dest, lhs_len + ((jneg || kneg) ? 1 : 0));
    if (!jneg && !kneg) {
        // Two magnitudes: digit by digit, no complements.
        mpz_dig_t *idig = dest->dig;
        const mpz_dig_t *jdig = lhs->dig, *kdig = rhs->dig;
        size_t i = 0;
        for (; i < rhs_len; ++i) {
            idig[i] = (mpz_dig_t)(op == MPN_AND ? jdig[i] & kdig[i] : op == MPN_OR ? jdig[i] | kdig[i] : jdig[i] ^ kdig[i]);
        }
        for (; i < lhs_len; ++i) {
            idig[i] = op == MPN_AND ? 0 : jdig[i];
        }
        dest->len = (ql_uint_t)mpn_remove_trailing_zeros(idig, idig + lhs_len);
        dest->neg = 0;
        return;
    }
    dest->len = (ql_uint_t)mpn_bitwise_neg(op, dest->dig, lhs->dig, lhs_len, rhs->dig, rhs_len, jneg, kneg, ineg);
    dest->neg = ineg && dest->len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(MPN_AND, dest, lhs, rhs);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(MPN_OR, dest, lhs, rhs);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(MPN_XOR, dest, lhs, rhs);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // The product is built in dest, so an operand that is dest is copied.
    mpz_t *temp = nullptr;
    if (lhs == dest) {
        temp = mpz_clone(lhs);
        if (rhs == dest) {
            rhs = temp;
        }
        lhs = temp;
    } else if (rhs == dest) {
        temp = mpz_clone(rhs);
        rhs = temp;
    }
    mpz_need_dig(dest, lhs->len + rhs->len);
    // The product writes its own digits; the rest of the room is cleared.
    size_t product_len = lhs->len + rhs->len;
    memset(dest->dig + product_len, 0, (dest->alloc - product_len) * sizeof(mpz_dig_t));
    dest->len = (ql_uint_t)mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    dest->neg = lhs->neg != rhs->neg;
    mpz_free(temp);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_t *x = mpz_clone(lhs);
    mpz_t *n = mpz_clone(rhs);
    mpz_set_from_int(dest, 1);
    for (;;) {
        if (n->dig[0] & 1) {
            mpz_mul_inpl(dest, dest, x);
        }
        n->len = (ql_uint_t)mpn_shr(n->dig, n->dig, n->len, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_inpl(x, x, x);
    }
    mpz_free(x);
    mpz_free(n);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    assert(!mpz_is_zero(rhs));
    assert(dest_quo != dest_rem && dest_quo != rhs && dest_rem != rhs);
    bool lhs_neg = lhs->neg, rhs_neg = rhs->neg;
    size_t lhs_len = lhs->len;
    // The remainder is made first, so that a quotient record that is lhs is
    // only cleared once lhs has been copied.
    mpz_need_dig(dest_rem, lhs_len + 1);
    mpz_set(dest_rem, lhs);
    mpz_need_dig(dest_quo, lhs_len + 1);
    memset(dest_quo->dig, 0, (lhs_len + 1) * sizeof(mpz_dig_t));
    dest_quo->neg = 0;
    dest_quo->len = 0;

    int cmp = mpn_cmp(dest_rem->dig, dest_rem->len, rhs->dig, rhs->len);
    if (cmp == 0) {
        dest_rem->len = 0;
        dest_rem->neg = 0;
        dest_quo->dig[0] = 1;
        dest_quo->len = 1;
    } else if (cmp > 0) {
        size_t num_len = dest_rem->len, quo_len = 0;
        mpn_div(dest_rem->dig, &num_len, rhs->dig, rhs->len, dest_quo->dig, &quo_len);
        dest_rem->len = (ql_uint_t)num_len;
        dest_quo->len = (ql_uint_t)quo_len;
    }
    dest_rem->neg = lhs_neg && dest_rem->len != 0;

    // Floor semantics: with different signs the quotient is negative and a
    // non-zero remainder moves it one further down and takes the divisor's
    // sign.
    if (lhs_neg != rhs_neg) {
        dest_quo->neg = dest_quo->len != 0;
        if (dest_rem->len != 0) {
            mpz_t minus_one;
            mpz_dig_t minus_one_dig[MPZ_NUM_DIG_FOR_INT];
            mpz_init_fixed_from_int(&minus_one, minus_one_dig, MPZ_NUM_DIG_FOR_INT, -1);
            mpz_add_inpl(dest_quo, dest_quo, &minus_one);
            mpz_add_inpl(dest_rem, dest_rem, rhs);
        }
    }
}

ql_int_t mpz_hash(const mpz_t *z) {
    ql_uint_t val = 0;
    for (size_t i = z->len; i > 0; --i) {
        val = (val << MPZ_DIG_SIZE) | z->dig[i - 1];
    }
    if (z->neg) {
        val = -val;
    }
    return (ql_int_t)val;
}

bool mpz_as_int_checked(const mpz_t *z, ql_int_t *value) {
    // The magnitude of a negative machine int reaches 2^31 (-2^31 fits).
    // With no leading zero digit, more than two digits exceed 32 bits.
    ql_uint_t limit = z->neg ? 0x80000000u : 0x7fffffffu;
    if (z->len > 2) {
        return false;
    }
    ql_uint_t val = (ql_uint_t)load_part_word(z->dig, z->len);
    if (val > limit) {
        return false;
    }
    if (z->neg) {
        val = -val;
    }
    *value = (ql_int_t)val;
    return true;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    uint8_t fill = z->neg ? 0xff : 0x00;
    size_t stored = 0;
    uint8_t last = 0;
    // Two's complement of a negative value formed byte by byte.
    unsigned carry = 1;
    for (size_t i = 0; i < z->len; ++i) {
        mpz_dig_t d = z->dig[i];
        for (int half = 0; half < 2; ++half) {
            unsigned b = (d >> (8 * half)) & 0xff;
            if (z->neg) {
                b = (~b & 0xff) + carry;
                carry = b >> 8;
                b &= 0xff;
            }
            if (stored < len) {
                buf[big_endian ? len - 1 - stored : stored] = (uint8_t)b;
                last = (uint8_t)b;
                ++stored;
            } else if (b != fill) {
                return false;
            }
        }
    }
    if (stored < len) {
        if (big_endian) {
            memset(buf, fill, len - stored);
        } else {
            memset(buf + stored, fill, len - stored);
        }
        return true;
    }
    if (!as_signed) {
        return true;
    }
    // Filled exactly (or overflowed only with fill bytes): the top bit of
    // the last byte stored must carry the sign.
    bool top_bit = stored != 0 && (last & 0x80) != 0;
    return top_bit == (z->neg != 0);
}

ql_float_t mpz_as_float(const mpz_t *z) {
    ql_float_t val = 0;
    for (size_t i = z->len; i > 0; --i) {
        val = val * 65536.0f + (ql_float_t)z->dig[i - 1];
    }
    return z->neg ? -val : val;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma,
                       char *str) {
    assert(str != nullptr);
    assert(2 <= base && base <= 32);
    char *s = str;
    if (z->len == 0) {
        if (prefix != nullptr) {
            while (*prefix) {
                *s++ = *prefix++;
            }
        }
        *s++ = '0';
        *s = '\0';
        return (size_t)(s - str);
    }

    // Repeated division of a copy of the digits by the largest power of the
    // base that fits 64 bits, each remainder giving that many characters
    // from the text's end (the last without its leading zeros).  Two
    // divisions go through the digits together: the second divides the
    // first one's quotient words as they come, and its chain of remainders
    // runs beside the first one's.
    size_t ilen = z->len;
    mpz_dig_t *dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(ilen * sizeof(mpz_dig_t)));
    memcpy(dig, z->dig, ilen * sizeof(mpz_dig_t));
    uint64_t chunk = base;
    unsigned chunk_chars = 1;
    while (chunk <= UINT64_MAX / base) {
        chunk *= base;
        ++chunk_chars;
    }
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    // The characters of one remainder; true when they are the text's last
    // (nothing more follows and the remainder ran out).
    auto put_chunk = [&](uint64_t rem, bool more) {
        for (unsigned k = 0; k < chunk_chars; ++k) {
            // Decimal, the common case, divides by a constant the compiler
            // turns into a multiplication.
            unsigned d = base == 10 ? (unsigned)(rem % 10) : (unsigned)(rem % base);
            rem = base == 10 ? rem / 10 : rem / base;
            *s++ = (char)(d < 10 ? '0' + d : base_char + d - 10);
            if (!more && rem == 0) {
                return true;
            }
            if (comma && ++in_group % group == 0) {
                *s++ = comma;
            }
        }
        return false;
    };
    bool done;
    do {
        size_t words = ilen / 4;
        size_t rest = ilen % 4;
        uint64_t rem1 = 0, rem2 = 0;
        if (rest != 0) {
            uint64_t quo1 = div_word(0, load_part_word(dig + 4 * words, rest), chunk, &rem1);
            store_part_word(dig + 4 * words, rest, div_word(0, quo1, chunk, &rem2));
        }
        for (size_t w = words; w > 0; --w) {
            uint64_t quo1 = div_word(rem1, load_dig_word(dig + 4 * (w - 1)), chunk, &rem1);
            store_word(dig + 4 * (w - 1), div_word(rem2, quo1, chunk, &rem2));
        }
        ilen = mpn_remove_trailing_zeros(dig, dig + ilen);
        done = put_chunk(rem1, rem2 != 0 || ilen != 0) || put_chunk(rem2, ilen != 0);
        ql_loop_turn(ilen);
    } while (!done);
    m_free(dig);

    if (prefix != nullptr) {
        const char *p = prefix + strlen(prefix);
        while (p > prefix) {
            *s++ = *--p;
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    for (char *u = str, *v = s - 1; u < v; ++u, --v) {
        char t = *u;
        *u = *v;
        *v = t;
    }
    *s = '\0';
    return (size_t)(s - str);
}
