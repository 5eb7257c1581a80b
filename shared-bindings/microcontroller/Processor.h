// The processor operations of the microcontroller module, provided by the port.
#pragma once
#include <cstdint>

#include "shared-bindings/microcontroller/ResetReason.h"

#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH 32

float common_hal_mcu_processor_get_temperature(void);
float common_hal_mcu_processor_get_voltage(void);
uint32_t common_hal_mcu_processor_get_frequency(void);
// Fills exactly COMMON_HAL_MCU_PROCESSOR_UID_LENGTH bytes.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[]);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
