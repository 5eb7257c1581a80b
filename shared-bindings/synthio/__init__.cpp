// The synthio module: Synthesizer, Note, Envelope, the blocks (LFO, Math),
// Biquad, MidiTrack and from_file, and the pitch conversions.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/synthio/Biquad.h"
#include "shared-bindings/synthio/LFO.h"
#include "shared-bindings/synthio/Math.h"
#include "shared-bindings/synthio/MidiTrack.h"
#include "shared-bindings/synthio/Note.h"
#include "shared-bindings/synthio/Synthesizer.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/synthio/waveform.h"

// Assembles the synthio module: the envelope state enumeration, the two pitch conversions, the
// MIDI file loader and the globals table that publishes them beside the classes bound elsewhere.
// The loader checks a file's header, derives its timing, copies the track's events to the heap and
// ends in synthio_miditrack_new, the same path the MidiTrack constructor takes. Its reads go
// through read_exactly, so a short file raises before a track object exists.
#define ENVELOPE_STATE(member, name) \
    static BK_ENUM_MEMBER(envelope_state_##member##_obj, synthio_envelope_state_type, SYNTHIO_ENVELOPE_STATE_##member, name)
// The members refer to their type, while the type's table refers to the members. Declaring the
// type first makes that circle possible.
extern const ql_obj_type_t synthio_envelope_state_type;
// The first argument is pasted into two names: ATTACK yields envelope_state_ATTACK_obj holding
// SYNTHIO_ENVELOPE_STATE_ATTACK. A new state needs a line here and a row in the table below.
ENVELOPE_STATE(ATTACK, QL_QSTR_ATTACK);
ENVELOPE_STATE(DECAY, QL_QSTR_DECAY);
ENVELOPE_STATE(SUSTAIN, QL_QSTR_SUSTAIN);
ENVELOPE_STATE(RELEASE, QL_QSTR_RELEASE);
static const ql_rom_map_elem_t synthio_envelope_state_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_ATTACK), QL_ROM_PTR(&envelope_state_ATTACK_obj)},
    {QL_ROM_QSTR(QL_QSTR_DECAY), QL_ROM_PTR(&envelope_state_DECAY_obj)},
    {QL_ROM_QSTR(QL_QSTR_SUSTAIN), QL_ROM_PTR(&envelope_state_SUSTAIN_obj)},
    {QL_ROM_QSTR(QL_QSTR_RELEASE), QL_ROM_PTR(&envelope_state_RELEASE_obj)},
};
BK_DEFINE_ENUM_TYPE(synthio_envelope_state_type, QL_QSTR_synthio, QL_QSTR_EnvelopeState,
                    synthio_envelope_state_locals_table);

// Turns the numeric state used by native code into the enumeration member that Python sees.
ql_obj_t synthio_envelope_state_member(int state) {
    return bk_enum_find(&synthio_envelope_state_type, state);
}

// Takes a float, so fractional notes such as 60.5 reach the conversion unrounded.
static ql_obj_t synthio_midi_to_hz(ql_obj_t note) {
    ql_float_t n = ql_arg_validate_type_float(note, QL_QSTR_note);
    return ql_obj_new_float(common_hal_synthio_midi_to_hz_float(n));
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_midi_to_hz_obj, synthio_midi_to_hz);

// Both limits are accepted; a value outside -11 to 11 raises an error naming ctrl before any
// conversion.
static ql_obj_t synthio_voct_to_hz(ql_obj_t ctrl) {
    ql_float_t v = ql_arg_validate_obj_float_range(ctrl, -11, 11, QL_QSTR_ctrl);
    return ql_obj_new_float(common_hal_synthio_voct_to_hz_float(v));
}
static QL_DEFINE_CONST_FUN_OBJ_1(synthio_voct_to_hz_obj, synthio_voct_to_hz);

// Reads exactly n bytes; "Invalid file" for a short read, OSError for a
// stream error.
static void read_exactly(ql_obj_t file, void *buf, size_t n) {
    int err = 0;
    size_t got = ql_stream_rw(file, buf, n, &err, 0);
    // The stream error is tested before the count, because a failed read may also come up short
    // and would otherwise be reported as a malformed file.
    if (err != 0) {
        ql_raise_OSError(err);
    }
    if (got != n) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
    }
}

// Joins four bytes with the most significant first, as MIDI files store lengths: 00 00 01 02 gives
// 258. The casts come before the shifts because a byte of 0x80 or more, promoted to a signed int,
// would be shifted into the sign bit.
static uint32_t be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// from_file(file, *, sample_rate=11025, waveform=None, envelope=None): the
// single track of a format-0 standard MIDI file.
static ql_obj_t synthio_from_file(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_file, ARG_sample_rate, ARG_waveform, ARG_envelope };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_sample_rate, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 11025}},
        {QL_QSTR_waveform, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_envelope, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t file = args[ARG_file].u_obj;
    const ql_stream_p_t *stream = ql_get_stream_raise(file, QL_STREAM_OP_READ);
    // MIDI data is binary, so a file opened in text mode is refused before anything is read.
    if (stream->is_text) {
        ql_raise_TypeError(QL_MSG(synthio_file_byte_mode));
    }
    int err = 0;
    // Rewinds first, so a file object that has already been read still loads; the stream must
    // therefore support seeking.
    if (ql_stream_seek(file, 0, SEEK_SET, &err) < 0) {
        ql_raise_OSError(err);
    }
    // The fixed start of an accepted file: the MThd tag, a header length of 6, format 0 and one
    // track. Any other format or track count fails the comparison. The last two of the 14 bytes
    // read hold the time division and are decoded separately.
    static const uint8_t header[12] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    uint8_t head[14];
    read_exactly(file, head, sizeof head);
    if (memcmp(head, header, sizeof header) != 0) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
    }
    ql_int_t tempo, ticks_per_beat;
    if (head[12] & 0x80) {
        // SMPTE time: frames per second times ticks per frame.
        ticks_per_beat = 0;
        // The first byte holds the frame rate as a negative signed number, hence the int8_t cast
        // before the negation. With bytes 0xE7 and 40, -25 becomes 25 and the tempo is 1000 ticks
        // per second.
        tempo = -(ql_int_t)(int8_t)head[12] * head[13];
    } else {
        // Bytes 0x01 and 0xE0 give 480 ticks per beat and a starting tempo of 960 ticks per
        // second. A division of 0 gives tempo 0, which synthio_miditrack_new refuses.
        ticks_per_beat = head[12] << 8 | head[13];
        tempo = 2 * ticks_per_beat;  // 120 beats per minute until a tempo event
    }
    uint8_t chunk[8];
    read_exactly(file, chunk, sizeof chunk);
    // The track chunk has to follow the header directly; a chunk of another kind is not skipped
    // but raises ValueError.
    if (memcmp(chunk, "MTrk", 4) != 0) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
    }
    uint32_t len = be32(chunk + 4);
    // A track of length 0 still gets one byte, as in the MidiTrack constructor.
    uint8_t *events = static_cast<uint8_t *>(m_malloc_without_collect(len ? len : 1));
    // If the file ends before the length its chunk declares, this raises and no track is made.
    read_exactly(file, events, len);
    // The sample rate and the derived tempo are checked inside this call, so a bad rate is
    // reported only after the file has been read.
    return synthio_miditrack_new(events, len, tempo, ticks_per_beat, args[ARG_sample_rate].u_int,
                                 args[ARG_waveform].u_obj, args[ARG_envelope].u_obj);
}
QL_DEFINE_CONST_FUN_OBJ_KW(synthio_from_file_obj, 1, synthio_from_file);

// Maps the public names to their objects. waveform_max_length is published as a plain integer, so
// programs can size a waveform before making a note.
static const ql_rom_map_elem_t synthio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_synthio)},
    {QL_ROM_QSTR(QL_QSTR_Biquad), QL_ROM_PTR(&synthio_biquad_type)},
    {QL_ROM_QSTR(QL_QSTR_FilterMode), QL_ROM_PTR(&synthio_filter_mode_type)},
    {QL_ROM_QSTR(QL_QSTR_Math), QL_ROM_PTR(&synthio_math_type)},
    {QL_ROM_QSTR(QL_QSTR_MathOperation), QL_ROM_PTR(&synthio_math_operation_type)},
    {QL_ROM_QSTR(QL_QSTR_MidiTrack), QL_ROM_PTR(&synthio_miditrack_type)},
    {QL_ROM_QSTR(QL_QSTR_Note), QL_ROM_PTR(&synthio_note_type)},
    {QL_ROM_QSTR(QL_QSTR_EnvelopeState), QL_ROM_PTR(&synthio_envelope_state_type)},
    {QL_ROM_QSTR(QL_QSTR_LFO), QL_ROM_PTR(&synthio_lfo_type)},
    {QL_ROM_QSTR(QL_QSTR_Synthesizer), QL_ROM_PTR(&synthio_synthesizer_type)},
    {QL_ROM_QSTR(QL_QSTR_from_file), QL_ROM_PTR(&synthio_from_file_obj)},
    {QL_ROM_QSTR(QL_QSTR_Envelope), QL_ROM_PTR(&synthio_envelope_type_obj)},
    {QL_ROM_QSTR(QL_QSTR_midi_to_hz), QL_ROM_PTR(&synthio_midi_to_hz_obj)},
    {QL_ROM_QSTR(QL_QSTR_voct_to_hz), QL_ROM_PTR(&synthio_voct_to_hz_obj)},
    {QL_ROM_QSTR(QL_QSTR_waveform_max_length), QL_ROM_INT(kSynthioWaveformMaxLength)},
};
BK_DEFINE_MODULE(synthio, synthio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_synthio, ql_module_synthio);
