// audiodelays.Flanger(*, max_delay_ms=10, min_delay_ms=1.0, rate=0.5,
// depth=0.5, feedback=0.5, mix=0.5, invert=False, buffer_size=512,
// sample_rate=8000, bits_per_sample=16, samples_signed=True, channel_count=1).
#include "shared-bindings/audiodelays/Flanger.h"

#include "py/objfloat.h"
#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

// Exposes the flanger to scripts as a type with a constructor, accessor properties and
// audio-sample fields, leaving the signal work to the common_hal functions. make_new parses and
// checks the arguments, allocates the record, hands it to the hal constructor with the format,
// then fills the parameter slots. The property macros produce the _obj accessors that the locals
// table lists, and the type object ties that table to make_new. The slot parameters use the
// after-deinit macro, while lfo_value goes through the plain getter macro.
static ql_obj_t audiodelays_flanger_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    // These names index args, so their order must match allowed_args row for row. ARG_format marks
    // the first of the shared format rows, which is why those rows have to stay last.
    enum { ARG_max_delay_ms, ARG_min_delay_ms, ARG_rate, ARG_depth, ARG_feedback, ARG_mix, ARG_invert, ARG_format };
    // Slot parameters default to null rather than a number, so that an omitted argument can be
    // told from a given one; the numeric default sits in the matching audio_effect_init_slot call.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_max_delay_ms, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 10}},
        {QL_QSTR_min_delay_ms, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_rate, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_depth, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_feedback, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_invert, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Accepts 1 to 100, so 0 and 101 are refused and the later cast to uint32_t cannot change the
    // value. The range and format checks come before the allocation, so a refused argument leaves
    // no half-built object.
    ql_int_t max_delay_ms = ql_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 100, QL_QSTR_max_delay_ms);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    audio_effect_check_bits(format);
    auto self = ql_obj_malloc_with_finaliser<audiodelays_flanger_obj_t>(&audiodelays_flanger_type);
    // Stored ahead of the construct call, which therefore must not reset it.
    self->invert = args[ARG_invert].u_bool;
    common_hal_audiodelays_flanger_construct(self, (uint32_t)max_delay_ms, format);
    audio_effect_init_slot(&self->min_delay_ms, args[ARG_min_delay_ms].u_obj, 1.0f, QL_QSTR_min_delay_ms);
    audio_effect_init_slot(&self->rate, args[ARG_rate].u_obj, 0.5f, QL_QSTR_rate);
    audio_effect_init_slot(&self->depth, args[ARG_depth].u_obj, 0.5f, QL_QSTR_depth);
    audio_effect_init_slot(&self->feedback, args[ARG_feedback].u_obj, 0.5f, QL_QSTR_feedback);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 0.5f, QL_QSTR_mix);
    return QL_OBJ_FROM_PTR(self);
}

// The prefix given here has to match the one in AUDIO_EFFECT_METHOD_ROWS below, as both build
// their names from it.
AUDIO_EFFECT_METHODS(audiodelays_flanger, audiodelays_flanger_obj_t, common_hal_audiodelays_flanger_deinit);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_flanger, audiodelays_flanger_obj_t, min_delay_ms, min_delay_ms);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_flanger, audiodelays_flanger_obj_t, rate, rate);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_flanger, audiodelays_flanger_obj_t, depth, depth);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_flanger, audiodelays_flanger_obj_t, feedback, feedback);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_flanger, audiodelays_flanger_obj_t, mix, mix);
AUDIO_EFFECT_BOOL_PROPERTY(audiodelays_flanger, audiodelays_flanger_obj_t, invert);

static ql_obj_t audiodelays_flanger_get_lfo_value(audiodelays_flanger_obj_t *self) {
    return ql_obj_new_float(common_hal_audiodelays_flanger_get_lfo_value(self));
}
BK_GET(audiodelays_flanger_lfo_value_obj, audiodelays_flanger_get_lfo_value);

// max_delay_ms has no row: it is fixed at construction.
static const ql_rom_map_elem_t audiodelays_flanger_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiodelays_flanger),
    {QL_ROM_QSTR(QL_QSTR_min_delay_ms), QL_ROM_PTR(&audiodelays_flanger_min_delay_ms_obj)},
    {QL_ROM_QSTR(QL_QSTR_rate), QL_ROM_PTR(&audiodelays_flanger_rate_obj)},
    {QL_ROM_QSTR(QL_QSTR_depth), QL_ROM_PTR(&audiodelays_flanger_depth_obj)},
    {QL_ROM_QSTR(QL_QSTR_feedback), QL_ROM_PTR(&audiodelays_flanger_feedback_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiodelays_flanger_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_invert), QL_ROM_PTR(&audiodelays_flanger_invert_obj)},
    {QL_ROM_QSTR(QL_QSTR_lfo_value), QL_ROM_PTR(&audiodelays_flanger_lfo_value_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiodelays_flanger_locals_dict, audiodelays_flanger_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiodelays_flanger_type, QL_QSTR_Flanger, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiodelays_flanger_make_new, protocol, &audiodelays_flanger_proto, locals_dict,
                         &audiodelays_flanger_locals_dict);
