// The storage module's work over the mount table and the drive's write
// guards.  Records made here live on the collected heap, so the clean-up
// after each run unmounts them.
#include "shared-bindings/storage/__init__.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t kEraseDelayMs = 1000;

ql_ptr<ql_vfs_mount_t> *table_head(void) {
    return reinterpret_cast<ql_ptr<ql_vfs_mount_t> *>(&QL_STATE_VM(vfs_mount_table));
}

bool is_directory(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_items_t items = ql_obj_get_items_fixed_n(common_hal_os_stat(path), 10);
        bool dir = (ql_obj_get_int(items[0]) & 0x4000) != 0;
        nlr_pop();
        return dir;
    }
    return false;
}

// The removable record mounted at the absolute path, however the path
// spells the mount point: the drive's static root record is not one of them.
ql_vfs_mount_t *record_at(const char *path) {
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inner);
    if (vfs == QL_VFS_ROOT || vfs == QL_VFS_NONE || vfs->len == 1 || strcmp(inner, "/") != 0 ||
        !gc_ptr_on_heap(vfs)) {
        ql_raise_OSError(EINVAL);
    }
    return vfs;
}

// A FAT volume the program still writes is neither handed to the host
// (read-only) nor unmounted (see fat_vfs_refuse_while_busy).
// `writers_it_may_end` are writers the caller ends itself (the web
// service's upload, undone by an unmount).
void refuse_while_writers_open(ql_obj_t vfs_obj, int writers_it_may_end = 0) {
    if (!ql_obj_is_type(vfs_obj, &ql_fat_vfs_type)) {
        return;
    }
    fat_vfs_refuse_while_busy(ql_obj_to_ptr<fs_user_mount_t>(vfs_obj), writers_it_may_end);
}

} // namespace

void common_hal_storage_mount(ql_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *given = common_hal_os_path_abspath(mount_path);
    ql_vfs_mount_t *record = m_new<ql_vfs_mount_t>(1);
    record->obj = vfs_obj;
    record->next = nullptr;
    bool root = strcmp(given, "/") == 0;
    if (!root && !is_directory(given)) {
        ql_raise_RuntimeError(QL_MSG(mount_point_missing));
    }
    // The record holds the folders' own names and aliases, so that every
    // name the drive gives the mount point reaches the volume.
    ql_vfs_name_mount_point(record, given);
    const char *path = record->str;
    root = strcmp(path, "/") == 0;
    // Only a directory of the root filesystem takes a mount: never over or
    // inside another mounted filesystem, and never a second root.
    const char *inner;
    ql_vfs_mount_t *owner = ql_vfs_lookup_path(path, &inner);
    if (owner == QL_VFS_ROOT) {
        for (ql_vfs_mount_t *vfs = *table_head(); vfs != nullptr; vfs = vfs->next) {
            if (vfs->len == 1) {
                ql_raise_OSError(EPERM);
            }
        }
    } else if (owner != QL_VFS_NONE && (root || owner->len != 1)) {
        ql_raise_OSError(EPERM);
    }

    ql_obj_t call[4];
    ql_load_method(vfs_obj, QL_QSTR_mount, call);
    call[2] = ql_obj_new_bool(readonly);
    call[3] = ql_const_false;
    ql_call_method_n_kw(2, 0, call);

    supervisor_vfs_t *vfs = ql_obj_to_ptr<supervisor_vfs_t>(vfs_obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
    record->next = *table_head();
    *table_head() = record;
    filesystem_mounted();
}

// The record leaves the table before the object's umount runs, so an
// error from that method leaves it unmounted.
void common_hal_storage_umount_object(ql_obj_t vfs_obj) {
    ql_ptr<ql_vfs_mount_t> *link = table_head();
    while (*link != nullptr && ((*link)->obj != vfs_obj || !gc_ptr_on_heap(link->get()))) {
        link = &(*link)->next;
    }
    ql_vfs_mount_t *vfs = *link;
    if (vfs == nullptr) {
        ql_raise_OSError(EINVAL);
    }
    // The web service's upload into the volume does not refuse the unmount
    // (the program's own writers do); it is undone once the unmount is
    // certain, and a refused unmount leaves it going on.
    bool fat = ql_obj_is_type(vfs_obj, &ql_fat_vfs_type);
    supervisor_vfs_t *fs = ql_obj_to_ptr<supervisor_vfs_t>(vfs_obj);
    refuse_while_writers_open(vfs_obj, fat ? filesystem_service_writers(fs) : 0);
    if (fat) {
        filesystem_unmounting(fs);
    }
    *link = vfs->next;
    if (QL_STATE_VM(vfs_cur).get() == vfs) {
        ql_vfs_leave_unmounted_folder();
    }
    ql_obj_t call[2];
    ql_load_method(vfs_obj, QL_QSTR_umount, call);
    ql_call_method_n_kw(0, 0, call);
}

void common_hal_storage_umount_path(const char *path) {
    common_hal_storage_umount_object(record_at(common_hal_os_path_abspath(path))->obj);
}

ql_obj_t common_hal_storage_getmount(const char *path) {
    const char *full = common_hal_os_path_abspath(path);
    if (strcmp(full, "/") == 0 && filesystem_present()) {
        return QL_OBJ_FROM_PTR(filesystem_brasswick());
    }
    return record_at(full)->obj;
}

void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection) {
    const char *full = common_hal_os_path_abspath(path);
    const char *inner;
    supervisor_vfs_t *vfs = filesystem_for_path(full, &inner);
    // Only a FAT mount point itself: "/" names the drive, and any other
    // path must be exactly where a filesystem is mounted.
    if (vfs == nullptr || vfs->common.base.type.get() != &ql_fat_vfs_type || strcmp(inner, "/") != 0) {
        ql_raise_OSError(EINVAL);
    }
    if (readonly) {
        refuse_while_writers_open(QL_OBJ_FROM_PTR(vfs));
    }
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
}

// Ctrl-C or the board's end in the wait keeps the drive: the pending
// exception stops the program instead.  The program's files close, and an
// upload under way is undone, before the format, which they would otherwise
// write into; an end asked for by then ends the board with the drive kept.
void common_hal_storage_erase_filesystem(bool extended) {
    if (!supervisor_wait_ms(kEraseDelayMs, SUPERVISOR_WAIT_IN_PROGRAM)) {
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    supervisor_reset_board(true);
}
