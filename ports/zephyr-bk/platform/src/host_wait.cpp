// The shared step of every wait for something on the host side (a terminal
// on a pseudo-terminal, a FIFO's other end, a socket's peer): the board's
// end, once asked for, ends the wait.
#include <unistd.h>

#include "platform/src/kernel_private.h"

bool nsi_host_wait_step(uint32_t us) {
    if (nsi_end_signalled()) {
        return false;
    }
    // Simulated time passes (preemption points take the end request and
    // other host input in), and host time too when unpaced, so that waiting
    // for a person does not spin.
    k_busy_wait(us);
    if (!nsi_realtime_paced()) {
        usleep(us);
    }
    return !nsi_end_signalled();
}
