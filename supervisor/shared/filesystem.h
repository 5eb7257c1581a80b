// The drive: the board's one built-in FAT volume "BRASSWICK" on the flash
// partition, its set-up at start-up, the delayed flush of the port's page
// cache, the write guards that decide who may write a FAT mount, and the
// lookup of the FAT mount that holds a path.
#pragma once
#include <cstdint>
#include "extmod/vfs_fat.h"

// Any mounted filesystem object: `common` reaches the block-device flags of
// every mount, `fat` is the whole FAT record.
union supervisor_vfs_t {
    struct {
        ql_obj_base_t base;
        ql_vfs_blockdev_t blockdev;
    } common;
    fs_user_mount_t fat;
};

// Mounts the drive at "/", formatting and filling it (label, /sd with its
// placeholder, /lib, an empty /settings.toml, /code.py) when it has no
// filesystem and create_allowed, or always with force_create.  True when
// the drive is mounted; the mount table and the current mount are the
// drive's record then.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes the page cache back and frees it; resets the flush countdown.
// False when flash could not take the data (it stays cached).
bool filesystem_flush(void);
// The tick hook (interrupt context: only the countdown) and the background
// hook (the flush the countdown asked for).
void filesystem_tick(void);
// The countdown of ticks the tick left out while it rested (tick.h).
void filesystem_ticks_skipped(uint64_t ticks);
void filesystem_background(void);
bool filesystem_present(void);
supervisor_vfs_t *filesystem_brasswick(void);
// The FAT mount holding the absolute path, and the path inside it ("/" for
// the mount point itself); null when no mount owns it.
supervisor_vfs_t *filesystem_for_path(const char *path_in, const char **path_under_mount);

// What the web service's transfers hold of the FAT volumes, so that the
// program's file work takes them into account.  Null hooks: no service.
struct filesystem_service_hooks_t {
    // Called before a FAT volume is unmounted (each unmount, the program's
    // own and the clean-up's), while the volume still works: the service
    // ends its transfers on it there.
    void (*unmounting)(supervisor_vfs_t *vfs);
    // Called after a volume is mounted: one mounted over a transfer's path
    // hides the transfer's volume there, and the service ends the transfer.
    void (*mounted)(void);
    // Whether the service writes a file of the volume inside the folder
    // `folder` (a path within the volume; null: anywhere on the volume).
    bool (*writes_within)(supervisor_vfs_t *vfs, const char *folder);
};
void filesystem_set_service_hooks(const filesystem_service_hooks_t *hooks);
void filesystem_unmounting(supervisor_vfs_t *vfs);
void filesystem_mounted(void);
// Files the service holds open for writing on the volume (0 or 1): such a
// file does not keep the volume from being unmounted, as the unmount ends
// the service's transfer first.
int filesystem_service_writers(supervisor_vfs_t *vfs);
// Whether the service writes a file inside `folder` of the volume: the
// folder may not be renamed meanwhile (EBUSY).
bool filesystem_service_writes_within(supervisor_vfs_t *vfs, const char *folder);

// A FAT volume's block device at work (a read, a write, a sync).  A card's
// transfer lets background work run while the FAT engine is inside one of
// its calls, so the supervisor's own file work waits while this is true:
// it would start another call on the volume under that one.  The count is
// the calling thread's.
void filesystem_device_work(bool starts);
bool filesystem_device_busy(void);

// Write guards.
void filesystem_set_writable_by_usb(supervisor_vfs_t *vfs, bool usb_writable);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_concurrent_write_protection(supervisor_vfs_t *vfs, bool concurrent_write_protection);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore);
bool filesystem_is_writable_by_python(supervisor_vfs_t *vfs);
// The counted mount lock: holders nest; false only when the block device
// was taken with blockdev_lock by a writer that does not count.
bool filesystem_lock(supervisor_vfs_t *vfs);
void filesystem_unlock(supervisor_vfs_t *vfs);
bool blockdev_lock(supervisor_vfs_t *vfs);
void blockdev_unlock(supervisor_vfs_t *vfs);

// FAT time stamps: a caller's packed FAT date and time in force for the
// entries the FAT engine writes next (0 clears it), and nanoseconds since 1970 packed
// as a FAT date and time.
void override_fattime(uint32_t time);
uint32_t fattime_from_ns(uint64_t ns);
// The clock of the FAT time stamps: the board's real-time clock, which the
// port installs at start-up.  Without one, file times count uptime from
// 2000-01-01 00:00:00.
struct timeutils_struct_time_t;
void filesystem_set_clock(void (*get_time)(timeutils_struct_time_t *tm));

// The port services the drive calls: tick requests while the cache is dirty.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
