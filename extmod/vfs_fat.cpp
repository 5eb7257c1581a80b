// VfsFat: the filesystem class of every FAT volume.  Its methods are what
// the VFS layer and the os module forward to; FAT engine results become OSError
// numbers through one table, and the write guards of the drive apply before
// anything changes.
#include "extmod/vfs_fat.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objpolyiter.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/shared/filesystem.h"
#include "shared/runtime/drive_path.h"

namespace {

const uint8_t fresult_to_errno_table[22] = {
    0,       // FR_OK
    EIO,     // FR_DISK_ERR
    EIO,     // FR_INT_ERR
    EBUSY,   // FR_NOT_READY
    ENOENT,  // FR_NO_FILE
    ENOENT,  // FR_NO_PATH
    EINVAL,  // FR_INVALID_NAME
    EACCES,  // FR_DENIED
    EEXIST,  // FR_EXIST
    EINVAL,  // FR_INVALID_OBJECT
    EROFS,   // FR_WRITE_PROTECTED
    ENODEV,  // FR_INVALID_DRIVE
    ENODEV,  // FR_NOT_ENABLED
    ENODEV,  // FR_NO_FILESYSTEM
    EIO,     // FR_MKFS_ABORTED
    EIO,     // FR_TIMEOUT
    EBUSY,   // FR_LOCKED: an entry a file open on the board holds
    ENOMEM,  // FR_NOT_ENOUGH_CORE
    EMFILE,  // FR_TOO_MANY_OPEN_FILES
    EINVAL,  // FR_INVALID_PARAMETER
    EINTR,   // FR_INTERRUPTED
    EINVAL,  // FR_INTO_ITSELF
};

// A method of the type can be handed any object as self (through the
// type's dict): anything but a VfsFat is refused before its record is read.
fs_user_mount_t *fat_of(ql_obj_t self_in) {
    return ql_obj_to_ptr<fs_user_mount_t>(ql_arg_validate_type(self_in, &ql_fat_vfs_type, QL_QSTR_self));
}

supervisor_vfs_t *vfs_of(ql_obj_t self_in) {
    return ql_obj_to_ptr<supervisor_vfs_t>(ql_arg_validate_type(self_in, &ql_fat_vfs_type, QL_QSTR_self));
}

void check(FRESULT res) {
    if (res != FR_OK) {
        ql_raise_OSError_fresult(res);
    }
}

// As check, for a call that may have collected dropped files first
// (fat_vfs_after_dropped_files): a stop during their closes is raised
// before the call's own error.
void check_after_dropped(FRESULT res) {
    if (res != FR_OK) {
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    check(res);
}

// As check, but one result gets an error number of its own: where FatFs's
// general answer would send a user the wrong way.
void check_naming(FRESULT res, FRESULT which, int err) {
    if (res == which) {
        ql_raise_OSError(err);
    }
    check(res);
}

void verify_fs_writable(ql_obj_t self_in) {
    if (!filesystem_is_writable_by_python(vfs_of(self_in))) {
        ql_raise_OSError(EROFS);
    }
}

// The seconds since 1970 of a FAT date and time.
ql_obj_t fat_seconds(WORD fdate, WORD ftime) {
    return ql_obj_new_int_from_uint(timeutils_fat_seconds(fdate, ftime));
}

// OSError with the error number and its reason.
QL_NORETURN void raise_OSError_with_reason(int err, ql_rom_error_text_t msg) {
    char *text = m_new<char>(decompress_length(msg));
    decompress(msg, text);
    ql_raise_OSError_errno_str(err, ql_obj_new_str(text, strlen(text)));
}

// OSError EBUSY with its reason when the device is another mounted
// volume's; what an unmounted record left on it is settled first, or, for
// a format, given up with the volume it replaces (see
// fat_vfs_settle_device_for).
void refuse_device_mounted_elsewhere(fs_user_mount_t *vfs, bool formatting = false) {
    if (fat_vfs_device_mounted_elsewhere(vfs)) {
        raise_OSError_with_reason(EBUSY, QL_MSG(device_mounted_elsewhere));
    }
    fat_vfs_settle_device_for(ql_vfs_blockdev_device(&vfs->blockdev), vfs, formatting);
}

// A record over the device, its volume opened when it has one.
fs_user_mount_t *new_record(const ql_obj_type_t *type, ql_obj_t device, bool formatting) {
    fs_user_mount_t *vfs = ql_obj_malloc<fs_user_mount_t>(type);
    vfs->fatfs.drv = vfs;
    vfs->blockdev.flags = 0;
    vfs->blockdev.block_size = 512;
    vfs->device_turn = 0;
    ql_vfs_blockdev_init(&vfs->blockdev, device);
    refuse_device_mounted_elsewhere(vfs, formatting);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BLOCKDEV_UNFORMATTED;
    } else {
        check(res);
    }
    return vfs;
}

ql_obj_t fat_vfs_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    return QL_OBJ_FROM_PTR(new_record(type, args[0], false));
}

// Formats as FAT12/16 without a partition table, or FAT32 when the device
// is too big for those.
void format_volume(fs_user_mount_t *vfs) {
    uint8_t work[512];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work));
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32, 0, work, sizeof(work));
    }
    check(res);
}

ql_obj_t fat_vfs_mkfs(ql_obj_t bdev_in) {
    format_volume(new_record(&ql_fat_vfs_type, bdev_in, true));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
QL_DEFINE_CONST_STATICMETHOD_OBJ(fat_vfs_mkfs_obj, QL_ROM_PTR(&fat_vfs_mkfs_fun_obj));

QL_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open);

// The iterator of ilistdir: a directory record that the finaliser closes
// when the iterator is dropped early.  vfs keeps the volume alive while the
// listing is open: the record points into it.
struct fat_vfs_ilistdir_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_code_ref<ql_fun_1_t> finaliser;
    bool is_str;
    FF_DIR dir;
    ql_obj_t vfs;
};

void ilistdir_end(fat_vfs_ilistdir_it_t *self) {
    f_closedir(&self->dir);
    self->vfs = QL_OBJ_NULL;
}

ql_obj_t ilistdir_close(ql_obj_t self_in) {
    ilistdir_end(ql_obj_to_ptr<fat_vfs_ilistdir_it_t>(self_in));
    return ql_const_none;
}

// A listing that fails (the device's error, its volume unmounted) raises
// rather than end as if the directory held no more; once ended it stays
// ended.
ql_obj_t ilistdir_next(ql_obj_t self_in) {
    fat_vfs_ilistdir_it_t *self = ql_obj_to_ptr<fat_vfs_ilistdir_it_t>(self_in);
    if (self->dir.obj.fs == nullptr) {
        return QL_OBJ_NULL;
    }
    FILINFO info;
    FRESULT res = f_readdir(&self->dir, &info);
    if (res != FR_OK || info.fname[0] == '\0') {
        ilistdir_end(self);
        check(res);
        return QL_OBJ_NULL;
    }
    size_t len = strlen(info.fname);
    ql_obj_t items[4] = {
        self->is_str ? ql_obj_new_str(info.fname, len)
                     : ql_obj_new_bytes(reinterpret_cast<const uint8_t *>(info.fname), len),
        QL_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        QL_OBJ_NEW_SMALL_INT(0),
        ql_obj_new_int_from_uint(info.fsize),
    };
    return ql_obj_new_tuple(4, items);
}

ql_obj_t fat_vfs_ilistdir(size_t n_args, const ql_obj_t *args) {
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        is_str = ql_obj_get_type(args[1]) != &ql_type_bytes;
        path = ql_obj_str_get_cstr(args[1]);
    }
    fat_vfs_ilistdir_it_t *iter =
        ql_obj_malloc_with_finaliser<fat_vfs_ilistdir_it_t>(&ql_type_polymorph_iter_with_finaliser);
    iter->iternext = ilistdir_next;
    iter->finaliser = ilistdir_close;
    iter->is_str = is_str;
    iter->vfs = args[0];
    check(f_opendir(&fat_of(args[0])->fatfs, &iter->dir, path));
    return QL_OBJ_FROM_PTR(iter);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// remove and rmdir: the entry must be of the wanted kind.
void remove_entry(ql_obj_t self_in, ql_obj_t path_in, BYTE wanted_dir) {
    verify_fs_writable(self_in);
    const char *path = ql_obj_str_get_cstr(path_in);
    FATFS *fatfs = &fat_of(self_in)->fatfs;
    FILINFO info;
    check(f_stat(fatfs, path, &info));
    if ((info.fattrib & AM_DIR) != wanted_dir) {
        ql_raise_OSError(wanted_dir ? ENOTDIR : EISDIR);
    }
    check_after_dropped(fat_vfs_after_dropped_files([&] { return f_unlink(fatfs, path); }));
}

ql_obj_t fat_vfs_remove(ql_obj_t self_in, ql_obj_t path_in) {
    remove_entry(self_in, path_in, 0);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

ql_obj_t fat_vfs_rmdir(ql_obj_t self_in, ql_obj_t path_in) {
    remove_entry(self_in, path_in, AM_DIR);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

// A folder the web service uploads into is not renamed while the upload
// is open (EBUSY): its file would have no folder to land in.  The FAT
// engine resolves the path (against the current folder, whatever its
// spelling).
static void refuse_while_service_writes_within(ql_obj_t self_in, const char *folder) {
    if (filesystem_service_writes_within(vfs_of(self_in), folder)) {
        ql_raise_OSError(EBUSY);
    }
}

ql_obj_t fat_vfs_rename(ql_obj_t self_in, ql_obj_t old_in, ql_obj_t new_in) {
    verify_fs_writable(self_in);
    FATFS *fatfs = &fat_of(self_in)->fatfs;
    const char *old_path = ql_obj_str_get_cstr(old_in);
    const char *new_path = ql_obj_str_get_cstr(new_in);
    refuse_while_service_writes_within(self_in, old_path);
    auto rename = [&] { return f_rename(fatfs, old_path, new_path); };
    FRESULT res = fat_vfs_after_dropped_files(rename);
    if (res == FR_EXIST) {
        // The target goes first, as a file only.
        remove_entry(self_in, new_in, 0);
        res = rename();
    }
    if (res == FR_INTO_ITSELF) {
        raise_OSError_with_reason(EINVAL, QL_MSG(folder_into_itself));
    }
    check_after_dropped(res);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

ql_obj_t fat_vfs_mkdir(ql_obj_t self_in, ql_obj_t path_in) {
    verify_fs_writable(self_in);
    // FatFs refuses a directory with no cluster or no directory entry left
    // as "denied": the drive is full.
    check_naming(f_mkdir(&fat_of(self_in)->fatfs, ql_obj_str_get_cstr(path_in)), FR_DENIED, ENOSPC);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

ql_obj_t fat_vfs_chdir(ql_obj_t self_in, ql_obj_t path_in) {
    check(f_chdir(&fat_of(self_in)->fatfs, ql_obj_str_get_cstr(path_in)));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

ql_obj_t fat_vfs_getcwd(ql_obj_t self_in) {
    char buf[97];
    check(f_getcwd(&fat_of(self_in)->fatfs, buf, sizeof(buf)));
    return ql_obj_new_str(buf, strlen(buf));
}
QL_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

ql_obj_t stat_tuple(bool is_dir, FSIZE_t size, WORD fdate, WORD ftime) {
    ql_obj_t seconds = fat_seconds(fdate, ftime);
    ql_obj_t items[10] = {
        QL_OBJ_NEW_SMALL_INT(is_dir ? 0x4000 : 0x8000),
        QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0),
        QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0),
        ql_obj_new_int_from_uint(size),
        seconds, seconds, seconds,
    };
    return ql_obj_new_tuple(10, items);
}

ql_obj_t fat_vfs_stat(ql_obj_t self_in, ql_obj_t path_in) {
    const char *path = ql_obj_str_get_cstr(path_in);
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        return stat_tuple(true, 0, 0x2821, 0);  // the root: 2000-01-01 00:00:00
    }
    FILINFO info;
    FRESULT res = f_stat(&fat_of(self_in)->fatfs, path, &info);
    if (res == FR_INVALID_NAME && gc_alloc_possible()) {
        // A final "." names the folder itself, which has no entry of its
        // own: the folder's path is asked instead ("/lib/./" is "/lib").
        size_t len = strlen(path);
        size_t folder = len;
        while (folder >= 2 && (path[folder - 1] == '/' || (path[folder - 1] == '.' && path[folder - 2] == '/'))) {
            folder -= path[folder - 1] == '/' ? 1 : 2;
        }
        if (memchr(path + folder, '.', len - folder) != nullptr) {
            return folder == 0 ? stat_tuple(true, 0, 0x2821, 0) : fat_vfs_stat(self_in, ql_obj_new_str(path, folder));
        }
    }
    if (res != FR_OK) {
        if (!gc_alloc_possible()) {
            return ql_const_none;
        }
        ql_raise_OSError_fresult(res);
    }
    return stat_tuple((info.fattrib & AM_DIR) != 0, info.fsize, info.fdate, info.ftime);
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

ql_obj_t fat_vfs_statvfs(ql_obj_t self_in, ql_obj_t path_in) {
    FATFS *fatfs = &fat_of(self_in)->fatfs;
    DWORD nclst;
    check(f_getfree(fatfs, &nclst));
    ql_obj_t cluster = ql_obj_new_int_from_uint((ql_uint_t)fatfs->csize * 512);
    ql_obj_t items[10] = {
        cluster, cluster,
        ql_obj_new_int_from_uint(fatfs->n_fatent - 2),
        ql_obj_new_int_from_uint(nclst), ql_obj_new_int_from_uint(nclst),
        QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(0),
        QL_OBJ_NEW_SMALL_INT(255),
    };
    return ql_obj_new_tuple(10, items);
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

// Settles what failed or stopped calls left into blocks the record holds,
// the record read-only meanwhile (as the mount about to be makes it); a
// read that fails refuses the mount with its error and the mode as it was.
// A journaled device takes its blocks through its journal, which a held
// block would bypass: such a record is refused while it owes work.
void settle_held(fs_user_mount_t *vfs) {
    if (vfs->fatfs.commit_room != 0) {
        ql_raise_OSError(EBUSY);
    }
    // Room first: a full heap refuses the mount with the record's mode as
    // it was, so what it owes still reaches the device at its next use.
    fat_vfs_hold_writes(vfs);
    supervisor_vfs_t *record = vfs_of(QL_OBJ_FROM_PTR(vfs));
    const uint16_t flags = vfs->blockdev.flags;
    filesystem_set_writable_by_usb(record, true);
    filesystem_set_concurrent_write_protection(record, true);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        check(f_syncfs(&vfs->fatfs));
        nlr_pop();
        return;
    }
    vfs->blockdev.flags = flags;
    nlr_jump(nlr.ret_val);
}

ql_obj_t fat_vfs_mount(ql_obj_t self_in, ql_obj_t readonly, ql_obj_t mkfs) {
    fs_user_mount_t *vfs = fat_of(self_in);
    refuse_device_mounted_elsewhere(vfs);
    // Another record used the device since this one: what this one cached
    // of the volume is dropped unwritten and the volume opened afresh.
    if (vfs->device_turn != 0 && !fat_vfs_device_turn_is_current(vfs)) {
        check(f_detach(&vfs->fatfs));
    }
    // Mounted read-only, a record used without a mount writes nothing: a
    // file it has open for writing refuses the change, and what its failed
    // or stopped closes left is settled into blocks the record holds, which
    // its reads see and which reach the device once it may write again.
    // A refused mount leaves the record's mode as it was: held blocks of a
    // record left read-only without a mount would wait for the run's end.
    if (ql_obj_is_true(readonly)) {
        fat_vfs_refuse_while_writing(vfs, 0);
    }
    const bool unformatted = vfs->blockdev.flags & BLOCKDEV_UNFORMATTED;
    if (unformatted && !ql_obj_is_true(mkfs)) {
        ql_raise_OSError_fresult(FR_NO_FILESYSTEM);
    }
    if (ql_obj_is_true(readonly) && f_unfinished(&vfs->fatfs)) {
        settle_held(vfs);
    }
    filesystem_set_writable_by_usb(vfs_of(self_in), ql_obj_is_true(readonly));
    if (unformatted) {
        format_volume(vfs);
    }
    vfs->blockdev.flags &= (uint16_t)~BLOCKDEV_UNFORMATTED;
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

// An object no longer in the mount table ends the volume, and with it
// every file and listing opened on it: their next use raises OSError EINVAL
// as a closed file's does, and closing them raises nothing.  Read on, they
// would follow clusters that another VfsFat over the same device may have
// given to other files since, and they stay ended when this object is
// mounted again.  A file open for writing refuses that (EBUSY); with none,
// every finished call has written its changes, so the device is not called,
// unless a call stopped midway (Ctrl-C in the device's code, a failed
// device) left some unwritten: they are written once more, and what that
// write fails to write is lost with the volume, so the unmount raises the
// failure (after the volume has ended).  An object still mounted (the
// drive's, or one a program unmounts by calling its method) keeps its
// volume.
ql_obj_t fat_vfs_umount(ql_obj_t self_in) {
    fs_user_mount_t *vfs = fat_of(self_in);
    bool ends = !ql_vfs_is_mounted(self_in);
    if (ends) {
        fat_vfs_refuse_while_writing(vfs, filesystem_service_writers(vfs_of(self_in)));
    }
    filesystem_unmounting(vfs_of(self_in));
    if (ends) {
        FRESULT res = fat_vfs_owes(vfs) ? f_syncfs(&vfs->fatfs) : FR_OK;
        f_detach(&vfs->fatfs);
        // A read-only volume writes nothing here either: what its record
        // holds goes at the record's next use (by another record over the
        // device, or the run's clean-up, first), the record writable again
        // with its mount over.
        if (vfs->held) {
            filesystem_set_writable_by_usb(vfs_of(self_in), false);
        }
        check(res);
    }
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

// FAT time stamps hold 1980 to 2107: a time outside is clamped to the
// nearest end instead of being packed into some other date.
timeutils_timestamp_t clamp_to_fat_range(ql_obj_t time_in) {
    constexpr timeutils_timestamp_t kFirst = 315532800;  // 1980-01-01 00:00:00
    if (ql_obj_is_small_int(time_in)) {
        ql_int_t t = QL_OBJ_SMALL_INT_VALUE(time_in);
        return t < (ql_int_t)kFirst ? kFirst : (timeutils_timestamp_t)t;
    }
    // A long integer: compared whole, since it may not fit a machine word.
    if (ql_obj_is_true(ql_binary_op(QL_BINARY_OP_LESS, time_in, QL_OBJ_NEW_SMALL_INT(kFirst)))) {
        return kFirst;
    }
    if (ql_obj_is_true(ql_binary_op(QL_BINARY_OP_MORE, time_in, ql_obj_new_int_from_uint(UINT32_MAX)))) {
        return UINT32_MAX;
    }
    return (timeutils_timestamp_t)ql_obj_get_int_truncated(time_in);
}

ql_obj_t fat_vfs_utime(ql_obj_t self_in, ql_obj_t path_in, ql_obj_t times_in) {
    const char *path = ql_obj_str_get_cstr(path_in);
    if (!ql_obj_is_type(times_in, &ql_type_tuple)) {
        ql_raise_TypeError_varg(QL_MSG(times_object_not_tuple), ql_obj_get_type_str(times_in));
    }
    ql_obj_items_t items = ql_obj_get_items_fixed_n(times_in, 2);
    if (!ql_obj_is_small_int(items[0]) && !ql_obj_is_type(items[0], &ql_type_int)) {
        ql_raise_TypeError_int_conversion(items[0]);
    }
    ql_obj_get_int_truncated(items[1]);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(clamp_to_fat_range(items[0]), &tm);
    FILINFO info = {};
    info.fdate = (WORD)((tm.tm_year - 1980) << 9 | tm.tm_mon << 5 | tm.tm_mday);
    info.ftime = (WORD)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec >> 1);
    check(f_utime(&fat_of(self_in)->fatfs, path, &info));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

ql_obj_t fat_vfs_get_readonly(ql_obj_t self_in) {
    return ql_obj_new_bool(!filesystem_is_writable_by_python(vfs_of(self_in)));
}
QL_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_readonly_obj, fat_vfs_get_readonly);
const ql_obj_property_t fat_vfs_readonly_obj = {
    {&ql_type_property}, {QL_ROM_PTR(&fat_vfs_get_readonly_obj), ql_const_none, ql_const_none}};

ql_obj_t fat_vfs_get_label(ql_obj_t self_in) {
    char label[12];
    check(f_getlabel(&fat_of(self_in)->fatfs, label, nullptr));
    return ql_obj_new_str(label, strlen(label));
}
QL_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_label_obj, fat_vfs_get_label);

ql_obj_t fat_vfs_set_label(ql_obj_t self_in, ql_obj_t label_in) {
    verify_fs_writable(self_in);
    FRESULT res = f_setlabel(&fat_of(self_in)->fatfs, ql_obj_str_get_cstr(label_in));
    if (res == FR_WRITE_PROTECTED) {
        ql_raise_OSError_msg(QL_MSG(errno_EROFS));
    }
    check(res);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_2(fat_vfs_set_label_obj, fat_vfs_set_label);
const ql_obj_property_t fat_vfs_label_obj = {
    {&ql_type_property}, {QL_ROM_PTR(&fat_vfs_get_label_obj), QL_ROM_PTR(&fat_vfs_set_label_obj), ql_const_none}};

const ql_rom_map_elem_t fat_vfs_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_mkfs), QL_ROM_PTR(&fat_vfs_mkfs_obj)},
    {QL_ROM_QSTR(QL_QSTR_open), QL_ROM_PTR(&fat_vfs_open_obj)},
    {QL_ROM_QSTR(QL_QSTR_ilistdir), QL_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_mkdir), QL_ROM_PTR(&fat_vfs_mkdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_rmdir), QL_ROM_PTR(&fat_vfs_rmdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_chdir), QL_ROM_PTR(&fat_vfs_chdir_obj)},
    {QL_ROM_QSTR(QL_QSTR_getcwd), QL_ROM_PTR(&fat_vfs_getcwd_obj)},
    {QL_ROM_QSTR(QL_QSTR_remove), QL_ROM_PTR(&fat_vfs_remove_obj)},
    {QL_ROM_QSTR(QL_QSTR_rename), QL_ROM_PTR(&fat_vfs_rename_obj)},
    {QL_ROM_QSTR(QL_QSTR_stat), QL_ROM_PTR(&fat_vfs_stat_obj)},
    {QL_ROM_QSTR(QL_QSTR_statvfs), QL_ROM_PTR(&fat_vfs_statvfs_obj)},
    {QL_ROM_QSTR(QL_QSTR_mount), QL_ROM_PTR(&fat_vfs_mount_obj)},
    {QL_ROM_QSTR(QL_QSTR_umount), QL_ROM_PTR(&fat_vfs_umount_obj)},
    {QL_ROM_QSTR(QL_QSTR_utime), QL_ROM_PTR(&fat_vfs_utime_obj)},
    {QL_ROM_QSTR(QL_QSTR_readonly), QL_ROM_PTR(&fat_vfs_readonly_obj)},
    {QL_ROM_QSTR(QL_QSTR_label), QL_ROM_PTR(&fat_vfs_label_obj)},
};
QL_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_dict_table);

const ql_vfs_proto_t fat_vfs_proto = {QL_QSTR_protocol_vfs, fat_vfs_import_stat};

} // namespace

int ql_errno_from_fresult(FRESULT res) {
    ql_obj_t raised = QL_STATE_VM(vfs_device_exception);
    if (raised != QL_OBJ_NULL && res != FR_OK) {
        QL_STATE_VM(vfs_device_exception) = QL_OBJ_NULL;
        // Raised here, it no longer waits for the program's next step.
        ql_obj_t waiting = raised;
        __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &waiting, QL_OBJ_NULL, false,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        nlr_raise(raised);
    }
    return (unsigned)res < sizeof(fresult_to_errno_table) ? fresult_to_errno_table[res] : EIO;
}

void ql_raise_OSError_fresult(FRESULT res) {
    ql_raise_OSError(ql_errno_from_fresult(res));
}

void fat_vfs_refuse_while_writing(fs_user_mount_t *vfs, int writers_it_may_end) {
    if (f_writers_open(&vfs->fatfs) > writers_it_may_end || vfs->blockdev.calls_under_way != 0) {
        ql_raise_OSError(EBUSY);
    }
}

void fat_vfs_refuse_while_busy(fs_user_mount_t *vfs, int writers_it_may_end) {
    fat_vfs_refuse_while_writing(vfs, writers_it_may_end);
    if (fat_vfs_owes(vfs) && filesystem_is_writable_by_python(reinterpret_cast<supervisor_vfs_t *>(vfs))) {
        check(f_syncfs(&vfs->fatfs));
    }
}

DRIVE_PATH bool fat_vfs_device_mounted_elsewhere(const fs_user_mount_t *vfs) {
    ql_obj_t device = ql_vfs_blockdev_device(&vfs->blockdev);
    for (auto *m = static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get()); m != nullptr;
         m = m->next.get()) {
        if (m->len == 0 || !ql_obj_is_type(m->obj, &ql_fat_vfs_type)) {
            continue;
        }
        const fs_user_mount_t *other = ql_obj_to_ptr<fs_user_mount_t>(m->obj);
        if (other != vfs && ql_vfs_blockdev_device(&other->blockdev) == device) {
            return true;
        }
    }
    return false;
}

namespace {

// The devices' last turns, by the device object, with the record that took
// each.  The device is compared only, never followed, so a freed device does
// no harm; the record is followed only once it is known to be that record
// still (a live block of this run's heap, a VfsFat over the device holding
// that turn: turns are never given twice).  An entry gives way to a new
// device only once its record is gone (the oldest such first): a live
// record whose entry went would count as followed, so its open files and
// listings would be refused (a file's unwritten data lost) and another
// record could take its device.  When every entry's record lives, the
// table grows by a block of entries; each entry stands for a live record,
// so the heap bounds them.  A record whose device has no entry counts as
// followed unless it is mounted (no other record opens a mounted device).
struct device_turn_t {
    ql_obj_t device;
    uint64_t turn;  // 64-bit: a turn is never given twice in a run
    fs_user_mount_t *holder;
};
constexpr size_t kDeviceTurns = 32;
// Blocks are linked once filled in and never freed or moved: another
// thread's volume (the audio output reading a file) looks the table up
// while the program's thread adds to it.
struct device_turn_block_t {
    device_turn_t entries[kDeviceTurns] = {};
    std::atomic<device_turn_block_t *> next{nullptr};
};
device_turn_block_t device_turns;
uint64_t last_turn;

// Calls visit(entry) for every entry of the table (every status request of
// a volume walks it).
template <typename Visit>
DRIVE_PATH void for_each_device_turn(Visit visit) {
    for (device_turn_block_t *block = &device_turns; block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
        for (auto &entry : block->entries) {
            visit(entry);
        }
    }
}

// A fresh entry in a block added to the table's end.
device_turn_t *grow_device_turns() {
    device_turn_block_t *last = &device_turns;
    while (device_turn_block_t *next = last->next.load(std::memory_order_acquire)) {
        last = next;
    }
    auto *block = new device_turn_block_t;
    last->next.store(block, std::memory_order_release);
    return &block->entries[0];
}

DRIVE_PATH device_turn_t *device_turn_of(const fs_user_mount_t *vfs) {
    ql_obj_t device = ql_vfs_blockdev_device(&vfs->blockdev);
    device_turn_t *found = nullptr;
    for_each_device_turn([&](device_turn_t &entry) {
        if (found == nullptr && entry.turn != 0 && entry.device == device) {
            found = &entry;
        }
    });
    return found;
}

// The record that took the entry's turn, while it lives, or null.
fs_user_mount_t *turn_holder(const device_turn_t &entry) {
    fs_user_mount_t *vfs = entry.holder;
    // Off the heap (the heap of an earlier run, freed since, included) it
    // is not followed.
    if (entry.turn == 0 || vfs == nullptr || gc_nbytes(vfs) < sizeof(fs_user_mount_t)) {
        return nullptr;
    }
    if (vfs->base.type != &ql_fat_vfs_type || vfs->device_turn != entry.turn ||
        ql_vfs_blockdev_device(&vfs->blockdev) != entry.device) {
        return nullptr;
    }
    return vfs;
}

// The unmounted record, other than `except`, that has a file open for
// writing on the device, or a failed or stopped call's work still to write
// (a close's file to settle), or null: another record would read the
// volume without that work, and its own writes would be lost under it.
// Only the device's last record can have one (a followed record's files are
// refused).  The device's last record asking (every call it makes asks) is
// answered from the table alone.
DRIVE_PATH fs_user_mount_t *unmounted_writer_over(ql_obj_t device, const fs_user_mount_t *except) {
    fs_user_mount_t *writer = nullptr;
    for_each_device_turn([&](const device_turn_t &entry) {
        if (writer != nullptr || entry.turn == 0 || entry.device != device || entry.holder == except) {
            return;
        }
        fs_user_mount_t *holder = turn_holder(entry);
        if (holder != nullptr && (f_writers_open(&holder->fatfs) > 0 || fat_vfs_owes(holder)) &&
            !ql_vfs_is_mounted(QL_OBJ_FROM_PTR(holder))) {
            writer = holder;
        }
    });
    return writer;
}

} // namespace

DRIVE_PATH bool fat_vfs_device_written_elsewhere(const fs_user_mount_t *vfs) {
    return unmounted_writer_over(ql_vfs_blockdev_device(&vfs->blockdev), vfs) != nullptr;
}

void fat_vfs_settle_device_for(ql_obj_t device, const fs_user_mount_t *user, bool formatting) {
    fs_user_mount_t *holder = unmounted_writer_over(device, user);
    if (holder == nullptr) {
        return;
    }
    if (formatting) {
        // The format replaces the volume the held file is on: a device that
        // can no longer take the file (a bad block under it) gives it up
        // with that volume, or it would refuse every format while the
        // record, dropped by the program, holds it.  It is written first
        // while it may be, so a format that then fails leaves it whole;
        // the record's volume then ends as its own umount() ends it, and a
        // record the program kept opens the volume afresh at its next use.
        fat_vfs_refuse_while_writing(holder, 0);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            fat_vfs_refuse_while_busy(holder, 0);
            nlr_pop();
        } else if (!ql_obj_exception_match(nlr.ret_val, &ql_type_OSError)) {
            nlr_jump(nlr.ret_val);  // a Ctrl-C or a full heap stops the format
        }
        f_detach(&holder->fatfs);
        holder->held = nullptr;
        return;
    }
    fat_vfs_refuse_while_busy(holder, 0);
    // A read-only record cannot write what it holds: it keeps the device.
    if (fat_vfs_owes(holder)) {
        ql_raise_OSError(EBUSY);
    }
}

void fat_vfs_gc_collect(void) {
    for_each_device_turn([](const device_turn_t &entry) {
        // A record already marked is alive anyway (and no longer reads as
        // a head, so turn_holder passes it over).
        fs_user_mount_t *holder = turn_holder(entry);
        if (holder != nullptr && fat_vfs_owes(holder) && !ql_vfs_is_mounted(QL_OBJ_FROM_PTR(holder))) {
            gc_collect_ptr(holder);
        }
    });
}

size_t fat_vfs_unsettled_records(ql_obj_t *out, size_t max) {
    size_t n = 0;
    for_each_device_turn([&](const device_turn_t &entry) {
        fs_user_mount_t *holder = turn_holder(entry);
        if (holder != nullptr && fat_vfs_owes(holder) && !ql_vfs_is_mounted(QL_OBJ_FROM_PTR(holder))) {
            if (n < max) {
                out[n] = QL_OBJ_FROM_PTR(holder);
            }
            ++n;
        }
    });
    return n;
}

void fat_vfs_settle_at_the_end(ql_obj_t record) {
    if (!ql_obj_is_type(record, &ql_fat_vfs_type)) {
        return;
    }
    auto *vfs = ql_obj_to_ptr<fs_user_mount_t>(record);
    // The read-only mode a record's own mount() gave it ends with the run
    // (no mount table entry's unmount ends it: a program's direct call, or
    // a mount that failed after settling): what it holds goes now.
    if (vfs->held && !ql_vfs_is_mounted(record)) {
        filesystem_set_writable_by_usb(vfs_of(record), false);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fat_vfs_refuse_while_busy(vfs, 0);
        nlr_pop();
    }
    // One try only, as each of the run's closes has: the record goes with
    // the run's heap, and it no longer holds its device.
    vfs->device_turn = 0;
}

void fat_vfs_take_device_turn(fs_user_mount_t *vfs) {
    device_turn_t *entry = device_turn_of(vfs);
    if (entry == nullptr) {
        for_each_device_turn([&](device_turn_t &e) {
            if ((entry == nullptr || e.turn < entry->turn) && turn_holder(e) == nullptr) {
                entry = &e;
            }
        });
        if (entry == nullptr) {
            entry = grow_device_turns();
        }
        entry->device = ql_vfs_blockdev_device(&vfs->blockdev);
    }
    entry->turn = ++last_turn;
    entry->holder = vfs;
    vfs->device_turn = entry->turn;
}

DRIVE_PATH bool fat_vfs_device_turn_is_current(const fs_user_mount_t *vfs) {
    const device_turn_t *entry = device_turn_of(vfs);
    if (entry == nullptr) {
        return vfs->device_turn != 0 && ql_vfs_is_mounted(QL_OBJ_FROM_PTR(vfs));
    }
    return entry->turn == vfs->device_turn;
}

namespace {

// The mounted FAT volume after `from` in the mount table whose device is
// `device`, or null.
fs_user_mount_t *next_volume_over(ql_obj_t device, ql_vfs_mount_t **from) {
    for (ql_vfs_mount_t *m = *from; m != nullptr; m = m->next) {
        if (ql_obj_is_type(m->obj, &ql_fat_vfs_type)) {
            auto *vfs = ql_obj_to_ptr<fs_user_mount_t>(m->obj);
            if (ql_vfs_blockdev_device(&vfs->blockdev) == device) {
                *from = m->next;
                return vfs;
            }
        }
    }
    *from = nullptr;
    return nullptr;
}

} // namespace

void fat_vfs_device_ends(ql_obj_t device) {
    ql_vfs_mount_t *const first = static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get());
    // An unmounted record writing a file on the device holds it as a
    // mounted one does; what its failed or stopped closes left is written
    // before the device goes.
    fat_vfs_settle_device_for(device, nullptr, false);
    // Every volume is checked, then every one written back, before any is
    // ended: a refusal or a failed write-back leaves them all as they were.
    ql_vfs_mount_t *at = first;
    while (fs_user_mount_t *vfs = next_volume_over(device, &at)) {
        fat_vfs_refuse_while_busy(vfs, 0);
        // A read-only volume keeps what it holds for a device that answers.
        if (vfs->held) {
            ql_raise_OSError(EBUSY);
        }
    }
    at = first;
    while (fs_user_mount_t *vfs = next_volume_over(device, &at)) {
        check(f_syncfs(&vfs->fatfs));
    }
    at = first;
    while (fs_user_mount_t *vfs = next_volume_over(device, &at)) {
        f_detach(&vfs->fatfs);
    }
}

// A device call that failed or was stopped while the import looked for
// the module fails the import with what the device raised: it is no
// missing module, and it must not come out of a later call.
ql_import_stat_t fat_vfs_import_stat(void *self, const char *path) {
    FILINFO info;
    FRESULT res = f_stat(&static_cast<fs_user_mount_t *>(self)->fatfs, path, &info);
    if (res == FR_DISK_ERR || res == FR_INTERRUPTED || QL_STATE_VM(vfs_device_exception) != QL_OBJ_NULL) {
        check(res);
    }
    if (res != FR_OK) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    return (info.fattrib & AM_DIR) ? QL_IMPORT_STAT_DIR : QL_IMPORT_STAT_FILE;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_fat_vfs_type, QL_QSTR_VfsFat, QL_TYPE_FLAG_ACCESSOR_MEMBERS,
    make_new, fat_vfs_make_new, protocol, &fat_vfs_proto, locals_dict, &fat_vfs_locals_dict);
