// The members of supervisor.RunReason, one per stored run reason.
#include "shared-bindings/supervisor/RunReason.h"

#include "shared-bindings/util/enum.h"

// Builds the enumeration type through which Python code sees the stored run reasons. Each member
// object pairs a C++ constant with a name, the table publishes the members under the same names,
// and the type is defined over that table. The run_reason getter of the runtime object turns the
// supervisor's current number into one of these objects.
static BK_ENUM_MEMBER(run_reason_startup, supervisor_run_reason_type, RUN_REASON_STARTUP, QL_QSTR_STARTUP);
static BK_ENUM_MEMBER(run_reason_auto_reload, supervisor_run_reason_type, RUN_REASON_AUTO_RELOAD,
                      QL_QSTR_AUTO_RELOAD);
static BK_ENUM_MEMBER(run_reason_supervisor_reload, supervisor_run_reason_type, RUN_REASON_SUPERVISOR_RELOAD,
                      QL_QSTR_SUPERVISOR_RELOAD);
static BK_ENUM_MEMBER(run_reason_repl_reload, supervisor_run_reason_type, RUN_REASON_REPL_RELOAD,
                      QL_QSTR_REPL_RELOAD);

static const ql_rom_map_elem_t supervisor_run_reason_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_STARTUP), QL_ROM_PTR(&run_reason_startup)},
    {QL_ROM_QSTR(QL_QSTR_AUTO_RELOAD), QL_ROM_PTR(&run_reason_auto_reload)},
    {QL_ROM_QSTR(QL_QSTR_SUPERVISOR_RELOAD), QL_ROM_PTR(&run_reason_supervisor_reload)},
    {QL_ROM_QSTR(QL_QSTR_REPL_RELOAD), QL_ROM_PTR(&run_reason_repl_reload)},
};
// The members above already take the address of this type; the extern declaration in the header
// makes that possible before the definition.
BK_DEFINE_ENUM_TYPE(supervisor_run_reason_type, QL_QSTR_supervisor, QL_QSTR_RunReason,
                    supervisor_run_reason_locals_table);
