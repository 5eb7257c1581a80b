// audiodelays.Chorus(*, max_delay_ms=50, delay_ms=50.0, voices=1.0,
// mix=0.5, buffer_size=512, sample_rate=8000, bits_per_sample=16,
// samples_signed=True, channel_count=1).
#include "shared-bindings/audiodelays/Chorus.h"

#include "shared-bindings/audiofilters/effect_binding.h"
#include "shared-bindings/synthio/slot_property.h"

// Binds the chorus effect to Python: the constructor validates its arguments, allocates the
// record, lets the shared module construct it, and then fills the voices, mix and delay settings.
// Macros shared with other effects supply the common methods, the format arguments and the slot
// properties. The settings stay readable and writable after deinit.
static ql_obj_t audiodelays_chorus_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ql_obj_t *all_args) {
    // ARG_format is the index of the first format row and must stay last here, since the macro
    // expands to several rows from that position on.
    enum { ARG_max_delay_ms, ARG_delay_ms, ARG_voices, ARG_mix, ARG_format };
    // The three object arguments default to null, meaning not given, because their real defaults
    // are float objects that are made only when needed.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_max_delay_ms, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 50}},
        {QL_QSTR_delay_ms, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_voices, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_mix, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NULL}},
        AUDIO_EFFECT_FORMAT_ARG_ROWS,
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_int_t max_delay_ms = ql_arg_validate_int_range(args[ARG_max_delay_ms].u_int, 1, 4000, QL_QSTR_max_delay_ms);
    audio_effect_format_t format = audio_effect_format_from_args(args + ARG_format);
    // Runs before the allocation, so an unsupported sample width never leaves a record behind.
    audio_effect_check_bits(format);
    auto self = ql_obj_malloc_with_finaliser<audiodelays_chorus_obj_t>(&audiodelays_chorus_type);
    // Must precede the settings below: the delay setter computes lengths that depend on the
    // channel count, which arrives with the format.
    common_hal_audiodelays_chorus_construct(self, (uint32_t)max_delay_ms, format);
    // The number is the value for an argument that was not given, so a plain Chorus() starts with
    // voices 1.0 and mix 0.5.
    audio_effect_init_slot(&self->voices, args[ARG_voices].u_obj, 1.0f, QL_QSTR_voices);
    audio_effect_init_slot(&self->mix, args[ARG_mix].u_obj, 0.5f, QL_QSTR_mix);
    ql_obj_t delay_ms = args[ARG_delay_ms].u_obj;
    // Uses the same function as the delay_ms property, so construction and later assignment derive
    // the lengths in the same way.
    common_hal_audiodelays_chorus_set_delay_ms(self, delay_ms == QL_OBJ_NULL ? ql_obj_new_float(50.0f) : delay_ms);
    return QL_OBJ_FROM_PTR(self);
}

AUDIO_EFFECT_METHODS(audiodelays_chorus, audiodelays_chorus_obj_t, common_hal_audiodelays_chorus_deinit);

// Setting delay_ms after deinit only recomputes the record's own lengths
// (to none: the channel count is 0), never the ring.
static ql_obj_t audiodelays_chorus_get_delay_ms(audiodelays_chorus_obj_t *self) {
    // Returns the object held in the slot, not a number computed from it.
    return self->delay_ms.obj;
}
BK_GETSET_AFTER_DEINIT(audiodelays_chorus_delay_ms_obj, audiodelays_chorus_get_delay_ms,
                       common_hal_audiodelays_chorus_set_delay_ms);

// Defines the property object that the locals table names as audiodelays_chorus_voices_obj; the
// next line does the same for mix.
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_chorus, audiodelays_chorus_obj_t, voices, voices);
SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(audiodelays_chorus, audiodelays_chorus_obj_t, mix, mix);

static const ql_rom_map_elem_t audiodelays_chorus_locals_table[] = {
    AUDIO_EFFECT_METHOD_ROWS(audiodelays_chorus),
    {QL_ROM_QSTR(QL_QSTR_delay_ms), QL_ROM_PTR(&audiodelays_chorus_delay_ms_obj)},
    {QL_ROM_QSTR(QL_QSTR_voices), QL_ROM_PTR(&audiodelays_chorus_voices_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&audiodelays_chorus_mix_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiodelays_chorus_locals_dict, audiodelays_chorus_locals_table);

// Consumers reach the effect through the protocol slot, while Python code sees the locals table.
QL_DEFINE_CONST_OBJ_TYPE(audiodelays_chorus_type, QL_QSTR_Chorus, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiodelays_chorus_make_new, protocol, &audiodelays_chorus_proto, locals_dict,
                         &audiodelays_chorus_locals_dict);
