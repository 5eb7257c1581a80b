// synthio.MidiTrack(buffer, tempo, *, ticks_per_beat=0, sample_rate=11025,
// waveform=None, envelope=None): plays a MIDI track's events; the track
// keeps its own copy of them.
#include "shared-bindings/synthio/MidiTrack.h"

#include <cstring>

#include "py/misc.h"
#include "py/objint.h"
#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-bindings/util/kit.h"

// Exposes a MIDI event track to Python as an audio source. Construction copies the caller's buffer
// to the heap and passes the copy to synthio_miditrack_new, which checks the numbers, allocates
// the object and has the shared module set it up. Methods and properties reach the record through
// checked_track, which refuses a deinitialised track, so it has to run again after any step that
// may execute Python code.
static synthio_miditrack_obj_t *checked_track(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_synthio_miditrack_deinited);
}

// Tempo and sample rate are checked while still signed and before the object exists. A negative
// value is therefore refused rather than wrapped to a huge unsigned one, and a refusal leaves no
// half-built object for the finaliser. The events pointer is handed on without another copy, so
// the caller must pass heap memory it will not reuse.
ql_obj_t synthio_miditrack_new(uint8_t *events, uint32_t len, ql_int_t tempo, ql_int_t ticks_per_beat,
                               ql_int_t sample_rate, ql_obj_t waveform, ql_obj_t envelope) {
    // Tempo counts ticks per second, not beats: 480 ticks per beat at 120 beats per minute is a
    // tempo of 960.
    ql_arg_validate_int_min(tempo, 1, QL_QSTR_tempo);
    // A rate of 0 would divide by zero when the first wait is converted.
    ql_arg_validate_int_min(sample_rate, 1, QL_QSTR_sample_rate);
    auto self = ql_obj_malloc_with_finaliser<synthio_miditrack_obj_t>(&synthio_miditrack_type);
    common_hal_synthio_miditrack_construct(self, events, len, (uint32_t)tempo, (uint16_t)ticks_per_beat,
                                           (uint32_t)sample_rate, waveform, envelope);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t synthio_miditrack_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *all_args) {
    // These indices must stay in the order of the rows in allowed_args, because the parser fills
    // args by row.
    enum { ARG_buffer, ARG_tempo, ARG_ticks_per_beat, ARG_sample_rate, ARG_waveform, ARG_envelope };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_tempo, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
        {QL_QSTR_ticks_per_beat, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_sample_rate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 11025}},
        {QL_QSTR_waveform, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_envelope, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t buffer = args[ARG_buffer].u_obj;
    ql_buffer_info_t info;
    ql_get_buffer_raise(buffer, &info, QL_BUFFER_READ);
    // An empty buffer still gets a one-byte block, so the events pointer is a real allocation even
    // when the length is 0.
    uint8_t *events = static_cast<uint8_t *>(m_malloc(info.len ? info.len : 1));
    // The copy is taken after the allocation, which may collect: read the
    // buffer again.
    ql_get_buffer_raise(buffer, &info, QL_BUFFER_READ);
    memcpy(events, info.buf, info.len);
    return synthio_miditrack_new(events, (uint32_t)info.len, args[ARG_tempo].u_int, args[ARG_ticks_per_beat].u_int,
                                 args[ARG_sample_rate].u_int, args[ARG_waveform].u_obj, args[ARG_envelope].u_obj);
}

static BK_DEFINE_DEINIT_OBJ_ANY_THREAD(synthio_miditrack_deinit_obj, common_hal_synthio_miditrack_deinit);

static ql_obj_t synthio_miditrack_get_tempo(ql_obj_t self_in) {
    return ql_obj_new_int_from_uint(common_hal_synthio_miditrack_get_tempo(checked_track(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_miditrack_get_tempo_obj, synthio_miditrack_get_tempo);
static ql_obj_t synthio_miditrack_set_tempo(ql_obj_t self_in, ql_obj_t value) {
    checked_track(self_in);  // another class's object is refused before its value is converted
    ql_int_t tempo = ql_arg_validate_int_min(ql_obj_get_int(value), 1, QL_QSTR_tempo);
    // The track is checked a second time because converting the value to an integer may run Python
    // code that deinitialises it.
    common_hal_synthio_miditrack_set_tempo(checked_track(self_in), (uint32_t)tempo);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(synthio_miditrack_set_tempo_obj, synthio_miditrack_set_tempo);
static BK_PROPERTY_GETSET(synthio_miditrack_tempo_obj, &synthio_miditrack_get_tempo_obj,
                          &synthio_miditrack_set_tempo_obj);

static ql_obj_t synthio_miditrack_get_error_location(ql_obj_t self_in) {
    int32_t location = common_hal_synthio_miditrack_get_error_location(checked_track(self_in));
    // A negative location stands for no error and becomes None. 0 is a real location and comes
    // back as the integer 0, so scripts should compare with None rather than test for truth.
    return location < 0 ? ql_const_none : ql_obj_new_int(location);
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_miditrack_get_error_location_obj, synthio_miditrack_get_error_location);
static BK_PROPERTY_GETTER(synthio_miditrack_error_location_obj, &synthio_miditrack_get_error_location_obj);

static const ql_rom_map_elem_t synthio_miditrack_locals_table[] = {
    BK_DEINIT_ROWS(synthio_miditrack_deinit_obj),
    {QL_ROM_QSTR(QL_QSTR_tempo), QL_ROM_PTR(&synthio_miditrack_tempo_obj)},
    {QL_ROM_QSTR(QL_QSTR_error_location), QL_ROM_PTR(&synthio_miditrack_error_location_obj)},
    AUDIOSAMPLE_FIELDS,
};
static QL_DEFINE_CONST_DICT(synthio_miditrack_locals_dict, synthio_miditrack_locals_table);

// The protocol entry is what lets audio outputs play the object; the locals table only serves
// attribute lookup from Python.
QL_DEFINE_CONST_OBJ_TYPE(synthio_miditrack_type, QL_QSTR_MidiTrack, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         synthio_miditrack_make_new, protocol, &synthio_miditrack_proto, locals_dict,
                         &synthio_miditrack_locals_dict);
