// epaperdisplay.EPaperDisplay and its shared-implementation operations.
#pragma once
#include "shared-module/epaperdisplay/EPaperDisplay.h"

// Declares the operations behind the Python display type, each taking the display struct, whose
// layout comes from the shared-module header. Construction fills storage the caller supplies from
// a single argument struct, so it has to come before the other calls on that object. Choosing the
// root group and rotation is kept apart from drawing, which has its own refresh call and queries
// for the time to wait and the busy state.
extern const ql_obj_type_t epaperdisplay_epaperdisplay_type;

void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *args);
uint16_t common_hal_epaperdisplay_epaperdisplay_get_width(epaperdisplay_epaperdisplay_obj_t *self);
uint16_t common_hal_epaperdisplay_epaperdisplay_get_height(epaperdisplay_epaperdisplay_obj_t *self);
uint16_t common_hal_epaperdisplay_epaperdisplay_get_rotation(epaperdisplay_epaperdisplay_obj_t *self);
// Takes a signed int while the getter returns uint16_t, so a negative rotation could never read
// back as it was given.
void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation);
ql_obj_t common_hal_epaperdisplay_epaperdisplay_get_bus(epaperdisplay_epaperdisplay_obj_t *self);
ql_obj_t common_hal_epaperdisplay_epaperdisplay_get_root_group(epaperdisplay_epaperdisplay_obj_t *self);
// Unlike the rotation setter this one reports a bool, so a caller has a result to check.
bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self,
                                                           displayio_group_t *root_group);
// True when the refresh was done or there was nothing to draw.
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self);
uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self);
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self);
// Replaces the start sequence (copied) and the minimum time between
// refreshes; nothing is sent.
void epaperdisplay_epaperdisplay_change_refresh_mode_parameters(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence,
                                                                uint16_t start_sequence_len,
                                                                ql_float_t seconds_per_frame);
