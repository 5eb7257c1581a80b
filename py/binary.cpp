// The binary value codec: type codes, array items in native layout, and
// structure values in either byte order.
#include "py/binary.h"

#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"

// --- the type-code table -----------------------------------------------------------

struct binary_code_t {
    char code;
    // Width of one array item and of one '@' field. It has to equal the width that
    // ql_binary_get_val_array loads and ql_binary_set_val_array stores for the code, or items
    // overlap or leave gaps.
    uint8_t native_size;
    // Must be at least 1, because next_field divides by it.
    uint8_t native_align;
    uint8_t std_size; // 0: refused with '<' and '>'
};

// The order of the rows is free, since lookups go through code_slots. A new code has to be below
// 128 and needs matching cases in the load, store and range switches below.
static constexpr binary_code_t binary_codes[] = {
    {BYTEARRAY_TYPECODE, 1, 1, 0},
    {'b', 1, 1, 1}, {'B', 1, 1, 1}, {'x', 1, 1, 1},
    {'h', 2, 2, 2}, {'H', 2, 2, 2}, {'e', 2, 2, 2},
    {'i', 4, 4, 4}, {'I', 4, 4, 4}, {'l', 4, 4, 4}, {'L', 4, 4, 4}, {'f', 4, 4, 4},
    // 64-bit values are only word-aligned on the board.
    {'q', 8, 4, 8}, {'Q', 8, 4, 8}, {'d', 8, 4, 8},
};

// Each 7-bit code's entry number + 1 (0: not a code), so that a lookup is
// one load instead of a walk down the table.
struct code_slots_t {
    uint8_t at[128];
};
// Runs at compile time, where an index outside at[] is an error, so a code of 128 or more stops
// the build. If two rows shared a code, the later row would win.
static constexpr code_slots_t make_code_slots() {
    code_slots_t slots{};
    for (size_t i = 0; i < sizeof binary_codes / sizeof binary_codes[0]; ++i) {
        // The + 1 keeps 0 free to mean "no entry". For example 'b' is row 1, so at['b'] is 2 and
        // find_code returns &binary_codes[2 - 1].
        slots.at[(uint8_t)binary_codes[i].code] = (uint8_t)(i + 1);
    }
    return slots;
}
static constexpr code_slots_t code_slots = make_code_slots();

static const binary_code_t *find_code(char code) {
    // The cast turns a negative char into a value of 128 or more, which the bound test rejects;
    // used directly it would index before the table.
    uint8_t c = (uint8_t)code;
    if (c >= sizeof code_slots.at || code_slots.at[c] == 0) {
        return nullptr;
    }
    return &binary_codes[code_slots.at[c] - 1];
}

QL_NORETURN static void raise_bad_typecode(void) {
    ql_raise_ValueError(QL_MSG(bad_typecode));
}

size_t ql_binary_get_size(char struct_type, char val_type, size_t *palign) {
    const binary_code_t *entry = find_code(val_type);
    // Size 0 stands for every kind of refusal: an unknown code, an unknown prefix, or a code whose
    // std_size is 0, as for bytearray with '<'.
    size_t size = 0;
    size_t align = 1;
    if (entry != nullptr) {
        if (struct_type == '@') {
            size = entry->native_size;
            align = entry->native_align;
        } else if (struct_type == '<' || struct_type == '>') {
            // The alignment stays at 1 here, so standard-layout fields are packed without gaps.
            size = entry->std_size;
        }
    }
    // Raised before *palign is written, so the caller's variable is unchanged on failure.
    if (size == 0) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = align;
    }
    return size;
}

// A lower-case integer code is signed; upper-case ones and the bytearray
// code are unsigned.
static bool code_is_signed(char code) {
    // The float codes and 'x' pass this test too. For floats that is harmless: the readers cut the
    // sign-extended bits back to the value's width.
    return code >= 'a' && code <= 'z';
}

// --- half precision ---------------------------------------------------------------

ql_float_t ql_binary_half_to_float(uint16_t half) {
    uint32_t sign = half >> 15;
    uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    if (exponent == 31) {
        // Keeps the mantissa, so an infinity (mantissa 0) stays an infinity and a NaN stays a NaN.
        exponent = 255;
    } else if (exponent != 0) {
        // Rebias from 15 to 127. Half 0x3c00 has exponent 15, which becomes 127, giving 1.0.
        exponent += 112;
    } else if (mantissa != 0) {
        // A subnormal half is a normal single: normalise the mantissa.
        exponent = 113;
        // Each shift doubles the mantissa, so the exponent drops by one to keep the value. The
        // smallest half, mantissa 1, takes 10 shifts and ends at exponent 103, which is 2 to the
        // power -24. The loop ends because the mantissa is not zero.
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            exponent--;
        }
        // Drops the leading 1, which a normal single leaves implicit.
        mantissa &= 0x3ff;
    }
    // A zero half reaches this line with exponent and mantissa both 0 and so keeps its sign.
    uint32_t bits = sign << 31 | exponent << 23 | mantissa << 13;
    ql_float_t f;
    // Copies the bit pattern without breaking the aliasing rules; it relies on ql_float_t being 32
    // bits wide.
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Rounds to nearest with ties away from zero, as the half encoding rounds.
// Exponents the table of the format leaves open follow IEEE 754 binary16: a
// mantissa carry moves into the exponent, values beyond the largest half are
// infinity, and single-precision subnormals are zero.
uint16_t ql_binary_float_to_half(ql_float_t value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    uint32_t sign = (bits >> 31) << 15;
    uint32_t f_exp = (bits >> 23) & 0xff;
    uint32_t mantissa = bits & 0x7fffff;
    // Cuts 23 mantissa bits to 10 and adds the highest dropped bit. The result can be 0x400, one
    // more than 10 bits hold, and each branch below has to cope with that carry.
    uint32_t rounded = (mantissa >> 13) + ((mantissa >> 12) & 1);
    if (f_exp == 255) {
        if (mantissa == 0) {
            return (uint16_t)(sign | 0x7c00);
        }
        // A NaN stays a NaN even when its mantissa rounds to 0 or carries.
        uint32_t nan_mantissa = rounded & 0x3ff;
        return (uint16_t)(sign | 0x7c00 | (nan_mantissa != 0 ? nan_mantissa : 0x200));
    }
    // 143 is 127 + 16, so this covers every finite magnitude from 65536 up.
    if (f_exp >= 143) {
        return (uint16_t)(sign | 0x7c00);
    }
    // 113 is the single exponent of the smallest normal half. For 65520.0, f_exp is 142 and
    // rounded is 0x400, so (30 << 10) + 0x400 gives 0x7c00, infinity.
    if (f_exp >= 113) {
        // Adding lets a rounding carry step the exponent, up to infinity.
        return (uint16_t)(sign | (((f_exp - 112) << 10) + rounded));
    }
    // The result is a subnormal half. The implicit 1 is made explicit, and the shift leaves one
    // bit more than needed, which then does the rounding. For 2 to the power -25, f_exp is 102,
    // sub is 0x400 >> 10 = 1, and the result is 0 + 1, the smallest half. A carry up to 0x400 is
    // the smallest normal half, so it needs no special case.
    if (f_exp >= 101) {
        uint32_t sub = (0x400 + rounded) >> (112 - f_exp);
        return (uint16_t)(sign | ((sub >> 1) + (sub & 1)));
    }
    return (uint16_t)sign;
}

// --- array items -----------------------------------------------------------------

template <class T>
static T load_item(const void *p, size_t index) {
    // Copied bytewise, so the item may lie at any address, even one that is not aligned for T.
    T value;
    memcpy(&value, static_cast<const uint8_t *>(p) + index * sizeof(T), sizeof(T));
    return value;
}

template <class T>
static void store_item(void *p, size_t index, T value) {
    memcpy(static_cast<uint8_t *>(p) + index * sizeof(T), &value, sizeof(T));
}

static ql_obj_t int_from_ll(long long value) {
    // Values in the small-int range need no int object; the others go to the wide constructor.
    if (value >= QL_SMALL_INT_MIN && value <= QL_SMALL_INT_MAX) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)value);
    }
    return ql_obj_new_int_from_ll(value);
}

static ql_obj_t int_from_ull(unsigned long long value) {
    // There is no negative case, so one bound is enough. The limit is cast so that the comparison
    // is done in unsigned 64 bits.
    if (value <= (unsigned long long)QL_SMALL_INT_MAX) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)value);
    }
    return ql_obj_new_int_from_ull(value);
}

// The index is not checked here; the caller has to keep it within the array. 'x' and unknown codes
// read as 0 without touching memory.
ql_obj_t ql_binary_get_val_array(char typecode, void *p, size_t index) {
    switch (typecode) {
        case 'b':
            return QL_OBJ_NEW_SMALL_INT(load_item<int8_t>(p, index));
        case BYTEARRAY_TYPECODE:
        case 'B':
            return QL_OBJ_NEW_SMALL_INT(load_item<uint8_t>(p, index));
        case 'h':
            return QL_OBJ_NEW_SMALL_INT(load_item<int16_t>(p, index));
        case 'H':
            return QL_OBJ_NEW_SMALL_INT(load_item<uint16_t>(p, index));
        case 'i':
        case 'l':
            // A 32-bit item can lie outside the small-int range, so it is not tagged directly as
            // the narrower items above are.
            return ql_obj_new_int(load_item<int32_t>(p, index));
        case 'I':
        case 'L':
            return ql_obj_new_int_from_uint(load_item<uint32_t>(p, index));
        case 'q':
            return int_from_ll(load_item<int64_t>(p, index));
        case 'Q':
            return int_from_ull(load_item<uint64_t>(p, index));
        case 'f':
            return ql_obj_new_float(load_item<float>(p, index));
        case 'd':
            // The double is narrowed to ql_float_t, so digits beyond that precision are lost.
            return ql_obj_new_float((ql_float_t)load_item<double>(p, index));
        case 'e':
            return ql_obj_new_float(ql_binary_half_to_float(load_item<uint16_t>(p, index)));
        default:
            return QL_OBJ_NEW_SMALL_INT(0);
    }
}

// The range an integer item of the code accepts from a machine word.
static bool int_fits_code(char typecode, ql_int_t value) {
    switch (typecode) {
        case BYTEARRAY_TYPECODE:
        case 'B':
            return value >= 0 && value <= 0xff;
        case 'b':
            return value >= -0x80 && value <= 0x7f;
        case 'H':
            return value >= 0 && value <= 0xffff;
        case 'h':
            return value >= -0x8000 && value <= 0x7fff;
        case 'I':
        case 'L':
        case 'Q':
            // A non-negative machine word fits both 32 and 64 bits, so the sign is all there is to
            // test.
            return value >= 0;
        default:
            // The signed 32- and 64-bit codes hold any machine word, and 'x' stores nothing.
            return true;
    }
}

ql_obj_t ql_binary_plain_val(char typecode, ql_obj_t val_in) {
    // These values are returned without a check against the typecode; range and kind are tested
    // when ql_binary_set_val_array stores them.
    if (ql_obj_is_small_int(val_in) || ql_obj_is_float(val_in) || val_in == ql_const_true || val_in == ql_const_false ||
        ql_obj_is_type(val_in, &ql_type_int) || ql_obj_is_type(val_in, &ql_type_float)) {
        return val_in;
    }
    if (typecode == 'f' || typecode == 'd' || typecode == 'e') {
        return ql_obj_new_float(ql_obj_get_float(val_in));
    }
    return ql_obj_new_int(ql_obj_get_int(val_in));
}

// Float codes are handled first, then long ints, then whatever converts to a machine word. In each
// path the conversion and its checks come before the store, so an error leaves the item as it was.
void ql_binary_set_val_array(char typecode, void *p, size_t index, ql_obj_t val_in) {
    switch (typecode) {
        case 'f':
            store_item<float>(p, index, ql_obj_get_float(val_in));
            return;
        case 'd':
            store_item<double>(p, index, ql_obj_get_float(val_in));
            return;
        case 'e':
            store_item<uint16_t>(p, index, ql_binary_float_to_half(ql_obj_get_float(val_in)));
            return;
        default:
            break;
    }
    const binary_code_t *entry = find_code(typecode);
    // An unknown code gets size 0, which makes the long-int branch use the full scratch width and
    // store nothing.
    size_t size = entry != nullptr ? entry->native_size : 0;
    if (ql_obj_is_type(val_in, &ql_type_int)) {
        // A long int: converted with the overflow test of the item's own
        // width, so a value the item cannot hold is refused, never cut.
        uint8_t scratch[8];
        ql_obj_int_to_bytes(val_in, size != 0 ? size : sizeof(scratch), scratch, false, code_is_signed(typecode),
                            true);
        // For 'x' the conversion above still runs and can raise, but no byte is written.
        if (typecode != 'x' && size != 0) {
            memcpy(static_cast<uint8_t *>(p) + index * size, scratch, size);
        }
        return;
    }
    ql_int_t value = ql_obj_get_int(val_in);
    // Must precede the stores below, whose casts would silently cut the value: 300 for 'B' would
    // become 44.
    if (!int_fits_code(typecode, value)) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(value_out_of_range));
    }
    switch (typecode) {
        case BYTEARRAY_TYPECODE:
        case 'B':
        case 'b':
            // Signed and unsigned codes share a store because the bit pattern is the same: -1 for
            // 'b' is the byte 0xff.
            store_item<uint8_t>(p, index, (uint8_t)value);
            break;
        case 'h':
        case 'H':
            store_item<uint16_t>(p, index, (uint16_t)value);
            break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
            store_item<uint32_t>(p, index, (uint32_t)value);
            break;
        case 'q':
        case 'Q':
            // The word is widened with its sign for 'q'; for 'Q' the range test has already
            // excluded negative values.
            store_item<int64_t>(p, index, value);
            break;
        default:
            // 'x' holds no value.
            break;
    }
}

// --- structure values ------------------------------------------------------------

// Loads and stores of a whole 2-, 4- or 8-byte value in the given byte
// order, one host access each.
static uint16_t byte_swap(uint16_t v) {
    return __builtin_bswap16(v);
}
static uint32_t byte_swap(uint32_t v) {
    return __builtin_bswap32(v);
}
static uint64_t byte_swap(uint64_t v) {
    return __builtin_bswap64(v);
}
static constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

template <class T>
static T load_ordered(const uint8_t *src, bool big_endian) {
    T v;
    memcpy(&v, src, sizeof v);
    // Bytes are swapped when the requested order differs from the host's, so a little-endian host
    // swaps for '>' alone.
    return big_endian != kHostBigEndian ? byte_swap(v) : v;
}

template <class T>
static void store_ordered(uint8_t *dest, T v, bool big_endian) {
    if (big_endian != kHostBigEndian) {
        v = byte_swap(v);
    }
    memcpy(dest, &v, sizeof v);
}

long long ql_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    unsigned long long value = 0;
    switch (size) {
        case 1:
            value = src[0];
            break;
        case 2:
            value = load_ordered<uint16_t>(src, big_endian);
            break;
        case 4:
            value = load_ordered<uint32_t>(src, big_endian);
            break;
        case 8:
            // Returned at once, since there is nothing to extend. An unsigned value with its top
            // bit set comes back negative, and ql_binary_get_field casts it back to unsigned.
            return (long long)load_ordered<uint64_t>(src, big_endian);
        default:
            // Other widths are built from the most significant byte down. Little-endian bytes 01
            // 02 03 are read as 03, 02, 01 and give 0x030201.
            for (size_t i = 0; i < size; i++) {
                uint8_t byte = big_endian ? src[i] : src[size - 1 - i];
                value = (value << 8) | byte;
            }
            break;
    }
    // The size limits keep both shifts defined: size 0 would shift by a wrapped-around count and
    // size 8 by 64. For the signed byte 0xfe, bit 7 is set, so all bits from 8 up are set too and
    // the result is -2.
    if (is_signed && size >= 1 && size < 8 && ((value >> (8 * size - 1)) & 1)) {
        value |= ~0ull << (8 * size);
    }
    return (long long)value;
}

void ql_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, ql_uint_t val, bool big_endian) {
    if (val_sz == 4) {
        // A machine word: its low bytes, or its sign-extension in a wider
        // field, stored whole.
        uint64_t wide = (uint64_t)(int64_t)(int32_t)val;
        // Writing 0xfffffffe into 8 bytes stores 0xfffffffffffffffe, which is -2. Field widths not
        // listed here fall through to the byte loops.
        switch (dest_sz) {
            case 1:
                dest[0] = (uint8_t)wide;
                return;
            case 2:
                store_ordered<uint16_t>(dest, (uint16_t)wide, big_endian);
                return;
            case 4:
                store_ordered<uint32_t>(dest, (uint32_t)wide, big_endian);
                return;
            case 8:
                store_ordered<uint64_t>(dest, wide, big_endian);
                return;
            default:
                break;
        }
    }
    if (dest_sz > val_sz) {
        // The fill looks at bit 31 of the word whatever val_sz is, so a 2-byte value counts as
        // negative here when the caller has sign-extended it to the whole word.
        memset(dest, (val & 0x80000000u) ? 0xff : 0x00, dest_sz);
        if (big_endian) {
            dest += dest_sz - val_sz;
        }
    } else {
        // A field no wider than the value takes its low dest_sz bytes, and the loops then stay
        // inside the field.
        val_sz = dest_sz;
    }
    if (big_endian) {
        for (size_t i = 0; i < val_sz; i++) {
            dest[val_sz - 1 - i] = (uint8_t)(val >> (8 * i));
        }
    } else {
        for (size_t i = 0; i < val_sz; i++) {
            dest[i] = (uint8_t)(val >> (8 * i));
        }
    }
}

// The field of the next value: aligned from the base in native mode; *ptr
// is advanced past it.
static uint8_t *next_field(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr, size_t *size) {
    // ql_binary_get_size raises for a bad code or prefix before *ptr is changed.
    size_t align;
    *size = ql_binary_get_size(struct_type, val_type, &align);
    uint8_t *p = *ptr;
    if (struct_type == '@') {
        // Alignment counts from p_base, not from the memory address, so the layout does not depend
        // on where the buffer lies. At offset 5 with alignment 4, (5 + 3) / 4 * 4 places the field
        // at 8.
        size_t offset = (size_t)(p - p_base);
        p = p_base + (offset + align - 1) / align * align;
    }
    *ptr = p + *size;
    return p;
}

ql_obj_t ql_binary_get_field(char struct_type, char val_type, size_t size, const uint8_t *p) {
    bool is_signed = code_is_signed(val_type);
    // Reads the raw bits for every code, floats included; '@' counts as little-endian because '>'
    // is the sole test.
    long long value = ql_binary_get_int(size, is_signed, struct_type == '>', p);
    switch (val_type) {
        case 'e':
            return ql_obj_new_float(ql_binary_half_to_float((uint16_t)value));
        case 'f': {
            uint32_t bits = (uint32_t)value;
            float f;
            memcpy(&f, &bits, sizeof(f));
            return ql_obj_new_float(f);
        }
        case 'd': {
            uint64_t bits = (uint64_t)value;
            double d;
            memcpy(&d, &bits, sizeof(d));
            return ql_obj_new_float((ql_float_t)d);
        }
        default:
            // The cast restores 'Q' values from 2 to the power 63 up, which arrive here as
            // negative numbers.
            return is_signed ? int_from_ll(value) : int_from_ull((unsigned long long)value);
    }
}

ql_obj_t ql_binary_get_val(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr) {
    size_t size;
    uint8_t *p = next_field(struct_type, val_type, p_base, ptr, &size);
    return ql_binary_get_field(struct_type, val_type, size, p);
}

void ql_binary_set_field(char struct_type, char val_type, size_t size, ql_obj_t val_in, uint8_t *p) {
    bool big_endian = struct_type == '>';
    switch (val_type) {
        case 'e':
            ql_binary_set_int(size, p, 2, ql_binary_float_to_half(ql_obj_get_float(val_in)), big_endian);
            return;
        case 'f': {
            float f = ql_obj_get_float(val_in);
            uint32_t bits;
            memcpy(&bits, &f, sizeof(bits));
            ql_binary_set_int(size, p, 4, bits, big_endian);
            return;
        }
        // Written as two 32-bit halves because ql_binary_set_int takes one machine word. For '>'
        // the high half goes first: 1.0 is 0x3ff0000000000000, so p receives 3f f0 00 00 and then
        // four zero bytes. The size argument is not used; 8 bytes are always written.
        case 'd': {
            double d = ql_obj_get_float(val_in);
            uint64_t bits;
            memcpy(&bits, &d, sizeof(bits));
            ql_uint_t low = (ql_uint_t)bits;
            ql_uint_t high = (ql_uint_t)(bits >> 32);
            ql_binary_set_int(4, p, 4, big_endian ? high : low, big_endian);
            ql_binary_set_int(4, p + 4, 4, big_endian ? low : high, big_endian);
            return;
        }
        default:
            break;
    }
    bool is_signed = code_is_signed(val_type);
    if (ql_obj_is_type(val_in, &ql_type_int)) {
        // Writes straight into the field in the requested order, with the overflow test switched
        // on by the last argument.
        ql_obj_int_to_bytes(val_in, size, p, big_endian, is_signed, true);
        return;
    }
    ql_int_t value = ql_obj_get_int(val_in);
    // Has to come before the write, which would otherwise keep just the low bytes of a value too
    // large for the field.
    ql_small_int_buffer_overflow_check(value, size, is_signed);
    // The 4 is the width of the machine word, not of the field: a 'q' field gets the sign-extended
    // value, a 'b' field the low byte.
    ql_binary_set_int(size, p, 4, (ql_uint_t)value, big_endian);
}

void ql_binary_set_val(char struct_type, char val_type, ql_obj_t val_in, uint8_t *p_base, uint8_t **ptr) {
    size_t size;
    // *ptr is already past the field when the value is converted, so it stays advanced even if the
    // conversion raises.
    uint8_t *p = next_field(struct_type, val_type, p_base, ptr, &size);
    ql_binary_set_field(struct_type, val_type, size, val_in, p);
}
