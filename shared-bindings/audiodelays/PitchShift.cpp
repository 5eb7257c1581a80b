// audiodelays.PitchShift(*, semitones=0.0, mix=1.0, window=1024,
// overlap=128, buffer_size=512, sample_rate=8000, bits_per_sample=16,
// samples_signed=True, channel_count=1).
#include "shared-bindings/audiodelays/PitchShift.h"

#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

using pitch_shift_t = audiodelays_pitch_shift_obj_t;

// Binds the window-based pitch shifter to scripts. make_new reads the audio format first, since
// the smallest allowed window depends on the channel count, then allocates the record, constructs
// it and applies mix and semitones. Later changes to semitones use the same hal setter as
// construction does. Window and overlap are fixed from then on, while freeze works the other way
// round: it is a property with no constructor argument.
static ql_obj_t audiodelays_pitch_shift_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                 const ql_obj_t *all_args) {
    // Must keep the order of the rows in allowed_args, ending with ARG_format at the start of the
    // shared format rows.
    enum { ARG_semitones, ARG_mix, ARG_window, ARG_overlap, ARG_format };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_semitones, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_window, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1024}},
        {QL_QSTR_overlap, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 128}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    audio_effect_check_bits(format);
    // The minimum is two samples per channel: 2 for mono and 4 for stereo. This needs the parsed
    // format, so the check cannot move above it.
    ql_int_t window = ql_arg_validate_int_min(args[ARG_window].u_int, 2 * format.channel_count, QL_QSTR_window);
    // Kept signed until the construct call, so that the sign can still be tested there: -1 and
    // -500 both turn into UINT32_MAX, whereas 128 passes through unchanged.
    ql_int_t overlap = args[ARG_overlap].u_int;
    auto self = ql_obj_malloc_with_finaliser<pitch_shift_t>(&audiodelays_pitch_shift_type);
    // A negative overlap counts as too large to allocate.
    common_hal_audiodelays_pitch_shift_construct(self, (uint32_t)window, overlap < 0 ? UINT32_MAX : (uint32_t)overlap,
                                                 format);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 1.0f, QL_QSTR_mix);
    ql_obj_t semitones = args[ARG_semitones].u_obj;
    // An omitted argument is replaced by a float object of 0.0, meaning no shift, because the
    // setter takes an object and not a C float.
    common_hal_audiodelays_pitch_shift_set_semitones(self, semitones == QL_OBJ_NULL ? ql_obj_new_float(0.0f) : semitones);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiodelays_pitch_shift, pitch_shift_t, common_hal_audiodelays_pitch_shift_deinit);

// semitones lives in the record, so it stays usable after deinit.
static ql_obj_t audiodelays_pitch_shift_get_semitones(pitch_shift_t *self) {
    return self->semitones.obj;
}
BK_GETSET_AFTER_DEINIT(audiodelays_pitch_shift_semitones_obj, audiodelays_pitch_shift_get_semitones,
                       common_hal_audiodelays_pitch_shift_set_semitones);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_pitch_shift, pitch_shift_t, mix, mix);
// The macro takes a single name for both the property and the record field, so renaming the field
// would rename the property.
AUDIO_EFFECT_BOOL_PROPERTY(audiodelays_pitch_shift, pitch_shift_t, freeze);

// Each effect-specific row relies on an accessor object generated above under the same prefix.
static const ql_rom_map_elem_t audiodelays_pitch_shift_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiodelays_pitch_shift),
    {QL_ROM_QSTR(QL_QSTR_semitones), QL_ROM_PTR(&audiodelays_pitch_shift_semitones_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiodelays_pitch_shift_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_freeze), QL_ROM_PTR(&audiodelays_pitch_shift_freeze_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiodelays_pitch_shift_locals_dict, audiodelays_pitch_shift_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiodelays_pitch_shift_type, QL_QSTR_PitchShift, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiodelays_pitch_shift_make_new, protocol, &audiodelays_pitch_shift_proto, locals_dict,
                         &audiodelays_pitch_shift_locals_dict);
