// synthio.LFO(waveform=None, *, rate=1, scale=1, offset=0, phase_offset=0,
// once=False, interpolate=True): a block that plays a table.
#include "shared-bindings/synthio/LFO.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/slot_property.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/synthio/waveform.h"

// Gives Python a block that turns a table into a changing value. These rows drive parsing, the
// setting of properties and printing. The constructor checks and stores the waveform, lets a
// helper set the other rows, and evaluates the block once so that a value is there at once. Later
// evaluation goes through lfo_proto to the shared module's tick function, while the value and
// phase properties only report what the record holds. The waveform is fixed at creation; the other
// parameters can be reassigned.
static const ql_arg_t lfo_properties[] = {
    {QL_QSTR_waveform, QL_ARG_OBJ, {.u_obj = ql_const_none}},
    {QL_QSTR_rate, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
    {QL_QSTR_scale, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
    {QL_QSTR_offset, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_phase_offset, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_once, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_interpolate, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
};

static ql_obj_t synthio_lfo_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    constexpr size_t n_props = QL_ARRAY_SIZE(lfo_properties);
    ql_arg_val_t args[n_props];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, n_props, lfo_properties, args);
    ql_obj_t waveform = args[0].u_obj;
    // Called for its check, with the result unused, before the object is allocated. None must be
    // acceptable here because it is the default.
    synthio_synth_parse_waveform(waveform, QL_QSTR_waveform);
    auto self = ql_obj_malloc<synthio_lfo_obj_t>(&synthio_lfo_type);
    // Stored directly because waveform has no setter. Keeping the Python object itself lets the
    // getter return exactly what was passed in.
    self->waveform_obj = waveform;
    ql_obj_t self_obj = QL_OBJ_FROM_PTR(self);
    // Skips the waveform row in both arrays, leaving 6 of the 7 rows for the helper.
    properties_construct_helper(self_obj, lfo_properties + 1, args + 1, n_props - 1);
    // A first value at once, at phase 0 plus the phase offset.
    synthio_global_rate_scale = 0;
    // Makes the stamp differ from the current tick, so the read below evaluates the block instead
    // of treating it as done for this tick. The cast wraps: at tick 0 the stamp becomes 255.
    self->base.last_tick = (uint8_t)(synthio_global_tick - 1);
    // A temporary slot is enough to evaluate the LFO by the same route as when it is the input of
    // another block. The number returned is dropped, since the result stays in the record for the
    // value property.
    synthio_block_slot_t slot = {self_obj};
    synthio_block_slot_get(&slot);
    return self_obj;
}

SYNTHIO_GETTER(synthio_lfo, synthio_lfo_obj_t, waveform, self->waveform_obj);
SYNTHIO_SLOT_PROPERTY(synthio_lfo, synthio_lfo_obj_t, rate, rate);
SYNTHIO_SLOT_PROPERTY(synthio_lfo, synthio_lfo_obj_t, scale, scale);
SYNTHIO_SLOT_PROPERTY(synthio_lfo, synthio_lfo_obj_t, offset, offset);
SYNTHIO_SLOT_PROPERTY(synthio_lfo, synthio_lfo_obj_t, phase_offset, phase_offset);
// Reading does not evaluate the block; it gives the result of the latest evaluation.
SYNTHIO_GETTER(synthio_lfo, synthio_lfo_obj_t, value, ql_obj_new_float(self->base.value));
SYNTHIO_GETTER(synthio_lfo, synthio_lfo_obj_t, phase, ql_obj_new_float(self->accum));

// The name must be a field of the record, as it is used both for the field and in the generated
// function names. The setter stores a truth value and the getter builds a bool, so the table's
// default of 1 for interpolate reads back as True.
#define LFO_BOOL_PROPERTY(name)                                                                      \
    static ql_obj_t synthio_lfo_get_##name(synthio_lfo_obj_t *self) {                                \
        return ql_obj_new_bool(self->name);                                                          \
    }                                                                                                \
    static void synthio_lfo_set_##name(synthio_lfo_obj_t *self, ql_obj_t value) {                    \
        self->name = ql_obj_is_true(value);                                                          \
    }                                                                                                \
    BK_GETSET(synthio_lfo_##name##_obj, synthio_lfo_get_##name, synthio_lfo_set_##name)

LFO_BOOL_PROPERTY(once);
LFO_BOOL_PROPERTY(interpolate);

static ql_obj_t synthio_lfo_retrigger(ql_obj_t self_in) {
    // The type of self is checked before the shared module touches the record.
    common_hal_synthio_lfo_retrigger(bk_checked<synthio_lfo_obj_t>(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_lfo_retrigger_obj, synthio_lfo_retrigger);

static void synthio_lfo_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    // Prints the constructor's parameters only; value and phase have no row in that table.
    properties_print_helper(print, self_in, lfo_properties, QL_ARRAY_SIZE(lfo_properties));
}

// Ties the type to its tick function under the block protocol, which is how code holding a plain
// Python object can evaluate it as a block.
static const synthio_block_proto_t lfo_proto = {QL_QSTR_protocol_synthio_block, common_hal_synthio_lfo_tick};

static const ql_rom_map_elem_t synthio_lfo_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_waveform), QL_ROM_PTR(&synthio_lfo_waveform_obj)},
    {QL_ROM_QSTR(QL_QSTR_rate), QL_ROM_PTR(&synthio_lfo_rate_obj)},
    {QL_ROM_QSTR(QL_QSTR_scale), QL_ROM_PTR(&synthio_lfo_scale_obj)},
    {QL_ROM_QSTR(QL_QSTR_offset), QL_ROM_PTR(&synthio_lfo_offset_obj)},
    {QL_ROM_QSTR(QL_QSTR_phase_offset), QL_ROM_PTR(&synthio_lfo_phase_offset_obj)},
    {QL_ROM_QSTR(QL_QSTR_once), QL_ROM_PTR(&synthio_lfo_once_obj)},
    {QL_ROM_QSTR(QL_QSTR_interpolate), QL_ROM_PTR(&synthio_lfo_interpolate_obj)},
    {QL_ROM_QSTR(QL_QSTR_value), QL_ROM_PTR(&synthio_lfo_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_phase), QL_ROM_PTR(&synthio_lfo_phase_obj)},
    {QL_ROM_QSTR(QL_QSTR_retrigger), QL_ROM_PTR(&synthio_lfo_retrigger_obj)},
};
static QL_DEFINE_CONST_DICT(synthio_lfo_locals_dict, synthio_lfo_locals_table);

// The protocol slot makes an LFO usable as a block, and the accessor flag makes its properties
// work on reads and writes.
QL_DEFINE_CONST_OBJ_TYPE(synthio_lfo_type, QL_QSTR_LFO, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, synthio_lfo_make_new,
                         print, synthio_lfo_print, protocol, &lfo_proto, locals_dict, &synthio_lfo_locals_dict);
