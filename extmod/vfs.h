// The virtual filesystem layer: the mount table joining the mounted
// filesystems into one path space, the lookup of the mount that owns a
// path, the Python-level filesystem functions that forward to it, and the
// block-device record through which a FAT volume reaches its device.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/builtin.h"
#include "py/obj.h"

// One record of the mount table.  The drive's record is static; records
// made by mount live on the collected heap.
struct ql_vfs_mount_t {
    ql_ptr<const char> str;  // the mount path, starting with "/" (not copied)
    ql_uint_t len;           // its length; 0 in the drive's record: not mounted
    // The same path in the 8.3 aliases of its folders (as many names as
    // str), or null when no folder on the way has one of its own.
    ql_ptr<const char> alias;
    // The keys (f_name_key) of the first name of str and of alias, which a
    // path's first name must share to reach the mount; 0: any path may.
    uint32_t first_key;
    uint32_t alias_key;
    ql_obj_t obj;            // the filesystem object
    ql_ptr<ql_vfs_mount_t> next;
};

// Markers a lookup answers besides a record.
#define QL_VFS_ROOT ((ql_vfs_mount_t *)nullptr)
#define QL_VFS_NONE ((ql_vfs_mount_t *)1)

// Block-device flag bits.
enum : uint16_t {
    BLOCKDEV_NATIVE_FUNCS = 0x01,               // slot [2] of each group holds a native function
    BLOCKDEV_HAS_IOCTL = 0x04,                  // the device has an ioctl (native or method)
    BLOCKDEV_UNFORMATTED = 0x08,                // no filesystem when the VfsFat was made
    BLOCKDEV_WRITABLE_BY_USB = 0x10,            // a host may write; programs may not under protection
    BLOCKDEV_CONCURRENT_WRITE_PROTECTED = 0x20, // program and host writes exclude each other
    BLOCKDEV_LOCKED = 0x40,                     // some writer holds the block device
    BLOCKDEV_IGNORE_WRITE_PROTECTION = 0x80,    // writes allowed whatever 0x10 and 0x20 say
};

// Block-device requests.
enum {
    QL_BLOCKDEV_IOCTL_INIT = 1,
    QL_BLOCKDEV_IOCTL_DEINIT = 2,
    QL_BLOCKDEV_IOCTL_SYNC = 3,
    QL_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    QL_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    // Native devices only (see lib/fatfs/diskio.h): the next write, from
    // block arg, is fresh; the blocks one sync makes reach the device whole;
    // commit first when arg more blocks would not fit (answers 1 when it
    // did); at the entry of every volume call, whether the device is still
    // there (one gone for good stops the call by raising, as its failed
    // reads and writes do).
    QL_BLOCKDEV_IOCTL_FRESH = 0x100,
    QL_BLOCKDEV_IOCTL_COMMIT_ROOM = 0x101,
    QL_BLOCKDEV_IOCTL_MAKE_ROOM = 0x102,
    QL_BLOCKDEV_IOCTL_PRESENT = 0x103,
};

// Native block-device functions: read and write answer 0 on success; ioctl
// answers whether it handled the request, its answer in *out_value.
typedef uint32_t (*ql_vfs_blockdev_rw_fun_t)(ql_obj_t self, uint8_t *buf, uint32_t block_num, uint32_t num_blocks);
typedef bool (*ql_vfs_blockdev_ioctl_fun_t)(ql_obj_t self, uint32_t cmd, uint32_t arg, ql_int_t *out_value);

// How a FAT volume reads and writes blocks.  For a Python device each group
// holds the bound method and self, then room for the call's arguments; for
// a native device (BLOCKDEV_NATIVE_FUNCS) it holds None, self and the
// native function.  writeblocks[0] null: the device is read-only.
struct ql_vfs_blockdev_t {
    uint16_t flags;
    uint16_t calls_under_way;  // Python device calls not yet returned (nested)
    ql_uint_t block_size;
    ql_obj_t readblocks[5];
    ql_obj_t writeblocks[5];
    union {
        ql_obj_t ioctl[4];
        struct {
            ql_obj_t sync[2];
            ql_obj_t count[2];
        } old;
    } u;
};

// A native function as the word in slot [2], and back.
template <class F>
ql_obj_t ql_vfs_blockdev_native(F fun) {
    return ql_code_ref<F>::from_native(fun);
}
template <class F>
F ql_vfs_blockdev_native_fun(ql_obj_t word) {
    ql_code_ref<F> ref;
    ref.addr = word;
    return ref.get();
}

// A native block device (an SD card) names its functions in its type's
// protocol slot; a FAT volume over it calls them without Python.
struct ql_vfs_blockdev_native_proto_t {
    uint16_t name;  // QL_QSTR_protocol_blockdev
    ql_vfs_blockdev_rw_fun_t readblocks;
    ql_vfs_blockdev_rw_fun_t writeblocks;
    ql_vfs_blockdev_ioctl_fun_t ioctl;
};

// The flags, block size and slots of a record over the Python object bdev
// (an object with readblocks, and writeblocks and ioctl or sync and count
// when it has them, or a native block device).  AttributeError without
// readblocks.
void ql_vfs_blockdev_init(ql_vfs_blockdev_t *self, ql_obj_t bdev);
// 0 or a negative errno; -EROFS (-30) for a write without writeblocks.
int ql_vfs_blockdev_read(ql_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int ql_vfs_blockdev_write(ql_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);
// The request's answer; None when the device does not handle it.
// While a Python device's call runs, its record counts it (the volume is
// busy: it is not unmounted) and queued finalisers wait; the view of the
// blocks it gets is released when it returns.
ql_obj_t ql_vfs_blockdev_ioctl(ql_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg);
// The object behind the record: the device itself, or for one whose
// readblocks is a plain function, that function.  Two records with one
// device reach the same blocks.
ql_obj_t ql_vfs_blockdev_device(const ql_vfs_blockdev_t *self);

// The protocol record a filesystem type may put in its protocol slot.
struct ql_vfs_proto_t {
    uint16_t name;  // QL_QSTR_protocol_vfs
    ql_import_stat_t (*import_stat)(void *self, const char *path);
};

// The mount that owns path (a record, QL_VFS_ROOT or QL_VFS_NONE) and the
// path inside it.  Names are read as the drive reads them (either case, runs
// of separators as one, "." and "..", no trailing dots or spaces), so such
// a spelling of a mount point's folder reaches the volume mounted there (its
// 8.3 alias too); the path inside is "/" for the mount point itself.  The
// path is absolute (a relative one is read from "/"): Python's callers make
// it so first (common_hal_os_path_abspath), after the current folder.
ql_vfs_mount_t *ql_vfs_lookup_path(const char *path, const char **path_out);
// Whether path, read the same way, names the folder vfs is mounted on or a
// folder that holds it.
bool ql_vfs_path_holds_mount_point(const char *path, const ql_vfs_mount_t *vfs);
// Whether path names a folder some volume is mounted on or one that holds
// it: such a folder is neither renamed nor removed while it is mounted on.
bool ql_vfs_holds_mount_point(const char *path);
// OSError EBUSY ("A volume is mounted there") when ql_vfs_holds_mount_point.
void ql_vfs_refuse_mount_point(const char *path);
// The current folder goes back to "/" when the volume holding it is
// unmounted.
void ql_vfs_leave_unmounted_folder(void);
// Fills a new record's str, len, alias and keys for the absolute mount
// path: the folders' own names as the root filesystem keeps them (whatever
// case or 8.3 alias the path spells them with), and their 8.3 aliases; the
// path as it is when the root filesystem is not FAT or does not hold the
// folders.
void ql_vfs_name_mount_point(ql_vfs_mount_t *record, const char *path);
// The text of a str or bytes path; ValueError "embedded null byte" when it
// holds a NUL, which would cut the path short.
const char *ql_vfs_path_str(ql_obj_t path_in);
// Calls method of the owner's filesystem object with n_args (at most 2)
// arguments; ENODEV for no mount, EPERM for the virtual root.
ql_obj_t ql_vfs_proxy_call(ql_vfs_mount_t *vfs, qstr method, size_t n_args, const ql_obj_t *args);

// The Python-level functions.
ql_obj_t ql_vfs_mount(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);
ql_obj_t ql_vfs_umount(ql_obj_t mnt_in);
ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);
ql_obj_t ql_vfs_chdir(ql_obj_t path_in);
ql_obj_t ql_vfs_getcwd(void);
ql_obj_t ql_vfs_ilistdir(size_t n_args, const ql_obj_t *args);
ql_obj_t ql_vfs_listdir(size_t n_args, const ql_obj_t *args);
ql_obj_t ql_vfs_mkdir(ql_obj_t path_in);
ql_obj_t ql_vfs_remove(ql_obj_t path_in);
ql_obj_t ql_vfs_rename(ql_obj_t old_path_in, ql_obj_t new_path_in);
ql_obj_t ql_vfs_rmdir(ql_obj_t path_in);
ql_obj_t ql_vfs_stat(ql_obj_t path_in);
ql_obj_t ql_vfs_statvfs(ql_obj_t path_in);

QL_DECLARE_CONST_FUN_OBJ_KW(ql_vfs_mount_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_umount_obj);
QL_DECLARE_CONST_FUN_OBJ_KW(ql_vfs_open_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_chdir_obj);
QL_DECLARE_CONST_FUN_OBJ_0(ql_vfs_getcwd_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_vfs_ilistdir_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_vfs_listdir_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_mkdir_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_remove_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ql_vfs_rename_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_rmdir_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_stat_obj);
QL_DECLARE_CONST_FUN_OBJ_1(ql_vfs_statvfs_obj);

// Whether a record of the mount table holds the filesystem object.
bool ql_vfs_is_mounted(ql_obj_t fs);

// The interpreter clean-up: unmounts every record on the collected heap and
// makes the last (root) record current.
void ql_vfs_unmount_heap_mounts(void);
// The same for the record on the collected heap that holds `fs`, if any.
void ql_vfs_unmount_heap_mount(ql_obj_t fs);
// The filesystem objects of the records on the collected heap, in the
// table's order, up to `max` of them; answers how many.
size_t ql_vfs_heap_mounts(ql_obj_t *out, size_t max);

// Whether obj is a FAT file opened in byte mode.
bool ql_obj_is_fileio(ql_obj_t obj);
