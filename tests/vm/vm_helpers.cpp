/*
 * Sets up a module, its scopes and its emitter by hand, then turns the emitted code into functions
 * and runs them. A test initialises the module, emits its scopes, and finishes the module before
 * making any function, because only the finish step gives the context its tables.
 */
#include "tests/vm/vm_helpers.h"

#include <cstring>

#include "py/objfun.h"
#include "py/objmodule.h"

void test_module_init(TestModule *m) {
    memset(&m->common, 0, sizeof(m->common));
    // Registered before any scope is emitted; this is the file name that traceback entries show.
    ql_emit_common_use_qstr(&m->common, qstr_from_str("test.py"));
    ql_obj_list_init(&m->common.const_obj_list, 0);
    m->emit = emit_bc_new(&m->common);
    emit_bc_set_max_num_labels(m->emit, 64);
    m->context = m_new<ql_module_context_t>(1);
    m->context->module.base.type = &ql_type_module;
    m->context->module.globals = ql_obj_to_ptr<ql_obj_dict_t>(ql_obj_new_dict(4));
}

void test_module_finish(TestModule *m) {
    ql_obj_list_t *consts = &m->common.const_obj_list;
    // One spare element in each array keeps the allocation from being empty when the module uses
    // no constants.
    qstr_short_t *qstrs = m_new<qstr_short_t>(ql_emit_common_num_qstrs(&m->common) + 1);
    ql_emit_common_write_qstr_table(&m->common, qstrs);
    ql_obj_t *objs = m_new<ql_obj_t>(consts->len + 1);
    for (size_t i = 0; i < consts->len; ++i) {
        objs[i] = consts->items[i];
    }
    m->context->constants.qstr_table = qstrs;
    m->context->constants.obj_table = objs;
}

scope_t *test_scope(qstr name, uint16_t num_locals, uint16_t n_pos, uint16_t n_kwonly, uint16_t n_def,
                    uint16_t flags, uint16_t exc_stack, const std::vector<qstr> &params,
                    const std::vector<uint16_t> &cells) {
    scope_t *s = m_new<scope_t>(1);
    memset(s, 0, sizeof(*s));
    s->kind = SCOPE_FUNCTION;
    s->raw_code = ql_emit_glue_new_raw_code();
    s->simple_name = (uint16_t)name;
    s->num_locals = num_locals;
    s->num_pos_args = n_pos;
    s->num_kwonly_args = n_kwonly;
    s->num_def_pos_args = n_def;
    s->scope_flags = flags;
    s->exc_stack_size = exc_stack;
    size_t n_ids = params.size() + cells.size();
    s->id_info = m_new<id_info_t>(n_ids + 1);
    // A parameter that is also a cell gets two entries: with params {a} and cells {0}, entry 0 is
    // the parameter and entry 1 the cell, both for local 0.
    for (size_t i = 0; i < params.size(); ++i) {
        s->id_info[i] = {ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, (uint16_t)i, params[i]};
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        s->id_info[params.size() + i] = {ID_INFO_KIND_CELL, 0, cells[i], qstr_from_str("x")};
    }
    s->id_info_len = (uint16_t)n_ids;
    s->id_info_alloc = (uint16_t)(n_ids + 1);
    return s;
}

size_t code_length(const emit_t *emit) {
    return emit->code_info_size + emit->bytecode_size;
}

// The sizes come from the emitter and describe the scope it emitted last, so this has to be called
// before the next scope is started.
std::vector<uint8_t> opcode_bytes(const ql_raw_code_t *rc, const emit_t *emit) {
    const uint8_t *code = rc->fun_data;
    return std::vector<uint8_t>(code + emit->code_info_size, code + emit->code_info_size + emit->bytecode_size);
}

ql_obj_t make_fun(TestModule *m, const ql_raw_code_t *rc) {
    return ql_make_function_from_proto_fun(rc, m->context, nullptr);
}

ql_obj_t call_code(TestModule *m, const ql_raw_code_t *rc, const std::vector<ql_obj_t> &args) {
    return ql_call_function_n_kw(make_fun(m, rc), args.size(), 0, args.data());
}

ql_obj_t run_code(TestModule *m, const ql_raw_code_t *rc, const std::vector<ql_obj_t> &args) {
    ql_obj_t result = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] { result = call_code(m, rc, args); });
    // The null result lets the caller go on after the failure is recorded; its own comparison then
    // fails too.
    if (exc != QL_OBJ_NULL) {
        ADD_FAILURE() << "the code raised " << exception_text(exc);
    }
    return result;
}

std::string exc_summary(ql_obj_t exc) {
    return print_to_string(exc, PRINT_EXC);
}

size_t traceback_len(ql_obj_t exc) {
    size_t n;
    ql_uint_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    // The traceback is a flat array with three values per entry: file, line and function name.
    return n / 3;
}
