// The workflows.  The web service starts and resets here once it exists
// (issue 33); until then the console is the only way in, and the status
// bar has no web part.
#include "supervisor/workflow.h"

#include "supervisor/shared/serial.h"

void supervisor_workflow_start(void) {
    serial_init();
}

void supervisor_workflow_reset(void) {
}

void supervisor_web_workflow_status(void) {
}

bool supervisor_web_workflow_status_dirty(void) {
    return false;
}
