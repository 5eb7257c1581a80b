// The file an upload is written into before it replaces its target, so
// that an upload that breaks off leaves the old file (or, for a new one, no
// file).  It lies in the target's own folder, so it needs room only where
// the target itself goes, under a name ".bk-upload-N.tmp" that no entry of
// that folder has (the target's own name included), hidden and marked as
// the system's while it is incomplete.  No file the board writes for a
// user carries that mark, so a leftover of the service (a board stopped
// mid-upload) is told apart from a user's file of such a name, and only the
// leftover is removed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/web_workflow/request.h"

// Room for the path of a file aside: the target's folder (at most a whole
// request path) and the name with its NUL (N has at most 20 digits).
constexpr size_t UPLOAD_ASIDE_PATH_SIZE = WEB_PATH_LIMIT + 40;

// Removes the service's leftovers in the folder of `target` on fs and
// creates a fresh file aside there, open for writing and stamped with
// mtime_ns, whose path goes to `path`.  The caller holds fs's lock.
supervisor_fs_err_t upload_aside_create(supervisor_vfs_t *fs, const char *target, uint64_t mtime_ns,
                                        supervisor_vfs_file_t *file, char path[UPLOAD_ASIDE_PATH_SIZE]);
// Puts the closed file aside in place of `target`, replacing a file of that
// name.  On an error the file aside is gone and the target as it was
// (except where the error came between the two steps of the swap).
supervisor_fs_err_t upload_aside_commit(supervisor_vfs_t *fs, const char *path, const char *target);
// Removes the closed file aside.
void upload_aside_discard(supervisor_vfs_t *fs, const char *path);
