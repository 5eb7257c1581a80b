// A mixer voice: starting, ending and stopping its source.  The mixer's
// pulls (Mixer.cpp) consume the source's buffers.
#include "shared-module/audiomixer/MixerVoice.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/audiomixer/Mixer.h"

void common_hal_audiomixer_mixervoice_construct(audiomixer_mixervoice_obj_t *self) {
    self->sample = QL_OBJ_NULL;
    self->parent = nullptr;
    self->level.obj = ql_obj_new_float(1.0f);
    self->panning.obj = ql_obj_new_float(0.0f);
}

void common_hal_audiomixer_mixervoice_set_parent(audiomixer_mixervoice_obj_t *self, audiomixer_mixer_obj_t *parent) {
    self->parent = parent;
}

void common_hal_audiomixer_mixervoice_play(audiomixer_mixervoice_obj_t *self, ql_obj_t sample, bool loop) {
    audiomixer_mixer_obj_t *parent = self->parent;
    if (parent == nullptr) {
        ql_raise_RuntimeError(QL_MSG(mixervoice_without_mixer));
    }
    audiosample_check_for_deinit(&parent->base);
    const ql_obj_t matched = audiosample_must_match(&parent->base, sample, true);
    const ql_obj_t previous = self->sample;
    self->sample = matched;
    if (previous != matched) {
        audiosample_drop_input(previous);
    }
    self->loop = loop;
    // A source whose start raises is not kept: the voice is idle, as the
    // program's call tells (code the source ran may have left the voice
    // another source, which it keeps).
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_audiomixer_mixervoice_reset_buffer(self);
        nlr_pop();
        return;
    }
    if (self->sample == sample) {
        common_hal_audiomixer_mixervoice_go_idle(self);
    }
    nlr_jump(nlr.ret_val);
}

void common_hal_audiomixer_mixervoice_reset_buffer(audiomixer_mixervoice_obj_t *self) {
    if (self->sample == QL_OBJ_NULL) {
        return;
    }
    self->snap_to_level = true;
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    audioio_get_buffer_result_t result = GET_BUFFER_ERROR;
    // Code the source runs may stop or replay this voice, or deinitialise
    // its mixer: the voice then keeps what that code left.
    const ql_obj_t sample = self->sample;
    const audiosample_base_t *mixer = &self->parent->base;
    bool reset = audiosample_reset_buffer(sample, false, 0);
    if (!audiosample_pull_kept(mixer, &self->sample, sample)) {
        return;
    }
    if (reset) {
        result = audiosample_get_buffer(sample, false, 0, &buffer, &length);
        if (!audiosample_pull_kept(mixer, &self->sample, sample)) {
            return;
        }
    }
    // A source that fails here is done, even in a looping voice: it is not
    // rewound only to fail (and be reported) again.
    if (result == GET_BUFFER_ERROR) {
        common_hal_audiomixer_mixervoice_go_idle(self);
        return;
    }
    uint32_t sample_bytes = audiosample_base(self->sample)->bits_per_sample / 8;
    self->remaining_buffer = buffer;
    self->buffer_length = length - length % sample_bytes;
    self->more_data = result == GET_BUFFER_MORE_DATA;
}

void common_hal_audiomixer_mixervoice_go_idle(audiomixer_mixervoice_obj_t *self) {
    self->sample = QL_OBJ_NULL;
    self->buffer_length = 0;
    self->more_data = false;
}

void common_hal_audiomixer_mixervoice_stop(audiomixer_mixervoice_obj_t *self) {
    const ql_obj_t previous = self->sample;
    self->sample = QL_OBJ_NULL;
    audiosample_drop_input(previous);
}

void common_hal_audiomixer_mixervoice_end(audiomixer_mixervoice_obj_t *self) {
    if (self->sample != QL_OBJ_NULL) {
        self->loop = false;
    }
}

bool common_hal_audiomixer_mixervoice_get_playing(audiomixer_mixervoice_obj_t *self) {
    return self->sample != QL_OBJ_NULL;
}
