// displayio.Group.
#pragma once
#include "shared-module/displayio/Group.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t displayio_group_type;
BK_TYPE_OF(displayio_group_t, displayio_group_type);

// The group record inside a Group or an instance of a Python subclass;
// ValueError "Must be a Group subclass." otherwise.
displayio_group_t *native_group(ql_obj_t group_obj);

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, ql_int_t x, ql_int_t y);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
// ValueError when the composed scale of the content would no longer fit.
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
ql_int_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, ql_int_t x);
ql_int_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, ql_int_t y);
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ql_obj_t layer);
ql_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
ql_int_t common_hal_displayio_group_index(displayio_group_t *self, ql_obj_t layer);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
ql_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ql_obj_t layer);
