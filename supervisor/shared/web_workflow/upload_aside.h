// The file an upload is written into before it replaces its target, so
// that an upload that breaks off leaves the old file (or, for a new one, no
// file).  It lies at the root of the target's drive, hidden and marked as
// the system's while it is incomplete; no file the board writes for a user
// carries that mark, so a leftover of the service (a board stopped
// mid-upload) is told apart from a user's file of the same name, and only
// the leftover is removed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "supervisor/shared/fs_api.h"

// Room for the name of a file aside and its NUL.
constexpr size_t UPLOAD_ASIDE_NAME_SIZE = 20;

// Removes the service's leftovers on fs and creates a fresh file aside,
// open for writing and stamped with mtime_ns, whose name goes to `name`.
// The caller holds fs's lock.
supervisor_fs_err_t upload_aside_create(supervisor_vfs_t *fs, uint64_t mtime_ns, supervisor_vfs_file_t *file,
                                        char name[UPLOAD_ASIDE_NAME_SIZE]);
// Puts the closed file aside in place of `target`, replacing a file of that
// name.  On an error the file aside is gone and the target as it was
// (except where the error came between the two steps of the swap).
supervisor_fs_err_t upload_aside_commit(supervisor_vfs_t *fs, const char *name, const char *target);
// Removes the closed file aside.
void upload_aside_discard(supervisor_vfs_t *fs, const char *name);
