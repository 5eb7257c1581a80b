// What the binding of every effect class shares: the five format arguments
// and their checks, play / stop / playing / deinit, and the start values of
// block-input parameters.
#pragma once
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/audiofilters/effect_frame.h"

// The format arguments, after the class's own (keyword-only).
#define AUDIO_EFFECT_FORMAT_ARG_ROWS                                        \
    {QL_QSTR_buffer_size, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 512}},     \
        {QL_QSTR_sample_rate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 8000}}, \
        {QL_QSTR_bits_per_sample, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 16}}, \
        {QL_QSTR_samples_signed, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}}, \
        {QL_QSTR_channel_count, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}}

// The format from the five parsed values (from `buffer_size` on), checking
// `channel_count` and `sample_rate`; a class's own integer checks follow,
// then audio_effect_check_bits.  A negative buffer size counts as too large
// to allocate.
audio_effect_format_t audio_effect_format_from_args(const ql_arg_val_t *format_args);
// ValueError "bits_per_sample must be 8 or 16".
void audio_effect_check_bits(const audio_effect_format_t &format);
// A block-input parameter's start value: the argument, or `default_value`
// when it was not given.
void audio_effect_init_slot(synthio_block_slot_t *slot, ql_obj_t arg, ql_float_t default_value, qstr name);

// play(sample, *, loop=False): attaches the source; answers the effect.
template <class T>
ql_obj_t audio_effect_play_method(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sample, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_loop, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    T *self = bk_checked<T>(pos_args[0]);
    audio_effect_play(&self->base, &self->frame, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return pos_args[0];
}

// stop works after deinit too: it only forgets the attached source.
template <class T>
ql_obj_t audio_effect_stop_method(ql_obj_t self_in) {
    audio_effect_stop(&bk_self_after_deinit<T>(self_in)->frame);
    return ql_const_none;
}

template <class T>
ql_obj_t audio_effect_get_playing(ql_obj_t self_in) {
    return ql_obj_new_bool(bk_checked<T>(self_in)->frame.sample != QL_OBJ_NULL);
}

// The function objects of deinit, play, stop and playing for record T, and
// their rows at the head of the class's locals table.
#define AUDIO_EFFECT_METHODS(prefix, T, deinit_fn)                                                  \
    static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(prefix##_deinit_obj, deinit_fn);                                    \
    static QL_DEFINE_CONST_FUN_OBJ_KW(prefix##_play_obj, 1, audio_effect_play_method<T>);           \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_stop_obj, audio_effect_stop_method<T>);               \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_playing_obj, audio_effect_get_playing<T>);        \
    static BK_PROPERTY_GETTER(prefix##_playing_obj, &prefix##_get_playing_obj)

#define AUDIO_EFFECT_METHOD_ROWS(prefix)                                  \
    BK_DEINIT_ROWS(prefix##_deinit_obj), {QL_ROM_QSTR(QL_QSTR_play), QL_ROM_PTR(&prefix##_play_obj)}, \
        {QL_ROM_QSTR(QL_QSTR_stop), QL_ROM_PTR(&prefix##_stop_obj)},      \
        {QL_ROM_QSTR(QL_QSTR_playing), QL_ROM_PTR(&prefix##_playing_obj)}

// A read/write bool property of record T, usable after deinit (the flag
// lives in the record).
#define AUDIO_EFFECT_BOOL_PROPERTY(prefix, T, field)                                             \
    static ql_obj_t prefix##_get_##field(T *self) {                                              \
        return ql_obj_new_bool(self->field);                                                     \
    }                                                                                            \
    static void prefix##_set_##field(T *self, ql_obj_t value) {                                  \
        self->field = ql_obj_is_true(value);                                                     \
    }                                                                                            \
    BK_GETSET_AFTER_DEINIT(prefix##_##field##_obj, prefix##_get_##field, prefix##_set_##field)
