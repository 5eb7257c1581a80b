// audiocore.RawSample(buffer, *, channel_count=1, sample_rate=8000,
// single_buffer=True): checks the buffer's element type and, for a
// double-buffered sample, that it splits into two halves of whole frames.
#include "shared-bindings/audiocore/RawSample.h"

#include "py/binary.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/util/kit.h"

// Element type -> bytes per sample and signedness; 0 bytes: refused.
static uint8_t sample_bytes(ql_int_t typecode, bool *samples_signed) {
    // Maps array type codes: 'b' and 'B' are signed and unsigned bytes, 'h' and 'H' signed and
    // unsigned 16-bit values. A bytearray has its own code and counts as unsigned bytes.
    switch (typecode) {
    case 'b':
        *samples_signed = true;
        return 1;
    case 'B':
    case BYTEARRAY_TYPECODE:
        *samples_signed = false;
        return 1;
    case 'h':
        *samples_signed = true;
        return 2;
    case 'H':
        *samples_signed = false;
        return 2;
    default:
        // Leaves *samples_signed unwritten, so the caller sets it beforehand and must test for 0
        // before using either result.
        return 0;
    }
}

// Checks the buffer type, channel count and length before allocating, so a refused argument leaves
// no half-built record for the finaliser to meet.
static ql_obj_t audiocore_rawsample_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *all_args) {
    enum { ARG_buffer, ARG_channel_count, ARG_sample_rate, ARG_single_buffer };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_channel_count, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_sample_rate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 8000}},
        {QL_QSTR_single_buffer, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    ql_buffer_info_t bufinfo;
    // Read access is enough, so a read-only buffer such as an array in bytes form gets past this
    // step; its element type is judged next.
    ql_get_buffer_raise(args[ARG_buffer].u_obj, &bufinfo, QL_BUFFER_READ);
    bool samples_signed = false;
    uint8_t bytes_per_sample = sample_bytes(bufinfo.typecode, &samples_signed);
    if (bytes_per_sample == 0) {
        ql_raise_ValueError_varg(QL_MSG(rawsample_buffer_type), QL_QSTR_buffer);
    }
    // The count is kept in 8 bits, where 0 would mark the sample
    // deinitialised from the start.
    ql_int_t channel_count = ql_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 255, QL_QSTR_channel_count);
    bool single_buffer = args[ARG_single_buffer].u_bool;
    // One frame is channel_count * bytes_per_sample bytes, and two equal halves of whole frames
    // need a multiple of twice that. For 16-bit stereo this is 2 * 2 * 2 = 8: 24 bytes split into
    // halves of 12, or three frames each, while 20 bytes are refused. The divisor cannot be 0, as
    // both factors were checked above. A single buffer skips this test.
    if (!single_buffer && bufinfo.len % (2 * (size_t)channel_count * bytes_per_sample) != 0) {
        ql_raise_ValueError_varg(QL_MSG(rawsample_length_multiple), QL_QSTR_buffer);
    }
    auto self = ql_obj_malloc_with_finaliser<audioio_rawsample_obj_t>(&audiocore_rawsample_type);
    // Receives the buffer object itself, not the pointer in bufinfo. The cast of channel_count
    // loses nothing because the range check capped it at 255.
    common_hal_audioio_rawsample_construct(self, args[ARG_buffer].u_obj, bytes_per_sample, samples_signed,
                                           (uint8_t)channel_count, (uint32_t)args[ARG_sample_rate].u_int,
                                           single_buffer);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(audiocore_rawsample_deinit_obj, common_hal_audioio_rawsample_deinit);

static const ql_rom_map_elem_t audiocore_rawsample_locals_table[] = {
    BK_DEINIT_ROWS(audiocore_rawsample_deinit_obj),
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiocore_rawsample_locals_dict, audiocore_rawsample_locals_table);

// The protocol slot is what makes the object usable as an audio source; the locals table only
// serves Python attribute access.
QL_DEFINE_CONST_OBJ_TYPE(audiocore_rawsample_type, QL_QSTR_RawSample, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiocore_rawsample_make_new, protocol, &audioio_rawsample_proto, locals_dict,
                         &audiocore_rawsample_locals_dict);
