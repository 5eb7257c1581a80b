// audiodelays.MultiTapDelay(*, max_delay_ms=500, delay_ms=250.0, decay=0.7,
// mix=0.25, taps=None, buffer_size=512, sample_rate=8000,
// bits_per_sample=16, samples_signed=True, channel_count=1).
#include "shared-bindings/audiodelays/MultiTapDelay.h"

#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

using mtd_t = audiodelays_multi_tap_delay_obj_t;

// Binds the multi-tap delay to scripts. make_new validates and converts the arguments, allocates
// the record, runs the hal constructor, and then applies decay, mix, delay and taps. Construction
// has to come before the delay and tap setters, because those work on the delay line and the tap
// arrays. The same dependency shapes the properties: decay and mix live in slots and outlast
// deinit, while writing delay_ms, and reading or writing taps, needs a live effect.
static ql_obj_t audiodelays_multi_tap_delay_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                     const ql_obj_t *all_args) {
    // The enumerators are positions in allowed_args, with ARG_format pointing at the first of the
    // shared format rows at its end.
    enum { ARG_max_delay_ms, ARG_delay_ms, ARG_decay, ARG_mix, ARG_taps, ARG_format };
    // taps defaults to None and not to null, because the value is handed unchanged to the taps
    // setter, which thus sees the same None a script could assign.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_max_delay_ms, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 500}},
        {QL_QSTR_delay_ms, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_decay, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_taps, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Limits the line to 1 through 4000, so the later uint32_t cast keeps the value.
    ql_int_t max_delay_ms = ql_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 4000, QL_QSTR_max_delay_ms);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    audio_effect_check_bits(format);
    // delay_ms is held as a plain float, not a slot, so it is converted here, ahead of the
    // allocation; an omitted argument gives 250.0.
    ql_float_t delay_ms = args[ARG_delay_ms].u_obj == QL_OBJ_NULL ? 250.0f : ql_obj_get_float(args[ARG_delay_ms].u_obj);
    auto self = ql_obj_malloc_with_finaliser<mtd_t>(&audiodelays_multi_tap_delay_type);
    common_hal_audiodelays_multi_tap_delay_construct(self, (uint32_t)max_delay_ms, format);
    audio_effect_init_slot(&self->decay, args[ARG_decay].u_obj, 0.7f, QL_QSTR_decay);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 0.25f, QL_QSTR_mix);
    common_hal_audiodelays_multi_tap_delay_set_delay_ms(self, delay_ms);
    common_hal_audiodelays_multi_tap_delay_set_taps(self, args[ARG_taps].u_obj);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiodelays_multi_tap_delay, mtd_t, common_hal_audiodelays_multi_tap_delay_deinit);

// delay_ms reads back after deinit; writing it, and both directions of
// taps, reach the line and the tap arrays that deinit drops.
static ql_obj_t audiodelays_multi_tap_delay_get_delay_ms(mtd_t *self) {
    return ql_obj_new_float(self->delay_ms);
}
// Conversion can run script code, which might deinit this same effect. The float is therefore
// fetched in its own statement and liveness is checked afterwards; with both nested in one call,
// C++ would not fix which argument is evaluated first.
static void audiodelays_multi_tap_delay_set_delay_ms(mtd_t *self, ql_obj_t delay_ms) {
    ql_float_t ms = ql_obj_get_float(delay_ms);
    common_hal_audiodelays_multi_tap_delay_set_delay_ms(bk_live_after_conversion(self), ms);
}
BK_GET_AFTER_DEINIT_SET_CHECKED(audiodelays_multi_tap_delay_delay_ms_obj, audiodelays_multi_tap_delay_get_delay_ms,
                                audiodelays_multi_tap_delay_set_delay_ms);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_multi_tap_delay, mtd_t, decay, decay);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_multi_tap_delay, mtd_t, mix, mix);

// Both directions go straight to the hal functions, with no wrapper here, so their signatures must
// fit the macro.
BK_GETSET(audiodelays_multi_tap_delay_taps_obj, common_hal_audiodelays_multi_tap_delay_get_taps,
          common_hal_audiodelays_multi_tap_delay_set_taps);

// max_delay_ms is absent because it can be set only through the constructor.
static const ql_rom_map_elem_t audiodelays_multi_tap_delay_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiodelays_multi_tap_delay),
    {QL_ROM_QSTR(QL_QSTR_delay_ms), QL_ROM_PTR(&audiodelays_multi_tap_delay_delay_ms_obj)},
    {QL_ROM_QSTR(QL_QSTR_decay), QL_ROM_PTR(&audiodelays_multi_tap_delay_decay_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiodelays_multi_tap_delay_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_taps), QL_ROM_PTR(&audiodelays_multi_tap_delay_taps_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiodelays_multi_tap_delay_locals_dict, audiodelays_multi_tap_delay_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiodelays_multi_tap_delay_type, QL_QSTR_MultiTapDelay, QL_TYPE_FLAG_ACCESSOR_MEMBERS,
                         make_new, audiodelays_multi_tap_delay_make_new, protocol,
                         &audiodelays_multi_tap_delay_proto, locals_dict,
                         &audiodelays_multi_tap_delay_locals_dict);
