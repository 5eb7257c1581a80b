// The storage module: mounting and unmounting FAT filesystems, their write
// rules, the drive's erasure, and the USB-drive switches this board lacks.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/modulehooks.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Parses the arguments of Python's storage calls and passes plain values to the common_hal_storage
// functions, which carry out the work on mounts and the drive. Argument errors are raised here,
// before such a function is entered. map_file and the three USB drive names have no working
// implementation and just raise. Besides its table of names, the module registers a garbage
// collection hook for the FAT code.
static ql_obj_t storage_mount(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    // readonly is accepted by keyword only: mount(fs, "/sd", readonly=True) works, while mount(fs,
    // "/sd", True) is refused.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_filesystem, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_mount_path, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_readonly, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // An object of another type is refused with an error that names the argument, so
    // common_hal_storage_mount can rely on getting a FAT filesystem.
    ql_obj_t vfs_obj = ql_arg_validate_type(args[ARG_filesystem].u_obj, &ql_fat_vfs_type, QL_QSTR_filesystem);
    const char *mount_path = ql_obj_str_get_cstr(args[ARG_mount_path].u_obj);
    common_hal_storage_mount(vfs_obj, mount_path, args[ARG_readonly].u_bool);
    return ql_const_none;
}
// The minimum of 0 lets in calls that give everything by keyword; the parser then insists on the
// two required arguments. remount works in the same way.
static QL_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

static ql_obj_t storage_umount(ql_obj_t mnt_in) {
    // A str is taken as a mount path and anything else as a filesystem object. The object's type
    // is not checked here: one that is not mounted matches nothing and ends in OSError EINVAL.
    if (ql_obj_is_exact_str(mnt_in)) {
        common_hal_storage_umount_path(ql_obj_str_get_cstr(mnt_in));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static ql_obj_t storage_remount(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    // Unlike in mount, readonly may be given by position. A flag left out means false and not
    // "unchanged": remount("/") asks for a drive that programs can write, with concurrent write
    // protection on.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_mount_path, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_readonly, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_disable_concurrent_write_protection, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_storage_remount(ql_obj_str_get_cstr(args[ARG_mount_path].u_obj), args[ARG_readonly].u_bool,
                               args[ARG_disable_concurrent_write_protection].u_bool);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

static ql_obj_t storage_getmount(ql_obj_t path_in) {
    return common_hal_storage_getmount(ql_obj_str_get_cstr(path_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static ql_obj_t storage_map_file(ql_obj_t file_in) {
    // Raises for any argument without looking at it; the name exists in the module all the same.
    ql_raise_NotImplementedError(QL_NO_MSG);
}
static QL_DEFINE_CONST_FUN_OBJ_1(storage_map_file_obj, storage_map_file);

static ql_obj_t storage_erase_filesystem(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_extended };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_extended, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The argument is an object judged by its truth value, so None and False go on to the erasure,
    // while True or 1 raises.
    bool extended = ql_obj_is_true(args[ARG_extended].u_obj);
    // This test has to precede the erasure, so that a refused call leaves the drive's contents as
    // they were.
    if (extended) {
        ql_raise_NotImplementedError_varg(QL_MSG(arg_equals_value), QL_QSTR_extended, QL_QSTR_True);
    }
    // Returns only when code the run's closes run asked: the erasure and
    // reset follow them.
    common_hal_storage_erase_filesystem(extended);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The board has no USB drive to switch.
static ql_obj_t storage_usb_drive_switch(void) {
    // Three names in the table below share this function. It takes no arguments, so a call that
    // passes one fails on the argument count before this error is raised.
    ql_raise_RuntimeError(QL_MSG(cannot_change_usb_devices));
}
static QL_DEFINE_CONST_FUN_OBJ_0(storage_usb_drive_switch_obj, storage_usb_drive_switch);

static const ql_rom_map_elem_t storage_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_storage)},
    {QL_ROM_QSTR(QL_QSTR_mount), QL_ROM_PTR(&storage_mount_obj)},
    {QL_ROM_QSTR(QL_QSTR_umount), QL_ROM_PTR(&storage_umount_obj)},
    {QL_ROM_QSTR(QL_QSTR_remount), QL_ROM_PTR(&storage_remount_obj)},
    {QL_ROM_QSTR(QL_QSTR_getmount), QL_ROM_PTR(&storage_getmount_obj)},
    {QL_ROM_QSTR(QL_QSTR_map_file), QL_ROM_PTR(&storage_map_file_obj)},
    {QL_ROM_QSTR(QL_QSTR_erase_filesystem), QL_ROM_PTR(&storage_erase_filesystem_obj)},
    {QL_ROM_QSTR(QL_QSTR_disable_usb_drive), QL_ROM_PTR(&storage_usb_drive_switch_obj)},
    {QL_ROM_QSTR(QL_QSTR_enable_usb_drive), QL_ROM_PTR(&storage_usb_drive_switch_obj)},
    {QL_ROM_QSTR(QL_QSTR_unsafe_disable_usb_drive), QL_ROM_PTR(&storage_usb_drive_switch_obj)},
    {QL_ROM_QSTR(QL_QSTR_VfsFat), QL_ROM_PTR(&ql_fat_vfs_type)},
};
BK_DEFINE_MODULE(storage, storage_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_storage, ql_module_storage);
// Ties fat_vfs_gc_collect to the module's registration; without this entry the FAT code would lose
// its part in garbage collection through this module.
QL_REGISTER_MODULE_HOOKS(storage, .gc = fat_vfs_gc_collect);
