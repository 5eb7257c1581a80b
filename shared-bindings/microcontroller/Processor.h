// The processor operations of the microcontroller module, provided by the port.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/util/record_type.h"
#include "shared-bindings/microcontroller/ResetReason.h"

#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH 32

float common_hal_mcu_processor_get_temperature(void);
float common_hal_mcu_processor_get_voltage(void);
uint32_t common_hal_mcu_processor_get_frequency(void);
// Fills exactly COMMON_HAL_MCU_PROCESSOR_UID_LENGTH bytes.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[]);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);

// The one processor object, `microcontroller.cpu`.
struct mcu_processor_obj_t {
    ql_obj_base_t base;
};
extern const ql_obj_type_t mcu_processor_type;
BK_TYPE_OF(mcu_processor_obj_t, mcu_processor_type);
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;
