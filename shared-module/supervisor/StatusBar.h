// The status bar's Python-visible switches: whether the bar goes to the
// serial console and to the display terminal.
#pragma once
#include "py/obj.h"

struct supervisor_status_bar_obj_t {
    ql_obj_base_t base;
    bool console;
    bool display;
    // Set once the bar has been written: a switch then clears the old bar.
    bool updated;
};

// The one instance (supervisor.status_bar).
extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);
bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled);
