// Hardware information: the reset cause (power-on, or the cause a reset that
// re-executed the process named) and a 4-byte device id (the host's id).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/drivers/hwinfo.h"
#include "platform/src/kernel_private.h"

namespace {

// Filled from the environment by the first read_cause() and kept from then on, so later changes to
// the variable do not alter them.
bool cause_read;
uint32_t reset_cause;
// Kept apart from reset_cause so that z_started_by_reset() still answers true after the cause is
// cleared to 0.
bool reset_start;

void read_cause(void) {
    if (!cause_read) {
        cause_read = true;
        const char *env = getenv("NATIVE_SIM_RESET_CAUSE");
        if (env != nullptr && strcmp(env, "SOFTWARE") == 0) {
            reset_cause = RESET_SOFTWARE;
        } else if (env != nullptr && strcmp(env, "WATCHDOG") == 0) {
            reset_cause = RESET_WATCHDOG;
        } else {
            // An unset variable or any other text counts as a power-on.
            reset_cause = RESET_POR;
        }
        reset_start = reset_cause != RESET_POR;
    }
}

} // namespace

bool z_started_by_reset(void) {
    read_cause();
    return reset_start;
}

int hwinfo_get_reset_cause(uint32_t *cause) {
    read_cause();
    *cause = reset_cause;
    return 0;
}

int hwinfo_clear_reset_cause(void) {
    // Must come before the unsetenv: a first read after it would find no variable, put RESET_POR
    // over the cleared 0 and forget that a reset started this process.
    read_cause();
    reset_cause = 0;
    unsetenv("NATIVE_SIM_RESET_CAUSE");
    return 0;
}

int hwinfo_get_supported_reset_cause(uint32_t *supported) {
    *supported = RESET_SOFTWARE | RESET_WATCHDOG | RESET_POR;
    return 0;
}

void hwinfo_set_next_reset_cause(uint32_t cause) {
    // Every cause but RESET_WATCHDOG is handed on as SOFTWARE.
    setenv("NATIVE_SIM_RESET_CAUSE", cause == RESET_WATCHDOG ? "WATCHDOG" : "SOFTWARE", 1);
}

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    uint32_t id = (uint32_t)gethostid();
    // Most significant byte first: id 0x12345678 with length 2 stores 0x12, 0x34 and returns 2; a
    // buffer longer than 4 keeps its remaining bytes.
    uint8_t bytes[4] = {(uint8_t)(id >> 24), (uint8_t)(id >> 16), (uint8_t)(id >> 8), (uint8_t)id};
    size_t n = length < sizeof(bytes) ? length : sizeof(bytes);
    memcpy(buffer, bytes, n);
    return (ssize_t)n;
}
