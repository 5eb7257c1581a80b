// synthio.Synthesizer(*, sample_rate=11025, channel_count=1, waveform=None,
// envelope=None): presses and releases notes; an audio source that never
// ends.
#include "shared-bindings/synthio/Synthesizer.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/synthio/LFO.h"
#include "shared-bindings/synthio/Note.h"
#include "shared-bindings/util/kit.h"

// Exposes the polyphonic synthesizer to Python, covering note control, the shared envelope and
// inspection of what is sounding. Calls that take several notes first turn them into something
// that can be walked without running Python code, then fetch the record through this check, then
// call the shared module. That order matters, because an iterable given by the program may
// deinitialise the synthesizer while it is being read. The properties and note_info need no such
// step and check the record directly.
static synthio_synthesizer_obj_t *checked_synth(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_synthio_synthesizer_deinited);
}

// The notes (or LFOs) a call is given, as a tuple when they are an
// iterable: its iteration runs the program's code, which may deinitialise
// the synthesizer, so it runs before the synthesizer is taken.
static ql_obj_t listed_notes(ql_obj_t notes) {
    // A lone note number, Note or LFO is passed on as it is, and so is a tuple, whose items can be
    // read without running Python code. For example, 60 stays 60, while the list [60, 64] goes on
    // to become the tuple (60, 64).
    if (ql_obj_is_small_int(notes) || ql_obj_is_type(notes, &synthio_note_type) ||
        ql_obj_is_type(notes, &synthio_lfo_type) || ql_obj_is_type(notes, &ql_type_tuple)) {
        return notes;
    }
    // Calling the tuple type walks lists, sets and generators to their end. An object that cannot
    // be iterated, such as None, raises here, before any note has changed.
    return ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_tuple), notes);
}

static ql_obj_t synthio_synthesizer_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    enum { ARG_sample_rate, ARG_channel_count, ARG_waveform, ARG_envelope };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_sample_rate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 11025}},
        {QL_QSTR_channel_count, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_waveform, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_envelope, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The rate is checked while still signed and before allocation, so 0 or a negative number
    // raises without leaving an object behind and is never wrapped by the cast to uint32_t.
    ql_int_t sample_rate = ql_arg_validate_int_min(args[ARG_sample_rate].u_int, 1, QL_QSTR_sample_rate);
    // Allocated with a finaliser so that a synthesizer dropped without deinit can still be cleaned
    // up by the garbage collector.
    auto self = ql_obj_malloc_with_finaliser<synthio_synthesizer_obj_t>(&synthio_synthesizer_type);
    common_hal_synthio_synthesizer_construct(self, (uint32_t)sample_rate, (int)args[ARG_channel_count].u_int,
                                             args[ARG_waveform].u_obj, args[ARG_envelope].u_obj);
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(synthio_synthesizer_deinit_obj, common_hal_synthio_synthesizer_deinit);

// The notes are listed first and the synthesizer checked second. Swapping the two lines would let
// the iteration deinitialise a record that has already been accepted.
static ql_obj_t synthio_synthesizer_press(ql_obj_t self_in, ql_obj_t notes) {
    notes = listed_notes(notes);
    common_hal_synthio_synthesizer_press(checked_synth(self_in), notes);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_press_obj, synthio_synthesizer_press);

// Follows the same order as press: list the notes, then take the record.
static ql_obj_t synthio_synthesizer_release(ql_obj_t self_in, ql_obj_t notes) {
    notes = listed_notes(notes);
    common_hal_synthio_synthesizer_release(checked_synth(self_in), notes);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_release_obj, synthio_synthesizer_release);

// There is no argument to iterate, so the record can be checked at once.
static ql_obj_t synthio_synthesizer_release_all(ql_obj_t self_in) {
    common_hal_synthio_synthesizer_release_all(checked_synth(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_release_all_obj, synthio_synthesizer_release_all);

static ql_obj_t synthio_synthesizer_release_all_then_press(ql_obj_t self_in, ql_obj_t notes) {
    notes = listed_notes(notes);
    // One check covers both calls below, since the notes are already a tuple or a single item.
    // Because listing comes first, an iterable that raises leaves the sounding notes untouched.
    synthio_synthesizer_obj_t *self = checked_synth(self_in);
    common_hal_synthio_synthesizer_release_all(self);
    common_hal_synthio_synthesizer_press(self, notes);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_release_all_then_press_obj,
                                 synthio_synthesizer_release_all_then_press);

// change(release=(), press=(), retrigger=()): in that order.
static ql_obj_t synthio_synthesizer_change(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_release, ARG_press, ARG_retrigger };
    // Each group defaults to the empty tuple, so an omitted one names no notes: change(press=60)
    // releases nothing, presses 60 and retriggers nothing.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_release, QL_ARG_OBJ, {.u_obj = QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj)}},
        {QL_QSTR_press, QL_ARG_OBJ, {.u_obj = QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj)}},
        {QL_QSTR_retrigger, QL_ARG_OBJ, {.u_obj = QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj)}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is the synthesizer itself, so parsing starts one further on and the first
    // positional argument given by the program is release.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // All three groups are listed before the record is taken. If the last one raises or
    // deinitialises the synthesizer, no note has been released or pressed yet.
    for (ql_arg_val_t &arg : args) {
        arg.u_obj = listed_notes(arg.u_obj);
    }
    synthio_synthesizer_obj_t *self = checked_synth(pos_args[0]);
    // Release runs before press, so a note named in both groups is released and then pressed
    // again.
    common_hal_synthio_synthesizer_release(self, args[ARG_release].u_obj);
    common_hal_synthio_synthesizer_press(self, args[ARG_press].u_obj);
    common_hal_synthio_synthesizer_retrigger(self, args[ARG_retrigger].u_obj);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(synthio_synthesizer_change_obj, 1, synthio_synthesizer_change);

// The envelope belongs to the synth part embedded in the record, so the getter and setter pass its
// address and not the whole synthesizer.
static ql_obj_t synthio_synthesizer_get_envelope(ql_obj_t self_in) {
    return synthio_synth_envelope_get(&checked_synth(self_in)->synth);
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_get_envelope_obj, synthio_synthesizer_get_envelope);
static ql_obj_t synthio_synthesizer_set_envelope(ql_obj_t self_in, ql_obj_t envelope) {
    synthio_synth_envelope_set(&checked_synth(self_in)->synth, envelope);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_set_envelope_obj, synthio_synthesizer_set_envelope);
static BK_PROPERTY_GETSET(synthio_synthesizer_envelope_obj, &synthio_synthesizer_get_envelope_obj,
                          &synthio_synthesizer_set_envelope_obj);

// Exposed only through a getter, so programs change the set of pressed notes with the methods and
// not by assignment.
static ql_obj_t synthio_synthesizer_get_pressed(ql_obj_t self_in) {
    return common_hal_synthio_synthesizer_get_pressed_notes(checked_synth(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_get_pressed_obj, synthio_synthesizer_get_pressed);
static BK_PROPERTY_GETTER(synthio_synthesizer_pressed_obj, &synthio_synthesizer_get_pressed_obj);

// The note is passed on unlisted because the question concerns one note; no iterable is unpacked
// here.
static ql_obj_t synthio_synthesizer_note_info(ql_obj_t self_in, ql_obj_t note) {
    return common_hal_synthio_synthesizer_note_info(checked_synth(self_in), note);
}
static QL_DEFINE_CONST_FUN_OBJ_2(synthio_synthesizer_note_info_obj, synthio_synthesizer_note_info);

// Answers the stored object itself and not a copy, so whatever a program changes in it is changed
// in the synthesizer's own. The property has no setter, so the object cannot be replaced from
// Python.
static ql_obj_t synthio_synthesizer_get_blocks(ql_obj_t self_in) {
    return checked_synth(self_in)->blocks;
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_synthesizer_get_blocks_obj, synthio_synthesizer_get_blocks);
static BK_PROPERTY_GETTER(synthio_synthesizer_blocks_obj, &synthio_synthesizer_get_blocks_obj);

// change and release_then_press share one function, so both names take release, press and
// retrigger. max_polyphony is a plain integer in the table, so it can be read from the class
// without an instance and still works after deinit.
static const ql_rom_map_elem_t synthio_synthesizer_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_press), QL_ROM_PTR(&synthio_synthesizer_press_obj)},
    {QL_ROM_QSTR(QL_QSTR_release), QL_ROM_PTR(&synthio_synthesizer_release_obj)},
    {QL_ROM_QSTR(QL_QSTR_release_all), QL_ROM_PTR(&synthio_synthesizer_release_all_obj)},
    {QL_ROM_QSTR(QL_QSTR_change), QL_ROM_PTR(&synthio_synthesizer_change_obj)},
    {QL_ROM_QSTR(QL_QSTR_release_then_press), QL_ROM_PTR(&synthio_synthesizer_change_obj)},
    {QL_ROM_QSTR(QL_QSTR_release_all_then_press), QL_ROM_PTR(&synthio_synthesizer_release_all_then_press_obj)},
    BK_DEINIT_ROWS(synthio_synthesizer_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_envelope), QL_ROM_PTR(&synthio_synthesizer_envelope_obj)},
    {QL_ROM_QSTR(QL_QSTR_max_polyphony), QL_ROM_INT(kSynthioMaxChannels)},
    {QL_ROM_QSTR(QL_QSTR_pressed), QL_ROM_PTR(&synthio_synthesizer_pressed_obj)},
    {QL_ROM_QSTR(QL_QSTR_note_info), QL_ROM_PTR(&synthio_synthesizer_note_info_obj)},
    {QL_ROM_QSTR(QL_QSTR_blocks), QL_ROM_PTR(&synthio_synthesizer_blocks_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(synthio_synthesizer_locals_dict, synthio_synthesizer_locals_table);

// The protocol entry supplies the audio source side of the type; the locals table supplies its
// Python attributes.
QL_DEFINE_CONST_OBJ_TYPE(synthio_synthesizer_type, QL_QSTR_Synthesizer, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         synthio_synthesizer_make_new, protocol, &synthio_synthesizer_proto, locals_dict,
                         &synthio_synthesizer_locals_dict);
