// The status bar on the serial console: ESC "]0;" (set the window title),
// the snake sign, the web service's part, " ", the execution status, " ",
// the firmware version, ESC "\" (string terminator).  A terminal program
// shows it as its window title.
//
// The display console's status-bar line takes the same text while the
// console terminal is started.
#include "supervisor/shared/status_bar.h"

#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/supervisor/StatusBar.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"
#include "supervisor/workflow.h"

namespace {

constexpr const char *kTitleStart = "\x1b]0;";
constexpr const char *kSnake = "\xf0\x9f\x90\x8d";
constexpr const char *kTitleEnd = "\x1b\\";
constexpr const char *kVersion = "11.0.0-alpha.3";

bool _suspended;
bool _forced_dirty;
background_callback_t status_bar_background_cb;

void write_title(void) {
    serial_write(kTitleStart);
    serial_write(kSnake);
    supervisor_web_workflow_status();
    serial_write(" ");
    supervisor_execution_status();
    serial_write(" ");
}

void status_bar_background(void *data) {
    (void)data;
    if (_suspended) {
        return;
    }
    if (_forced_dirty || supervisor_web_workflow_status_dirty()) {
        supervisor_status_bar_update();
    }
}

} // namespace

void supervisor_status_bar_init(void) {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    shared_module_supervisor_status_bar_obj.console = true;
    shared_module_supervisor_status_bar_obj.display = true;
    shared_module_supervisor_status_bar_obj.updated = false;
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    shared_module_supervisor_status_bar_obj.updated = true;
    if (shared_module_supervisor_status_bar_obj.console && serial_connected()) {
        bool display_was_disabled = serial_display_write_disable(true);
        write_title();
        serial_write(kVersion);
        serial_write(kTitleEnd);
        serial_display_write_disable(display_was_disabled);
    }
    if (shared_module_supervisor_status_bar_obj.display && supervisor_terminal_started()) {
        // The display's line is cleared first: a shorter title leaves nothing behind.
        bool console_was_disabled = serial_console_write_disable(true);
        terminalio_terminal_clear_status_bar(&supervisor_terminal);
        write_title();
        serial_write(kVersion);
        serial_write(kTitleEnd);
        serial_console_write_disable(console_was_disabled);
    }
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_clear(void) {
    if (!_suspended) {
        serial_write(kTitleStart);
        serial_write(kTitleEnd);
    }
}
