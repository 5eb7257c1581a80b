// audiobusio.I2SOut: the board's one instance comes from board.I2SOUT; the
// constructor checks its pins and then always refuses.
#include "shared-bindings/audiobusio/I2SOut.h"

#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kit.h"

// Puts Python methods and properties over the board's I2S output record. Each method or getter
// written out here first turns its Python object into the record through one shared helper, which
// applies the deinit test, and then calls the common-hal function that does the work. Playback
// state is kept behind those calls and none is held here, so pause and resume ask for the current
// state before they act. The locals table gathers the methods and properties, and the type object
// at the end joins that table to the constructor.
static audiobusio_i2sout_obj_t *checked_i2sout(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_audiobusio_i2sout_deinited);
}

// Both ways out of this function raise, so it needs no return statement, allocates no record and
// keeps none of the pins it validates. Argument and pin errors come first: a caller with a wrong
// pin hears about the pin, not about the missing support.
static ql_obj_t audiobusio_i2sout_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *all_args) {
    // These names index both the rule table and the parsed values, so their order must match the
    // rows below.
    enum { ARG_bit_clock, ARG_word_select, ARG_data, ARG_main_clock, ARG_left_justified, ARG_external_clock };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bit_clock, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_word_select, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_main_clock, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_left_justified, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_external_clock, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    bool external_clock = args[ARG_external_clock].u_bool;
    // With an outside clock the clock pins may be shared.
    auto clock_pin = external_clock ? validate_obj_is_pin : validate_obj_is_free_pin;
    // Both clock pins go through whichever validator was picked above: with external_clock=True a
    // pin already in use passes, otherwise it must be free.
    clock_pin(args[ARG_bit_clock].u_obj, QL_QSTR_bit_clock);
    clock_pin(args[ARG_word_select].u_obj, QL_QSTR_word_select);
    // The data pin must be free whichever clock is used.
    validate_obj_is_free_pin(args[ARG_data].u_obj, QL_QSTR_data);
    // None is accepted here because it is the default of main_clock, meaning that no such pin was
    // given.
    validate_obj_is_free_pin_or_none(args[ARG_main_clock].u_obj, QL_QSTR_main_clock);
    // This board's only I2S output is its device-tree one, board.I2SOUT.
    if (external_clock) {
        // Names the option itself as the unsupported part; without it, the message below points to
        // the device tree instead.
        ql_raise_NotImplementedError_varg(QL_MSG(q_alone), QL_QSTR_external_clock);
    }
    ql_raise_NotImplementedError_varg(QL_MSG(use_device_tree_to_define), QL_QSTR_I2S);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(audiobusio_i2sout_deinit_obj, common_hal_audiobusio_i2sout_deinit);

// The loop argument can be given only by keyword, as in play(sample, loop=True).
static ql_obj_t audiobusio_i2sout_play(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_sample, ARG_loop };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sample, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_loop, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // Skips self: for play(sample, loop=True) n_args is 2, so one positional value is parsed,
    // starting at pos_args + 1.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The deinit check follows the parsing, so a malformed call is reported as such even on a
    // deinitialised output.
    audiobusio_i2sout_obj_t *self = checked_i2sout(pos_args[0]);
    common_hal_audiobusio_i2sout_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(audiobusio_i2sout_play_obj, 1, audiobusio_i2sout_play);

static ql_obj_t audiobusio_i2sout_stop(ql_obj_t self_in) {
    common_hal_audiobusio_i2sout_stop(checked_i2sout(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_stop_obj, audiobusio_i2sout_stop);

static ql_obj_t audiobusio_i2sout_pause(ql_obj_t self_in) {
    audiobusio_i2sout_obj_t *self = checked_i2sout(self_in);
    // Pausing needs an output that reports itself as playing; otherwise the caller gets a
    // RuntimeError and the output is left alone.
    if (!common_hal_audiobusio_i2sout_get_playing(self)) {
        ql_raise_RuntimeError(QL_MSG(not_playing));
    }
    common_hal_audiobusio_i2sout_pause(self);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_pause_obj, audiobusio_i2sout_pause);

static ql_obj_t audiobusio_i2sout_resume(ql_obj_t self_in) {
    audiobusio_i2sout_obj_t *self = checked_i2sout(self_in);
    // Resuming an output that is not paused does nothing and raises nothing, unlike pause, which
    // refuses the wrong state.
    if (common_hal_audiobusio_i2sout_get_paused(self)) {
        common_hal_audiobusio_i2sout_resume(self);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_resume_obj, audiobusio_i2sout_resume);

static ql_obj_t audiobusio_i2sout_get_playing(ql_obj_t self_in) {
    // The getters run the same deinit check as the methods, so the state of a deinitialised output
    // is not queried.
    return ql_obj_new_bool(common_hal_audiobusio_i2sout_get_playing(checked_i2sout(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_get_playing_obj, audiobusio_i2sout_get_playing);
static BK_PROPERTY_GETTER(audiobusio_i2sout_playing_obj, &audiobusio_i2sout_get_playing_obj);

static ql_obj_t audiobusio_i2sout_get_paused(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_audiobusio_i2sout_get_paused(checked_i2sout(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_get_paused_obj, audiobusio_i2sout_get_paused);
static BK_PROPERTY_GETTER(audiobusio_i2sout_paused_obj, &audiobusio_i2sout_get_paused_obj);

// Methods and property objects share this one table; playing and paused are rows holding
// properties, so Python reads them without a call.
static const ql_rom_map_elem_t audiobusio_i2sout_locals_table[] = {
    BK_DEINIT_ROWS(audiobusio_i2sout_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_play), QL_ROM_PTR(&audiobusio_i2sout_play_obj)},
    {QL_ROM_QSTR(QL_QSTR_stop), QL_ROM_PTR(&audiobusio_i2sout_stop_obj)},
    {QL_ROM_QSTR(QL_QSTR_pause), QL_ROM_PTR(&audiobusio_i2sout_pause_obj)},
    {QL_ROM_QSTR(QL_QSTR_resume), QL_ROM_PTR(&audiobusio_i2sout_resume_obj)},
    {QL_ROM_QSTR(QL_QSTR_playing), QL_ROM_PTR(&audiobusio_i2sout_playing_obj)},
    {QL_ROM_QSTR(QL_QSTR_paused), QL_ROM_PTR(&audiobusio_i2sout_paused_obj)},
};
static QL_DEFINE_CONST_DICT(audiobusio_i2sout_locals_dict, audiobusio_i2sout_locals_table);

// The accessor flag goes with the property objects in the locals table; a type with such rows
// needs it kept.
QL_DEFINE_CONST_OBJ_TYPE(audiobusio_i2sout_type, QL_QSTR_I2SOut, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         audiobusio_i2sout_make_new, locals_dict, &audiobusio_i2sout_locals_dict);
