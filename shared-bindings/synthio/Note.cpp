// synthio.Note(frequency, *, panning=0, amplitude=1, bend=0, waveform=None,
// waveform_loop_start=0, waveform_loop_end=16384, envelope=None,
// filter=None, ring_frequency=0, ring_bend=0, ring_waveform=None,
// ring_waveform_loop_start=0, ring_waveform_loop_end=16384).
#include "shared-bindings/synthio/Note.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/synthio/Biquad.h"
#include "shared-bindings/synthio/slot_property.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/synthio/waveform.h"

// Defines the Note type, whose settings are all Python properties. This table gives the argument
// names and defaults, and it drives both the constructor and printing. The constructor parses into
// an array laid out like the table and passes both to a helper, while the type and range checks
// sit in the property setters. Plain settings get hand-written getters and setters, and those that
// may also be driven by a block use the slot macros. Each name in this table also needs a property
// object and a row in the locals table.
static const ql_arg_t note_properties[] = {
    {QL_QSTR_frequency, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_panning, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_amplitude, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(1)}},
    {QL_QSTR_bend, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_waveform, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    {QL_QSTR_waveform_loop_start, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_waveform_loop_end, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(16384)}},
    {QL_QSTR_envelope, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    {QL_QSTR_filter, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    {QL_QSTR_ring_frequency, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_ring_bend, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_ring_waveform, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    {QL_QSTR_ring_waveform_loop_start, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(0)}},
    {QL_QSTR_ring_waveform_loop_end, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_OBJ_NEW_SMALL_INT(16384)}},
};

static ql_obj_t synthio_note_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ql_obj_t *all_args) {
    // The array size follows the table, so a new row needs no other change in this function.
    // args[i] belongs to note_properties[i].
    constexpr size_t n_props = QL_ARRAY_SIZE(note_properties);
    ql_arg_val_t args[n_props];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, n_props, note_properties, args);
    auto self = ql_obj_malloc<synthio_note_obj_t>(&synthio_note_type);
    // The object references are set to None before any property is applied. If a later value is
    // refused, the abandoned note then holds valid references and not whatever the allocation
    // contained.
    self->waveform_obj = self->envelope_obj = self->ring_waveform_obj = self->filter_obj = ql_const_none;
    ql_obj_t self_obj = QL_OBJ_FROM_PTR(self);
    // Nothing is copied from args into the record here; the helper gets the table together with
    // the parsed values.
    properties_construct_helper(self_obj, note_properties, args, n_props);
    return self_obj;
}

// A property with its own getter expression and setter body.
#define NOTE_PROPERTY(name, get_expr, set_body)                                                      \
    static ql_obj_t synthio_note_get_##name(synthio_note_obj_t *self) {                              \
        return (get_expr);                                                                           \
    }                                                                                                \
    static void synthio_note_set_##name(synthio_note_obj_t *self, ql_obj_t value) {                  \
        set_body;                                                                                    \
    }                                                                                                \
    BK_GETSET(synthio_note_##name##_obj, synthio_note_get_##name, synthio_note_set_##name)

// Validation is evaluated as an argument, so a value outside 0 to 32767 raises before the shared
// module is called and the note keeps its old frequency. Both ends are accepted: 0 passes and
// 32768 does not.
NOTE_PROPERTY(frequency, ql_obj_new_float(self->frequency),
              common_hal_synthio_note_set_frequency(
                  self, ql_arg_validate_obj_float_range(value, 0, 32767, QL_QSTR_frequency)));
// The range includes 0 because that is the default in note_properties.
NOTE_PROPERTY(ring_frequency, ql_obj_new_float(self->ring_frequency),
              common_hal_synthio_note_set_ring_frequency(
                  self, ql_arg_validate_obj_float_range(value, 0, 32767, QL_QSTR_ring_frequency)));
// Accepts None or a Biquad and keeps a reference to that same object, which the getter hands back.
// The type test comes before the store, so assigning 3, for example, raises a TypeError naming
// filter, Biquad and int, and the previous filter stays in place.
NOTE_PROPERTY(filter, self->filter_obj, {
    if (value != ql_const_none && !ql_obj_is_type(value, &synthio_biquad_type)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_filter, QL_QSTR_Biquad,
                                (qstr)ql_obj_get_type(value)->name);
    }
    self->filter_obj = value;
});
// The parse result is discarded: the call is there to raise on an unsuitable waveform before the
// field changes. The record keeps the caller's object itself, so reading the property returns that
// object and not a copy.
NOTE_PROPERTY(waveform, self->waveform_obj, {
    synthio_synth_parse_waveform(value, QL_QSTR_waveform);
    self->waveform_obj = value;
});
NOTE_PROPERTY(ring_waveform, self->ring_waveform_obj, {
    synthio_synth_parse_waveform(value, QL_QSTR_waveform);
    self->ring_waveform_obj = value;
});
// None and Envelope objects pass the test. The value then goes through the shared module rather
// than straight into envelope_obj, so keep that call when changing this setter.
NOTE_PROPERTY(envelope, self->envelope_obj, {
    if (value != ql_const_none && !ql_obj_is_type(value, &synthio_envelope_type_obj)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_envelope, QL_QSTR_Envelope,
                                (qstr)ql_obj_get_type(value)->name);
    }
    common_hal_synthio_note_set_envelope(self, value);
});

// From here on the settings are block inputs: each takes a number, None or a block, and no range
// is checked at assignment. Note.h declares the class as having no deinit, so the ordinary slot
// macro is used and not the variant for use after deinit.
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, panning, panning);
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, amplitude, amplitude);
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, bend, bend);
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, ring_bend, ring_bend);
// Loop points are slots as well, so a block can move them while the note exists. Their defaults, 0
// and 16384, come from note_properties.
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, waveform_loop_start, waveform_loop_start);
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, waveform_loop_end, waveform_loop_end);
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, ring_waveform_loop_start, ring_waveform_loop_start);
SYNTHIO_SLOT_PROPERTY(synthio_note, synthio_note_obj_t, ring_waveform_loop_end, ring_waveform_loop_end);

// Printing walks the constructor's table, so the printed properties follow the argument order and
// a row added there appears here too.
static void synthio_note_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    properties_print_helper(print, self_in, note_properties, QL_ARRAY_SIZE(note_properties));
}

// Pastes the name into both halves of a row: NOTE_ROW(bend) pairs the key QL_QSTR_bend with
// synthio_note_bend_obj, the object made by the property macro of the same name. A misspelt or
// undefined property fails to compile.
#define NOTE_ROW(name) {QL_ROM_QSTR(QL_QSTR_##name), QL_ROM_PTR(&synthio_note_##name##_obj)}
// Holds the same 14 names as note_properties. The order may differ, because attributes are looked
// up by name.
static const ql_rom_map_elem_t synthio_note_locals_table[] = {
    NOTE_ROW(frequency),      NOTE_ROW(filter),
    NOTE_ROW(panning),        NOTE_ROW(waveform),
    NOTE_ROW(waveform_loop_start), NOTE_ROW(waveform_loop_end),
    NOTE_ROW(envelope),       NOTE_ROW(amplitude),
    NOTE_ROW(bend),           NOTE_ROW(ring_frequency),
    NOTE_ROW(ring_bend),      NOTE_ROW(ring_waveform),
    NOTE_ROW(ring_waveform_loop_start), NOTE_ROW(ring_waveform_loop_end),
};
static QL_DEFINE_CONST_DICT(synthio_note_locals_dict, synthio_note_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(synthio_note_type, QL_QSTR_Note, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         synthio_note_make_new, print, synthio_note_print, locals_dict, &synthio_note_locals_dict);
