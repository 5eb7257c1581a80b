/*
 * Loads a .qly image into a fresh module context and answers its body as a function, ready to
 * call.
 */
#include "tests/vm/qly_module.h"

#include "py/emitglue.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/qlstate.h"

ql_obj_t qly_module_function(const uint8_t *data, size_t len, ql_obj_dict_t **globals) {
    ql_compiled_module_t cm;
    cm.context = m_new<ql_module_context_t>(1);
    cm.context->module.base.type = &ql_type_module;
    *globals = ql_obj_to_ptr<ql_obj_dict_t>(ql_obj_new_dict(4));
    cm.context->module.globals = *globals;
    ql_raw_code_load_mem(data, len, &cm);
    // The globals become current only after a successful load; the previous ones are not restored,
    // so that is left to the caller.
    QL_STATE_THREAD(dict_globals) = *globals;
    QL_STATE_THREAD(dict_locals) = *globals;
    return ql_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
}
