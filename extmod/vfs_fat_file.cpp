// FileIO and TextIOWrapper: files opened on a FAT volume, as stream
// objects.  The two types differ only in the stream's text flag.
#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/port.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/filesystem.h"
#include "shared/runtime/drive_path.h"

namespace {

// vfs keeps the volume alive while the file is open: the file record
// points into it.
struct zeb_file_obj_t {
    ql_obj_base_t base;
    FIL fp;
    bool holds_lock;
    ql_obj_t vfs;
};

zeb_file_obj_t *file_of(ql_obj_t self_in) {
    return ql_obj_to_ptr<zeb_file_obj_t>(self_in);
}

void file_obj_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_printf(print, "<io.%q %p>", (qstr)ql_obj_get_type(self_in)->name, QL_OBJ_TO_PTR(self_in));
}

ql_uint_t file_obj_read(ql_obj_t self_in, void *buf, ql_uint_t size, int *errcode) {
    UINT n;
    FRESULT res = f_read(&file_of(self_in)->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = ql_errno_from_fresult(res);
        return QL_STREAM_ERROR;
    }
    return n;
}

DRIVE_PATH ql_uint_t file_obj_write(ql_obj_t self_in, const void *buf, ql_uint_t size, int *errcode) {
    UINT n;
    FRESULT res = f_write(&file_of(self_in)->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = ql_errno_from_fresult(res);
        return QL_STREAM_ERROR;
    }
    if (n != size) {
        *errcode = ENOSPC;
        return QL_STREAM_ERROR;
    }
    return size;
}

// The record ends at close even when the final sync fails (the error is
// still reported), so the mount lock goes with it.  A close refused because
// another call is inside the volume leaves the file open, as it was, for a
// later close to end.  A file open for reading only has nothing to write:
// a volume that no longer answers as this record's (another record has
// used the device since) ends it without an error.
ql_uint_t file_obj_close(zeb_file_obj_t *self, int *errcode) {
    if (self->fp.obj.fs == nullptr) {
        return 0;
    }
    fs_user_mount_t *vfs = static_cast<fs_user_mount_t *>(self->fp.obj.fs->drv);
    bool reads_only = (self->fp.flag & FA_WRITE) == 0;
    FRESULT res = f_close(&self->fp);
    if (self->fp.obj.fs != nullptr) {
        *errcode = ql_errno_from_fresult(res);
        return QL_STREAM_ERROR;
    }
    // An exception a wait in the volume took (Ctrl-C) is still raised.
    if (reads_only && res == FR_NOT_READY && QL_STATE_VM(vfs_device_exception) == QL_OBJ_NULL) {
        res = FR_OK;
    }
    if (self->holds_lock) {
        filesystem_unlock(reinterpret_cast<supervisor_vfs_t *>(vfs));
        self->holds_lock = false;
    }
    self->vfs = QL_OBJ_NULL;
    if (res != FR_OK) {
        *errcode = ql_errno_from_fresult(res);
        return QL_STREAM_ERROR;
    }
    return 0;
}

// The position a seek asks for, from the start, the current position or
// the end.  A place before the start, or an unknown origin, is no position:
// worked out as a file offset it would wrap to near 4 GiB, and a file open
// for writing would be filled with zeros up to it, to the end of the drive.
// A file open for reading stops at its end; one open for writing grows with
// zeros, and a drive too full for that is ENOSPC, not a shorter position.
ql_uint_t file_seek(zeb_file_obj_t *self, ql_stream_seek_t *seek, int *errcode) {
    // A size another record of the file changed counts from the end.
    FRESULT res = f_refresh(&self->fp);
    if (res != FR_OK) {
        *errcode = ql_errno_from_fresult(res);
        return QL_STREAM_ERROR;
    }
    int64_t origin;
    switch (seek->whence) {
        case 0:
            origin = 0;
            break;
        case 1:
            origin = f_tell(&self->fp);
            break;
        case 2:
            origin = f_size(&self->fp);
            break;
        default:
            *errcode = EINVAL;
            return QL_STREAM_ERROR;
    }
    int64_t target = origin + seek->offset;
    // The largest offset is the one below the link-map request's.
    constexpr int64_t kLargest = (int64_t)CREATE_LINKMAP - 1;
    if (target < 0 || target > kLargest) {
        *errcode = EINVAL;
        return QL_STREAM_ERROR;
    }
    // The position the file is at stays as it is: a reader past the end of
    // a file that shrank under it waits there for the file to grow back,
    // and tell() (a seek by 0 from here) must not move it to the end.
    if (target == (int64_t)f_tell(&self->fp)) {
        seek->offset = (ql_off_t)target;
        return 0;
    }
    // A seek that fails (a closed file, the device's error) is no new
    // position.
    res = f_lseek(&self->fp, (FSIZE_t)target);
    if (res != FR_OK) {
        *errcode = ql_errno_from_fresult(res);
        return QL_STREAM_ERROR;
    }
    if ((self->fp.flag & FA_WRITE) && f_tell(&self->fp) != (FSIZE_t)target) {
        *errcode = ENOSPC;
        return QL_STREAM_ERROR;
    }
    seek->offset = (ql_off_t)f_tell(&self->fp);
    return 0;
}

ql_uint_t file_obj_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    zeb_file_obj_t *self = file_of(self_in);
    switch (request) {
        case QL_STREAM_FLUSH: {
            FRESULT res = f_sync(&self->fp);
            if (res != FR_OK) {
                *errcode = ql_errno_from_fresult(res);
                return QL_STREAM_ERROR;
            }
            return 0;
        }
        case QL_STREAM_SEEK:
            return file_seek(self, reinterpret_cast<ql_stream_seek_t *>(arg), errcode);
        case QL_STREAM_CLOSE:
            return file_obj_close(self, errcode);
        case QL_STREAM_WRITES_THROUGH_PYTHON:
            return self->fp.obj.fs != nullptr &&
                   !(static_cast<fs_user_mount_t *>(self->fp.obj.fs->drv)->blockdev.flags & BLOCKDEV_NATIVE_FUNCS);
        case QL_STREAM_CLOSE_WAITS:
            return self->fp.obj.fs != nullptr && f_volume_busy(self->fp.obj.fs);
        default:
            *errcode = EINVAL;
            return QL_STREAM_ERROR;
    }
}

const ql_rom_map_elem_t vfs_fat_rawfile_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_read), QL_ROM_PTR(&ql_stream_read_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&ql_stream_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_readline), QL_ROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {QL_ROM_QSTR(QL_QSTR_readlines), QL_ROM_PTR(&ql_stream_unbuffered_readlines_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&ql_stream_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_flush), QL_ROM_PTR(&ql_stream_flush_obj)},
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&ql_stream_close_obj)},
    {QL_ROM_QSTR(QL_QSTR_seek), QL_ROM_PTR(&ql_stream_seek_obj)},
    {QL_ROM_QSTR(QL_QSTR_tell), QL_ROM_PTR(&ql_stream_tell_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&ql_stream_close_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&ql_stream___exit___obj)},
};
QL_DEFINE_CONST_DICT(vfs_fat_rawfile_locals_dict, vfs_fat_rawfile_locals_dict_table);

const ql_stream_p_t vfs_fat_fileio_stream_p = {
    .name = QL_QSTRnull, .read = file_obj_read, .write = file_obj_write, .ioctl = file_obj_ioctl, .is_text = 0};
const ql_stream_p_t vfs_fat_textio_stream_p = {
    .name = QL_QSTRnull, .read = file_obj_read, .write = file_obj_write, .ioctl = file_obj_ioctl, .is_text = 1};

// FAT engine mode bits of each mode letter, and what the letter counts as.
enum mode_letter_kind_t : uint8_t { MODE_ACCESS, MODE_PLUS, MODE_TYPE_BYTES, MODE_TYPE_TEXT };
struct mode_letter_t {
    char letter;
    uint8_t kind;
    BYTE bits;
};
const mode_letter_t mode_letters[] = {
    {'r', MODE_ACCESS, FA_READ},
    {'w', MODE_ACCESS, FA_WRITE | FA_CREATE_ALWAYS},
    {'x', MODE_ACCESS, FA_WRITE | FA_CREATE_NEW},
    // The engine opens at the end, and a seek there that fails fails the
    // open: the file is never handed out at its start, where writes would
    // overwrite what it holds.
    {'a', MODE_ACCESS, FA_WRITE | FA_OPEN_APPEND},
    {'+', MODE_PLUS, FA_READ | FA_WRITE},
    {'b', MODE_TYPE_BYTES, 0},
    {'t', MODE_TYPE_TEXT, 0},
};

// The FAT engine's mode and file type of a mode text; ValueError "Invalid mode"
// unless it has one access letter, at most one type letter and one plus.
BYTE parse_mode(const char *mode, const ql_obj_type_t **type) {
    *type = &ql_type_vfs_fat_textio;
    BYTE bits = 0;
    int counts[4] = {0, 0, 0, 0};
    for (; *mode != '\0'; mode++) {
        const mode_letter_t *found = nullptr;
        for (const mode_letter_t &m : mode_letters) {
            if (m.letter == *mode) {
                found = &m;
            }
        }
        if (found == nullptr) {
            ql_arg_error_invalid(QL_QSTR_mode);
        }
        counts[found->kind]++;
        bits |= found->bits;
        if (found->kind == MODE_TYPE_BYTES) {
            *type = &ql_type_vfs_fat_fileio;
        } else if (found->kind == MODE_TYPE_TEXT) {
            *type = &ql_type_vfs_fat_textio;
        }
    }
    if (counts[MODE_ACCESS] != 1 || counts[MODE_PLUS] > 1 || counts[MODE_TYPE_BYTES] + counts[MODE_TYPE_TEXT] > 1) {
        ql_arg_error_invalid(QL_QSTR_mode);
    }
    return bits;
}

// A file opened for reading only reads and seeks through a cluster map:
// sized by a first link-map seek, then built on the collected heap.  The
// map is only a speed-up (no room for it is no error), but a device call
// that failed or was stopped while it was built is the open's failure: the
// result says so.
FRESULT setup_fast_seek(zeb_file_obj_t *o) {
    DWORD probe[2] = {2, 0};
    o->fp.cltbl = probe;
    FRESULT res = f_lseek(&o->fp, CREATE_LINKMAP);
    if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) {
        o->fp.cltbl = nullptr;
        return res;
    }
    size_t words = ((size_t)probe[0] + 1) * 2;
    DWORD *table = static_cast<DWORD *>(m_malloc_maybe(words * sizeof(DWORD)));
    o->fp.cltbl = table;
    if (table == nullptr) {
        return FR_OK;
    }
    table[0] = (DWORD)words;
    res = f_lseek(&o->fp, CREATE_LINKMAP);
    if (res != FR_OK) {
        o->fp.cltbl = nullptr;
        m_free(table);
    }
    return res == FR_NOT_ENOUGH_CORE ? FR_OK : res;
}

} // namespace

ql_obj_t fat_vfs_open(ql_obj_t self_in, ql_obj_t path_in, ql_obj_t mode_in) {
    supervisor_vfs_t *vfs = ql_obj_to_ptr<supervisor_vfs_t>(self_in);
    const ql_obj_type_t *type;
    BYTE mode = parse_mode(ql_obj_str_get_str(mode_in), &type);
    bool writes = (mode & FA_WRITE) != 0;
    if (writes && !filesystem_is_writable_by_python(vfs)) {
        ql_raise_OSError(EROFS);
    }
    zeb_file_obj_t *o = ql_obj_malloc_with_finaliser<zeb_file_obj_t>(type);
    o->holds_lock = false;
    if (writes && (vfs->common.blockdev.flags & BLOCKDEV_CONCURRENT_WRITE_PROTECTED)) {
        if (!filesystem_lock(vfs)) {
            m_free(o);
            ql_raise_OSError(EROFS);
        }
        o->holds_lock = true;
    }
    FRESULT res = fat_vfs_after_dropped_files(
        [&] { return f_open(&vfs->fat.fatfs, &o->fp, ql_obj_str_get_cstr(path_in), mode); });
    if (res != FR_OK) {
        if (o->holds_lock) {
            filesystem_unlock(vfs);
        }
        m_free(o);
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        ql_raise_OSError_errno_str(ql_errno_from_fresult(res), path_in);
    }
    o->vfs = self_in;
    if (mode == FA_READ) {
        res = setup_fast_seek(o);
        if (res != FR_OK) {
            int errcode;
            file_obj_close(o, &errcode);
            ql_raise_OSError_errno_str(ql_errno_from_fresult(res), path_in);
        }
    }
    return QL_OBJ_FROM_PTR(o);
}

// Finalised last: an object that opened a file by path (a GIF writer, a
// decoder) still writes or closes it in its own finaliser.  Closing writes
// through the volume's block device, which may be written in Python (the
// stream's QL_STREAM_WRITES_THROUGH_PYTHON says).
constexpr uint16_t kFileTypeFlags =
    QL_TYPE_FLAG_ITER_LINES | QL_TYPE_FLAG_FINALISE_LAST | QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_vfs_fat_fileio, QL_QSTR_FileIO, kFileTypeFlags,
    print, file_obj_print, protocol, &vfs_fat_fileio_stream_p, locals_dict, &vfs_fat_rawfile_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_vfs_fat_textio, QL_QSTR_TextIOWrapper, kFileTypeFlags,
    print, file_obj_print, protocol, &vfs_fat_textio_stream_p, locals_dict, &vfs_fat_rawfile_locals_dict);
