// VfsFat, the filesystem class of every FAT volume (the drive, SD cards,
// any block device a program mounts), and its file objects.
#pragma once
#include "extmod/vfs.h"
#include "py/gc.h"
#include "lib/fatfs/ff.h"

struct fat_held_blocks_t;

// A mounted FAT filesystem: the object of class VfsFat.  fatfs.drv points
// back to the record, so the disk hooks find the block device.
struct fs_user_mount_t {
    ql_obj_base_t base;
    ql_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
    // The device's turn this record took when it last opened the volume
    // (0: never): see fat_vfs_device_turn_is_current.
    uint64_t device_turn;
    // Blocks the record owes its device (null: none): what a failed or
    // stopped close left, settled while the record was mounted read-only.
    // Its reads see them; the device gets them once the record may write
    // it again (fat_vfs_hold_writes).
    ql_ptr<fat_held_blocks_t> held;
};

extern const ql_obj_type_t ql_fat_vfs_type;
extern const ql_obj_type_t ql_type_vfs_fat_fileio;
extern const ql_obj_type_t ql_type_vfs_fat_textio;

// OSError with the errno of a FAT engine result.
QL_NORETURN void ql_raise_OSError_fresult(FRESULT res);
// The errno of a FAT engine result.  When the call failed because its block
// device raised an exception (a Python device's error, Ctrl-C), that
// exception is raised instead.
int ql_errno_from_fresult(FRESULT res);
// `call` (a FAT engine call) again when it found the volume's table of open
// files full (FR_TOO_MANY_OPEN_FILES) or its file open for writing
// (FR_LOCKED), after files the program dropped without closing them are
// collected and closed: they hold their slots and write locks until their
// finalisers run (those on a Python device's volume after the collection,
// through the device's code), and a file a Ctrl-C took from the program
// before anything held it is such a file.  A stop during those closes ends
// the call with its first result, the stop pending.
template <typename Call>
FRESULT fat_vfs_after_dropped_files(Call call) {
    FRESULT res = call();
    if ((res == FR_TOO_MANY_OPEN_FILES || res == FR_LOCKED) && gc_collect_and_finalise()) {
        res = call();
    }
    return res;
}
ql_import_stat_t fat_vfs_import_stat(void *self, const char *path);
// OSError EBUSY while the volume may be neither unmounted nor made
// read-only: a file open for writing (beyond `writers_it_may_end`, which the
// caller ends itself) would have what it has still to write refused or
// lost, and from inside a call of its own device the operation that called
// the device goes on with the volume.  Files open for reading do not count.
// Then what stopped or failed calls left unwritten (a close's file still to
// be settled, clusters to free) is written, while the volume may still be
// written: a change of its mode or life neither hides that from its readers
// nor has a read-only volume written to finish it.  A write that fails
// refuses the change with the device's error.
void fat_vfs_refuse_while_busy(fs_user_mount_t *vfs, int writers_it_may_end);
// OSError EBUSY for the writers and device calls above only.
void fat_vfs_refuse_while_writing(fs_user_mount_t *vfs, int writers_it_may_end);
// Whether another VfsFat, mounted, works over vfs's device.  Two volume
// records over one device each keep their own FAT window and free-cluster
// hint, so both would hand out the same clusters: only the mounted one uses
// the device, and the other answers OSError EBUSY (also for mkfs).
bool fat_vfs_device_mounted_elsewhere(const fs_user_mount_t *vfs);
// Whether another VfsFat, unmounted and the device's last user, has a file
// open for writing over vfs's device: that record holds the device as a
// mounted one does (OSError EBUSY to the others), or its file's unwritten
// data would be refused and lost.
bool fat_vfs_device_written_elsewhere(const fs_user_mount_t *vfs);
// Before `user` (a record, or null for the device's own end) uses
// `device`: the unmounted record that last used it and has a file open for
// writing refuses with OSError EBUSY (its file's unwritten data would be
// lost); one that holds only what a failed or stopped close left writes
// that first, through its own record, as its next use would, so the file
// keeps every byte its writes accepted whether that record is still used
// or was dropped.  A device that fails again raises its error and the
// record holds the device still, for the next try.  `formatting` (mkfs):
// what the record holds goes unwritten with the volume the format replaces.
void fat_vfs_settle_device_for(ql_obj_t device, const fs_user_mount_t *user, bool formatting);
// During a collection: keeps alive the unmounted records that hold what a
// failed or stopped close left, dropped by the program or not, until that
// is written (by their own next use or the device's next user).
void fat_vfs_gc_collect(void);
// For the run's clean-up: the unmounted records that hold what a failed or
// stopped close left (as gc_finalise_now's ends, so the files their devices
// use close after them), and one such record's last try at writing it
// (errors dropped; after it the record no longer holds its device), also
// of a record just unmounted (what a read-only mount held; any object).
size_t fat_vfs_unsettled_records(ql_obj_t *out, size_t max);
void fat_vfs_settle_at_the_end(ql_obj_t record);
// From now on what the engine writes through vfs stays in the record
// (vfs->held), and the device is not asked to sync, while the record may
// not write; once it may, its next call, write or sync writes the held
// blocks first, in the order they came (a device that fails keeps the rest
// held for the next try).
void fat_vfs_hold_writes(fs_user_mount_t *vfs);
// Whether the record owes its device work: what a failed or stopped call
// left (f_unfinished), or blocks it holds.
bool fat_vfs_owes(const fs_user_mount_t *vfs);
// Records that vfs opens its volume afresh: the device's turn is its now.
void fat_vfs_take_device_turn(fs_user_mount_t *vfs);
// Whether vfs's view of its volume is still the device's: false once
// another record (mounted or not) opened the device since vfs did, so
// vfs's cached FAT sector and free-cluster hint may be out of date and it
// must open the volume afresh.  A mounted record none has followed is
// current, also when the turn was forgotten.
bool fat_vfs_device_turn_is_current(const fs_user_mount_t *vfs);
// Called by a native block device before it stops serving `device`: every
// mounted FAT volume over it writes back what it holds and ends its files
// and directories, as an unmount does, and stays mounted over a device that
// no longer answers.  OSError EBUSY, with nothing changed, while one of
// them, or an unmounted record over the device, has a file open for writing
// (its unwritten data would be lost) or is inside a call of its device; the
// error of a write-back that fails, with nothing ended.
void fat_vfs_device_ends(ql_obj_t device);
// fat_vfs_open(self, path, mode): a file object.
ql_obj_t fat_vfs_open(ql_obj_t self_in, ql_obj_t path_in, ql_obj_t mode_in);
