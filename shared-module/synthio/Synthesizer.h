// synthio.Synthesizer: the engine as an audio source whose notes the program
// presses and releases, with a list of blocks advanced after every chunk.
#pragma once
#include "shared-module/synthio/synth.h"

struct synthio_synthesizer_obj_t {
    synthio_synth_t synth;
    ql_obj_t blocks;  // a list the program edits
};

extern const audiosample_p_t synthio_synthesizer_proto;

void common_hal_synthio_synthesizer_construct(synthio_synthesizer_obj_t *self, uint32_t sample_rate,
                                              int channel_count, ql_obj_t waveform_obj, ql_obj_t envelope_obj);
void common_hal_synthio_synthesizer_deinit(synthio_synthesizer_obj_t *self);
bool common_hal_synthio_synthesizer_deinited(synthio_synthesizer_obj_t *self);
void common_hal_synthio_synthesizer_press(synthio_synthesizer_obj_t *self, ql_obj_t notes);
void common_hal_synthio_synthesizer_release(synthio_synthesizer_obj_t *self, ql_obj_t notes);
void common_hal_synthio_synthesizer_release_all(synthio_synthesizer_obj_t *self);
void common_hal_synthio_synthesizer_retrigger(synthio_synthesizer_obj_t *self, ql_obj_t lfos);
ql_obj_t common_hal_synthio_synthesizer_get_pressed_notes(synthio_synthesizer_obj_t *self);
ql_obj_t common_hal_synthio_synthesizer_note_info(synthio_synthesizer_obj_t *self, ql_obj_t note);
