// audiomixer.Mixer(*, voice_count=2, buffer_size=1024, channel_count=2,
// bits_per_sample=16, samples_signed=True, sample_rate=8000): play, stop_voice,
// playing and the voices.
#include "shared-bindings/audiomixer/Mixer.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/audiomixer/MixerVoice.h"
#include "shared-bindings/util/kit.h"

// Turns Python calls on a mixer into argument checks followed by calls into the shared module.
// Construction checks the numbers, allocates the record with room for its voices, sets up the
// mixer, then creates each voice, links it to the mixer and publishes them together as one tuple.
// Playing and stopping through the mixer pick a voice by index and run the same functions that the
// voice's own methods use. The methods and properties written out here fetch the record through
// this check, which raises once the mixer is deinitialised.
static audiomixer_mixer_obj_t *checked_mixer(ql_obj_t self_in) {
    return bk_checked_self<audiomixer_mixer_obj_t>(self_in, audiosample_deinited);
}

static ql_obj_t audiomixer_mixer_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *all_args) {
    enum { ARG_voice_count, ARG_buffer_size, ARG_channel_count, ARG_bits_per_sample, ARG_samples_signed,
           ARG_sample_rate };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_voice_count, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 2}},
        {QL_QSTR_buffer_size, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1024}},
        {QL_QSTR_channel_count, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 2}},
        {QL_QSTR_bits_per_sample, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 16}},
        {QL_QSTR_samples_signed, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
        {QL_QSTR_sample_rate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 8000}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The upper limit of 255 keeps the count within the uint8_t that the constructor takes.
    ql_int_t voice_count = ql_arg_validate_int_range(args[ARG_voice_count].u_int, 1, 255, QL_QSTR_voice_count);
    ql_int_t channel_count = ql_arg_validate_int_range(args[ARG_channel_count].u_int, 1, 2, QL_QSTR_channel_count);
    ql_int_t sample_rate = ql_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, QL_QSTR_sample_rate);
    ql_int_t bits_per_sample = args[ARG_bits_per_sample].u_int;
    // The width is tested before allocation, so the narrowing cast below only ever sees 8 or 16.
    if (bits_per_sample != 8 && bits_per_sample != 16) {
        ql_raise_ValueError(QL_MSG(bits_per_sample_8_or_16));
    }
    // A negative size counts as too large to allocate.
    ql_int_t buffer_size = args[ARG_buffer_size].u_int;
    // The extra bytes hold the voice references behind the record: a count of 2 adds room for two
    // ql_obj_t values. The size must follow voice_count, because the loop below writes that many
    // entries.
    auto self = ql_obj_malloc_with_finaliser<audiomixer_mixer_obj_t>(&audiomixer_mixer_type,
                                                                     voice_count * sizeof(ql_obj_t));
    common_hal_audiomixer_mixer_construct(self, (uint8_t)voice_count, buffer_size < 0 ? 0 : (uint32_t)buffer_size,
                                          (uint8_t)bits_per_sample, args[ARG_samples_signed].u_bool,
                                          (uint8_t)channel_count, (uint32_t)sample_rate);
    // Voices are made only after the mixer is constructed, as each one is given the mixer as its
    // parent.
    for (ql_int_t v = 0; v < voice_count; v++) {
        // Calling the type runs the voice's own constructor, which accepts no arguments, so the
        // voice starts with its defaults before the parent is set.
        ql_obj_t voice = ql_call_function_0(QL_OBJ_FROM_PTR(&audiomixer_mixervoice_type));
        common_hal_audiomixer_mixervoice_set_parent(ql_obj_to_ptr<audiomixer_mixervoice_obj_t>(voice), self);
        self->voice[v] = voice;
    }
    // Built last because it takes its items from the array the loop has just filled.
    self->voice_tuple = ql_obj_new_tuple(voice_count, self->voice);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(audiomixer_mixer_deinit_obj, common_hal_audiomixer_mixer_deinit);

// Finds a voice by index for play and stop_voice. With two voices, 0 and 1 are accepted, while 2
// and -1 raise; negative indexes do not count from the end.
static audiomixer_mixervoice_obj_t *voice_at(audiomixer_mixer_obj_t *self, ql_int_t v) {
    v = ql_arg_validate_int_range(v, 0, self->voice_count - 1, QL_QSTR_voice);
    return ql_obj_to_ptr<audiomixer_mixervoice_obj_t>(self->voice[v]);
}

static ql_obj_t audiomixer_mixer_play(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_sample, ARG_voice, ARG_loop };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sample, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_voice, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_loop, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // The first positional argument is the mixer itself, so parsing starts one past it. The
    // function object demands at least one argument, which keeps n_args - 1 from wrapping below
    // zero.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The mixer is checked after parsing, so a call with malformed arguments reports those first,
    // even on a deinitialised mixer.
    audiomixer_mixer_obj_t *self = checked_mixer(pos_args[0]);
    common_hal_audiomixer_mixervoice_play(voice_at(self, args[ARG_voice].u_int), args[ARG_sample].u_obj,
                                          args[ARG_loop].u_bool);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixer_play_obj, 1, audiomixer_mixer_play);

static ql_obj_t audiomixer_mixer_stop_voice(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_voice };
    // Here the voice may be given by position, unlike in play, where it is keyword-only. Without
    // it, voice 0 is stopped.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_voice, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    audiomixer_mixer_obj_t *self = checked_mixer(pos_args[0]);
    common_hal_audiomixer_mixervoice_stop(voice_at(self, args[ARG_voice].u_int));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixer_stop_voice_obj, 1, audiomixer_mixer_stop_voice);

static ql_obj_t audiomixer_mixer_get_playing(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_audiomixer_mixer_get_playing(checked_mixer(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixer_get_playing_obj, audiomixer_mixer_get_playing);
static BK_PROPERTY_GETTER(audiomixer_mixer_playing_obj, &audiomixer_mixer_get_playing_obj);

// Hands out the tuple built at construction, so repeated reads give the same object and the same
// voices.
static ql_obj_t audiomixer_mixer_get_voice(ql_obj_t self_in) {
    return checked_mixer(self_in)->voice_tuple;
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixer_get_voice_obj, audiomixer_mixer_get_voice);
static BK_PROPERTY_GETTER(audiomixer_mixer_voice_obj, &audiomixer_mixer_get_voice_obj);

static const ql_rom_map_elem_t audiomixer_mixer_locals_table[] = {
    BK_DEINIT_ROWS(audiomixer_mixer_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_play), QL_ROM_PTR(&audiomixer_mixer_play_obj)},
    {QL_ROM_QSTR(QL_QSTR_stop_voice), QL_ROM_PTR(&audiomixer_mixer_stop_voice_obj)},
    {QL_ROM_QSTR(QL_QSTR_playing), QL_ROM_PTR(&audiomixer_mixer_playing_obj)},
    {QL_ROM_QSTR(QL_QSTR_voice), QL_ROM_PTR(&audiomixer_mixer_voice_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(audiomixer_mixer_locals_dict, audiomixer_mixer_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiomixer_mixer_type, QL_QSTR_Mixer, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiomixer_mixer_make_new, protocol, &audiomixer_mixer_proto, locals_dict,
                         &audiomixer_mixer_locals_dict);
