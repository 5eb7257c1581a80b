// The watchdog module: WatchDogMode and WatchDogTimeout; the timer object
// itself is microcontroller.watchdog.
#include "shared-bindings/watchdog/__init__.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/watchdog/WatchDogMode.h"

// Defines the timeout exception and the module that publishes it beside WatchDogMode. The
// exception borrows its construction, printing and attribute access from the built-in exceptions
// and adds no behaviour of its own. Because its parent is Exception, a program's "except
// Exception" clause catches it too.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_WatchDogTimeout, QL_QSTR_WatchDogTimeout, QL_TYPE_FLAG_NONE, make_new,
                         ql_obj_exception_make_new, print, ql_obj_exception_print, attr, ql_obj_exception_attr,
                         parent, &ql_type_Exception);

static const ql_rom_map_elem_t watchdog_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_watchdog)},
    {QL_ROM_QSTR(QL_QSTR_WatchDogMode), QL_ROM_PTR(&watchdog_watchdogmode_type)},
    {QL_ROM_QSTR(QL_QSTR_WatchDogTimeout), QL_ROM_PTR(&ql_type_WatchDogTimeout)},
};
BK_DEFINE_MODULE(watchdog, watchdog_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_watchdog, ql_module_watchdog);
