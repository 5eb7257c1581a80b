// The block-device adapter: how a FAT volume reads, writes and asks its
// device, whether the device is native (the drive, SD cards) or any Python
// object with readblocks/writeblocks/ioctl (or the older sync/count) methods.
#include <cerrno>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/lentview.h"
#include "py/objarray.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "shared/runtime/drive_path.h"

void ql_vfs_blockdev_init(ql_vfs_blockdev_t *self, ql_obj_t bdev) {
    // A native device's functions take its record: a subclass's native part
    // is kept, so a new one given to the instance later changes nothing here.
    ql_obj_t device = bdev;
    auto native = static_cast<const ql_vfs_blockdev_native_proto_t *>(ql_proto_get(QL_QSTR_protocol_blockdev, &device));
    if (native != nullptr) {
        self->flags |= BLOCKDEV_NATIVE_FUNCS | BLOCKDEV_HAS_IOCTL;
        const ql_obj_t funs[3] = {ql_vfs_blockdev_native(native->readblocks),
                                  ql_vfs_blockdev_native(native->writeblocks), ql_vfs_blockdev_native(native->ioctl)};
        ql_obj_t *groups[3] = {self->readblocks, self->writeblocks, self->u.ioctl};
        for (int i = 0; i < 3; i++) {
            groups[i][0] = ql_const_none;
            groups[i][1] = device;
            groups[i][2] = funs[i];
        }
        return;
    }
    ql_load_method(bdev, QL_QSTR_readblocks, self->readblocks);
    ql_load_method_maybe(bdev, QL_QSTR_writeblocks, self->writeblocks);
    ql_load_method_maybe(bdev, QL_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[0] != QL_OBJ_NULL) {
        self->flags |= BLOCKDEV_HAS_IOCTL;
        return;
    }
    // An older device: sync when it has one, and count.
    ql_load_method_maybe(bdev, QL_QSTR_sync, self->u.old.sync);
    ql_load_method(bdev, QL_QSTR_count, self->u.old.count);
}

DRIVE_PATH ql_obj_t ql_vfs_blockdev_device(const ql_vfs_blockdev_t *self) {
    return self->readblocks[1] != QL_OBJ_NULL ? self->readblocks[1] : self->readblocks[0];
}

static void python_call_ends(ql_vfs_blockdev_t *self) {
    --self->calls_under_way;
    gc_python_finalisers_release();
}

// Calls the bound method in group[0] and [1] with n_args arguments after
// them.  The device's Python code may run anything, except that no queued
// finaliser runs inside it and its volume is not unmounted under it.
static ql_obj_t python_call(ql_vfs_blockdev_t *self, size_t n_args, ql_obj_t *group) {
    ++self->calls_under_way;
    gc_python_finalisers_hold();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t ret = ql_call_method_n_kw(n_args, 0, group);
        nlr_pop();
        python_call_ends(self);
        return ret;
    }
    python_call_ends(self);
    nlr_jump(nlr.ret_val);
}

// Calls the bound method in slots [0] and [1] of group with the block
// number and a view of the blocks, released when the call returns: the
// blocks are the FAT engine's buffers, not the device's to keep.
static int blockdev_call(ql_vfs_blockdev_t *self, ql_obj_t *group, size_t block_num, size_t num_blocks,
                         uint8_t *buf) {
    group[2] = QL_OBJ_NEW_SMALL_INT((ql_int_t)block_num);
    ql_lent_view_t lease;
    group[3] = ql_lent_view_begin(&lease, buf, num_blocks * self->block_size, true);
    ql_obj_t ret = python_call(self, 2, group);
    ql_lent_view_end(&lease);
    if (ret == ql_const_none) {
        return 0;
    }
    ql_int_t r = ql_obj_get_int(ret);
    // A positive answer is no errno: the device broke the protocol.
    return r > 0 ? -EINVAL : (int)r;
}

DRIVE_PATH int ql_vfs_blockdev_read(ql_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (self->flags & BLOCKDEV_NATIVE_FUNCS) {
        auto fun = ql_vfs_blockdev_native_fun<ql_vfs_blockdev_rw_fun_t>(self->readblocks[2]);
        return (int)fun(self->readblocks[1], buf, (uint32_t)block_num, (uint32_t)num_blocks);
    }
    return blockdev_call(self, self->readblocks, block_num, num_blocks, buf);
}

DRIVE_PATH int ql_vfs_blockdev_write(ql_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    if (self->writeblocks[0] == QL_OBJ_NULL) {
        return -EROFS;
    }
    uint8_t *data = const_cast<uint8_t *>(buf);
    if (self->flags & BLOCKDEV_NATIVE_FUNCS) {
        auto fun = ql_vfs_blockdev_native_fun<ql_vfs_blockdev_rw_fun_t>(self->writeblocks[2]);
        return (int)fun(self->writeblocks[1], data, (uint32_t)block_num, (uint32_t)num_blocks);
    }
    return blockdev_call(self, self->writeblocks, block_num, num_blocks, data);
}

DRIVE_PATH ql_obj_t ql_vfs_blockdev_ioctl(ql_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg) {
    if (self->flags & BLOCKDEV_HAS_IOCTL) {
        if (self->flags & BLOCKDEV_NATIVE_FUNCS) {
            auto fun = ql_vfs_blockdev_native_fun<ql_vfs_blockdev_ioctl_fun_t>(self->u.ioctl[2]);
            ql_int_t out = 0;
            if (!fun(self->u.ioctl[1], (uint32_t)cmd, (uint32_t)arg, &out)) {
                return ql_const_none;
            }
            return QL_OBJ_NEW_SMALL_INT(out);
        }
        self->u.ioctl[2] = QL_OBJ_NEW_SMALL_INT((ql_int_t)cmd);
        self->u.ioctl[3] = QL_OBJ_NEW_SMALL_INT((ql_int_t)arg);
        return python_call(self, 2, self->u.ioctl);
    }
    switch (cmd) {
        case QL_BLOCKDEV_IOCTL_SYNC:
            if (self->u.old.sync[0] != QL_OBJ_NULL) {
                python_call(self, 0, self->u.old.sync);
            }
            return ql_const_none;
        case QL_BLOCKDEV_IOCTL_BLOCK_COUNT:
            return python_call(self, 0, self->u.old.count);
        default:
            return ql_const_none;
    }
}
