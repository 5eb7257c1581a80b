// The mount table and the filesystem functions that forward to the mount
// owning a path.  The virtual root "/" above all mounts answers for itself:
// it lists the mount points and the root filesystem's entries.
#include "extmod/vfs.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/port.h"
#include "py/proto.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"

namespace {

ql_vfs_mount_t *mount_table(void) {
    return static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get());
}

ql_vfs_mount_t *current_mount(void) {
    return static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_cur).get());
}

// The lookup for a str or bytes path: the inner path becomes an object of
// the argument's type when a real mount owns it.
ql_vfs_mount_t *lookup_path(ql_obj_t path_in, ql_obj_t *path_out) {
    const char *path = ql_vfs_path_str(path_in);
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inner);
    if (vfs != QL_VFS_ROOT && vfs != QL_VFS_NONE) {
        *path_out = ql_obj_new_str_of_type(ql_obj_get_type(path_in), reinterpret_cast<const uint8_t *>(inner),
                                           strlen(inner));
    } else {
        *path_out = QL_OBJ_NULL;
    }
    return vfs;
}

// Looks up path_in and calls the owner's method with the inner path.
ql_obj_t proxy_path_call(ql_obj_t path_in, qstr method) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(path_in, &inner);
    return ql_vfs_proxy_call(vfs, method, 1, &inner);
}

ql_vfs_mount_t *root_record(void) {
    for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

// The virtual root's answer through the filesystem mounted at "/": its
// method("/") into *result; false when nothing is mounted there.
bool call_root_filesystem(qstr method, ql_obj_t *result) {
    ql_vfs_mount_t *root = root_record();
    if (root == nullptr) {
        return false;
    }
    ql_obj_t slash = QL_OBJ_NEW_QSTR(QL_QSTR__slash_);
    *result = ql_vfs_proxy_call(root, method, 1, &slash);
    return true;
}

// The iterator over the virtual root: every other mount point as a
// directory, then the root filesystem's own entries.
struct ql_vfs_ilistdir_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    union {
        ql_ptr<ql_vfs_mount_t> vfs;
        ql_obj_t iter;
    } cur;
    bool is_str;
    bool is_iter;
};

ql_obj_t root_ilistdir_next(ql_obj_t self_in) {
    ql_vfs_ilistdir_it_t *self = ql_obj_to_ptr<ql_vfs_ilistdir_it_t>(self_in);
    if (self->is_iter) {
        return ql_iternext(self->cur.iter);
    }
    ql_vfs_mount_t *vfs = self->cur.vfs;
    if (vfs == nullptr) {
        return QL_OBJ_NULL;
    }
    self->cur.vfs = vfs->next;
    if (vfs->len == 1) {
        ql_obj_t root = QL_OBJ_NEW_QSTR(QL_QSTR__slash_);
        self->is_iter = true;
        self->cur.iter = ql_vfs_proxy_call(vfs, QL_QSTR_ilistdir, 1, &root);
        return ql_iternext(self->cur.iter);
    }
    const char *name = vfs->str.get() + 1;
    size_t len = vfs->len - 1;
    ql_obj_t items[3] = {
        self->is_str ? ql_obj_new_str(name, len) : ql_obj_new_bytes(reinterpret_cast<const uint8_t *>(name), len),
        QL_OBJ_NEW_SMALL_INT(0x4000),
        QL_OBJ_NEW_SMALL_INT(0),
    };
    return ql_obj_new_tuple(3, items);
}

} // namespace

const char *ql_vfs_path_str(ql_obj_t path_in) {
    return ql_obj_str_get_cstr(path_in);
}

ql_vfs_mount_t *ql_vfs_lookup_path(const char *path, const char **path_out) {
    const char *rest = path;
    bool absolute = false;
    if (*rest == '/') {
        rest++;
        absolute = true;
    } else if (current_mount() != nullptr) {
        *path_out = path;
        return current_mount();
    }
    if (*rest == '\0') {
        return QL_VFS_ROOT;
    }
    for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            *path_out = absolute ? rest - 1 : rest;
            return vfs;
        }
        size_t len = vfs->len - 1;
        if (strncmp(rest, vfs->str.get() + 1, len) == 0) {
            if (rest[len] == '/') {
                *path_out = rest + len;
                return vfs;
            }
            if (rest[len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return QL_VFS_NONE;
}

ql_obj_t ql_vfs_proxy_call(ql_vfs_mount_t *vfs, qstr method, size_t n_args, const ql_obj_t *args) {
    assert(n_args <= 2);
    if (vfs == QL_VFS_NONE) {
        ql_raise_OSError(ENODEV);
    }
    if (vfs == QL_VFS_ROOT) {
        ql_raise_OSError(EPERM);
    }
    ql_obj_t call[4];
    ql_load_method(vfs->obj, method, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return ql_call_method_n_kw(n_args, 0, call);
}

ql_import_stat_t ql_vfs_import_stat(const char *path) {
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inner);
    if (vfs == QL_VFS_ROOT || vfs == QL_VFS_NONE) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    ql_obj_t fs = vfs->obj;
    auto proto = static_cast<const ql_vfs_proto_t *>(ql_proto_get(QL_QSTR_protocol_vfs, &fs));
    if (proto != nullptr) {
        return proto->import_stat(QL_OBJ_TO_PTR(fs), inner);
    }
    ql_obj_t stat;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t path_obj = ql_obj_new_str(inner, strlen(inner));
        stat = ql_vfs_proxy_call(vfs, QL_QSTR_stat, 1, &path_obj);
        nlr_pop();
    } else {
        // A stop (Ctrl-C, the board's end) in the filesystem's code is the
        // import's, not a missing module.
        if (!ql_obj_exception_match(nlr.ret_val, &ql_type_Exception)) {
            nlr_jump(nlr.ret_val);
        }
        return QL_IMPORT_STAT_NO_EXIST;
    }
    ql_obj_items_t items = ql_obj_get_items_fixed_n(stat, 10);
    return (ql_obj_get_int(items[0]) & 0x4000) ? QL_IMPORT_STAT_DIR : QL_IMPORT_STAT_FILE;
}

// --- mount and umount ----------------------------------------------------------

enum { ARG_readonly, ARG_mkfs };

ql_obj_t ql_vfs_mount(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_readonly, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_false}},
        {QL_QSTR_mkfs, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_false}},
    };
    if (n_args == 0) {
        ql_obj_t list = ql_obj_new_list(0, nullptr);
        for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
            ql_obj_t items[2] = {vfs->obj, ql_obj_new_str(vfs->str.get(), vfs->len)};
            ql_obj_list_append(list, ql_obj_new_tuple(2, items));
        }
        return list;
    }
    ql_arg_check_num_sig(n_args, 0, QL_OBJ_FUN_MAKE_SIG(2, 2, false));
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(0, nullptr, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);

    const char *mnt_str = ql_vfs_path_str(args[1]);
    size_t mnt_len = strlen(mnt_str);
    ql_obj_t fs = args[0];
    ql_obj_t dest[2];
    ql_load_method_maybe(fs, QL_QSTR_mount, dest);
    if (dest[0] == QL_OBJ_NULL) {
        // A block device: a FAT filesystem over it.
        fs = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_fat_vfs_type), fs);
    }
    ql_vfs_mount_t *vfs = m_new<ql_vfs_mount_t>(1);
    vfs->str = mnt_str;
    vfs->len = (ql_uint_t)mnt_len;
    vfs->obj = fs;
    vfs->next = nullptr;

    ql_obj_t call[4];
    ql_load_method(fs, QL_QSTR_mount, call);
    call[2] = vals[ARG_readonly].u_obj;
    call[3] = vals[ARG_mkfs].u_obj;
    ql_call_method_n_kw(2, 0, call);

    // Mounting inside the root filesystem is fine; over or inside another
    // mount, or a second root, is not.
    const char *inner;
    ql_vfs_mount_t *existing = ql_vfs_lookup_path(mnt_str, &inner);
    if (existing != QL_VFS_NONE && existing != QL_VFS_ROOT) {
        if (vfs->len == 1 || existing->len != 1) {
            ql_raise_OSError(EPERM);
        }
    }
    ql_ptr<ql_vfs_mount_t> *link = reinterpret_cast<ql_ptr<ql_vfs_mount_t> *>(&QL_STATE_VM(vfs_mount_table));
    while (*link != nullptr && (*link)->len != 1) {
        link = &(*link)->next;
    }
    vfs->next = *link;
    *link = vfs;
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_vfs_mount_obj, 0, ql_vfs_mount);

ql_obj_t ql_vfs_umount(ql_obj_t mnt_in) {
    size_t mnt_len = 0;
    const char *mnt_str = nullptr;
    if (ql_obj_is_str_or_bytes(mnt_in) && ql_obj_get_type(mnt_in) != &ql_type_bytes) {
        mnt_str = ql_obj_str_get_data(mnt_in, &mnt_len);
    }
    ql_ptr<ql_vfs_mount_t> *link = reinterpret_cast<ql_ptr<ql_vfs_mount_t> *>(&QL_STATE_VM(vfs_mount_table));
    for (; *link != nullptr; link = &(*link)->next) {
        ql_vfs_mount_t *vfs = *link;
        bool same_path = mnt_str != nullptr && vfs->len == mnt_len && memcmp(mnt_str, vfs->str.get(), mnt_len) == 0;
        if (same_path || vfs->obj == mnt_in) {
            break;
        }
    }
    ql_vfs_mount_t *vfs = *link;
    if (vfs == nullptr) {
        ql_raise_OSError(EINVAL);
    }
    *link = vfs->next;
    if (current_mount() == vfs) {
        QL_STATE_VM(vfs_cur) = nullptr;
    }
    ql_obj_t call[2];
    ql_load_method(vfs->obj, QL_QSTR_umount, call);
    ql_call_method_n_kw(0, 0, call);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_umount_obj, ql_vfs_umount);

bool ql_vfs_is_mounted(ql_obj_t fs) {
    for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
        if (vfs->obj == fs) {
            return true;
        }
    }
    return false;
}

// Calls a filesystem object's umount, dropping what it raises.
static void umount_dropping_errors(ql_vfs_mount_t *vfs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t call[2];
        ql_load_method(vfs->obj, QL_QSTR_umount, call);
        ql_call_method_n_kw(0, 0, call);
        nlr_pop();
    }
}

// The root record (the table's last) is current again when the current one
// goes.
static void current_after_unlinking(const ql_vfs_mount_t *gone) {
    if (gone != nullptr && QL_STATE_VM(vfs_cur) != gone) {
        return;
    }
    ql_vfs_mount_t *last = mount_table();
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    QL_STATE_VM(vfs_cur) = last;
}

// A filesystem object's umount that raises must not stop the clean-up: its
// record is unlinked first and the error is dropped.
void ql_vfs_unmount_heap_mount(ql_obj_t fs) {
    ql_ptr<ql_vfs_mount_t> *link = reinterpret_cast<ql_ptr<ql_vfs_mount_t> *>(&QL_STATE_VM(vfs_mount_table));
    while (*link != nullptr) {
        ql_vfs_mount_t *vfs = *link;
        if (!gc_ptr_on_heap(vfs) || vfs->obj != fs) {
            link = &vfs->next;
            continue;
        }
        *link = vfs->next;
        current_after_unlinking(vfs);
        umount_dropping_errors(vfs);
        return;
    }
}

size_t ql_vfs_heap_mounts(ql_obj_t *out, size_t max) {
    size_t n = 0;
    for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
        if (gc_ptr_on_heap(vfs) && gc_ptr_on_heap(QL_OBJ_TO_PTR(vfs->obj))) {
            if (n < max) {
                out[n] = vfs->obj;
            }
            ++n;
        }
    }
    return n;
}

void ql_vfs_unmount_heap_mounts(void) {
    ql_ptr<ql_vfs_mount_t> *link = reinterpret_cast<ql_ptr<ql_vfs_mount_t> *>(&QL_STATE_VM(vfs_mount_table));
    while (*link != nullptr) {
        ql_vfs_mount_t *vfs = *link;
        if (!gc_ptr_on_heap(vfs)) {
            link = &vfs->next;
            continue;
        }
        *link = vfs->next;
        umount_dropping_errors(vfs);
    }
    current_after_unlinking(nullptr);
    // A device's exception nobody reported goes with the run's heap.
    QL_STATE_VM(vfs_device_exception) = QL_OBJ_NULL;
}

// --- the forwarding functions ---------------------------------------------------

ql_obj_t ql_vfs_open(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_rom_obj = QL_OBJ_NULL}},
        {QL_QSTR_mode, QL_ARG_OBJ, {.u_rom_obj = QL_ROM_QSTR(QL_QSTR_r)}},
        {QL_QSTR_buffering, QL_ARG_INT, {.u_int = -1}},
        {QL_QSTR_encoding, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(vals[ARG_file].u_obj, &inner);
    ql_obj_t call_args[2] = {inner, vals[ARG_mode].u_obj};
    return ql_vfs_proxy_call(vfs, QL_QSTR_open, 2, call_args);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_vfs_open_obj, 0, ql_vfs_open);
const ql_obj_fun_builtin_var_t *const ql_port_open_obj = &ql_vfs_open_obj;

ql_obj_t ql_vfs_chdir(ql_obj_t path_in) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(path_in, &inner);
    if (vfs == QL_VFS_ROOT) {
        ql_obj_t ignored;
        call_root_filesystem(QL_QSTR_chdir, &ignored);
        QL_STATE_VM(vfs_cur) = nullptr;
        return ql_const_none;
    }
    ql_vfs_proxy_call(vfs, QL_QSTR_chdir, 1, &inner);
    QL_STATE_VM(vfs_cur) = vfs;
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_chdir_obj, ql_vfs_chdir);

ql_obj_t ql_vfs_getcwd(void) {
    ql_vfs_mount_t *vfs = current_mount();
    if (vfs == nullptr) {
        return QL_OBJ_NEW_QSTR(QL_QSTR__slash_);
    }
    ql_obj_t cwd = ql_vfs_proxy_call(vfs, QL_QSTR_getcwd, 0, nullptr);
    if (vfs->len == 1) {
        return cwd;
    }
    size_t cwd_len;
    const char *cwd_str = ql_obj_str_get_data(cwd, &cwd_len);
    vstr_t vstr;
    vstr_init(&vstr, vfs->len + cwd_len + 1);
    vstr_add_strn(&vstr, vfs->str.get(), vfs->len);
    if (!(cwd_len == 1 && cwd_str[0] == '/')) {
        vstr_add_strn(&vstr, cwd_str, cwd_len);
    }
    return ql_obj_new_str_from_vstr(&vstr);
}
QL_DEFINE_CONST_FUN_OBJ_0(ql_vfs_getcwd_obj, ql_vfs_getcwd);

ql_obj_t ql_vfs_ilistdir(size_t n_args, const ql_obj_t *args) {
    ql_obj_t path_in = n_args == 1 ? args[0] : QL_OBJ_NEW_QSTR(QL_QSTR_);
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(path_in, &inner);
    if (vfs == QL_VFS_ROOT) {
        ql_vfs_ilistdir_it_t *iter = ql_obj_malloc<ql_vfs_ilistdir_it_t>(&ql_type_polymorph_iter);
        iter->iternext = root_ilistdir_next;
        iter->cur.vfs = mount_table();
        iter->is_str = ql_obj_get_type(path_in) == &ql_type_str;
        iter->is_iter = false;
        return QL_OBJ_FROM_PTR(iter);
    }
    return ql_vfs_proxy_call(vfs, QL_QSTR_ilistdir, 1, &inner);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_vfs_ilistdir_obj, 0, 1, ql_vfs_ilistdir);

ql_obj_t ql_vfs_listdir(size_t n_args, const ql_obj_t *args) {
    ql_obj_t iter = ql_vfs_ilistdir(n_args, args);
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    ql_obj_t next;
    while ((next = ql_iternext(iter)) != QL_OBJ_NULL) {
        // An entry from a filesystem written in Python may be any sequence.
        ql_obj_items_t items = ql_obj_get_items(next);
        ql_arg_validate_length_min(items.size(), 1, QL_QSTR_ilistdir);
        ql_obj_list_append(list, items[0]);
    }
    return list;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_vfs_listdir_obj, 0, 1, ql_vfs_listdir);

ql_obj_t ql_vfs_mkdir(ql_obj_t path_in) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(path_in, &inner);
    if (vfs == QL_VFS_ROOT || (vfs != QL_VFS_NONE && strcmp(ql_obj_str_get_str(inner), "/") == 0)) {
        ql_raise_OSError(EEXIST);
    }
    return ql_vfs_proxy_call(vfs, QL_QSTR_mkdir, 1, &inner);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_mkdir_obj, ql_vfs_mkdir);

ql_obj_t ql_vfs_remove(ql_obj_t path_in) {
    return proxy_path_call(path_in, QL_QSTR_remove);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_remove_obj, ql_vfs_remove);

ql_obj_t ql_vfs_rename(ql_obj_t old_path_in, ql_obj_t new_path_in) {
    ql_obj_t args[2];
    ql_vfs_mount_t *old_vfs = lookup_path(old_path_in, &args[0]);
    ql_vfs_mount_t *new_vfs = lookup_path(new_path_in, &args[1]);
    if (old_vfs != new_vfs) {
        ql_raise_OSError(EPERM);
    }
    return ql_vfs_proxy_call(old_vfs, QL_QSTR_rename, 2, args);
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_vfs_rename_obj, ql_vfs_rename);

ql_obj_t ql_vfs_rmdir(ql_obj_t path_in) {
    return proxy_path_call(path_in, QL_QSTR_rmdir);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_rmdir_obj, ql_vfs_rmdir);

ql_obj_t ql_vfs_stat(ql_obj_t path_in) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(path_in, &inner);
    if (vfs == QL_VFS_ROOT) {
        ql_obj_t items[10];
        items[0] = QL_OBJ_NEW_SMALL_INT(0x4000);
        for (size_t i = 1; i < 10; i++) {
            items[i] = QL_OBJ_NEW_SMALL_INT(0);
        }
        return ql_obj_new_tuple(10, items);
    }
    return ql_vfs_proxy_call(vfs, QL_QSTR_stat, 1, &inner);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_stat_obj, ql_vfs_stat);

ql_obj_t ql_vfs_statvfs(ql_obj_t path_in) {
    ql_obj_t inner;
    ql_vfs_mount_t *vfs = lookup_path(path_in, &inner);
    if (vfs == QL_VFS_ROOT) {
        ql_obj_t result;
        if (call_root_filesystem(QL_QSTR_statvfs, &result)) {
            return result;
        }
        ql_obj_t items[10];
        for (size_t i = 0; i < 9; i++) {
            items[i] = QL_OBJ_NEW_SMALL_INT(0);
        }
        items[9] = QL_OBJ_NEW_SMALL_INT(96);
        return ql_obj_new_tuple(10, items);
    }
    return ql_vfs_proxy_call(vfs, QL_QSTR_statvfs, 1, &inner);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_statvfs_obj, ql_vfs_statvfs);

bool ql_obj_is_fileio(ql_obj_t obj) {
    return ql_obj_is_type(obj, &ql_type_vfs_fat_fileio);
}
