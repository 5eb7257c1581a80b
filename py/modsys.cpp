// The sys module: the interpreter's identity, its mutable lists, the
// loaded-modules dict, the standard streams and exit.
#include "py/mpz.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/port.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// Builds the sys module mostly from constant objects that its globals table points to. The table's
// argv and modules entries hold addresses inside the interpreter's state, so their contents can
// change while the table stays constant. Reading or changing path goes through ql_module_sys_attr
// instead, and exit works by raising SystemExit.
template <size_t N>
struct rom_tuple_t {
    ql_obj_base_t base;
    ql_uint_t len;
    ql_obj_t items[N];
};

// A constant str over constant text (hash 0: computed on first need).
#define ROM_STR(name, text) \
    static const ql_obj_str_t name = {{&ql_type_str}, 0, sizeof(text) - 1, (const uint8_t *)(text)}

ROM_STR(sys_version_obj, "3.4.0; Brasswick 11.0.0-alpha.3 on 2026-11-12");
// sizeof counts the closing NUL, so ROM_STR takes one off: this text has length 6.
ROM_STR(sys_platform_obj, "Zephyr");
ROM_STR(sys_machine_obj, "Native simulator - native_sim with native (Zephyr)");

static const rom_tuple_t<3> sys_version_info_obj = {
    {&ql_type_tuple}, 3, {QL_OBJ_NEW_SMALL_INT(3), QL_OBJ_NEW_SMALL_INT(4), QL_OBJ_NEW_SMALL_INT(0)}};

static const rom_tuple_t<4> sys_implementation_version_obj = {
    {&ql_type_tuple},
    4,
    {QL_OBJ_NEW_SMALL_INT(11), QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_QSTR(QL_QSTR_)}};

// Names pair with the values below by position, _qly with 774, so both lists must keep the same
// order and length.
static const qstr sys_implementation_fields[] = {QL_QSTR_name, QL_QSTR_version, QL_QSTR__machine, QL_QSTR__qly};
static const ql_rom_obj_attrtuple_t<4> sys_implementation_obj = {
    {&ql_type_attrtuple},
    4,
    {QL_OBJ_NEW_QSTR(QL_QSTR_brasswick), QL_OBJ_FROM_PTR(&sys_implementation_version_obj),
     QL_OBJ_FROM_PTR(&sys_machine_obj), QL_OBJ_NEW_SMALL_INT(774)},
    sys_implementation_fields};

// sys.maxsize: 0x7fffffff as a long int of two fixed 16-bit digits.
static const mpz_dig_t sys_maxsize_digits[] = {0xffff, 0x7fff};
// The low digit comes first: 0x7fff * 65536 + 0xffff = 2147483647. The fixed flag (the 1) makes
// mpz_deinit leave the static digits alone.
static const ql_obj_int_t sys_maxsize_obj = {
    {&ql_type_int}, {0, 1, 2, 2, const_cast<mpz_dig_t *>(sys_maxsize_digits)}};

// Does not return to its caller: the exception unwinds the program. The first raise must leave the
// function, since args[0] exists only when n_args is 1.
static ql_obj_t sys_exit(size_t n_args, const ql_obj_t *args) {
    if (n_args == 0) {
        ql_raise_msg(&ql_type_SystemExit, QL_NO_MSG);
    }
    ql_raise_type_arg(&ql_type_SystemExit, args[0]);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_sys_exit_obj, 0, 1, sys_exit);

// path is the one mutable attribute: its value lives in the state record.
static const uint16_t sys_mutable_keys[] = {QL_QSTR_path, 0};

void ql_module_sys_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    (void)self_in;
    // The key list is passed without a length, so its closing 0 has to stay last when a key is
    // added.
    ql_module_generic_attr(attr, dest, sys_mutable_keys, QL_STATE_VM(sys_mutable));
}

static const ql_rom_map_elem_t ql_module_sys_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_sys)},
    {QL_ROM_QSTR(QL_QSTR_argv), QL_ROM_PTR(&QL_STATE_VM(ql_sys_argv_obj))},
    {QL_ROM_QSTR(QL_QSTR_version), QL_ROM_PTR(&sys_version_obj)},
    {QL_ROM_QSTR(QL_QSTR_version_info), QL_ROM_PTR(&sys_version_info_obj)},
    {QL_ROM_QSTR(QL_QSTR_implementation), QL_ROM_PTR(&sys_implementation_obj)},
    {QL_ROM_QSTR(QL_QSTR_platform), QL_ROM_PTR(&sys_platform_obj)},
    {QL_ROM_QSTR(QL_QSTR_byteorder), QL_ROM_QSTR(QL_QSTR_little)},
    {QL_ROM_QSTR(QL_QSTR_maxsize), QL_ROM_PTR(&sys_maxsize_obj)},
    {QL_ROM_QSTR(QL_QSTR_exit), QL_ROM_PTR(&ql_sys_exit_obj)},
    {QL_ROM_QSTR(QL_QSTR_stdin), QL_ROM_PTR(&ql_sys_stdin_obj)},
    {QL_ROM_QSTR(QL_QSTR_stdout), QL_ROM_PTR(&ql_sys_stdout_obj)},
    {QL_ROM_QSTR(QL_QSTR_stderr), QL_ROM_PTR(&ql_sys_stderr_obj)},
    {QL_ROM_QSTR(QL_QSTR_modules), QL_ROM_PTR(&QL_STATE_VM(ql_loaded_modules_dict))},
};
static QL_DEFINE_CONST_DICT(ql_module_sys_globals, ql_module_sys_globals_table);

// The cast only fits the module's non-const dict pointer; the dict and its table remain constant,
// so nothing may store through it.
const ql_obj_module_t ql_module_sys = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_sys_globals)};
QL_REGISTER_MODULE(QL_QSTR_sys, ql_module_sys);
