// The module ulab.utils: float arrays from buffers of 16- and 32-bit
// integers (the raw samples of a microphone or an ADC), and the magnitude
// spectrum of a signal.
#include <cmath>
#include <cstring>

#include "extmod/ulab/fft.h"
#include "extmod/ulab/ulab.h"
#include "extmod/ulab/ndarray.h"
#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/translate.h"

// Converts packed integers to float32 items, computes magnitudes from a Fourier transform, and
// publishes both through a constant module table. Each integer function is a thin wrapper that
// hands its item size and signedness to from_buffer. That function settles offset, count and
// destination before it writes the first item, so a rejected argument leaves a caller's out array
// untouched. The spectrum takes its own path through the FFT helpers and frees their two work
// buffers once the result is filled.
struct int_buffer_kind_t {
    // In bytes, 2 or 4: the conversion loop has a four-byte scratch buffer and treats a size other
    // than 2 as 4.
    uint8_t size;
    bool is_signed;
};

// Items of buffer (native byte order, or swapped) as floats into a new
// array, or into out (a float array of the same length).
static ql_obj_t from_buffer(const int_buffer_kind_t &kind, size_t n_args, const ql_obj_t *pos_args,
                            ql_map_t *kw_args) {
    enum { ARG_buffer, ARG_count, ARG_offset, ARG_out, ARG_byteswap };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_count, QL_ARG_INT, {.u_int = -1}},
        {QL_QSTR_offset, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_out, QL_ARG_OBJ, {.u_obj = ql_const_none}},
        {QL_QSTR_byteswap, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[ARG_buffer].u_obj, &bufinfo, QL_BUFFER_READ);
    ql_int_t offset = args[ARG_offset].u_int, count = args[ARG_count].u_int;
    // The offset counts bytes, not items. One equal to the length is accepted and leaves zero
    // items; a larger one must stop here, or the unsigned subtraction below would wrap.
    if (offset < 0 || (size_t)offset > bufinfo.len) {
        ql_raise_ValueError(QL_MSG(ulab_offset_out_of_range));
    }
    size_t avail = (bufinfo.len - (size_t)offset) / kind.size;
    if (count < 0) {
        // Leftover bytes are an error only when no count is given. Seven bytes of 16-bit items
        // raise here, while count=3 reads six of them and ignores the last.
        if ((bufinfo.len - (size_t)offset) % kind.size != 0) {
            ql_raise_ValueError(QL_MSG(ulab_buffer_not_multiple_of_itemsize));
        }
        count = (ql_int_t)avail;
    } else if ((size_t)count > avail) {
        ql_raise_ValueError(QL_MSG(ulab_buffer_smaller_than_requested));
    }
    ulab_ndarray_t *r;
    if (args[ARG_out].u_obj != ql_const_none) {
        r = ulab_ndarray_of(args[ARG_out].u_obj);
        // The loop below writes out[i] by plain index, so a strided array would be filled in the
        // wrong places. The length has to equal count exactly; a longer array is refused too.
        if (r->dtype != ULAB_FLOAT || r->len != (ql_uint_t)count || !ulab_ndarray_is_contiguous(r)) {
            ql_raise_ValueError(QL_MSG(ulab_out_must_be_float_array_of_count));
        }
        ulab_check_writable(r);
    } else {
        r = ulab_ndarray_new_1d(ULAB_FLOAT, (size_t)count);
    }
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf) + offset;
    float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
    for (ql_int_t i = 0; i < count; i++) {
        uint8_t bytes[4];
        // Copying the bytes allows an odd offset, where a direct 16- or 32-bit read could be
        // misaligned, and keeps the swap out of the caller's buffer.
        memcpy(bytes, in + (size_t)i * kind.size, kind.size);
        if (args[ARG_byteswap].u_bool) {
            // Swaps from both ends towards the middle: four bytes exchange 0 with 3 and 1 with 2,
            // two bytes exchange once.
            for (size_t k = 0; k < kind.size / 2u; k++) {
                std::swap(bytes[k], bytes[kind.size - 1 - k]);
            }
        }
        double v;
        if (kind.size == 2) {
            uint16_t u;
            memcpy(&u, bytes, 2);
            // Bytes FF FF read as 65535 when unsigned and as -1 through the int16_t cast.
            v = kind.is_signed ? (double)(int16_t)u : (double)u;
        } else {
            uint32_t u;
            memcpy(&u, bytes, 4);
            v = kind.is_signed ? (double)(int32_t)u : (double)u;
        }
        // A float holds 24 significant bits, so 16-bit items stay exact but large 32-bit ones are
        // rounded: 16777217 is stored as 16777216.
        out[i] = (float)v;
    }
    return QL_OBJ_FROM_PTR(r);
}

#define ULAB_FROM_BUFFER(name, size, is_signed)                                            \
    static ql_obj_t name(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {     \
        static const int_buffer_kind_t kind = {size, is_signed};                           \
        return from_buffer(kind, n_args, pos_args, kw_args);                               \
    }                                                                                      \
    static QL_DEFINE_CONST_FUN_OBJ_KW(name##_obj, 1, name)

ULAB_FROM_BUFFER(from_int16_buffer, 2, true);
ULAB_FROM_BUFFER(from_uint16_buffer, 2, false);
ULAB_FROM_BUFFER(from_int32_buffer, 4, true);
ULAB_FROM_BUFFER(from_uint32_buffer, 4, false);

// The magnitude of the Fourier transform of a real (or, with im, complex)
// signal.
static ql_obj_t spectrogram(size_t n_args, const ql_obj_t *args) {
    size_t n;
    double *re, *im;
    ulab_fft_signal(n_args, args, &re, &im, &n);
    // The transform is given the addresses of both pointers, so the code below must use re and im
    // as they stand after this call.
    ulab_fft_transform(&re, &im, n, false);
    ulab_ndarray_t *r = ulab_ndarray_new_1d(ULAB_FLOAT, n);
    float *out = reinterpret_cast<float *>(ulab_ndarray_data(r));
    for (size_t k = 0; k < n; k++) {
        // hypot gives 5 for the parts 3 and 4, without the overflow that squaring very large parts
        // could cause.
        out[k] = (float)std::hypot(re[k], im[k]);
    }
    m_del(re);
    m_del(im);
    return QL_OBJ_FROM_PTR(r);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spectrogram_obj, 1, 2, spectrogram);

static const ql_rom_map_elem_t utils_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_utils)},
    {QL_ROM_QSTR(QL_QSTR_from_int16_buffer), QL_ROM_PTR(&from_int16_buffer_obj)},
    {QL_ROM_QSTR(QL_QSTR_from_uint16_buffer), QL_ROM_PTR(&from_uint16_buffer_obj)},
    {QL_ROM_QSTR(QL_QSTR_from_int32_buffer), QL_ROM_PTR(&from_int32_buffer_obj)},
    {QL_ROM_QSTR(QL_QSTR_from_uint32_buffer), QL_ROM_PTR(&from_uint32_buffer_obj)},
    {QL_ROM_QSTR(QL_QSTR_spectrogram), QL_ROM_PTR(&spectrogram_obj)},
};
static QL_DEFINE_CONST_DICT(utils_globals, utils_globals_table);
// The cast only fits the constant dictionary to the module's field type; the table itself is const
// and must not be written through it.
const ql_obj_module_t ql_module_ulab_utils = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&utils_globals)};
QL_REGISTER_MODULE(QL_QSTR_ulab_dot_utils, ql_module_ulab_utils);
