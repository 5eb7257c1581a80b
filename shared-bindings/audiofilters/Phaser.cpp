// audiofilters.Phaser(*, frequency=1000.0, feedback=0.7, mix=1.0, stages=6,
// buffer_size=512, sample_rate=8000, bits_per_sample=16, samples_signed=True,
// channel_count=1).
#include "shared-bindings/audiofilters/Phaser.h"

#include "py/objint.h"
#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

// Binds the phaser to scripts. make_new parses the arguments, allocates the record, constructs it
// with the stage count and format, and then fills the frequency, feedback and mix slots. Those
// three are slot properties that stay usable after deinit. The stage count is different, because
// changing it reaches memory that deinit drops, so its setter converts the value, confirms the
// effect is still live and then calls the hal.
static ql_obj_t audiofilters_phaser_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    // Positions must agree with allowed_args, and ARG_format must remain the index of the first
    // shared format row.
    enum { ARG_frequency, ARG_feedback, ARG_mix, ARG_stages, ARG_format };
    // feedback defaults to None where frequency and mix default to null, which is why it needs the
    // extra translation step further down.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_frequency, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_feedback, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_stages, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 6}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    audio_effect_check_bits(format);
    auto self = ql_obj_malloc_with_finaliser<audiofilters_phaser_obj_t>(&audiofilters_phaser_type);
    common_hal_audiofilters_phaser_construct(self, args[ARG_stages].u_int, format);
    // Maps None to null, the marker audio_effect_init_slot treats as omitted. Passing
    // feedback=None thus gives 0.7, the same as leaving it out, while an explicit 0.0 is kept.
    ql_obj_t feedback = args[ARG_feedback].u_obj == ql_const_none ? QL_OBJ_NULL : args[ARG_feedback].u_obj;
    audio_effect_init_slot(&self->frequency, args[ARG_frequency].u_obj, 1000.0f, QL_QSTR_frequency);
    audio_effect_init_slot(&self->feedback, feedback, 0.7f, QL_QSTR_feedback);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 1.0f, QL_QSTR_mix);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiofilters_phaser, audiofilters_phaser_obj_t, common_hal_audiofilters_phaser_deinit);

SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_phaser, audiofilters_phaser_obj_t, frequency, frequency);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_phaser, audiofilters_phaser_obj_t, feedback, feedback);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiofilters_phaser, audiofilters_phaser_obj_t, mix, mix);

// stages reads back after deinit; writing it reaches the stage memory that
// deinit drops.
static ql_obj_t audiofilters_phaser_get_stages(audiofilters_phaser_obj_t *self) {
    return QL_OBJ_NEW_SMALL_INT(self->stages);
}
// The count is read in a separate statement before the liveness check, because converting a script
// object may run code that deinits the effect. Checking first would let the hal setter work on
// stage memory that is already gone.
static void audiofilters_phaser_set_stages(audiofilters_phaser_obj_t *self, ql_obj_t stages) {
    ql_int_t count = ql_obj_get_int_truncated(stages);
    common_hal_audiofilters_phaser_set_stages(bk_live_after_conversion(self), count);
}
// Pairs an unchecked read with a checked write, since the getter needs just the integer in the
// record.
BK_GET_AFTER_DEINIT_SET_CHECKED(audiofilters_phaser_stages_obj, audiofilters_phaser_get_stages,
                                audiofilters_phaser_set_stages);

// Unlike the sizes fixed at construction in the delay effects, stages has a row here and can be
// changed while the effect exists.
static const ql_rom_map_elem_t audiofilters_phaser_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiofilters_phaser),
    {QL_ROM_QSTR(QL_QSTR_frequency), QL_ROM_PTR(&audiofilters_phaser_frequency_obj)},
    {QL_ROM_QSTR(QL_QSTR_feedback), QL_ROM_PTR(&audiofilters_phaser_feedback_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiofilters_phaser_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_stages), QL_ROM_PTR(&audiofilters_phaser_stages_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiofilters_phaser_locals_dict, audiofilters_phaser_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiofilters_phaser_type, QL_QSTR_Phaser, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiofilters_phaser_make_new, protocol, &audiofilters_phaser_proto, locals_dict,
                         &audiofilters_phaser_locals_dict);
