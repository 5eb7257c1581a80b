// The workflows: the ways a host reaches the board besides the console.
#pragma once

// Once at boot after boot.py: the console, then the web service.
void supervisor_workflow_start(void);
// At every interpreter start and clean-up: starts the web service again if
// it is down.
void supervisor_workflow_reset(void);
// The board ends: the web service ends its client's request, an upload
// under way undone (its client answered that the volume went).
void supervisor_workflow_end(void);
// Queues the web service's background pass when it runs, otherwise re-arms
// the socket poll.  Safe from interrupt and work-queue context.
void supervisor_workflow_request_background(void);
// A native call's turn on the program's thread (port's loop input): the
// little of the workflows that may run inside such a call, which is to
// notice the interrupt character the websocket console received.
void supervisor_workflow_turn(void);

// What the web service provides: its start (true while it runs; it needs a
// password in the settings), its background pass, and its part of the
// status bar, written with serial_write, with whether it changed since it
// was last written.
bool supervisor_start_web_workflow(void);
void supervisor_web_workflow_background(void *data);
void supervisor_web_workflow_turn(void);
void supervisor_web_workflow_end(void);
void supervisor_web_workflow_status(void);
bool supervisor_web_workflow_status_dirty(void);
