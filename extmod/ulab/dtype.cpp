// The item types of arrays: their objects, sizes, promotion, and loading
// and storing one item.
#include <cmath>
#include <cstring>

#include "extmod/ulab/ndarray.h"
#include "py/objint.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

// Maps item type codes to constant descriptor objects and converts single array items between raw
// bytes, doubles and interpreter objects. Sizes and type arguments go through the descriptors,
// while loading and storing switch on the code itself. A double is the common form between types:
// items are loaded into it, and storing narrows it again. The functions that take a pointer check
// neither it nor the room behind it, so the caller must supply a whole item's bytes.
static void dtype_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    const ulab_dtype_obj_t *self = ql_obj_to_ptr<const ulab_dtype_obj_t>(self_in);
    if (kind == PRINT_REPR) {
        ql_printf(print, "dtype('%q')", (qstr)self->name);
    } else {
        ql_printf(print, "%q", (qstr)self->name);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ulab_type_dtype, QL_QSTR_dtype, QL_TYPE_FLAG_NONE, print, dtype_print);

const ulab_dtype_obj_t ulab_dtype_bool_obj = {{&ulab_type_dtype}, ULAB_BOOL, 1, QL_QSTR_bool};
const ulab_dtype_obj_t ulab_dtype_uint8_obj = {{&ulab_type_dtype}, ULAB_UINT8, 1, QL_QSTR_uint8};
const ulab_dtype_obj_t ulab_dtype_int8_obj = {{&ulab_type_dtype}, ULAB_INT8, 1, QL_QSTR_int8};
const ulab_dtype_obj_t ulab_dtype_uint16_obj = {{&ulab_type_dtype}, ULAB_UINT16, 2, QL_QSTR_uint16};
const ulab_dtype_obj_t ulab_dtype_int16_obj = {{&ulab_type_dtype}, ULAB_INT16, 2, QL_QSTR_int16};
const ulab_dtype_obj_t ulab_dtype_float_obj = {{&ulab_type_dtype}, ULAB_FLOAT, 4, QL_QSTR_float32};

// The lookup searches this list, so a type left out of it would be taken for float.
static const ulab_dtype_obj_t *const all_dtypes[] = {
    &ulab_dtype_bool_obj, &ulab_dtype_uint8_obj, &ulab_dtype_int8_obj,
    &ulab_dtype_uint16_obj, &ulab_dtype_int16_obj, &ulab_dtype_float_obj,
};

const ulab_dtype_obj_t *ulab_dtype_obj(uint8_t dtype) {
    for (const ulab_dtype_obj_t *d : all_dtypes) {
        if (d->code == dtype) {
            return d;
        }
    }
    // An unknown code falls back to float, with its 4 bytes, which agrees with the default
    // branches of the load and store functions.
    return &ulab_dtype_float_obj;
}

size_t ulab_itemsize(uint8_t dtype) {
    return ulab_dtype_obj(dtype)->itemsize;
}

bool ulab_is_int(uint8_t dtype) {
    return dtype != ULAB_FLOAT && dtype != ULAB_BOOL;
}

uint8_t ulab_dtype_arg(ql_obj_t arg, uint8_t dflt) {
    // None and an absent argument both select the caller's default; anything else must be a dtype
    // object, or a TypeError is raised.
    if (arg == ql_const_none || arg == QL_OBJ_NULL) {
        return dflt;
    }
    if (!ql_obj_is_type(arg, &ulab_type_dtype)) {
        ql_raise_TypeError(QL_MSG(ulab_data_type_not_understood));
    }
    return ql_obj_to_ptr<const ulab_dtype_obj_t>(arg)->code;
}

// The rank of each integer type in NumPy's promotion: the result of two
// integer types is the smallest type that holds both ranges; where that
// is 32 bits wide, our widest type, float, is taken.
static int int_rank(uint8_t dtype) {
    switch (dtype) {
        case ULAB_UINT8: return 0;
        case ULAB_INT8: return 1;
        case ULAB_UINT16: return 2;
        // Stands for int16, but bool and float would land here too, so ulab_promote must deal with
        // those before it asks for a rank.
        default: return 3;
    }
}

// The order of the tests matters: equal types stay as they are, so two bools give bool, and
// otherwise bool yields to the other type. The table is symmetric, so swapping the operands
// changes nothing; int8 with uint16 gives float, as no 16-bit type holds both -128 and 65535.
uint8_t ulab_promote(uint8_t a, uint8_t b) {
    if (a == b) {
        return a;
    }
    if (a == ULAB_BOOL) {
        return b;
    }
    if (b == ULAB_BOOL) {
        return a;
    }
    if (a == ULAB_FLOAT || b == ULAB_FLOAT) {
        return ULAB_FLOAT;
    }
    // Rows and columns: uint8, int8, uint16, int16.
    static const uint8_t table[4][4] = {
        {ULAB_UINT8, ULAB_INT16, ULAB_UINT16, ULAB_INT16},
        {ULAB_INT16, ULAB_INT8, ULAB_FLOAT, ULAB_INT16},
        {ULAB_UINT16, ULAB_FLOAT, ULAB_UINT16, ULAB_FLOAT},
        {ULAB_INT16, ULAB_INT16, ULAB_FLOAT, ULAB_INT16},
    };
    return table[int_rank(a)][int_rank(b)];
}

// Non-negative values prefer the unsigned types: 200 gives uint8, 300 uint16 and 70000 float,
// while -129 gives int16.
uint8_t ulab_min_int_dtype(int64_t value) {
    if (value >= 0) {
        return value <= 255 ? ULAB_UINT8 : value <= 65535 ? ULAB_UINT16 : ULAB_FLOAT;
    }
    return value >= -128 ? ULAB_INT8 : value >= -32768 ? ULAB_INT16 : ULAB_FLOAT;
}

// Every item type fits a double exactly. The wider items are copied with memcpy, so p need not be
// aligned.
double ulab_load(uint8_t dtype, const uint8_t *p) {
    switch (dtype) {
        case ULAB_BOOL:
        case ULAB_UINT8:
            return *p;
        case ULAB_INT8:
            return (int8_t)*p;
        case ULAB_UINT16: {
            uint16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        case ULAB_INT16: {
            int16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        default: {
            float v;
            memcpy(&v, p, 4);
            return v;
        }
    }
}

// Integers out of range wrap, keeping their low bits: 300 stored as uint8 becomes 44, and 200
// stored as int8 reads back as -56. Signed and unsigned types share a branch because their stored
// bits are the same.
void ulab_store_int(uint8_t dtype, uint8_t *p, int64_t value) {
    switch (dtype) {
        case ULAB_BOOL:
            *p = value != 0;
            break;
        case ULAB_UINT8:
        case ULAB_INT8:
            *p = (uint8_t)value;
            break;
        case ULAB_UINT16:
        case ULAB_INT16: {
            uint16_t v = (uint16_t)value;
            memcpy(p, &v, 2);
            break;
        }
        default: {
            float v = (float)value;
            memcpy(p, &v, 4);
            break;
        }
    }
}

void ulab_store(uint8_t dtype, uint8_t *p, double value) {
    // Bool must not take the integer path below, where the cast would cut 0.5 to 0; compared with
    // zero directly, it is stored as 1, and so is NaN.
    if (dtype == ULAB_FLOAT) {
        float v = (float)value;
        memcpy(p, &v, 4);
    } else if (dtype == ULAB_BOOL) {
        *p = value != 0;
    } else {
        // Casting NaN, an infinity or a value beyond int64 is undefined in C++, so these become 0;
        // the bound lies a little under 2^63. Other values are cut toward zero and then wrap, so
        // -1.5 stored as uint8 gives 255.
        int64_t v = std::isfinite(value) && std::fabs(value) < 9.0e18 ? (int64_t)value : 0;
        ulab_store_int(dtype, p, v);
    }
}

ql_obj_t ulab_item_obj(uint8_t dtype, const uint8_t *p) {
    double v = ulab_load(dtype, p);
    if (dtype == ULAB_FLOAT) {
        return ql_obj_new_float((ql_float_t)v);
    }
    if (dtype == ULAB_BOOL) {
        return ql_obj_new_bool(v != 0);
    }
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)v);
}
