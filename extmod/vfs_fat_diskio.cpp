// The disk hooks the FAT engine calls for every FAT volume: they reach
// the volume's block device through its fs_user_mount_t (FATFS.drv).
#include "lib/fatfs/diskio.h"

#include "extmod/vfs_fat.h"

#include <cstring>
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "shared/runtime/drive_path.h"

// Blocks a record holds for its device (fs_user_mount_t.held).
struct fat_held_blocks_t {
    uint32_t count;
    uint32_t capacity;
    uint32_t block_size;
};

namespace {

fs_user_mount_t *mount_of(void *drv) {
    return static_cast<fs_user_mount_t *>(drv);
}

// FAT engine commands to block-device requests (0: answered here).
const uint8_t op_map[8] = {
    QL_BLOCKDEV_IOCTL_SYNC, QL_BLOCKDEV_IOCTL_BLOCK_COUNT, QL_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, 0,
    QL_BLOCKDEV_IOCTL_INIT, 0, 0,
};

// An integer answer below zero is an errno from the device.
bool failed(ql_obj_t ret) {
    ql_int_t value;
    return ret != ql_const_none && ql_obj_get_int_maybe(ret, &value) && value < 0;
}

// Keeps what a device call or a wait for a volume raised, for the failed
// call to raise.  The first one stays, as the cause of what followed, but a
// stop (Ctrl-C, the board's end: no Exception) goes before a device's error
// kept earlier in the same call: the call fails either way, and a stop
// dropped here would reach the program nowhere.
void keep(ql_obj_t raised) {
    ql_obj_t kept = QL_STATE_VM(vfs_device_exception);
    if (kept != QL_OBJ_NULL &&
        (ql_obj_exception_match(raised, &ql_type_Exception) || !ql_obj_exception_match(kept, &ql_type_Exception))) {
        return;
    }
    if (kept != QL_OBJ_NULL) {
        // The error no longer waits for the program's next step either.
        __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &kept, QL_OBJ_NULL, false,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }
    QL_STATE_VM(vfs_device_exception) = raised;
}

// One call of a device: the hook and its arguments (an ioctl's command in
// `count`).  The calls of every kind share one guard, so that a volume
// operation, which mixes status requests and writes, runs one copy of it.
struct DeviceCall {
    DRESULT (*hook)(const DeviceCall &);
    void *drv;
    BYTE *buff;
    LBA_t sector;
    UINT count;
};

// What a hook raised, kept; the hook's answer.  An exception that is no
// Exception (Ctrl-C, the board's end, the cancel of a thread's call)
// stopped the call; the device itself did not fail, and the engine keeps
// the file usable.
[[gnu::cold, gnu::noinline]] DRESULT raised_by_device(ql_obj_t raised) {
    keep(raised);
    return ql_obj_exception_match(raised, &ql_type_Exception) ? RES_ERROR : RES_INTERRUPTED;
}

// Runs the hook, keeping what it raises (no local of the caller lives
// across the jump).
DRIVE_PATH DRESULT caught(const DeviceCall &call) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) [[likely]] {
        DRESULT res = call.hook(call);
        nlr_pop();
        return res;
    }
    return raised_by_device(nlr.ret_val);
}

[[gnu::cold, gnu::noinline]] void take_back_end_stop(void) {
    ql_obj_t stop = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception));
    __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &stop, QL_OBJ_NULL, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
}

// The FAT engine is never left by a jump: an exception its block device
// raises (a Python device's error, Ctrl-C or the board's end in its
// methods) is kept and the engine sees a failed device, so it finishes its
// call in a sound state (a closing file still gives its write lock back);
// the failed call then raises the kept exception (ql_errno_from_fresult).
// A call stopped by the program's interruption or end answers
// RES_INTERRUPTED, one the device refused RES_ERROR.
// Each call is counted as the device's work in progress (filesystem.h).
//
// The board's end waits for the call (for a grace): its stop lands between
// the program's steps, not in a device's wait or code, so the volume
// operation making the call is not cut in the middle and the clean-up can
// close its files whole.  A stop the end placed before the call (between
// two calls of one operation) is taken back and placed again when the call
// ends (or the grace does).  A native device's call (a card's transfer) is
// waited for whole, also past the end's limit: cut, it would leave the
// volume unsound for the closes that follow.
[[gnu::noinline]] DRIVE_PATH DRESULT guarded(const DeviceCall &call) {
    const bool native = call.drv != nullptr && (mount_of(call.drv)->blockdev.flags & BLOCKDEV_NATIVE_FUNCS) != 0;
    if (port_board_end_device_call(true, native)) [[unlikely]] {
        take_back_end_stop();
    }
    filesystem_device_work(true);
    DRESULT res = caught(call);
    filesystem_device_work(false);
    port_board_end_device_call(false, native);
    return res;
}

bool writable_by_python(fs_user_mount_t *vfs) {
    return filesystem_is_writable_by_python(reinterpret_cast<supervisor_vfs_t *>(vfs));
}

// The blocks' numbers, then their bytes (block_size each), in the order
// they were first held.
LBA_t *held_numbers(fat_held_blocks_t *held) {
    return reinterpret_cast<LBA_t *>(held + 1);
}

uint8_t *held_block(fat_held_blocks_t *held, uint32_t i) {
    return reinterpret_cast<uint8_t *>(held_numbers(held) + held->capacity) + (size_t)i * held->block_size;
}

fat_held_blocks_t *new_held(uint32_t capacity, uint32_t block_size) {
    size_t bytes = sizeof(fat_held_blocks_t) + (size_t)capacity * (sizeof(LBA_t) + block_size);
    auto *held = reinterpret_cast<fat_held_blocks_t *>(m_new<uint8_t>(bytes));
    held->count = 0;
    held->capacity = capacity;
    held->block_size = block_size;
    return held;
}

// The held copy of block `number`, taken (room made) when `take`; null when
// not held and not taken.
uint8_t *held_copy(fs_user_mount_t *vfs, LBA_t number, bool take) {
    fat_held_blocks_t *held = vfs->held;
    for (uint32_t i = 0; i < held->count; i++) {
        if (held_numbers(held)[i] == number) {
            return held_block(held, i);
        }
    }
    if (!take) {
        return nullptr;
    }
    if (held->count == held->capacity) {
        fat_held_blocks_t *more = new_held(held->capacity * 2, held->block_size);
        more->count = held->count;
        memcpy(held_numbers(more), held_numbers(held), held->count * sizeof(LBA_t));
        memcpy(held_block(more, 0), held_block(held, 0), (size_t)held->count * held->block_size);
        vfs->held = more;
        held = more;
    }
    held_numbers(held)[held->count] = number;
    return held_block(held, held->count++);
}

// Writes the held blocks, oldest first, each let go once the device took
// it; false (or what the device raised) with the rest still held.
bool write_held_blocks(fs_user_mount_t *vfs) {
    fat_held_blocks_t *held = vfs->held;
    while (held->count > 0) {
        if (ql_vfs_blockdev_write(&vfs->blockdev, held_numbers(held)[0], 1, held_block(held, 0)) != 0) {
            return false;
        }
        held->count--;
        memmove(held_numbers(held), held_numbers(held) + 1, held->count * sizeof(LBA_t));
        memmove(held_block(held, 0), held_block(held, 1), (size_t)held->count * held->block_size);
    }
    vfs->held = nullptr;
    return true;
}

DRIVE_PATH DRESULT read_blocks(const DeviceCall &call) {
    if (call.drv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = mount_of(call.drv);
    if (ql_vfs_blockdev_read(&vfs->blockdev, call.sector, call.count, call.buff) != 0) {
        return RES_ERROR;
    }
    if (vfs->held) [[unlikely]] {
        for (UINT i = 0; i < call.count; i++) {
            if (const uint8_t *copy = held_copy(vfs, call.sector + i, false)) {
                memcpy(call.buff + (size_t)i * vfs->held->block_size, copy, vfs->held->block_size);
            }
        }
    }
    return RES_OK;
}

DRIVE_PATH DRESULT write_blocks(const DeviceCall &call) {
    if (call.drv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = mount_of(call.drv);
    if (vfs->held) [[unlikely]] {
        // Held while the record may not write; once it may, the held blocks
        // go first, so the device never has this write without them.
        if (!writable_by_python(vfs)) {
            for (UINT i = 0; i < call.count; i++) {
                memcpy(held_copy(vfs, call.sector + i, true), call.buff + (size_t)i * vfs->held->block_size,
                       vfs->held->block_size);
            }
            return RES_OK;
        }
        if (!write_held_blocks(vfs)) {
            return RES_ERROR;
        }
    }
    int r = ql_vfs_blockdev_write(&vfs->blockdev, call.sector, call.count, call.buff);
    if (r == -30) {
        return RES_WRPRT;
    }
    return r == 0 ? RES_OK : RES_ERROR;
}

DRIVE_PATH DRESULT device_ioctl(const DeviceCall &call) {
    void *drv = call.drv;
    const BYTE cmd = (BYTE)call.count;
    void *buff = call.buff;
    if (drv == nullptr) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = mount_of(drv);
    if (cmd == CTRL_SYNC && vfs->held) [[unlikely]] {
        // Nothing reached the device to sync while the record may not write.
        if (!writable_by_python(vfs)) {
            return RES_OK;
        }
        if (!write_held_blocks(vfs)) {
            return RES_ERROR;
        }
    }
    ql_obj_t ret = ql_const_none;
    if (cmd < sizeof(op_map) && op_map[cmd] != 0) {
        ret = ql_vfs_blockdev_ioctl(&vfs->blockdev, op_map[cmd], 0);
    }
    // The journal's requests reach native devices only; a Python device
    // never sees them.
    bool native = (vfs->blockdev.flags & BLOCKDEV_NATIVE_FUNCS) != 0;
    switch (cmd) {
        case CTRL_FRESH:
            if (native) {
                ql_vfs_blockdev_ioctl(&vfs->blockdev, QL_BLOCKDEV_IOCTL_FRESH, *static_cast<LBA_t *>(buff));
            }
            return RES_OK;
        case GET_COMMIT_ROOM:
            ret = native ? ql_vfs_blockdev_ioctl(&vfs->blockdev, QL_BLOCKDEV_IOCTL_COMMIT_ROOM, 0) : ql_const_none;
            if (ret == ql_const_none) {
                return RES_PARERR;
            }
            *static_cast<DWORD *>(buff) = (DWORD)ql_obj_get_int(ret);
            return RES_OK;
        case CTRL_MAKE_ROOM: {
            DWORD *sectors = static_cast<DWORD *>(buff);
            ret = native ? ql_vfs_blockdev_ioctl(&vfs->blockdev, QL_BLOCKDEV_IOCTL_MAKE_ROOM, *sectors) : ql_const_none;
            if (failed(ret)) {
                return RES_ERROR;
            }
            *sectors = ret == ql_const_none ? 0 : (DWORD)ql_obj_get_int(ret);
            return RES_OK;
        }
        case CTRL_SYNC:
            // A sync the device could not complete fails the FAT engine's call, so
            // f_sync, close and os.sync report it.
            return failed(ret) ? RES_ERROR : RES_OK;
        case GET_SECTOR_COUNT:
            // A device that does not tell its size leaves the mount without
            // the check that its volume fits.
            if (ret == ql_const_none || failed(ret)) {
                return RES_PARERR;
            }
            *static_cast<DWORD *>(buff) = (DWORD)ql_obj_get_int(ret);
            return RES_OK;
        case GET_SECTOR_SIZE: {
            WORD size = ret == ql_const_none ? 512 : (WORD)ql_obj_get_int(ret);
            *static_cast<WORD *>(buff) = size;
            vfs->blockdev.block_size = size;
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *static_cast<DWORD *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: {
            if (native && cmd == IOCTL_STATUS) {
                // Every volume call asks first, so one that its caches
                // would serve without the device still meets a device gone.
                ql_vfs_blockdev_ioctl(&vfs->blockdev, QL_BLOCKDEV_IOCTL_PRESENT, 0);
            }
            DSTATUS stat;
            // A device another mounted volume uses, or another record
            // writes a file on, is not this record's: every call of it
            // answers not ready (EBUSY).  A record that
            // another has followed on the device answers not initialised
            // to the status request, so the engine opens the volume afresh
            // (the init request) instead of trusting its cached FAT.
            if ((ret != ql_const_none && ret != QL_OBJ_NEW_SMALL_INT(0)) || fat_vfs_device_mounted_elsewhere(vfs) ||
                fat_vfs_device_written_elsewhere(vfs) || (cmd == IOCTL_STATUS && !fat_vfs_device_turn_is_current(vfs))) {
                stat = STA_NOINIT;
            } else if (!filesystem_is_writable_by_python(reinterpret_cast<supervisor_vfs_t *>(vfs))) {
                stat = STA_PROTECT;
            } else {
                stat = 0;
            }
            if (cmd == IOCTL_INIT && !(stat & STA_NOINIT)) {
                fat_vfs_take_device_turn(vfs);
            }
            // The record's next use while it may write writes what it held
            // first, as a failed close's file is settled by the next use.
            if (stat == 0 && vfs->held && !write_held_blocks(vfs)) [[unlikely]] {
                return RES_ERROR;
            }
            *static_cast<DSTATUS *>(buff) = stat;
            return RES_OK;
        }
        default:
            return RES_PARERR;
    }
}

} // namespace

void fat_vfs_hold_writes(fs_user_mount_t *vfs) {
    if (!vfs->held) {
        vfs->held = new_held(8, vfs->blockdev.block_size);
    }
}

bool fat_vfs_owes(const fs_user_mount_t *vfs) {
    return vfs->held || f_unfinished(&vfs->fatfs);
}

DRIVE_PATH DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    return guarded({read_blocks, drv, buff, sector, count});
}

DRIVE_PATH DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    return guarded({write_blocks, drv, const_cast<BYTE *>(buff), sector, count});
}

DRIVE_PATH DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    return guarded({device_ioctl, drv, static_cast<BYTE *>(buff), 0, cmd});
}

// A call that meets a volume another thread's call is inside (the audio
// output's thread reading a sound's file while the program writes a log)
// waits as the program waits for a byte: each turn runs the background work
// and takes a pending event, then idles until a wake-up, which the leaving
// call gives.  Ctrl-C or the board's end (on the main thread) and a cancel
// of the output's call (on its thread) end the wait: the event is kept as a
// device's exception is, and the refused call raises it.
//
// Background work never waits (the web service, closes put off): it runs
// on the main thread between the program's steps, and a wait there for a
// call whose device code sleeps for ever would freeze the board; it is
// refused, and the web service answers that the volume is busy.
DRESULT disk_wait_turn(FATFS *fs) {
    if (background_callback_running()) {
        return RES_NOTRDY;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_event_handle_nowait();
        nlr_pop();
    } else {
        keep(nlr.ret_val);
        return RES_ERROR;
    }
    // The look and the idle have no switch of thread between them: a leave
    // after the look wakes the idle.
    if (f_volume_turn_waits(fs)) {
        port_idle_until_interrupt();
    }
    return RES_OK;
}

void disk_turn_released(FATFS *) {
    port_wake_main_task();
}

// What a device raised is raised by the call it failed
// (ql_errno_from_fresult).  One that call did not raise (it answered
// success, or a code its caller reads as no error) waits for the program
// like a Ctrl-C, so that it comes out of the next step of the program, not
// of a later, unrelated volume call.  Background work (the web service)
// and the output's thread answer for their own errors: the program's
// pending slot is not theirs to fill, and what they left goes at the next
// call; but a stop that a native device's wait took inside background work
// (Ctrl-C, the board's end) is the program's, and goes back to it.
DRIVE_PATH void disk_outer_call_begins(void) {
    ql_obj_t kept = QL_STATE_VM(vfs_device_exception);
    if (kept != QL_OBJ_NULL && QL_STATE_THREAD(ql_pending_exception) != kept) {
        // Raised since, by the program's step or in place of another stop.
        QL_STATE_VM(vfs_device_exception) = QL_OBJ_NULL;
    }
}

DRIVE_PATH void disk_outer_call_ended(void) {
    ql_obj_t kept = QL_STATE_VM(vfs_device_exception);
    if (kept != QL_OBJ_NULL && background_callback_runs_here() &&
        (!background_callback_running() || ql_exception_is_pending_kind(kept))) {
        ql_obj_t none = QL_OBJ_NULL;
        __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &none, kept, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
    }
}
