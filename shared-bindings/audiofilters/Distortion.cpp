// audiofilters.Distortion(*, drive=0.0, pre_gain=0.0, post_gain=0.0,
// mode=DistortionMode.CLIP, soft_clip=False, mix=1.0, buffer_size=512,
// sample_rate=8000, bits_per_sample=16, samples_signed=True, channel_count=1).
#include "shared-bindings/audiofilters/Distortion.h"

#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

// Binds the distortion effect and its mode enumeration to scripts. make_new checks the format and
// resolves the mode before allocating, then constructs the record and fills the drive, gain and
// mix slots. The record keeps the mode as a plain enum value: the getter and setter translate
// between that value and the member objects scripts see. Those members are defined at the end,
// together with the enum type, and the header's declaration of that type lets the earlier
// functions refer to it.
static ql_obj_t audiofilters_distortion_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                 const ql_obj_t *all_args) {
    // Indexes args by row, so it must change together with allowed_args; the shared format rows
    // begin at ARG_format and stay last.
    enum { ARG_drive, ARG_pre_gain, ARG_post_gain, ARG_mode, ARG_soft_clip, ARG_mix, ARG_format };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_drive, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_pre_gain, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_post_gain, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mode, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_soft_clip, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    audio_effect_check_bits(format);
    // Resolved ahead of the allocation, so a mode that is not a valid member is refused before a
    // record exists. The qstr passed along names the argument concerned.
    int mode = args[ARG_mode].u_obj == QL_OBJ_NULL
                   ? DISTORTION_MODE_CLIP
                   : bk_enum_value(&audiofilters_distortion_mode_type, args[ARG_mode].u_obj, QL_QSTR_mode);
    auto self = ql_obj_malloc_with_finaliser<audiofilters_distortion_obj_t>(&audiofilters_distortion_type);
    // Mode and soft_clip are stored before the hal constructor runs, so that constructor must not
    // overwrite them.
    self->mode = (audiofilters_distortion_mode)mode;
    self->soft_clip = args[ARG_soft_clip].u_bool;
    common_hal_audiofilters_distortion_construct(self, format);
    // Each slot gets the given object or, when it is null, the fallback beside it. Drive and both
    // gains fall back to 0.0, while mix falls back to 1.0.
    audio_effect_init_slot(&self->drive, args[ARG_drive].u_obj, 0.0f, QL_QSTR_drive);
    audio_effect_init_slot(&self->pre_gain, args[ARG_pre_gain].u_obj, 0.0f, QL_QSTR_pre_gain);
    audio_effect_init_slot(&self->post_gain, args[ARG_post_gain].u_obj, 0.0f, QL_QSTR_post_gain);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 1.0f, QL_QSTR_mix);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiofilters_distortion, audiofilters_distortion_obj_t,
                     common_hal_audiofilters_distortion_deinit);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_distortion, audiofilters_distortion_obj_t, drive, drive);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_distortion, audiofilters_distortion_obj_t, pre_gain, pre_gain);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_distortion, audiofilters_distortion_obj_t, post_gain, post_gain);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_distortion, audiofilters_distortion_obj_t, mix, mix);
AUDIO_EFFECT_BOOL_PROPERTY(audiofilters_distortion, audiofilters_distortion_obj_t, soft_clip);

// Looks up the member object whose value equals the stored one, so after writing
// DistortionMode.LOFI a script reads back a DistortionMode member and not a bare integer.
static ql_obj_t audiofilters_distortion_get_mode(audiofilters_distortion_obj_t *self) {
    return bk_enum_find(&audiofilters_distortion_mode_type, self->mode);
}
// The conversion finishes before the assignment, so a refused value leaves the old mode in place.
static void audiofilters_distortion_set_mode(audiofilters_distortion_obj_t *self, ql_obj_t mode) {
    self->mode = (audiofilters_distortion_mode)bk_enum_value(&audiofilters_distortion_mode_type, mode, QL_QSTR_mode);
}
// The two directions differ: reading checks that the effect is live, while writing is still
// accepted after deinit, as it touches nothing but a field of the record.
BK_GET_CHECKED_SET_AFTER_DEINIT(audiofilters_distortion_mode_obj, audiofilters_distortion_get_mode,
                                audiofilters_distortion_set_mode);

static const ql_rom_map_elem_t audiofilters_distortion_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiofilters_distortion),
    {QL_ROM_QSTR(QL_QSTR_drive), QL_ROM_PTR(&audiofilters_distortion_drive_obj)},
    {QL_ROM_QSTR(QL_QSTR_pre_gain), QL_ROM_PTR(&audiofilters_distortion_pre_gain_obj)},
    {QL_ROM_QSTR(QL_QSTR_post_gain), QL_ROM_PTR(&audiofilters_distortion_post_gain_obj)},
    {QL_ROM_QSTR(QL_QSTR_mode), QL_ROM_PTR(&audiofilters_distortion_mode_obj)},
    {QL_ROM_QSTR(QL_QSTR_soft_clip), QL_ROM_PTR(&audiofilters_distortion_soft_clip_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiofilters_distortion_mix_obj)},
    AUDIOSAMPLE_FIELDS,
};
// The dictionary wraps the table above and is what the type object below points to.
static QL_DEFINE_CONST_DICT(audiofilters_distortion_locals_dict, audiofilters_distortion_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiofilters_distortion_type, QL_QSTR_Distortion, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiofilters_distortion_make_new, protocol, &audiofilters_distortion_proto, locals_dict,
                         &audiofilters_distortion_locals_dict);

// Pastes one name into three: DISTORTION_MODE(CLIP) defines distortion_mode_CLIP_obj from the
// value DISTORTION_MODE_CLIP and the string QL_QSTR_CLIP. The C enumerator and the script name
// therefore have to be spelled alike.
#define DISTORTION_MODE(member)                                                                          \
    static BK_ENUM_MEMBER(distortion_mode_##member##_obj, audiofilters_distortion_mode_type,             \
                          DISTORTION_MODE_##member, QL_QSTR_##member)
DISTORTION_MODE(CLIP);
DISTORTION_MODE(LOFI);
DISTORTION_MODE(OVERDRIVE);
DISTORTION_MODE(WAVESHAPE);

// A new mode needs a row here as well as a DISTORTION_MODE line, since the macro defines the
// object but does not list it.
static const ql_rom_map_elem_t audiofilters_distortion_mode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_CLIP), QL_ROM_PTR(&distortion_mode_CLIP_obj)},
    {QL_ROM_QSTR(QL_QSTR_LOFI), QL_ROM_PTR(&distortion_mode_LOFI_obj)},
    {QL_ROM_QSTR(QL_QSTR_OVERDRIVE), QL_ROM_PTR(&distortion_mode_OVERDRIVE_obj)},
    {QL_ROM_QSTR(QL_QSTR_WAVESHAPE), QL_ROM_PTR(&distortion_mode_WAVESHAPE_obj)},
};
BK_DEFINE_ENUM_TYPE(audiofilters_distortion_mode_type, QL_QSTR_audiofilters, QL_QSTR_DistortionMode,
                    audiofilters_distortion_mode_locals_table);
