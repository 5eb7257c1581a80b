// The gc module: control and statistics of the collected heap.
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/qlstate.h"
#include "py/runtime.h"

extern const ql_obj_module_t ql_module_gc;

// The finalisers the collection kept because they need Python run before
// it returns, so that what they write is there when the program goes on.
static ql_obj_t gc_collect_fun(void) {
    gc_collect_and_finalise();
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

// disable and enable switch off and on the collections the allocator starts
// by itself when it finds no room; gc.collect() still collects.
static ql_obj_t gc_disable(void) {
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

static ql_obj_t gc_enable(void) {
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

static ql_obj_t gc_isenabled(void) {
    return ql_obj_new_bool(QL_STATE_MEM(gc_auto_collect_enabled) != 0);
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free bytes: those of the heap's areas and the largest area the port heap
// could still add.
static ql_obj_t gc_mem_free(void) {
    gc_info_t info;
    gc_info(&info);
    return ql_obj_new_int_from_uint((ql_uint_t)(info.free + info.max_new_split));
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

static ql_obj_t gc_mem_alloc(void) {
    gc_info_t info;
    gc_info(&info);
    return ql_obj_new_int_from_uint((ql_uint_t)info.used);
}
static QL_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

static const ql_rom_map_elem_t ql_module_gc_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_gc)},
    {QL_ROM_QSTR(QL_QSTR_collect), QL_ROM_PTR(&gc_collect_obj)},
    {QL_ROM_QSTR(QL_QSTR_disable), QL_ROM_PTR(&gc_disable_obj)},
    {QL_ROM_QSTR(QL_QSTR_enable), QL_ROM_PTR(&gc_enable_obj)},
    {QL_ROM_QSTR(QL_QSTR_isenabled), QL_ROM_PTR(&gc_isenabled_obj)},
    {QL_ROM_QSTR(QL_QSTR_mem_free), QL_ROM_PTR(&gc_mem_free_obj)},
    {QL_ROM_QSTR(QL_QSTR_mem_alloc), QL_ROM_PTR(&gc_mem_alloc_obj)},
};
static QL_DEFINE_CONST_DICT(ql_module_gc_globals, ql_module_gc_globals_table);

const ql_obj_module_t ql_module_gc = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_gc_globals)};
QL_REGISTER_MODULE(QL_QSTR_gc, ql_module_gc);
