// The os module's filesystem operations over the mount table: absolute
// paths, the current directory, and the forwarding to the owning mount.
#include "shared-bindings/os/__init__.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/settings.h"

namespace {

constexpr size_t kGetenvBuffer = 64;

char *new_text(size_t len) {
    return static_cast<char *>(m_malloc_without_collect(len + 1));
}

// Whether the path holds a ".." segment: "/.." followed by "/" or the end.
bool has_parent_segment(const char *path) {
    for (const char *p = strstr(path, "/.."); p != nullptr; p = strstr(p + 1, "/..")) {
        if (p[3] == '/' || p[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Normalises an absolute path in place, left to right: "." segments go, a
// ".." segment takes the segment before it along (at the root only
// itself), every other segment stays, empty ones included.
void normalise(char *path) {
    char *out = path;  // the kept segments, each written as "/" and its text
    const char *seg = path + 1;
    for (;;) {
        const char *end = strchrnul(seg, '/');
        size_t len = (size_t)(end - seg);
        if (len == 2 && seg[0] == '.' && seg[1] == '.') {
            while (out > path && *--out != '/') {
            }
        } else if (!(len == 1 && seg[0] == '.')) {
            *out++ = '/';
            memmove(out, seg, len);
            out += len;
        }
        if (*end == '\0') {
            break;
        }
        seg = end + 1;
    }
    if (out == path) {
        *out++ = '/';
    }
    *out = '\0';
}

ql_vfs_mount_t *root_mount(void) {
    for (auto *vfs = static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get()); vfs != nullptr;
         vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

// The owner of an absolute path and, for a real mount, the path inside it
// as a str; `dir` drops trailing slashes from it, keeping one character.
// The path is often a buffer common_hal_os_path_abspath has just made, held
// by nothing else, and `inner` points into it rather than at its start: the
// volatile copy keeps the buffer where the collector looks while the str
// is made from it.
ql_vfs_mount_t *lookup(const char *path, ql_obj_t *inner_out, bool dir) {
    const char *volatile keep = path;
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inner);
    *inner_out = QL_OBJ_NULL;
    if (vfs != QL_VFS_ROOT && vfs != QL_VFS_NONE) {
        size_t len = strlen(inner);
        while (dir && len > 1 && inner[len - 1] == '/') {
            len--;
        }
        *inner_out = ql_obj_new_str(inner, len);
    }
    (void)keep;
    return vfs;
}

ql_obj_t call_at(const char *path, qstr method, bool dir) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &inner, dir);
    return ql_vfs_proxy_call(vfs, method, 1, &inner);
}

// The virtual root's question to the filesystem mounted at "/" (EPERM when
// there is none).
ql_obj_t call_root(qstr method) {
    ql_obj_t slash = QL_OBJ_NEW_QSTR(QL_QSTR__slash_);
    ql_vfs_mount_t *root = root_mount();
    return ql_vfs_proxy_call(root != nullptr ? root : QL_VFS_ROOT, method, 1, &slash);
}

} // namespace

const char *common_hal_os_path_abspath(const char *path) {
    const char *cwd = "";
    if (path[0] != '/') {
        cwd = QL_STATE_VM(cwd_path).get();
        if (cwd == nullptr) {
            char *slash = new_text(1);
            slash[0] = '/';
            QL_STATE_VM(cwd_path) = slash;
            cwd = slash;
        }
    }
    size_t cwd_len = strlen(cwd);
    bool separator = cwd_len != 0 && cwd[cwd_len - 1] != '/';
    size_t len = cwd_len + separator + strlen(path);
    char *full = new_text(len);
    memcpy(full, cwd, cwd_len);
    if (separator) {
        full[cwd_len] = '/';
    }
    strcpy(full + cwd_len + separator, path);
    if (has_parent_segment(full)) {
        normalise(full);
    }
    return full;
}

void common_hal_os_chdir(const char *path) {
    const char *full = common_hal_os_path_abspath(path);
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup(full, &inner, true);
    if (vfs == QL_VFS_ROOT) {
        vfs = root_mount();
        if (vfs != nullptr) {
            call_root(QL_QSTR_chdir);
        }
    } else {
        ql_vfs_proxy_call(vfs, QL_QSTR_chdir, 1, &inner);
    }
    QL_STATE_VM(cwd_path) = const_cast<char *>(full);
    QL_STATE_VM(vfs_cur) = vfs;
}

ql_obj_t common_hal_os_getcwd(void) {
    const char *cwd = QL_STATE_VM(cwd_path).get();
    return ql_obj_new_str_from_cstr(cwd != nullptr ? cwd : "/");
}

ql_obj_t common_hal_os_getenv(const char *key, ql_obj_t default_val) {
    vstr_t value;
    vstr_init(&value, kGetenvBuffer);
    if (settings_get_raw_vstr(key, &value) != SETTINGS_OK) {
        vstr_clear(&value);
        return default_val;
    }
    return ql_obj_new_str_from_vstr(&value);
}

ql_obj_t common_hal_os_listdir(const char *path) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &inner, true);
    ql_obj_t iter = vfs == QL_VFS_ROOT ? call_root(QL_QSTR_ilistdir)
                                       : ql_vfs_proxy_call(vfs, QL_QSTR_ilistdir, 1, &inner);
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    ql_obj_t entry;
    while ((entry = ql_iternext(iter)) != QL_OBJ_NULL) {
        // An entry from a filesystem written in Python may be any sequence.
        ql_obj_items_t items = ql_obj_get_items(entry);
        ql_arg_validate_length_min(items.size(), 1, QL_QSTR_ilistdir);
        ql_obj_list_append(list, items[0]);
        // A long listing keeps the console and the background work alive.
        background_callback_run_all();
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &inner, true);
    if (vfs == QL_VFS_ROOT || (vfs != QL_VFS_NONE && strcmp(ql_obj_str_get_str(inner), "/") == 0)) {
        ql_raise_OSError(EEXIST);
    }
    ql_vfs_proxy_call(vfs, QL_QSTR_mkdir, 1, &inner);
}

// The folder a volume is mounted on, and every folder holding it, stays
// while the volume is mounted: neither removed nor renamed.
void common_hal_os_remove(const char *path) {
    const char *full = common_hal_os_path_abspath(path);
    ql_vfs_refuse_mount_point(full);
    call_at(full, QL_QSTR_remove, false);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    const char *old_full = common_hal_os_path_abspath(old_path);
    ql_vfs_refuse_mount_point(old_full);
    ql_obj_t args[2];
    ql_vfs_mount_t *old_vfs = lookup(old_full, &args[0], false);
    ql_vfs_mount_t *new_vfs = lookup(common_hal_os_path_abspath(new_path), &args[1], false);
    if (old_vfs != new_vfs) {
        ql_raise_OSError(EPERM);
    }
    ql_vfs_proxy_call(old_vfs, QL_QSTR_rename, 2, args);
}

void common_hal_os_rmdir(const char *path) {
    const char *full = common_hal_os_path_abspath(path);
    ql_vfs_refuse_mount_point(full);
    call_at(full, QL_QSTR_rmdir, true);
}

// The virtual root answers for itself as the mount table's own stat and
// statvfs do.
ql_obj_t common_hal_os_stat(const char *path) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &inner, false);
    if (vfs == QL_VFS_ROOT) {
        return ql_vfs_stat(QL_OBJ_NEW_QSTR(QL_QSTR__slash_));
    }
    return ql_vfs_proxy_call(vfs, QL_QSTR_stat, 1, &inner);
}

ql_obj_t common_hal_os_statvfs(const char *path) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &inner, false);
    if (vfs == QL_VFS_ROOT) {
        return ql_vfs_statvfs(QL_OBJ_NEW_QSTR(QL_QSTR__slash_));
    }
    return ql_vfs_proxy_call(vfs, QL_QSTR_statvfs, 1, &inner);
}

void common_hal_os_utime(const char *path, ql_obj_t times) {
    ql_obj_t args[2];
    ql_vfs_mount_t *vfs = lookup(common_hal_os_path_abspath(path), &args[0], false);
    args[1] = times;
    ql_vfs_proxy_call(vfs, QL_QSTR_utime, 2, args);
}

// Only FAT mounts have a disk to sync: an object a program mounted is
// skipped rather than taken for one.
bool common_hal_os_sync(void) {
    bool synced = true;
    for (auto *vfs = static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get()); vfs != nullptr;
         vfs = vfs->next) {
        if (ql_obj_is_type(vfs->obj, &ql_fat_vfs_type)) {
            synced &= f_syncfs(&ql_obj_to_ptr<fs_user_mount_t>(vfs->obj)->fatfs) == FR_OK;
        }
    }
    return synced;
}
