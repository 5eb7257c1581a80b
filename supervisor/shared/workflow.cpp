// The workflows: the console from boot on, and the web service, started at
// boot and again at every interpreter start and clean-up while it is down.
// Its passes run as one static background callback, queued at most once.
#include "supervisor/workflow.h"

#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/serial.h"

namespace {
background_callback_t workflow_background_cb;

// Installs the web service's pass once it runs, and asks for one.
void web_workflow_started(void) {
    if (workflow_background_cb.fun == nullptr) {
        workflow_background_cb.fun = supervisor_web_workflow_background;
    }
    supervisor_workflow_request_background();
}
} // namespace

void supervisor_workflow_start(void) {
    serial_init();
    if (supervisor_start_web_workflow()) {
        web_workflow_started();
    }
}

void supervisor_workflow_end(void) {
    supervisor_web_workflow_end();
}

void supervisor_workflow_reset(void) {
    if (supervisor_start_web_workflow()) {
        web_workflow_started();
    }
}

void supervisor_workflow_request_background(void) {
    if (workflow_background_cb.fun != nullptr) {
        workflow_background_cb.data = nullptr;
        background_callback_add_core(&workflow_background_cb);
    } else {
        socketpool_socket_poll_resume();
    }
}

void supervisor_workflow_turn(void) {
    if (workflow_background_cb.fun != nullptr) {
        supervisor_web_workflow_turn();
    }
}
