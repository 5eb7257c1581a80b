// The simulated processor: fixed temperature, voltage and frequency, the
// host's 4-byte device id as UID, and the reset reason from the RTOS cause.
#include "shared-bindings/microcontroller/Processor.h"

#include <cstring>

#include "platform/drivers/hwinfo.h"
#include "platform/kernel.h"
#include "zephyr_main.h"

float common_hal_mcu_processor_get_temperature(void) {
    return 0.0f;
}

float common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}

uint32_t common_hal_mcu_processor_get_frequency(void) {
    return 1000000;
}

void common_hal_mcu_processor_get_uid(uint8_t raw_id[]) {
    ssize_t len = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (len < 0) {
        printk("UID retrieval failed: %d\n", (int)len);
        len = 0;
    }
    // The simulated device's id is shorter than the UID: the rest reads as
    // zeros, as it always has, which is no fault worth a log line.
    if (len < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        memset(raw_id + len, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - (size_t)len);
    }
}

namespace {
// RTOS reset-cause flags to reasons; the first row that matches wins.
struct cause_reason_t {
    uint32_t flags;
    mcu_reset_reason_t reason;
};
const cause_reason_t cause_reasons[] = {
    {RESET_POR, MCU_RESET_REASON_POWER_ON},
    {RESET_WATCHDOG | RESET_CPU_LOCKUP, MCU_RESET_REASON_WATCHDOG},
    {RESET_BROWNOUT, MCU_RESET_REASON_BROWNOUT},
    {RESET_SOFTWARE, MCU_RESET_REASON_SOFTWARE},
    {RESET_PIN, MCU_RESET_REASON_RESET_PIN},
};
} // namespace

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    for (const cause_reason_t &row : cause_reasons) {
        if (bk_reset_cause & row.flags) {
            return row.reason;
        }
    }
    return MCU_RESET_REASON_UNKNOWN;
}
