// The os module: filesystem operations over the mounted filesystems, the
// current directory, settings values, random bytes and the system's names.
#include "shared-bindings/os/__init__.h"

#include <cerrno>

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "py/translate.h"

// A constant str over constant text (hash 0: computed on first need).
#define ROM_STR(name, text) \
    static const ql_obj_str_t name = {{&ql_type_str}, 0, sizeof(text) - 1, (const uint8_t *)(text)}

// Connects the Python os functions to the common_hal_os layer. Most wrappers follow one path: turn
// the path argument into a C string, call the port function, then return its object or None. The
// module keeps no state of its own; the current directory is asked for through
// common_hal_os_getcwd. uname is answered from constant objects without a port call, while getenv
// goes through an argument parser that other code can share.
ROM_STR(os_uname_sysname_obj, "native");
ROM_STR(os_uname_nodename_obj, "native");
ROM_STR(os_uname_release_obj, "11.0.0");
ROM_STR(os_uname_version_obj, "11.0.0-alpha.3 on 2026-11-12");
ROM_STR(os_uname_machine_obj, "Native simulator - native_sim with native");

// Names pair with the tuple's items by position, so this order must match the order of the strings
// below.
static const qstr os_uname_info_fields[] = {QL_QSTR_sysname, QL_QSTR_nodename, QL_QSTR_release, QL_QSTR_version,
                                            QL_QSTR_machine};
// The template argument and the stored count are both 5; a new field changes both, along with the
// name array and the item list.
static const ql_rom_obj_attrtuple_t<5> os_uname_info_obj = {
    {&ql_type_attrtuple},
    5,
    {QL_OBJ_FROM_PTR(&os_uname_sysname_obj), QL_OBJ_FROM_PTR(&os_uname_nodename_obj),
     QL_OBJ_FROM_PTR(&os_uname_release_obj), QL_OBJ_FROM_PTR(&os_uname_version_obj),
     QL_OBJ_FROM_PTR(&os_uname_machine_obj)},
    os_uname_info_fields};

// Hands out the same constant tuple on each call, so nothing is allocated.
static ql_obj_t os_uname(void) {
    return QL_OBJ_FROM_PTR(&os_uname_info_obj);
}
static QL_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static ql_obj_t os_chdir(ql_obj_t path_in) {
    // As in the other path functions, only the conversion of the argument happens here; what the
    // path refers to is left to the port call.
    common_hal_os_chdir(ql_vfs_path_str(path_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static ql_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
static QL_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// Not static, so other code that reads settings can accept the same key and default arguments. It
// gives two results: the key as a C string by return value, and the default through default_out,
// which is None when the caller gave none. The default is not marked keyword-only, so getenv("A",
// 5) works as well as getenv("A", default=5).
const char *settings_key_args(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, ql_obj_t *default_out) {
    enum { ARG_key, ARG_default };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_default, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    *default_out = args[ARG_default].u_obj;
    // The key must be a str; the type is validated first so that the error can name the argument
    // `key`.
    return ql_obj_str_get_cstr(ql_arg_validate_type_string(args[ARG_key].u_obj, QL_QSTR_key));
}

static ql_obj_t os_getenv(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    ql_obj_t default_val;
    // default_val has no initial value because settings_key_args sets it on every path that
    // returns; on bad arguments it raises and the next line is not reached.
    const char *key = settings_key_args(n_args, pos_args, kw_args, &default_val);
    return common_hal_os_getenv(key, default_val);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 0, os_getenv);

static ql_obj_t os_listdir(size_t n_args, const ql_obj_t *args) {
    // args[0] may be read only when an argument was given. With none, the current directory comes
    // back as a str object and its text is used as the path.
    const char *path = n_args == 1 ? ql_vfs_path_str(args[0]) : ql_obj_str_get_str(common_hal_os_getcwd());
    return common_hal_os_listdir(path);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static ql_obj_t os_mkdir(ql_obj_t path_in) {
    common_hal_os_mkdir(ql_vfs_path_str(path_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

// The table lists this function twice, as remove and as unlink, so a change here affects both
// names.
static ql_obj_t os_remove(ql_obj_t path_in) {
    common_hal_os_remove(ql_vfs_path_str(path_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static ql_obj_t os_rename(ql_obj_t old_path_in, ql_obj_t new_path_in) {
    common_hal_os_rename(ql_vfs_path_str(old_path_in), ql_vfs_path_str(new_path_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static ql_obj_t os_rmdir(ql_obj_t path_in) {
    common_hal_os_rmdir(ql_vfs_path_str(path_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static ql_obj_t os_stat(ql_obj_t path_in) {
    return common_hal_os_stat(ql_vfs_path_str(path_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static ql_obj_t os_statvfs(ql_obj_t path_in) {
    return common_hal_os_statvfs(ql_vfs_path_str(path_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static ql_obj_t os_utime(ql_obj_t path_in, ql_obj_t times) {
    // The times object goes on unparsed; its form is for the port function to judge.
    common_hal_os_utime(ql_vfs_path_str(path_in), times);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

// A sync that could not write the data back is reported, not passed over:
// with what stopped or failed its device's call (Ctrl-C, the device's own
// error), else EIO, so nothing a device raised comes out of a later call.
static ql_obj_t os_sync(void) {
    if (!common_hal_os_sync()) {
        ql_raise_OSError_fresult(FR_DISK_ERR);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static ql_obj_t os_urandom(ql_obj_t size_in) {
    // A negative size is refused before the cast to size_t, where -1 would become the largest
    // possible length. Zero is allowed.
    ql_int_t size = ql_arg_validate_int_min(ql_obj_get_int(size_in), 0, QL_QSTR_size);
    // The result is allocated at its final length and then filled in place, which saves a second
    // buffer. Writing through the const_cast breaks no rule for immutable bytes, since no script
    // has seen the object yet.
    ql_obj_t result = ql_obj_new_bytes_of_zeros((size_t)size);
    ql_obj_str_t *bytes = ql_obj_to_ptr<ql_obj_str_t>(result);
    // A size of 0 skips the port, so urandom(0) returns empty bytes even on a board without a
    // random source. For other sizes a false answer raises, and the zero-filled object is never
    // returned as if it were random.
    if (size != 0 && !common_hal_os_urandom(const_cast<uint8_t *>(bytes->data.get()), (ql_uint_t)size)) {
        ql_raise_NotImplementedError(QL_MSG(no_hardware_random));
    }
    return result;
}
static QL_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// A function is reachable from scripts only through a row here. The last row, sep, is a plain
// string rather than a function.
static const ql_rom_map_elem_t os_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_os)},
    {QL_ROM_QSTR(QL_QSTR_uname), QL_ROM_PTR(&os_uname_obj)},
    {QL_ROM_QSTR(QL_QSTR_chdir), QL_ROM_PTR(&os_chdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_getcwd), QL_ROM_PTR(&os_getcwd_obj)},
    {QL_ROM_QSTR(QL_QSTR_getenv), QL_ROM_PTR(&os_getenv_obj)},
    {QL_ROM_QSTR(QL_QSTR_listdir), QL_ROM_PTR(&os_listdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_mkdir), QL_ROM_PTR(&os_mkdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_remove), QL_ROM_PTR(&os_remove_obj)},
    {QL_ROM_QSTR(QL_QSTR_rename), QL_ROM_PTR(&os_rename_obj)},
    {QL_ROM_QSTR(QL_QSTR_rmdir), QL_ROM_PTR(&os_rmdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_stat), QL_ROM_PTR(&os_stat_obj)},
    {QL_ROM_QSTR(QL_QSTR_statvfs), QL_ROM_PTR(&os_statvfs_obj)},
    {QL_ROM_QSTR(QL_QSTR_unlink), QL_ROM_PTR(&os_remove_obj)},
    {QL_ROM_QSTR(QL_QSTR_utime), QL_ROM_PTR(&os_utime_obj)},
    {QL_ROM_QSTR(QL_QSTR_sync), QL_ROM_PTR(&os_sync_obj)},
    {QL_ROM_QSTR(QL_QSTR_urandom), QL_ROM_PTR(&os_urandom_obj)},
    {QL_ROM_QSTR(QL_QSTR_sep), QL_ROM_QSTR(QL_QSTR__slash_)},
};
BK_DEFINE_MODULE(os, os_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_os, ql_module_os);
