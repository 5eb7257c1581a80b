// fourwire.FourWire and the operations the display bus core binds to.
#pragma once
#include <cstdint>

#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t fourwire_fourwire_type;
BK_TYPE_OF(fourwire_fourwire_obj_t, fourwire_fourwire_type);
// Its type's protocol: what the display registry asks of a display bus.
extern const displayio_kind_p_t fourwire_fourwire_kind;

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ql_obj_t command,
                                            ql_obj_t chip_select, ql_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);

// Each takes the FourWire object.
bool common_hal_fourwire_fourwire_reset(ql_obj_t self);
bool common_hal_fourwire_fourwire_bus_free(ql_obj_t self);
// The SPI bus under it was deinitialised: nothing can go out any more.
bool common_hal_fourwire_fourwire_deinited(ql_obj_t self);
bool common_hal_fourwire_fourwire_begin_transaction(ql_obj_t self);
void common_hal_fourwire_fourwire_send(ql_obj_t self, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t data_length);
void common_hal_fourwire_fourwire_end_transaction(ql_obj_t self);
void common_hal_fourwire_fourwire_collect_ptrs(ql_obj_t self);
