// The drive's set-up, its delayed flush, the write guards with the counted
// mount lock, and the lookup of the FAT mount that holds a path.
#include "supervisor/shared/filesystem.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "supervisor/internal_flash.h"
#include "supervisor/shared/drive_making.h"
#include "py/qlstate.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/fs_api.h"
#include "shared/runtime/drive_path.h"

namespace {

// The drive's records: static, so they survive soft reboots.
fs_user_mount_t _brasswick_mount;
ql_vfs_mount_t _brasswick_vfs;

// The flush countdown in supervisor ticks, and the flush it asks for.
constexpr uint32_t kFlushIntervalTicks = 1000;
volatile uint32_t filesystem_flush_interval_ms = kFlushIntervalTicks;
volatile bool filesystem_flush_requested;

// A new drive (drive_making.h), its format committed before the first
// files.  A failure leaves it unmounted; it stays unfinished until the label
// names it, last, so a start that finds a drive whose making a cut ended
// finds no drive and makes it again.
bool create_drive(FATFS *fatfs) {
    const char *step;
    if (drive_make(fatfs, FM_ANY | FM_UNFINISHED, supervisor_flash_flush, &step) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

fs_user_mount_t *mount_of_vfs(supervisor_vfs_t *vfs) {
    return &vfs->fat;
}

uint16_t &flags_of(supervisor_vfs_t *vfs) {
    return vfs->common.blockdev.flags;
}

void set_flag(supervisor_vfs_t *vfs, uint16_t flag, bool on) {
    if (on) {
        flags_of(vfs) |= flag;
    } else {
        flags_of(vfs) &= (uint16_t)~flag;
    }
}

// Syncs through the FAT engine, so the sector its window holds joins what
// the page cache commits: flash then holds a state no call left half done.
bool sync_drive(void) {
    FATFS *fatfs = &_brasswick_mount.fatfs;
    return fatfs->fs_type != 0 ? f_syncfs(fatfs) == FR_OK : supervisor_flash_flush();
}

} // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    _brasswick_mount.blockdev.flags = 0;
    _brasswick_vfs.len = 0;
    supervisor_flash_init_vfs(&_brasswick_mount);
    FATFS *fatfs = &_brasswick_mount.fatfs;
    FRESULT res = f_mount(fatfs);
    // A drive is made only where none is: a volume someone else made,
    // which the board cannot use, ends the board instead, left as it was.
    fat_verdict verdict = FAT_VERDICT_NONE;
    char why[160];
    if (res == FR_NO_FILESYSTEM && !force_create && f_verdict(fatfs, &verdict, why, sizeof why) == FR_OK &&
        verdict != FAT_VERDICT_NONE) {
        if (verdict == FAT_VERDICT_USABLE) {
            snprintf(why, sizeof why, "a FAT volume it cannot mount");
        }
        char line[200];
        snprintf(line, sizeof line, "a volume the board cannot use (%s)", why);
        supervisor_flash_refuse_volume(line);
    }
    if ((res == FR_NO_FILESYSTEM && create_allowed) || force_create) {
        if (!create_drive(fatfs)) {
            return false;
        }
    } else if (res != FR_OK) {
        return false;
    }
    _brasswick_vfs.str = "/";
    _brasswick_vfs.len = 1;
    _brasswick_vfs.obj = QL_OBJ_FROM_PTR(&_brasswick_mount);
    _brasswick_vfs.next = nullptr;
    QL_STATE_VM(vfs_mount_table) = &_brasswick_vfs;
    QL_STATE_VM(vfs_cur) = &_brasswick_vfs;
    return true;
}

bool filesystem_flush(void) {
    filesystem_flush_interval_ms = kFlushIntervalTicks;
    bool flushed = sync_drive();
    return supervisor_flash_release_cache() && flushed;
}

void filesystem_tick(void) {
    uint32_t left = filesystem_flush_interval_ms;
    if (left == 0) {
        return;
    }
    if (left == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = kFlushIntervalTicks;
    } else {
        filesystem_flush_interval_ms = left - 1;
    }
}

void filesystem_ticks_skipped(uint64_t ticks) {
    // The tick rests only with the drive clean, and a write that dirties
    // it brings the tick back at once (its hold), so a flush due meanwhile
    // would have found nothing to write: only the countdown's step counts.
    uint32_t left = filesystem_flush_interval_ms;
    if (left == 0 || ticks == 0) {
        return;
    }
    if (ticks >= left) {
        ticks = (ticks - left) % kFlushIntervalTicks;
        left = kFlushIntervalTicks;
    }
    filesystem_flush_interval_ms = left - (uint32_t)ticks;
}

void filesystem_background(void) {
    if (!filesystem_flush_requested) {
        return;
    }
    filesystem_flush_interval_ms = kFlushIntervalTicks;
    sync_drive();
    filesystem_flush_requested = false;
}

bool filesystem_present(void) {
    return _brasswick_vfs.len != 0;
}

supervisor_vfs_t *filesystem_brasswick(void) {
    return filesystem_present() ? reinterpret_cast<supervisor_vfs_t *>(&_brasswick_mount) : nullptr;
}

supervisor_vfs_t *filesystem_for_path(const char *path_in, const char **path_under_mount) {
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path_in, &inner);
    if (vfs == QL_VFS_NONE) {
        return nullptr;
    }
    if (vfs == QL_VFS_ROOT) {
        *path_under_mount = path_in;
        return filesystem_brasswick();
    }
    *path_under_mount = inner;
    return ql_obj_to_ptr<supervisor_vfs_t>(vfs->obj);
}

namespace {
const filesystem_service_hooks_t *_service;
// Counted per thread: the calls under way that matter are the calling
// thread's own.  Another thread's call suspended inside the engine (a sound
// source's read code that sleeps on the audio output's thread) must not
// hold the supervisor's file work off for as long as it waits.
thread_local uint32_t _device_work;
} // namespace

DRIVE_PATH void filesystem_device_work(bool starts) {
    _device_work = starts ? _device_work + 1 : _device_work - 1;
}

bool filesystem_device_busy(void) {
    return _device_work != 0;
}

void filesystem_set_service_hooks(const filesystem_service_hooks_t *hooks) {
    _service = hooks;
}

void filesystem_unmounting(supervisor_vfs_t *vfs) {
    if (_service != nullptr) {
        _service->unmounting(vfs);
    }
}

void filesystem_mounted(void) {
    if (_service != nullptr) {
        _service->mounted();
    }
}

int filesystem_service_writers(supervisor_vfs_t *vfs) {
    return filesystem_service_writes_within(vfs, nullptr) ? 1 : 0;
}

bool filesystem_service_writes_within(supervisor_vfs_t *vfs, const char *folder) {
    return _service != nullptr && _service->writes_within(vfs, folder);
}

void filesystem_set_writable_by_usb(supervisor_vfs_t *vfs, bool usb_writable) {
    set_flag(vfs, BLOCKDEV_WRITABLE_BY_USB, usb_writable);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(reinterpret_cast<supervisor_vfs_t *>(&_brasswick_mount), usb_writable);
}

void filesystem_set_concurrent_write_protection(supervisor_vfs_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, BLOCKDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(reinterpret_cast<supervisor_vfs_t *>(&_brasswick_mount),
                                               concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore) {
    set_flag(reinterpret_cast<supervisor_vfs_t *>(vfs), BLOCKDEV_IGNORE_WRITE_PROTECTION, ignore);
}

DRIVE_PATH bool filesystem_is_writable_by_python(supervisor_vfs_t *vfs) {
    uint16_t flags = flags_of(vfs);
    if (flags & BLOCKDEV_IGNORE_WRITE_PROTECTION) {
        return true;
    }
    uint16_t both = BLOCKDEV_WRITABLE_BY_USB | BLOCKDEV_CONCURRENT_WRITE_PROTECTED;
    return (flags & both) != both;
}

bool blockdev_lock(supervisor_vfs_t *vfs) {
    if (flags_of(vfs) & BLOCKDEV_LOCKED) {
        return false;
    }
    flags_of(vfs) |= BLOCKDEV_LOCKED;
    return true;
}

void blockdev_unlock(supervisor_vfs_t *vfs) {
    flags_of(vfs) &= (uint16_t)~BLOCKDEV_LOCKED;
}

bool filesystem_lock(supervisor_vfs_t *vfs) {
    fs_user_mount_t *fat = mount_of_vfs(vfs);
    if (fat->lock_count == 0 && !blockdev_lock(vfs)) {
        return false;
    }
    fat->lock_count++;
    flags_of(vfs) |= BLOCKDEV_IGNORE_WRITE_PROTECTION;
    return true;
}

void filesystem_unlock(supervisor_vfs_t *vfs) {
    fs_user_mount_t *fat = mount_of_vfs(vfs);
    assert(fat->lock_count > 0 && "unlock without lock");
    if (--fat->lock_count == 0) {
        flags_of(vfs) &= (uint16_t)~(BLOCKDEV_LOCKED | BLOCKDEV_IGNORE_WRITE_PROTECTION);
    }
}
