// audiomixer.MixerVoice: a mixer's voice, reached through Mixer.voice.  Its
// level and panning take numbers or blocks.
#include "shared-bindings/audiomixer/MixerVoice.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/slot_property.h"
#include "shared-bindings/util/kit.h"

// Exposes one mixer voice to Python, with playback control, the level and panning slots and the
// loop flag. A voice is created without arguments and gets its mixer afterwards, when the mixer's
// constructor sets the parent. Methods that receive a plain Python object convert it to the record
// here, while the property accessors below are written against the record and leave that
// conversion to the macros that wrap them. Playback itself is left to the shared module.
static audiomixer_mixervoice_obj_t *native_voice(ql_obj_t self_in) {
    return bk_checked<audiomixer_mixervoice_obj_t>(self_in);
}

static ql_obj_t audiomixer_mixervoice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                               const ql_obj_t *all_args) {
    // Zero is both the minimum and the maximum count, and keywords are refused, so settings such
    // as level can only be changed once the voice exists.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0, false));
    // Allocated without a finaliser, in contrast to the mixer, since a voice has no deinit to run.
    auto self = ql_obj_malloc<audiomixer_mixervoice_obj_t>(&audiomixer_mixervoice_type);
    common_hal_audiomixer_mixervoice_construct(self);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t audiomixer_mixervoice_play(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sample, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_loop, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Skips the voice itself in pos_args[0]; what remains is the sample and, by keyword only,
    // loop.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_audiomixer_mixervoice_play(native_voice(pos_args[0]), args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixervoice_play_obj, 1, audiomixer_mixervoice_play);

// The voice argument is accepted and ignored.
static ql_obj_t audiomixer_mixervoice_stop(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_voice, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Although its value goes unused, the argument is still parsed as an integer, so an unknown
    // keyword or a wrong type raises.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_audiomixer_mixervoice_stop(native_voice(pos_args[0]));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(audiomixer_mixervoice_stop_obj, 1, audiomixer_mixervoice_stop);

// A separate request from stop, passed to its own shared function; how playback finishes is
// decided there.
static ql_obj_t audiomixer_mixervoice_end(ql_obj_t self_in) {
    common_hal_audiomixer_mixervoice_end(native_voice(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiomixer_mixervoice_end_obj, audiomixer_mixervoice_end);

static ql_obj_t audiomixer_mixervoice_get_playing(audiomixer_mixervoice_obj_t *self) {
    return ql_obj_new_bool(common_hal_audiomixer_mixervoice_get_playing(self));
}
// Only a getter is supplied, which makes the property read-only.
BK_GET(audiomixer_mixervoice_playing_obj, audiomixer_mixervoice_get_playing);

// level and panning: a number or a block in a slot of the voice.
SYNTHIO_SLOT_PROPERTY(audiomixer_mixervoice, audiomixer_mixervoice_obj_t, level, level);
SYNTHIO_SLOT_PROPERTY(audiomixer_mixervoice, audiomixer_mixervoice_obj_t, panning, panning);

static ql_obj_t audiomixer_mixervoice_get_loop(audiomixer_mixervoice_obj_t *self) {
    return ql_obj_new_bool(self->loop);
}
static void audiomixer_mixervoice_set_loop(audiomixer_mixervoice_obj_t *self, ql_obj_t loop) {
    // Takes the truth value of whatever is assigned, so 1 sets the flag and an empty list clears
    // it. The flag is written straight into the record, without a call to the shared module.
    self->loop = ql_obj_is_true(loop);
}
BK_GETSET(audiomixer_mixervoice_loop_obj, audiomixer_mixervoice_get_loop, audiomixer_mixervoice_set_loop);

static const ql_rom_map_elem_t audiomixer_mixervoice_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_play), QL_ROM_PTR(&audiomixer_mixervoice_play_obj)},
    {QL_ROM_QSTR(QL_QSTR_stop), QL_ROM_PTR(&audiomixer_mixervoice_stop_obj)},
    {QL_ROM_QSTR(QL_QSTR_end), QL_ROM_PTR(&audiomixer_mixervoice_end_obj)},
    {QL_ROM_QSTR(QL_QSTR_playing), QL_ROM_PTR(&audiomixer_mixervoice_playing_obj)},
    {QL_ROM_QSTR(QL_QSTR_level), QL_ROM_PTR(&audiomixer_mixervoice_level_obj)},
    {QL_ROM_QSTR(QL_QSTR_panning), QL_ROM_PTR(&audiomixer_mixervoice_panning_obj)},
    {QL_ROM_QSTR(QL_QSTR_loop), QL_ROM_PTR(&audiomixer_mixervoice_loop_obj)},
};
static QL_DEFINE_CONST_DICT(audiomixer_mixervoice_locals_dict, audiomixer_mixervoice_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(audiomixer_mixervoice_type, QL_QSTR_MixerVoice, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiomixer_mixervoice_make_new, locals_dict, &audiomixer_mixervoice_locals_dict);
