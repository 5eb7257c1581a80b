// Synthesizer: note validation, presses and releases on the engine, and the
// pull that renders a 256-frame chunk and then advances `blocks`.
#include "shared-module/synthio/Synthesizer.h"

#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Note.h"

extern const ql_obj_type_t synthio_lfo_type;
ql_obj_t synthio_envelope_state_member(int state);

namespace {

// Decides whether an argument is one note or a collection; whatever is neither an integer nor a
// Note is treated as an iterable.
bool is_single_note(ql_obj_t obj) {
    return ql_obj_is_small_int(obj) || ql_obj_is_type(obj, &synthio_note_type);
}

// Accepts a MIDI number from 0 to 127 or a Note, and returns it unchanged so that calls can be
// nested.
ql_obj_t validate_note(ql_obj_t note) {
    if (ql_obj_is_small_int(note)) {
        ql_arg_validate_int_range(QL_OBJ_SMALL_INT_VALUE(note), 0, 127, QL_QSTR_note);
    } else if (!ql_obj_is_type(note, &synthio_note_type)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), QL_QSTR_note, QL_QSTR_int, QL_QSTR_Note,
                                (qstr)ql_obj_get_type(note)->name);
    }
    return note;
}

// Calls each(item) for one item (when `single`) or for every item of an
// iterable.
template <typename F>
void for_each_item(ql_obj_t items, bool single, F each) {
    if (single) {
        each(items);
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(items, &iter_buf);
    ql_obj_t item;
    // Items are handled as they are drawn, not checked beforehand. If a later item raises, the
    // effects of the earlier ones remain.
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        each(item);
    }
}

template <typename F>
void for_each_note(ql_obj_t notes, F each) {
    for_each_item(notes, is_single_note(notes), each);
}

// Unlike a track, this source has no end of its own: while the engine is alive it reports more
// data, even when no note sounds.
audioio_get_buffer_result_t synthesizer_get_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length) {
    auto self = ql_obj_to_ptr<synthio_synthesizer_obj_t>(self_in);
    if (synthio_synth_deinited(&self->synth)) {
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // Refilled on each pull, since there are no timed events to shorten the span; presses and
    // releases take effect between chunks.
    self->synth.span.dur = kSynthioMaxDur;
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    // Blocks no note reached in this tick advance here; those already
    // evaluated keep their value.
    size_t len;
    ql_obj_t *items;
    ql_obj_list_get(self->blocks, &len, &items);
    for (size_t i = 0; i < len; i++) {
        // The program edits this list freely, so entries that are not blocks are passed over
        // instead of being evaluated.
        if (synthio_obj_is_block(items[i])) {
            // A temporary slot gives the block the same evaluation path as a note's inputs. The
            // value is dropped; only the advance matters.
            synthio_block_slot_t slot = {items[i]};
            synthio_block_slot_get(&slot);
        }
    }
    return GET_BUFFER_MORE_DATA;
}

void synthesizer_reset_buffer(ql_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto self = ql_obj_to_ptr<synthio_synthesizer_obj_t>(self_in);
    synthio_synth_reset_buffer(&self->synth, single_channel_output, channel);
}

} // namespace

const audiosample_p_t synthio_synthesizer_proto = {QL_QSTR_protocol_audiosample, synthesizer_reset_buffer,
                                                   synthesizer_get_buffer, nullptr, true};

void common_hal_synthio_synthesizer_construct(synthio_synthesizer_obj_t *self, uint32_t sample_rate,
                                              int channel_count, ql_obj_t waveform_obj, ql_obj_t envelope_obj) {
    synthio_synth_init(&self->synth, sample_rate, channel_count, waveform_obj, envelope_obj);
    // Starts empty, so synthesizer_get_buffer can always read a real list.
    self->blocks = ql_obj_new_list(0, nullptr);
}

void common_hal_synthio_synthesizer_deinit(synthio_synthesizer_obj_t *self) {
    synthio_synth_deinit(&self->synth);
}

bool common_hal_synthio_synthesizer_deinited(synthio_synthesizer_obj_t *self) {
    return synthio_synth_deinited(&self->synth);
}

void common_hal_synthio_synthesizer_press(synthio_synthesizer_obj_t *self, ql_obj_t notes) {
    int32_t rate = (int32_t)self->synth.base.sample_rate;
    // Validation comes first because the cast below is only valid for a Note. synthio_note_start
    // then prepares the envelope and clears the filter history before the engine is handed the
    // note; plain integers carry no such state.
    for_each_note(notes, [&](ql_obj_t note) {
        validate_note(note);
        if (!ql_obj_is_small_int(note)) {
            synthio_note_start(ql_obj_to_ptr<synthio_note_obj_t>(note), rate);
        }
        synthio_span_change_note(&self->synth, ql_const_none, note);
    });
}

void common_hal_synthio_synthesizer_release(synthio_synthesizer_obj_t *self, ql_obj_t notes) {
    for_each_note(notes, [&](ql_obj_t note) {
        // The note goes in the "old" position with None as its replacement, the mirror image of a
        // press.
        synthio_span_change_note(&self->synth, validate_note(note), ql_const_none);
    });
}

// Walks the engine's channels rather than a list of presses. None marks a free channel; a note
// already in its release is passed on again.
void common_hal_synthio_synthesizer_release_all(synthio_synthesizer_obj_t *self) {
    for (int i = 0; i < kSynthioMaxChannels; i++) {
        ql_obj_t note = self->synth.span.note_obj[i];
        if (note != ql_const_none) {
            synthio_span_change_note(&self->synth, note, ql_const_none);
        }
    }
}

// Takes one LFO or an iterable of them. The type check must precede the cast, and only the running
// phase is zeroed, so a phase offset still applies afterwards.
void common_hal_synthio_synthesizer_retrigger(synthio_synthesizer_obj_t *self, ql_obj_t lfos) {
    auto each = [](ql_obj_t lfo) {
        if (!ql_obj_is_type(lfo, &synthio_lfo_type)) {
            ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_retrigger, QL_QSTR_LFO,
                                    (qstr)ql_obj_get_type(lfo)->name);
        }
        common_hal_synthio_lfo_retrigger(ql_obj_to_ptr<synthio_lfo_obj_t>(lfo));
    };
    for_each_item(lfos, ql_obj_is_type(lfos, &synthio_lfo_type), each);
}

// A released note keeps its channel while it fades, so the envelope state, not mere presence,
// decides what counts as pressed. Each channel adds at most one entry, so the array cannot
// overflow.
ql_obj_t common_hal_synthio_synthesizer_get_pressed_notes(synthio_synthesizer_obj_t *self) {
    ql_obj_t pressed[kSynthioMaxChannels];
    size_t count = 0;
    for (int i = 0; i < kSynthioMaxChannels; i++) {
        ql_obj_t note = self->synth.span.note_obj[i];
        if (note != ql_const_none && self->synth.envelope_state[i].state != SYNTHIO_ENVELOPE_STATE_RELEASE) {
            pressed[count++] = note;
        }
    }
    return ql_obj_new_tuple(count, pressed);
}

ql_obj_t common_hal_synthio_synthesizer_note_info(synthio_synthesizer_obj_t *self, ql_obj_t note) {
    // This pair, None and 0.0, is the answer for a note that holds no channel.
    ql_obj_t info[2] = {ql_const_none, ql_obj_new_float(0.0f)};
    for (int i = 0; i < kSynthioMaxChannels; i++) {
        // Compares the object itself, so a different Note with equal settings does not match. A
        // note still in its release is found too.
        if (self->synth.span.note_obj[i] == note) {
            const synthio_envelope_state_t &st = self->synth.envelope_state[i];
            info[0] = synthio_envelope_state_member(st.state);
            // Maps the envelope level to a fraction of full scale: 32767 gives 1.0 and 16384 about
            // 0.5.
            info[1] = ql_obj_new_float((ql_float_t)(st.level / 32767.0));
            break;
        }
    }
    return ql_obj_new_tuple(2, info);
}
