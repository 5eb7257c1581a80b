// Envelope conversion and stepping.  Levels change only on 256-frame
// boundaries of accumulated time, whatever the chunk lengths.
#include "shared-module/synthio/envelope.h"

#include <cmath>

#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/synthio/block.h"

namespace {

// Turns an Envelope tuple of times and levels into integer steps at one sample rate, then walks a
// channel's level through attack, decay, sustain and release. The tuple type is built in static
// storage during static initialization, and its constructor checks the values. Setting a
// definition reads the tuple by position, so the field order must agree everywhere. Stepping needs
// only the converted definition and the channel's own state.
constexpr size_t kEnvelopeFields = 5;

// The fields array sits at the end of the type struct, so room for its five names is added by
// hand.
alignas(ql_obj_namedtuple_type_t) uint8_t
    envelope_storage[sizeof(ql_obj_namedtuple_type_t) + kEnvelopeFields * sizeof(qstr)];

ql_obj_t envelope_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args);

int envelope_type_init(void) {
    static const qstr fields[kEnvelopeFields] = {QL_QSTR_attack_time, QL_QSTR_decay_time, QL_QSTR_release_time,
                                                 QL_QSTR_attack_level, QL_QSTR_sustain_level};
    auto o = reinterpret_cast<ql_obj_namedtuple_type_t *>(envelope_storage);
    o->n_fields = kEnvelopeFields;
    for (size_t i = 0; i < kEnvelopeFields; i++) {
        o->fields[i] = fields[i];
    }
    ql_obj_namedtuple_init_type(o, QL_QSTR_Envelope, envelope_make_new);
    return 0;
}
const int envelope_type_ready = envelope_type_init();

// Envelope(*, attack_time=0.1, decay_time=0.05, release_time=0.2,
// attack_level=1.0, sustain_level=0.8): the values are checked and kept as
// passed.
ql_obj_t envelope_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *all_args) {
    // The order matches the type's field list and the items indices read in
    // synthio_envelope_definition_set; times come before levels, which the validation loop relies
    // on.
    enum { ARG_attack_time, ARG_decay_time, ARG_release_time, ARG_attack_level, ARG_sustain_level };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_attack_time, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_float(0.1f)}},
        {QL_QSTR_decay_time, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_float(0.05f)}},
        {QL_QSTR_release_time, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_float(0.2f)}},
        {QL_QSTR_attack_level, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_float(1.0f)}},
        {QL_QSTR_sustain_level, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_float(0.8f)}},
    };
    ql_arg_val_t args[kEnvelopeFields];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, kEnvelopeFields, allowed_args, args);
    ql_obj_t items[kEnvelopeFields];
    for (size_t i = 0; i < kEnvelopeFields; i++) {
        items[i] = args[i].u_obj;
        if (i < ARG_attack_level) {
            ql_arg_validate_obj_float_non_negative(items[i], 0, allowed_args[i].qst);
        } else {
            ql_arg_validate_obj_float_range(items[i], 0, 1, allowed_args[i].qst);
        }
    }
    return ql_obj_namedtuple_make_new(type, kEnvelopeFields, 0, items);
}

// The step per 256 frames that covers `difference` in `time` seconds;
// never 0.
int16_t convert_time_to_rate(uint32_t sample_rate, ql_float_t time, int difference) {
    ql_float_t frames_f = roundf((ql_float_t)sample_rate * time);
    if (!(frames_f >= 1)) {  // also a NaN time
        return 32767;
    }
    // Capped before the division; the 64-bit product keeps difference * 256 from overflowing. At
    // 48000 Hz, 0.1 s and a difference of 32767 give 4800 frames and 8388352 / 4800 = 1747 per
    // step.
    uint64_t frames = frames_f >= 4294967295.0f ? 4294967295u : (uint64_t)frames_f;
    uint64_t r = (uint64_t)(difference < 0 ? -difference : difference) * 256 / frames;
    // At least 1, so that a very long time still moves the level on every step.
    r = r < 1 ? 1 : r > 32767 ? 32767 : r;
    return (int16_t)(difference < 0 ? -(int64_t)r : (int64_t)r);
}

} // namespace

const ql_obj_type_t &synthio_envelope_type_obj = *reinterpret_cast<ql_obj_type_t *>(envelope_storage);

void synthio_envelope_definition_set(synthio_envelope_definition_t *def, ql_obj_t envelope, uint32_t sample_rate) {
    // One attack step reaches 32767; the next decay step falls to 0 and is clamped back up to the
    // sustain level of 32767.
    if (envelope == ql_const_none) {
        *def = {32767, -32767, -32767, 32767, 32767};
        return;
    }
    if (!ql_obj_is_type(envelope, &synthio_envelope_type_obj)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_envelope, QL_QSTR_Envelope,
                                (qstr)ql_obj_get_type(envelope)->name);
    }
    ql_obj_items_t items = ql_obj_get_items(envelope);
    ql_float_t A = synthio_defined(ql_obj_get_float(items[3]));
    ql_float_t S = synthio_defined(ql_obj_get_float(items[4]));
    def->attack_level = (uint16_t)(A * 32767);
    // Sustain is a fraction of the attack level: A = 0.5 and S = 0.8 give an attack level of 16383
    // and a sustain level of 13106. Both levels must be set before the steps below, which are
    // derived from them.
    def->sustain_level = (uint16_t)(S * 32767 * A);
    def->attack_step = convert_time_to_rate(sample_rate, ql_obj_get_float(items[0]), def->attack_level);
    def->decay_step = (int16_t)-convert_time_to_rate(sample_rate, ql_obj_get_float(items[1]),
                                                     def->attack_level - def->sustain_level);
    // With a sustain level of 0 the difference would be 0 and the step only -1, so the attack
    // level is used and a note released early still fades in time.
    def->release_step = (int16_t)-convert_time_to_rate(
        sample_rate, ql_obj_get_float(items[2]), def->sustain_level ? def->sustain_level : def->attack_level);
}

void synthio_envelope_state_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def,
                                 uint16_t frames) {
    // Left-over frames carry over: chunks of 100 frames make the first step on the third call,
    // leaving 44. The sum must fit 16 bits.
    state->substep = (uint16_t)(state->substep + frames);
    while (state->substep > 255) {
        state->substep = (uint16_t)(state->substep - 256);
        // Held in 32 bits because level plus step can pass 32767 before it is clamped.
        int32_t level = state->level;
        switch (state->state) {
        case SYNTHIO_ENVELOPE_STATE_ATTACK:
            level = level + def->attack_step;
            if (level >= def->attack_level) {
                level = def->attack_level;
                state->state = SYNTHIO_ENVELOPE_STATE_DECAY;
            }
            break;
        case SYNTHIO_ENVELOPE_STATE_DECAY:
            level = level + def->decay_step;
            if (level <= def->sustain_level) {
                level = def->sustain_level;
                state->state = SYNTHIO_ENVELOPE_STATE_SUSTAIN;
            }
            break;
        case SYNTHIO_ENVELOPE_STATE_SUSTAIN:
            break;
        case SYNTHIO_ENVELOPE_STATE_RELEASE:
            level = level + def->release_step;
            // The level stays at 0 in the release state; the synthesizer frees the channel when it
            // sees that level.
            if (level < 0) {
                level = 0;
            }
            break;
        }
        state->level = (int16_t)level;
    }
}
