// The drive's flash block device.  Block 0 is a master boot record made up
// on every read, with one partition of type 0x06 from block 1 up to the
// journal's log pages (supervisor_flash_get_volume_block_count); device
// block b (b >= 1) is the port's flash block b - 1.  The drive's
// FATFS selects partition 1, so the volume lives inside that partition.
#include "supervisor/shared/flash.h"

#include <cerrno>
#include <cstring>

#include "supervisor/internal_flash.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "shared/runtime/drive_path.h"

// A call that failed because the flash is gone is stopped by the board's
// end, which that asks for at once: the volume call making it (or the
// program's use of the flash's other partitions) raises the end's stop, as
// for an end that came during a device's call, so the program is stopped
// without a traceback and never catches an error that it could take for the
// drive's and go on with.  The FAT engine keeps what it raises for the
// failed call (extmod/vfs_fat_diskio.cpp), so it is never left by the jump.
// Before the first interpreter has started (the drive's mount at the
// board's start) there is neither a program to stop nor the stop itself:
// the call just fails, and the end follows.
[[gnu::cold, gnu::noinline]] void supervisor_flash_stop_if_gone(void) {
    if (!supervisor_flash_gone()) {
        return;
    }
    port_drive_gone();
    if (port_board_end_requested() && QL_STATE_VM(ql_reload_exception).base.type != nullptr) {
        reload_stop_program();
        nlr_raise(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception)));
    }
}

namespace {

constexpr uint32_t kBlockSize = 512;

// The port's cache holds writes not yet in flash.
bool filesystem_dirty;
// The block the next write starts at, when the FAT engine called it fresh.
uint32_t fresh_write_block = UINT32_MAX;

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(v >> (8 * i));
    }
}

// One 16-byte partition entry; the CHS fields say "use the LBA fields".
void build_partition(uint8_t *buf, int boot, int type, uint32_t start_block, uint32_t num_blocks) {
    buf[0] = (uint8_t)boot;
    uint8_t chs = num_blocks == 0 ? 0x00 : 0xff;
    memset(buf + 1, chs, 3);
    buf[4] = (uint8_t)type;
    memset(buf + 5, chs, 3);
    put_le32(buf + 8, start_block);
    put_le32(buf + 12, num_blocks);
}

void build_mbr(uint8_t *dest) {
    memset(dest, 0, kBlockSize);
    build_partition(dest + 446, 0, 0x06, 1, supervisor_flash_get_volume_block_count());
    dest[510] = 0x55;
    dest[511] = 0xaa;
}

uint32_t stopped_if_gone(uint32_t r) {
    if (r != 0) [[unlikely]] {
        supervisor_flash_stop_if_gone();
    }
    return r;
}

} // namespace

DRIVE_PATH uint32_t flash_read_blocks(ql_obj_t self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks) {
    if (block_num == 0) {
        build_mbr(dest);
        if (num_blocks <= 1) {
            return 0;
        }
        block_num = 1;
        dest += kBlockSize;
        num_blocks--;
    }
    return stopped_if_gone(supervisor_flash_read_blocks(dest, block_num - 1, num_blocks));
}

// A write of the master boot record alone is accepted and dropped; one that
// goes on into the partition is refused.
DRIVE_PATH uint32_t flash_write_blocks(ql_obj_t self, uint8_t *src, uint32_t block_num, uint32_t num_blocks) {
    if (block_num == 0) {
        return num_blocks <= 1 ? 0 : 1;
    }
    bool fresh = block_num == fresh_write_block;
    fresh_write_block = UINT32_MAX;
    uint32_t r = supervisor_flash_write_blocks(src, block_num - 1, num_blocks, fresh);
    supervisor_flash_mark_dirty();
    return stopped_if_gone(r);
}

// Sync and deinitialise answer -EIO in *out_value when flash could not
// take the cached data, so a FAT engine sync fails instead of passing.
DRIVE_PATH bool flash_ioctl(ql_obj_t self, uint32_t cmd, uint32_t arg, ql_int_t *out_value) {
    if (out_value != nullptr) {
        *out_value = 0;
    }
    switch (cmd) {
        case QL_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case QL_BLOCKDEV_IOCTL_DEINIT:
        case QL_BLOCKDEV_IOCTL_SYNC:
            if (!supervisor_flash_flush() && out_value != nullptr) {
                supervisor_flash_stop_if_gone();
                *out_value = -EIO;
            }
            return true;
        case QL_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out_value = 1 + supervisor_flash_get_block_count();
            return true;
        case QL_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out_value = supervisor_flash_get_block_size();
            return true;
        case QL_BLOCKDEV_IOCTL_FRESH:
            fresh_write_block = arg;
            return true;
        case QL_BLOCKDEV_IOCTL_COMMIT_ROOM:
            *out_value = supervisor_flash_get_commit_room();
            return true;
        case QL_BLOCKDEV_IOCTL_PRESENT:
            supervisor_flash_stop_if_gone();
            return true;
        case QL_BLOCKDEV_IOCTL_MAKE_ROOM:
            *out_value = supervisor_flash_make_room(arg);
            if (*out_value < 0) {
                supervisor_flash_stop_if_gone();
            }
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ql_fat_vfs_type;
    vfs->blockdev.flags |= BLOCKDEV_NATIVE_FUNCS | BLOCKDEV_HAS_IOCTL;
    vfs->blockdev.block_size = supervisor_flash_get_block_size();
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    ql_obj_t self = QL_OBJ_FROM_PTR(vfs);
    vfs->blockdev.readblocks[0] = ql_const_none;
    vfs->blockdev.readblocks[1] = self;
    vfs->blockdev.readblocks[2] = ql_vfs_blockdev_native(flash_read_blocks);
    vfs->blockdev.writeblocks[0] = ql_const_none;
    vfs->blockdev.writeblocks[1] = self;
    vfs->blockdev.writeblocks[2] = ql_vfs_blockdev_native(flash_write_blocks);
    vfs->blockdev.u.ioctl[0] = ql_const_none;
    vfs->blockdev.u.ioctl[1] = self;
    vfs->blockdev.u.ioctl[2] = ql_vfs_blockdev_native(flash_ioctl);
}

bool supervisor_flash_flush(void) {
    if (!port_internal_flash_flush()) {
        // Still dirty: the countdown tries again.
        return false;
    }
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    return true;
}

void supervisor_flash_mark_dirty(void) {
    if (!filesystem_dirty) {
        supervisor_enable_tick();
        filesystem_dirty = true;
    }
}

// --- the Flash class --------------------------------------------------------

namespace {

struct supervisor_flash_obj_t {
    ql_obj_base_t base;
};
const supervisor_flash_obj_t supervisor_flash_obj = {{&supervisor_flash_type}};

ql_obj_t supervisor_flash_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0, false));
    return QL_OBJ_FROM_PTR(&supervisor_flash_obj);
}

ql_obj_t block_transfer(ql_obj_t self, ql_obj_t block_num, ql_obj_t buf_in, ql_uint_t access) {
    // The block number first: its __int__ may resize the buffer.
    uint32_t block = (uint32_t)ql_obj_get_int(block_num);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(buf_in, &bufinfo, access);
    uint32_t n = (uint32_t)(bufinfo.len / kBlockSize);
    uint8_t *buf = static_cast<uint8_t *>(bufinfo.buf);
    uint32_t r = access == QL_BUFFER_WRITE ? flash_read_blocks(self, buf, block, n)
                                           : flash_write_blocks(self, buf, block, n);
    return QL_OBJ_NEW_SMALL_INT(r);
}

ql_obj_t supervisor_flash_readblocks(ql_obj_t self, ql_obj_t block_num, ql_obj_t buf) {
    return block_transfer(self, block_num, buf, QL_BUFFER_WRITE);
}
QL_DEFINE_CONST_FUN_OBJ_3(supervisor_flash_readblocks_obj, supervisor_flash_readblocks);

ql_obj_t supervisor_flash_writeblocks(ql_obj_t self, ql_obj_t block_num, ql_obj_t buf) {
    return block_transfer(self, block_num, buf, QL_BUFFER_READ);
}
QL_DEFINE_CONST_FUN_OBJ_3(supervisor_flash_writeblocks_obj, supervisor_flash_writeblocks);

ql_obj_t supervisor_flash_ioctl(ql_obj_t self, ql_obj_t cmd, ql_obj_t arg) {
    ql_int_t out = 0;
    if (!flash_ioctl(self, (uint32_t)ql_obj_get_int(cmd), (uint32_t)ql_obj_get_int(arg), &out)) {
        return ql_const_none;
    }
    return ql_obj_new_int(out);
}
QL_DEFINE_CONST_FUN_OBJ_3(supervisor_flash_ioctl_obj, supervisor_flash_ioctl);

const ql_rom_map_elem_t supervisor_flash_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_readblocks), QL_ROM_PTR(&supervisor_flash_readblocks_obj)},
    {QL_ROM_QSTR(QL_QSTR_writeblocks), QL_ROM_PTR(&supervisor_flash_writeblocks_obj)},
    {QL_ROM_QSTR(QL_QSTR_ioctl), QL_ROM_PTR(&supervisor_flash_ioctl_obj)},
};
QL_DEFINE_CONST_DICT(supervisor_flash_locals_dict, supervisor_flash_locals_dict_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(supervisor_flash_type, QL_QSTR_Flash, QL_TYPE_FLAG_NONE,
    make_new, supervisor_flash_make_new, locals_dict, &supervisor_flash_locals_dict);
