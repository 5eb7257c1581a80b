// audiomixer.MixerVoice: one source of a mixer with its level and panning
// (numbers or blocks), and what is left of the source's current buffer.
#pragma once
#include "shared-module/audiocore/__init__.h"
#include "shared-module/synthio/block.h"

struct audiomixer_mixer_obj_t;

struct audiomixer_mixervoice_obj_t {
    ql_obj_base_t base;
    ql_ptr<audiomixer_mixer_obj_t> parent;  // null for a voice made through its type
    ql_obj_t sample;                        // null when idle
    bool loop;
    bool more_data;      // the source's last pull said more follows
    bool snap_to_level;  // a source started: take the levels at once
    // The unplayed part of the source's buffer, in bytes (whole samples).
    ql_ptr<uint8_t> remaining_buffer;
    uint32_t buffer_length;
    synthio_block_slot_t level;
    synthio_block_slot_t panning;
    int32_t active_lo_level;  // Q15 multipliers in force for channel 0 and channel 1
    int32_t active_hi_level;
};

void common_hal_audiomixer_mixervoice_construct(audiomixer_mixervoice_obj_t *self);
void common_hal_audiomixer_mixervoice_set_parent(audiomixer_mixervoice_obj_t *self, audiomixer_mixer_obj_t *parent);
// Checks the source against the mixer's format, then starts it.
void common_hal_audiomixer_mixervoice_play(audiomixer_mixervoice_obj_t *self, ql_obj_t sample, bool loop);
void common_hal_audiomixer_mixervoice_stop(audiomixer_mixervoice_obj_t *self);
void common_hal_audiomixer_mixervoice_end(audiomixer_mixervoice_obj_t *self);
bool common_hal_audiomixer_mixervoice_get_playing(audiomixer_mixervoice_obj_t *self);
// Puts a playing voice's source at its start and takes its first buffer; a
// source that fails leaves the voice idle.
void common_hal_audiomixer_mixervoice_reset_buffer(audiomixer_mixervoice_obj_t *self);
// Ends the voice's source: the voice is idle, with nothing of it left.
void common_hal_audiomixer_mixervoice_go_idle(audiomixer_mixervoice_obj_t *self);
