// The supervisor's file API over FAT mounts: files and directories without
// Python objects, usable when no interpreter runs.  Every operation answers
// a FAT engine result code and none raises.
#pragma once
#include <cstddef>
#include <cstdint>
#include "supervisor/shared/filesystem.h"

typedef FRESULT supervisor_fs_err_t;

// Open flags.
#define SUPERVISOR_VFS_READ 0x1
#define SUPERVISOR_VFS_WRITE 0x2
#define SUPERVISOR_VFS_CREATE_IF_MISSING 0x4   // open, creating a missing file
#define SUPERVISOR_VFS_CREATE_OR_TRUNCATE 0x8  // create, or truncate an existing file (0x4 ignored)

// A file handle owned by the caller.
struct supervisor_vfs_file_t {
    bool open;
    uint32_t fattime;  // packed FAT time stamped at close, 0: none
    union {
        FIL fat;
    } file;
};

struct supervisor_vfs_dir_t {
    bool open;
    union {
        FF_DIR fat;
    } dir;
};

// Whether vfs is a FAT mount over a native block device (the drive, cards).
bool supervisor_vfs_supported(supervisor_vfs_t *vfs);
// mtime_ns (nanoseconds since 1970, 0 for none) becomes the time of the
// entry this handle creates or writes.
supervisor_fs_err_t supervisor_vfs_open_file(supervisor_vfs_t *vfs, const char *path, uint32_t flags,
                                             uint64_t mtime_ns, supervisor_vfs_file_t *file);
// Opens a file for a read the caller finishes, up to the close, before
// anything else can use the volume (no program code, no service pass runs
// in between): it takes no place in the volume's table of files open for
// reading, so the files the program holds do not refuse it.
supervisor_fs_err_t supervisor_vfs_open_brief(supervisor_vfs_t *vfs, const char *path, supervisor_vfs_file_t *file);
supervisor_fs_err_t supervisor_vfs_close_file(supervisor_vfs_file_t *file);
supervisor_fs_err_t supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, size_t len, size_t *bytes_read);
// A count below len with FR_OK: the volume is full.
supervisor_fs_err_t supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, size_t len,
                                              size_t *bytes_written);
supervisor_fs_err_t supervisor_vfs_seek_file(supervisor_vfs_file_t *file, size_t offset);
size_t supervisor_vfs_tell_file(supervisor_vfs_file_t *file);
size_t supervisor_vfs_file_size(supervisor_vfs_file_t *file);
supervisor_fs_err_t supervisor_vfs_truncate_file(supervisor_vfs_file_t *file);
// Each output may be null.
supervisor_fs_err_t supervisor_vfs_stat(supervisor_vfs_t *vfs, const char *path, bool *is_dir, size_t *size,
                                        uint64_t *mtime_ns);
supervisor_fs_err_t supervisor_vfs_mkdir(supervisor_vfs_t *vfs, const char *path, uint64_t mtime_ns);
// An entry's attribute bits (AM_RDO, AM_HID, AM_SYS, AM_DIR, AM_ARC).
supervisor_fs_err_t supervisor_vfs_get_attributes(supervisor_vfs_t *vfs, const char *path, uint8_t *attributes);
// Sets the bits of `mask` (of AM_RDO, AM_HID, AM_SYS, AM_ARC) to those of
// `attributes`.
supervisor_fs_err_t supervisor_vfs_set_attributes(supervisor_vfs_t *vfs, const char *path, uint8_t attributes,
                                                  uint8_t mask);
supervisor_fs_err_t supervisor_vfs_rename(supervisor_vfs_t *vfs, const char *old_path, const char *new_path);
supervisor_fs_err_t supervisor_vfs_unlink(supervisor_vfs_t *vfs, const char *path);
supervisor_fs_err_t supervisor_vfs_opendir(supervisor_vfs_t *vfs, const char *path, supervisor_vfs_dir_t *dir);
// An empty name (and FR_OK) at the end of the directory; a longer name than
// name_len - 1 bytes is cut.
supervisor_fs_err_t supervisor_vfs_readdir(supervisor_vfs_dir_t *dir, char *name, size_t name_len, bool *is_dir,
                                           size_t *size, uint64_t *mtime_ns);
supervisor_fs_err_t supervisor_vfs_closedir(supervisor_vfs_dir_t *dir);
// Cluster size in bytes, clusters, free clusters; each output may be null.
supervisor_fs_err_t supervisor_vfs_statfs(supervisor_vfs_t *vfs, size_t *block_size, size_t *total_blocks,
                                          size_t *free_blocks);
