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
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/filesystem.h"

namespace {

ql_vfs_mount_t *mount_table(void) {
    return static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get());
}

ql_vfs_mount_t *current_mount(void) {
    return static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_cur).get());
}

// The path to look up: a relative one after the current folder, and one
// with ".." with it applied, so that the volume a path leads to gets the
// path within it; an absolute path without ".." as it is (no copy).
const char *absolute(const char *path) {
    return path[0] != '/' || strstr(path, "..") != nullptr ? common_hal_os_path_abspath(path) : path;
}

// The lookup for a str or bytes path: the inner path becomes an object of
// the argument's type when a real mount owns it.  The absolute path may be
// a new buffer held by nothing else, and `inner` points into it rather than
// at its start: the volatile copy keeps it where the collector looks while
// the inner path's object is made.
ql_vfs_mount_t *lookup_path(ql_obj_t path_in, ql_obj_t *path_out) {
    const char *volatile path = absolute(ql_vfs_path_str(path_in));
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inner);
    if (vfs != QL_VFS_ROOT && vfs != QL_VFS_NONE) {
        *path_out = ql_obj_new_str_of_type(ql_obj_get_type(path_in), reinterpret_cast<const uint8_t *>(inner),
                                           strlen(inner));
    } else {
        *path_out = QL_OBJ_NULL;
    }
    (void)path;
    return vfs;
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

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// One name of a path: the text between separators.
struct path_name_t {
    const char *text;
    size_t len;
};

// The next name of the path at *p, past any run of separators; false at its
// end.  *p is left just after the name.
bool next_name(const char **p, path_name_t *name) {
    const char *s = *p;
    while (is_separator(*s)) {
        s++;
    }
    const char *e = s;
    while (*e != '\0' && !is_separator(*e)) {
        e++;
    }
    *p = e;
    name->text = s;
    name->len = (size_t)(e - s);
    return e != s;
}

bool is_dots(const path_name_t &name, size_t n) {
    return name.len == n && strncmp(name.text, "..", n) == 0;
}

// Moves *p past n names.
void skip_names(const char **p, size_t n) {
    path_name_t name;
    for (size_t i = 0; i < n && next_name(p, &name); i++) {
    }
}

// A path's names walked against a mount point's as the drive resolves them:
// runs of separators as one, "." as no step, ".." a step back, and names
// compared by the drive's own rule (either case, no trailing dots or
// spaces), each with the folder's own name or its 8.3 alias.  Such a
// spelling of the folder a volume is mounted on reaches that volume instead.
struct mount_walk_t {
    const char *own;           // the mount point
    const char *alias;         // the same in 8.3 aliases, or null
    size_t at_names = 0;       // its number of names
    size_t depth = 0;          // the path's names so far, "." and ".." applied
    size_t matched = 0;        // how many of them, from the first, are the mount point's
    const char *own_next;      // the mount point's names after the matched ones
    const char *alias_next;
    const char *entered = nullptr;  // just after the name the path last entered it with
    size_t steps_back = 0;     // the path's ".." names
    const char *first = nullptr;  // the path's first name other than "."

    mount_walk_t(const char *mount_point, const char *alias_path)
        : own(mount_point), alias(alias_path), own_next(mount_point), alias_next(alias_path) {
        path_name_t name;
        for (const char *p = own; next_name(&p, &name);) {
            at_names++;
        }
    }

    // Whether the mount point's next name is this one, by its own name or
    // its alias; the walk then stands past it.
    bool next_is(const path_name_t &name) {
        path_name_t mine;
        const char *p = own_next;
        next_name(&p, &mine);
        bool same = f_same_name(mine.text, (UINT)mine.len, name.text, (UINT)name.len);
        const char *q = alias_next;
        if (alias != nullptr) {
            path_name_t short_name;
            next_name(&q, &short_name);
            same = same || f_same_name(short_name.text, (UINT)short_name.len, name.text, (UINT)name.len);
        }
        if (same) {
            own_next = p;
            alias_next = q;
        }
        return same;
    }

    // A path without "..", which cannot come back to the mount point once it
    // has left it or gone below it, is walked only that far.
    void walk(const char *path, bool may_step_back = true) {
        path_name_t name;
        for (const char *p = path; next_name(&p, &name);) {
            if (!may_step_back && (matched < depth || depth > at_names)) {
                return;
            }
            if (is_dots(name, 1)) {
                continue;
            }
            if (first == nullptr) {
                first = name.text;
            }
            if (is_dots(name, 2)) {
                steps_back++;
                depth -= depth > 0;
                if (matched > depth) {
                    matched = depth;
                    own_next = own;
                    alias_next = alias;
                    skip_names(&own_next, matched);
                    if (alias != nullptr) {
                        skip_names(&alias_next, matched);
                    }
                }
                continue;
            }
            if (matched == depth && depth < at_names && next_is(name)) {
                matched++;
                if (matched == at_names) {
                    entered = p;
                }
            }
            depth++;
        }
    }

    bool inside(void) const {
        return at_names > 0 && matched == at_names;
    }
    // The mount point itself.
    bool at_point(void) const {
        return inside() && depth == at_names;
    }
    // The mount point itself or a folder that holds it.
    bool at_or_above(void) const {
        return at_names > 0 && matched == depth;
    }
};

// The key of a mount path's first name other than "." (see
// ql_vfs_mount_t); 0 for one that starts with "..", which only the walk
// can follow.
uint32_t first_name_key(const char *path) {
    path_name_t name;
    const char *p = path;
    while (next_name(&p, &name) && is_dots(name, 1)) {
    }
    return is_dots(name, 2) ? 0 : f_name_key(name.text, (UINT)name.len) | 1u;
}

} // namespace

ql_vfs_mount_t *ql_vfs_lookup_path(const char *path, const char **path_out) {
    // "/", or a path that walks back to it, is the virtual root above all
    // mounts.
    mount_walk_t top("/", nullptr);
    top.walk(path);
    if (top.depth == 0) {
        return QL_VFS_ROOT;
    }
    // A path without ".." reaches only the mounts whose first name its own
    // may be: those are walked, the others are told by their keys (the
    // path's made at the first mount met, as the drive alone needs none).
    bool may_step_back = top.steps_back > 0;
    uint32_t key = 0;
    for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            // The root filesystem (last in the table) follows the path itself.
            *path_out = path;
            return vfs;
        }
        if (vfs->len == 0) {
            continue;
        }
        if (!may_step_back && vfs->first_key != 0) {
            key = key != 0 ? key : first_name_key(top.first);
            if (key != vfs->first_key && key != vfs->alias_key) {
                continue;
            }
        }
        mount_walk_t walk(vfs->str.get(), vfs->alias.get());
        walk.walk(path, may_step_back);
        if (!walk.inside()) {
            continue;
        }
        *path_out = walk.at_point() || *walk.entered == '\0' ? "/" : walk.entered;
        return vfs;
    }
    return QL_VFS_NONE;
}

bool ql_vfs_path_holds_mount_point(const char *path, const ql_vfs_mount_t *vfs) {
    if (vfs->len <= 1) {
        return false;
    }
    mount_walk_t walk(vfs->str.get(), vfs->alias.get());
    walk.walk(path);
    return walk.at_or_above();
}

bool ql_vfs_holds_mount_point(const char *path) {
    for (ql_vfs_mount_t *vfs = mount_table(); vfs != nullptr; vfs = vfs->next) {
        if (ql_vfs_path_holds_mount_point(path, vfs)) {
            return true;
        }
    }
    return false;
}

void ql_vfs_refuse_mount_point(const char *path) {
    if (ql_vfs_holds_mount_point(path)) {
        ql_rom_error_text_t msg = QL_MSG(volume_mounted_there);
        char *text = m_new<char>(decompress_length(msg));
        decompress(msg, text);
        ql_raise_OSError_errno_str(EBUSY, ql_obj_new_str(text, strlen(text)));
    }
}

namespace {

// Drops the last "/name" of a path the folders' own names build.
void drop_last_name(vstr_t *path) {
    if (path->len > 0) {
        const char *text = vstr_null_terminated_str(path);
        path->len = (size_t)(strrchr(text, '/') - text);
    }
}

} // namespace

void ql_vfs_leave_unmounted_folder(void) {
    QL_STATE_VM(vfs_cur) = nullptr;
    QL_STATE_VM(cwd_path) = nullptr;
}

void ql_vfs_name_mount_point(ql_vfs_mount_t *record, const char *path) {
    record->str = path;
    record->len = (ql_uint_t)strlen(path);
    record->alias = nullptr;
    record->first_key = first_name_key(path);
    record->alias_key = record->first_key;
    ql_vfs_mount_t *root = root_record();
    if (root == nullptr || !ql_obj_is_type(root->obj, &ql_fat_vfs_type)) {
        return;
    }
    FATFS *fs = &ql_obj_to_ptr<fs_user_mount_t>(root->obj)->fatfs;
    vstr_t own;
    vstr_t alias;
    vstr_init(&own, record->len + 1);
    vstr_init(&alias, record->len + 1);
    bool has_alias = false;
    FILINFO info;
    path_name_t name;
    for (const char *p = path; next_name(&p, &name);) {
        if (is_dots(name, 1)) {
            continue;
        }
        if (is_dots(name, 2)) {
            drop_last_name(&own);
            drop_last_name(&alias);
            continue;
        }
        size_t kept = own.len;
        vstr_add_byte(&own, '/');
        vstr_add_strn(&own, name.text, name.len);
        if (f_stat(fs, vstr_null_terminated_str(&own), &info) != FR_OK) {
            return;
        }
        vstr_cut_tail_bytes(&own, own.len - kept - 1);
        vstr_add_str(&own, info.fname);
        vstr_add_byte(&alias, '/');
        bool other = info.altname[0] != '\0' &&
                     !f_same_name(info.fname, (UINT)strlen(info.fname), info.altname, (UINT)strlen(info.altname));
        vstr_add_str(&alias, other ? info.altname : info.fname);
        has_alias = has_alias || other;
    }
    if (own.len == 0) {
        vstr_add_byte(&own, '/');
    }
    record->str = vstr_null_terminated_str(&own);
    record->len = (ql_uint_t)own.len;
    record->alias = has_alias ? vstr_null_terminated_str(&alias) : nullptr;
    record->first_key = first_name_key(record->str);
    record->alias_key = has_alias ? first_name_key(record->alias) : record->first_key;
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

ql_import_stat_t ql_vfs_import_stat(const char *path_in) {
    // Kept where the collector looks, as in lookup_path.
    const char *volatile path = absolute(path_in);
    const char *inner;
    ql_vfs_mount_t *vfs = ql_vfs_lookup_path(path, &inner);
    if (vfs == QL_VFS_ROOT || vfs == QL_VFS_NONE) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    ql_obj_t fs = vfs->obj;
    auto proto = static_cast<const ql_vfs_proto_t *>(ql_proto_get(QL_QSTR_protocol_vfs, &fs));
    if (proto != nullptr) {
        ql_import_stat_t found = proto->import_stat(QL_OBJ_TO_PTR(fs), inner);
        (void)path;
        return found;
    }
    ql_obj_t stat;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t path_obj = ql_obj_new_str(inner, strlen(inner));
        (void)path;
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

    const char *mnt_str = common_hal_os_path_abspath(ql_vfs_path_str(args[1]));
    ql_obj_t fs = args[0];
    ql_obj_t dest[2];
    ql_load_method_maybe(fs, QL_QSTR_mount, dest);
    if (dest[0] == QL_OBJ_NULL) {
        // A block device: a FAT filesystem over it.
        fs = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_fat_vfs_type), fs);
    }
    ql_vfs_mount_t *vfs = m_new<ql_vfs_mount_t>(1);
    ql_vfs_name_mount_point(vfs, mnt_str);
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
    ql_vfs_mount_t *existing = ql_vfs_lookup_path(vfs->str, &inner);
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
    filesystem_mounted();
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_vfs_mount_obj, 0, ql_vfs_mount);

ql_obj_t ql_vfs_umount(ql_obj_t mnt_in) {
    // A path names the record mounted there, however it spells it.
    ql_vfs_mount_t *at = nullptr;
    if (ql_obj_is_str_or_bytes(mnt_in) && ql_obj_get_type(mnt_in) != &ql_type_bytes) {
        const char *inner;
        ql_vfs_mount_t *owner = ql_vfs_lookup_path(absolute(ql_vfs_path_str(mnt_in)), &inner);
        if (owner == QL_VFS_ROOT) {
            at = root_record();
        } else if (owner != QL_VFS_NONE && owner->len != 1 && strcmp(inner, "/") == 0) {
            at = owner;
        }
    }
    ql_ptr<ql_vfs_mount_t> *link = reinterpret_cast<ql_ptr<ql_vfs_mount_t> *>(&QL_STATE_VM(vfs_mount_table));
    for (; *link != nullptr; link = &(*link)->next) {
        ql_vfs_mount_t *vfs = *link;
        if (vfs == at || vfs->obj == mnt_in) {
            break;
        }
    }
    ql_vfs_mount_t *vfs = *link;
    if (vfs == nullptr) {
        ql_raise_OSError(EINVAL);
    }
    *link = vfs->next;
    if (current_mount() == vfs) {
        ql_vfs_leave_unmounted_folder();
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

// The os module's current folder, which every relative path is read after.
ql_obj_t ql_vfs_chdir(ql_obj_t path_in) {
    common_hal_os_chdir(ql_vfs_path_str(path_in));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_chdir_obj, ql_vfs_chdir);

ql_obj_t ql_vfs_getcwd(void) {
    return common_hal_os_getcwd();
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

// Removing or renaming goes through the os module's own, which keeps the
// folders mount points are on.
ql_obj_t ql_vfs_remove(ql_obj_t path_in) {
    common_hal_os_remove(ql_vfs_path_str(path_in));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_vfs_remove_obj, ql_vfs_remove);

ql_obj_t ql_vfs_rename(ql_obj_t old_path_in, ql_obj_t new_path_in) {
    common_hal_os_rename(ql_vfs_path_str(old_path_in), ql_vfs_path_str(new_path_in));
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_vfs_rename_obj, ql_vfs_rename);

ql_obj_t ql_vfs_rmdir(ql_obj_t path_in) {
    common_hal_os_rmdir(ql_vfs_path_str(path_in));
    return ql_const_none;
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
