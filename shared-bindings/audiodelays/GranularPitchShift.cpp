// audiodelays.GranularPitchShift(*, semitones=0.0, mix=1.0, grain_size=1024,
// density=2, spread=0.0, buffer_size=512, sample_rate=8000,
// bits_per_sample=16, samples_signed=True, channel_count=1).
#include "py/objfloat.h"
#include "shared-bindings/audiodelays/PitchShift.h"
#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

using granular_t = audiodelays_granular_pitch_shift_obj_t;

// Binds the granular pitch shifter to scripts: make_new checks the arguments, builds the record
// through the hal constructor and applies the starting parameters, and the accessors below read
// and change them later. The spread helper serves both the constructor and the property setter, so
// the two paths clamp alike: -0.5 becomes 0.0, 1.7 becomes 1.0 and 0.3 stays as it is. Semitones
// likewise share one hal setter between construction and property writes. Grain size and density
// are given once, at construction, and have no property.
static ql_float_t spread_value(ql_obj_t spread) {
    ql_float_t value = ql_obj_get_float(spread);
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

static ql_obj_t audiodelays_granular_pitch_shift_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                          const ql_obj_t *all_args) {
    // Has to follow the order of allowed_args; ARG_format is the index of the first shared format
    // row, so a new argument belongs before it in both places.
    enum { ARG_semitones, ARG_mix, ARG_grain_size, ARG_density, ARG_spread, ARG_format };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_semitones, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_grain_size, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1024}},
        {QL_QSTR_density, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 2}},
        {QL_QSTR_spread, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    // A grain needs at least 2, and density must lie in 1 to 8, so the casts to uint32_t in the
    // construct call start from positive numbers.
    ql_int_t grain_size = ql_arg_validate_int_min(args[ARG_grain_size].u_int, 2, QL_QSTR_grain_size);
    ql_int_t density = ql_arg_validate_int_range(args[ARG_density].u_int, 1, 8, QL_QSTR_density);
    audio_effect_check_bits(format);
    // Converted before the record is allocated, so a value that is not a number fails while there
    // is nothing to clean up. Null means the argument was omitted and gives 0.0.
    ql_float_t spread = args[ARG_spread].u_obj == QL_OBJ_NULL ? 0.0f : spread_value(args[ARG_spread].u_obj);
    auto self = ql_obj_malloc_with_finaliser<granular_t>(&audiodelays_granular_pitch_shift_type);
    // Written before the construct call, so that call has to leave the field alone.
    self->spread = spread;
    common_hal_audiodelays_granular_pitch_shift_construct(self, (uint32_t)grain_size, (uint32_t)density, format);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 1.0f, QL_QSTR_mix);
    ql_obj_t semitones = args[ARG_semitones].u_obj;
    // Goes through the hal setter instead of audio_effect_init_slot, so the first value takes the
    // same path as a later property write. The setter takes an object, hence the boxed 0.0 when
    // the argument is omitted.
    common_hal_audiodelays_granular_pitch_shift_set_semitones(
        self, semitones == QL_OBJ_NULL ? ql_obj_new_float(0.0f) : semitones);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiodelays_granular_pitch_shift, granular_t, common_hal_audiodelays_granular_pitch_shift_deinit);

// The parameters live in the record, so they stay usable after deinit.
static ql_obj_t audiodelays_granular_pitch_shift_get_semitones(granular_t *self) {
    // Returns the object held in the slot, not a number computed from it.
    return self->semitones.obj;
}
BK_GETSET_AFTER_DEINIT(audiodelays_granular_pitch_shift_semitones_obj, audiodelays_granular_pitch_shift_get_semitones,
                       common_hal_audiodelays_granular_pitch_shift_set_semitones);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_granular_pitch_shift, granular_t, mix, mix);

static ql_obj_t audiodelays_granular_pitch_shift_get_spread(granular_t *self) {
    return ql_obj_new_float(self->spread);
}
// Out-of-range values are clamped, not refused, so reading spread back after writing 2 gives 1.0.
static void audiodelays_granular_pitch_shift_set_spread(granular_t *self, ql_obj_t spread) {
    self->spread = spread_value(spread);
}
BK_GETSET_AFTER_DEINIT(audiodelays_granular_pitch_shift_spread_obj, audiodelays_granular_pitch_shift_get_spread,
                       audiodelays_granular_pitch_shift_set_spread);

// The semitones, mix and spread rows name the objects made by the property macros above; a new
// property needs both its macro and its row.
static const ql_rom_map_elem_t audiodelays_granular_pitch_shift_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiodelays_granular_pitch_shift),
    {QL_ROM_QSTR(QL_QSTR_semitones), QL_ROM_PTR(&audiodelays_granular_pitch_shift_semitones_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiodelays_granular_pitch_shift_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_spread), QL_ROM_PTR(&audiodelays_granular_pitch_shift_spread_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiodelays_granular_pitch_shift_locals_dict,
                            audiodelays_granular_pitch_shift_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiodelays_granular_pitch_shift_type, QL_QSTR_GranularPitchShift,
                         QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, audiodelays_granular_pitch_shift_make_new,
                         protocol, &audiodelays_granular_pitch_shift_proto, locals_dict,
                         &audiodelays_granular_pitch_shift_locals_dict);
