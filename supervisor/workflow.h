// The workflows: the ways a host reaches the board besides the console.
#pragma once

void supervisor_workflow_start(void);
// At every interpreter start and clean-up.
void supervisor_workflow_reset(void);
