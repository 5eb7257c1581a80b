// The workflows: the ways a host reaches the board besides the console.
#pragma once

void supervisor_workflow_start(void);
// At every interpreter start and clean-up.
void supervisor_workflow_reset(void);
// The web service's part of the status bar, written with serial_write, and
// whether it changed since it was last written.
void supervisor_web_workflow_status(void);
bool supervisor_web_workflow_status_dirty(void);
