// The storage module's operations: mounting FAT filesystems in the mount
// table, their write rules, and erasing the drive.
#pragma once
#include "py/obj.h"

// Mounts a VfsFat at the mount path (made absolute), which must be an
// existing directory of the root filesystem (or "/" while nothing is
// mounted there).  Readonly makes it writable by the host instead of
// programs; concurrent write protection is switched on.
void common_hal_storage_mount(ql_obj_t vfs_obj, const char *mount_path, bool readonly);
// Unmount by filesystem object or by exact mount path; OSError EINVAL when
// nothing (other than the drive's own record) matches.
void common_hal_storage_umount_object(ql_obj_t vfs_obj);
void common_hal_storage_umount_path(const char *path);
// The filesystem mounted exactly at the path; OSError EINVAL when none.
ql_obj_t common_hal_storage_getmount(const char *path);
void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection);
// Formats the drive afresh and resets the board; returns only to code the
// run's closes run, whose erasure follows the closes.
void common_hal_storage_erase_filesystem(bool extended);
