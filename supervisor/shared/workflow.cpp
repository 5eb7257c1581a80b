// The workflows.  The web service starts and resets here once it exists
// (issue 33); until then the console is the only way in.
#include "supervisor/workflow.h"

#include "supervisor/shared/serial.h"

void supervisor_workflow_start(void) {
    serial_init();
}

void supervisor_workflow_reset(void) {
}
