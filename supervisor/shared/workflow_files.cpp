// The workflow file operations: each takes the owning filesystem's lock
// around its work and answers a FAT result code.
#include "supervisor/shared/workflow_files.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "supervisor/port.h"

namespace {

// The FAT filesystem the file API can use that owns path, and the path
// inside it; null when there is none.
supervisor_vfs_t *owner(const char *path, const char **inner) {
    // The path may belong to no filesystem at all, or to one the file API cannot use. The callers
    // see null for both and answer FR_NO_PATH.
    supervisor_vfs_t *fs = filesystem_for_path(path, inner);
    return fs != nullptr && supervisor_vfs_supported(fs) ? fs : nullptr;
}

} // namespace

supervisor_fs_err_t supervisor_workflow_move(const char *old_path, const char *new_path) {
    const char *old_inner;
    const char *new_inner;
    supervisor_vfs_t *fs = owner(old_path, &old_inner);
    supervisor_vfs_t *to = owner(new_path, &new_inner);
    if (fs == nullptr || to == nullptr) {
        return FR_NO_PATH;
    }
    // Tested before the volumes are compared, so moving a folder that holds a mount point to
    // another volume answers WORKFLOW_MOUNT_POINT, not WORKFLOW_OTHER_VOLUME.
    if (ql_vfs_holds_mount_point(old_path)) {
        return WORKFLOW_MOUNT_POINT;
    }
    // The rename takes one filesystem and two inner paths. With different owners, new_inner would
    // be looked up on the wrong volume.
    if (to != fs) {
        return WORKFLOW_OTHER_VOLUME;
    }
    // One lock covers both paths, since they lie on the same filesystem by now.
    if (!filesystem_lock(fs)) {
        return FR_WRITE_PROTECTED;
    }
    supervisor_fs_err_t result = supervisor_vfs_rename(fs, old_inner, new_inner);
    filesystem_unlock(fs);
    return result;
}

supervisor_fs_err_t supervisor_workflow_mkdir(uint64_t mtime_ns, const char *path) {
    const char *inner;
    supervisor_vfs_t *fs = owner(path, &inner);
    if (fs == nullptr) {
        return FR_NO_PATH;
    }
    // An empty inner path or "/" is the filesystem's own root, which exists already. The stat asks
    // for no details, so a plain file of that name answers FR_EXIST too. This comes before the
    // lock, so an existing path answers FR_EXIST even while another writer holds the device.
    if (inner[0] == '\0' || strcmp(inner, "/") == 0 ||
        supervisor_vfs_stat(fs, inner, nullptr, nullptr, nullptr) == FR_OK) {
        return FR_EXIST;
    }
    if (!filesystem_lock(fs)) {
        return FR_WRITE_PROTECTED;
    }
    supervisor_fs_err_t result = supervisor_vfs_mkdir(fs, inner, mtime_ns);
    filesystem_unlock(fs);
    return result;
}

supervisor_fs_err_t supervisor_workflow_mkdir_parents(uint64_t mtime_ns, char *path) {
    // The search starts behind the first character so that a leading slash is not cut to an empty
    // path; path must therefore not be empty. For "/a/b/c" the loop makes "/a" and "/a/b", and the
    // call after it makes "/a/b/c".
    for (char *slash = strchr(path + 1, '/'); slash != nullptr; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        supervisor_fs_err_t result = supervisor_workflow_mkdir(mtime_ns, path);
        *slash = '/';
        // A parent that exists is no failure. The slash is back in place by now, so path is whole
        // on this return too.
        if (result != FR_OK && result != FR_EXIST) {
            return result;
        }
    }
    return supervisor_workflow_mkdir(mtime_ns, path);
}

supervisor_fs_err_t supervisor_workflow_delete_recursive(const char *path) {
    const char *inner;
    supervisor_vfs_t *fs = owner(path, &inner);
    if (fs == nullptr) {
        return FR_NO_PATH;
    }
    if (ql_vfs_holds_mount_point(path)) {
        return WORKFLOW_MOUNT_POINT;
    }
    if (!filesystem_lock(fs)) {
        return FR_WRITE_PROTECTED;
    }
    bool is_dir;
    supervisor_fs_err_t result = supervisor_vfs_stat(fs, inner, &is_dir, nullptr, nullptr);
    // is_dir is read only after a successful stat, as nothing sets it beforehand.
    if (result == FR_OK && is_dir) {
        result = supervisor_workflow_delete_directory_contents(fs, inner);
    }
    if (result == FR_OK) {
        result = supervisor_vfs_unlink(fs, inner);
    }
    filesystem_unlock(fs);
    return result;
}

// The directory is opened afresh for each entry, so no directory handle is
// open while an entry is deleted.  Each entry's path is built on the port
// heap with room for the longest name the FAT engine gives.
supervisor_fs_err_t supervisor_workflow_delete_directory_contents(supervisor_vfs_t *fs, const char *path) {
    // Each directory level is one more native call, so the stack is checked before the level
    // allocates anything.
    if (ql_stack_usage() >= QL_STATE_THREAD(stack_limit)) {
        return FR_INT_ERR;
    }
    size_t path_len = strlen(path);
    // The flag also counts as one byte in the sizes below: for "/lib" the name starts at child +
    // 5, for "/" at child + 1.
    bool separator = path_len == 0 || path[path_len - 1] != '/';
    size_t name_room = FF_LFN_BUF + 1;
    char *child = static_cast<char *>(port_malloc(path_len + separator + name_room, false));
    if (child == nullptr) {
        return FR_NOT_ENOUGH_CORE;
    }
    memcpy(child, path, path_len);
    if (separator) {
        child[path_len] = '/';
    }
    char *name = child + path_len + separator;
    supervisor_fs_err_t result;
    for (;;) {
        supervisor_vfs_dir_t dir;
        bool is_dir = false;
        result = supervisor_vfs_opendir(fs, path, &dir);
        if (result != FR_OK) {
            break;
        }
        result = supervisor_vfs_readdir(&dir, name, name_room, &is_dir, nullptr, nullptr);
        supervisor_fs_err_t closed = supervisor_vfs_closedir(&dir);
        // The directory is closed even after a failed read, and the read's error wins over the
        // close's.
        if (result == FR_OK) {
            result = closed;
        }
        // An empty name with FR_OK marks the end of the directory, so the loop then leaves with
        // success.
        if (result != FR_OK || name[0] == '\0') {
            break;
        }
        if (is_dir) {
            result = supervisor_workflow_delete_directory_contents(fs, child);
            if (result != FR_OK) {
                break;
            }
        }
        result = supervisor_vfs_unlink(fs, child);
        if (result != FR_OK) {
            break;
        }
    }
    port_free(child);
    return result;
}
