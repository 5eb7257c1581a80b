// The members of supervisor.RunReason, one per stored run reason.
#include "shared-bindings/supervisor/RunReason.h"

#include "py/objdict.h"
#include "shared-bindings/util/enum.h"

static const bk_enum_obj_t run_reason_startup = {{&supervisor_run_reason_type}, RUN_REASON_STARTUP,
                                                 QL_QSTR_STARTUP};
static const bk_enum_obj_t run_reason_auto_reload = {{&supervisor_run_reason_type}, RUN_REASON_AUTO_RELOAD,
                                                     QL_QSTR_AUTO_RELOAD};
static const bk_enum_obj_t run_reason_supervisor_reload = {{&supervisor_run_reason_type},
                                                           RUN_REASON_SUPERVISOR_RELOAD, QL_QSTR_SUPERVISOR_RELOAD};
static const bk_enum_obj_t run_reason_repl_reload = {{&supervisor_run_reason_type}, RUN_REASON_REPL_RELOAD,
                                                     QL_QSTR_REPL_RELOAD};

static const ql_rom_map_elem_t supervisor_run_reason_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_STARTUP), QL_ROM_PTR(&run_reason_startup)},
    {QL_ROM_QSTR(QL_QSTR_AUTO_RELOAD), QL_ROM_PTR(&run_reason_auto_reload)},
    {QL_ROM_QSTR(QL_QSTR_SUPERVISOR_RELOAD), QL_ROM_PTR(&run_reason_supervisor_reload)},
    {QL_ROM_QSTR(QL_QSTR_REPL_RELOAD), QL_ROM_PTR(&run_reason_repl_reload)},
};
static QL_DEFINE_CONST_DICT(supervisor_run_reason_locals, supervisor_run_reason_locals_table);

static void supervisor_run_reason_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    bk_enum_obj_print_helper(QL_QSTR_supervisor, print, self_in);
}

QL_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, QL_QSTR_RunReason, QL_TYPE_FLAG_NONE, print,
                         supervisor_run_reason_print, locals_dict, &supervisor_run_reason_locals);
