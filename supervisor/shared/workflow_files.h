// The file operations a workflow (the web service's file API) performs on
// the mounted FAT filesystems: move, make a directory (with its parents),
// delete a file or a whole tree.
//
// Paths are absolute paths of the mount table.  Each operation finds the
// FAT filesystem that owns its path, holds that filesystem's lock
// (filesystem_lock) while it works and releases it on every way out, so it
// never runs while another writer holds the block device.  Results are FAT
// result codes, never exceptions:
//   FR_OK                done;
//   FR_NO_PATH           no FAT filesystem the supervisor's file API can use
//                        owns the path (or a move's destination);
//   WORKFLOW_OTHER_VOLUME (move) the destination is on another filesystem:
//                        a rename cannot carry the file there;
//   WORKFLOW_MOUNT_POINT (move, delete) a volume is mounted at the path or
//                        below it: the folder it is mounted on stays;
//   FR_INTO_ITSELF       (move) a folder would go into itself or a folder
//                        below it;
//   FR_WRITE_PROTECTED   the block device is held by another writer;
//   FR_EXIST             (mkdir) the directory or the mount point exists;
//   FR_INT_ERR           (delete) the tree is too deep for the stack: it is
//                        left partly deleted;
//   any other code       the file API's own (fs_api.h).
// Main thread only; no interpreter needs to run.
#pragma once
#include <cstdint>

#include "supervisor/shared/fs_api.h"

// Results of the workflow's own checks, under codes the FAT engine never
// answers to a rename or a delete.
constexpr supervisor_fs_err_t WORKFLOW_OTHER_VOLUME = FR_INVALID_DRIVE;
constexpr supervisor_fs_err_t WORKFLOW_MOUNT_POINT = FR_NOT_ENABLED;

// Renames old_path to new_path within one filesystem.
supervisor_fs_err_t supervisor_workflow_move(const char *old_path, const char *new_path);
// Creates one directory stamped with mtime_ns (nanoseconds since 1970, 0
// for the clock's time).
supervisor_fs_err_t supervisor_workflow_mkdir(uint64_t mtime_ns, const char *path);
// Creates the directory and every missing parent; FR_EXIST when the final
// directory already exists.  path is cut and restored during the call.
supervisor_fs_err_t supervisor_workflow_mkdir_parents(uint64_t mtime_ns, char *path);
// Deletes a file, or a directory with everything in it.
supervisor_fs_err_t supervisor_workflow_delete_recursive(const char *path);
// Deletes everything inside the directory at path (inside fs), leaving it
// empty.  The caller holds fs's lock.
supervisor_fs_err_t supervisor_workflow_delete_directory_contents(supervisor_vfs_t *fs, const char *path);
