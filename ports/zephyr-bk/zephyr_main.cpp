// The board's program entry: the RTOS calls it on its main thread.  It keeps
// the reset cause (the reset reason of the microcontroller module) and runs
// the supervisor.
#include "zephyr_main.h"

#include "platform/app.h"
#include "platform/drivers/hwinfo.h"

int brasswick_main(void);

uint32_t bk_reset_cause;

int app_main(void) {
    if (hwinfo_get_reset_cause(&bk_reset_cause) == 0) {
        hwinfo_clear_reset_cause();
    }
    return brasswick_main();
}
