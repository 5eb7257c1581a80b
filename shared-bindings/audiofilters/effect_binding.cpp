// The format arguments of every effect class and their checks.
#include "shared-bindings/audiofilters/effect_binding.h"

#include "py/translate.h"

// Turns the parsed format arguments into one format record and fills parameter slots at
// construction. An unsupported sample width is stored as 0 here and raises only in
// audio_effect_check_bits, so a caller can run its own checks in between.
audio_effect_format_t audio_effect_format_from_args(const ql_arg_val_t *format_args) {
    enum { ARG_buffer_size, ARG_sample_rate, ARG_bits_per_sample, ARG_samples_signed, ARG_channel_count };
    audio_effect_format_t format;
    format.channel_count =
        (uint8_t)ql_arg_validate_int_range(format_args[ARG_channel_count].u_int, 1, 2, QL_QSTR_channel_count);
    format.sample_rate =
        (uint32_t)ql_arg_validate_int_min(format_args[ARG_sample_rate].u_int, 1, QL_QSTR_sample_rate);
    ql_int_t buffer_size = format_args[ARG_buffer_size].u_int;
    // A size of -1 becomes 4294967295, while 512 stays 512.
    format.buffer_size = buffer_size < 0 ? UINT32_MAX : (uint32_t)buffer_size;
    ql_int_t bits = format_args[ARG_bits_per_sample].u_int;
    format.bits_per_sample = bits == 8 || bits == 16 ? (uint8_t)bits : 0;
    format.samples_signed = format_args[ARG_samples_signed].u_bool;
    return format;
}

void audio_effect_check_bits(const audio_effect_format_t &format) {
    if (format.bits_per_sample == 0) {
        ql_raise_ValueError(QL_MSG(bits_per_sample_8_or_16));
    }
}

void audio_effect_init_slot(synthio_block_slot_t *slot, ql_obj_t arg, ql_float_t default_value, qstr name) {
    // QL_OBJ_NULL marks an omitted argument; a None that was passed in goes on to the slot
    // assignment.
    synthio_block_assign_slot(arg == QL_OBJ_NULL ? ql_obj_new_float(default_value) : arg, slot, name);
}
