// Hardware information: the reset cause and the device id.
//
// The simulated board reports power-on for a fresh process, and for one
// re-executed by a reset the cause the reset named (NATIVE_SIM_RESET_CAUSE=
// SOFTWARE or WATCHDOG).  Its device id is 4 bytes long.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#define RESET_PIN (1u << 0)
#define RESET_SOFTWARE (1u << 1)
#define RESET_BROWNOUT (1u << 2)
#define RESET_POR (1u << 3)
#define RESET_WATCHDOG (1u << 4)
#define RESET_DEBUG (1u << 5)
#define RESET_SECURITY (1u << 6)
#define RESET_LOW_POWER_WAKE (1u << 7)
#define RESET_CPU_LOCKUP (1u << 8)

// 0 with the cause bits (0 once cleared).
int hwinfo_get_reset_cause(uint32_t *cause);
int hwinfo_clear_reset_cause(void);
int hwinfo_get_supported_reset_cause(uint32_t *supported);
// Names the cause the next start reports, for a reset that re-executes the
// process but is not the program's own: RESET_WATCHDOG for an expired
// watchdog's (any other cause names a software reset).
void hwinfo_set_next_reset_cause(uint32_t cause);
// Bytes of the id copied (at most `length`).
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
