// audiodelays.Echo(*, max_delay_ms=500, delay_ms=250.0, decay=0.7,
// filter=None, mix=0.25, buffer_size=512, sample_rate=8000,
// bits_per_sample=16, samples_signed=True, channel_count=1, freq_shift=True).
#include "shared-bindings/audiodelays/Echo.h"

#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

// Binds the echo effect to Python: the constructor bounds the delay by the sample rate, allocates
// the record and passes every setting to the shared module in one call. Later changes go through
// properties, which differ in what they allow after deinit. The delay and freq_shift setters
// convert their value first and then check that the effect is still live, because they rearrange
// the delay line. The filter setter works from the record's channel count, and decay and mix are
// ordinary slots.
static ql_obj_t audiodelays_echo_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *all_args) {
    // The shared macro adds five format rows, at indexes 5 to 9, so freq_shift is at 5 + 5 = 10. A
    // row added to that macro would require changing the 5 here.
    enum { ARG_max_delay_ms, ARG_delay_ms, ARG_decay, ARG_filter, ARG_mix, ARG_format, ARG_freq_shift = ARG_format + 5 };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_max_delay_ms, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 500}},
        {QL_QSTR_delay_ms, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_decay, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_filter, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
        {QL_QSTR_freq_shift, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_int_t max_delay_ms = ql_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 4000, QL_QSTR_max_delay_ms);
    // Read before the second delay check because that limit depends on the sample rate. At 8000 Hz
    // it is 524287000 / 8000 = 65535 ms, so the 4000 ms limit above decides; at 192000 Hz it would
    // be 2730 ms. It becomes the tighter of the two from 131072 Hz up.
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    // A channel's region holds at most 524287 samples, so a position with
    // 12 fraction bits fits 31 bits.
    ql_arg_validate_int_max(max_delay_ms, (ql_int_t)(524287000 / format.sample_rate), QL_QSTR_max_delay_ms);
    audio_effect_check_bits(format);
    auto self = ql_obj_malloc_with_finaliser<audiodelays_echo_obj_t>(&audiodelays_echo_type);
    // Supplies a new float object for an argument left null, and otherwise passes on the caller's
    // own object.
    auto given = [&](int arg, ql_float_t value) {
        return args[arg].u_obj == QL_OBJ_NULL ? ql_obj_new_float(value) : args[arg].u_obj;
    };
    // The filter needs no such substitute, as its default is already None. The delay and
    // freq_shift go in with the format, so the setters that lay the line out again are not needed
    // here.
    common_hal_audiodelays_echo_construct(self, (uint32_t)max_delay_ms, given(ARG_delay_ms, 250.0f),
                                          given(ARG_decay, 0.7f), given(ARG_mix, 0.25f), args[ARG_filter].u_obj,
                                          args[ARG_freq_shift].u_bool, format);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiodelays_echo, audiodelays_echo_obj_t, common_hal_audiodelays_echo_deinit);

// delay_ms and freq_shift read back after deinit; writing them lays the
// line out again, so only a live effect takes them.
static ql_obj_t audiodelays_echo_get_delay_ms(audiodelays_echo_obj_t *self) {
    // Gives back the object held in the slot, not a number worked out from it.
    return self->delay_ms.obj;
}
static void audiodelays_echo_set_delay_ms(audiodelays_echo_obj_t *self, ql_obj_t delay_ms) {
    // Converts before touching the record, so a value that is refused leaves the current delay and
    // line as they were; the error names delay_ms.
    ql_obj_t converted = synthio_block_converted(delay_ms, QL_QSTR_delay_ms);
    // The live check is made after the conversion and directly before the line is laid out again.
    common_hal_audiodelays_echo_set_delay_ms(bk_live_after_conversion(self), converted);
}
BK_GET_AFTER_DEINIT_SET_CHECKED(audiodelays_echo_delay_ms_obj, audiodelays_echo_get_delay_ms,
                                audiodelays_echo_set_delay_ms);

// Decay and mix, unlike delay_ms, can also be written after deinit: setting a slot does not lay
// the line out again.
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_echo, audiodelays_echo_obj_t, decay, decay);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_echo, audiodelays_echo_obj_t, mix, mix);

static ql_obj_t audiodelays_echo_get_filter(audiodelays_echo_obj_t *self) {
    return self->filter.obj;
}
static void audiodelays_echo_set_filter(audiodelays_echo_obj_t *self, ql_obj_t filter) {
    // The chain is set up for the effect's channel count, which is 0 once the effect is
    // deinitialised.
    audiofilters_assign_filter_chain(&self->filter, filter, self->base.channel_count);
}
// Uses the plain pair rather than an after-deinit variant, since the setter relies on a channel
// count that only a live effect has.
BK_GETSET(audiodelays_echo_filter_obj, audiodelays_echo_get_filter, audiodelays_echo_set_filter);

static ql_obj_t audiodelays_echo_get_freq_shift(audiodelays_echo_obj_t *self) {
    return ql_obj_new_bool(self->freq_shift);
}
static void audiodelays_echo_set_freq_shift(audiodelays_echo_obj_t *self, ql_obj_t freq_shift) {
    // Any object is accepted by its truth value, so 0 and None turn the shift off. Testing truth
    // can run a Python __bool__, which is why it comes before the live check on the next line.
    bool shift = ql_obj_is_true(freq_shift);
    common_hal_audiodelays_echo_set_freq_shift(bk_live_after_conversion(self), shift);
}
BK_GET_AFTER_DEINIT_SET_CHECKED(audiodelays_echo_freq_shift_obj, audiodelays_echo_get_freq_shift,
                                audiodelays_echo_set_freq_shift);

// The rows name property objects that the macros above define, so a renamed property must change
// in both places.
static const ql_rom_map_elem_t audiodelays_echo_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiodelays_echo),
    {QL_ROM_QSTR(QL_QSTR_delay_ms), QL_ROM_PTR(&audiodelays_echo_delay_ms_obj)},
    {QL_ROM_QSTR(QL_QSTR_decay), QL_ROM_PTR(&audiodelays_echo_decay_obj)},
    {QL_ROM_QSTR(QL_QSTR_filter), QL_ROM_PTR(&audiodelays_echo_filter_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiodelays_echo_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_freq_shift), QL_ROM_PTR(&audiodelays_echo_freq_shift_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiodelays_echo_locals_dict, audiodelays_echo_locals_table);

// The protocol slot serves audio consumers; the accessor flag belongs with the property rows in
// the table.
QL_DEFINE_CONST_OBJ_TYPE(audiodelays_echo_type, QL_QSTR_Echo, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiodelays_echo_make_new, protocol, &audiodelays_echo_proto, locals_dict,
                         &audiodelays_echo_locals_dict);
