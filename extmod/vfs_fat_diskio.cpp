// The disk hooks the FAT engine calls for every FAT volume: they reach
// the volume's block device through its fs_user_mount_t (FATFS.drv).
#include "lib/fatfs/diskio.h"

#include "extmod/vfs_fat.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "shared/runtime/drive_path.h"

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

DRIVE_PATH DRESULT read_blocks(const DeviceCall &call) {
    if (call.drv == nullptr) {
        return RES_PARERR;
    }
    return ql_vfs_blockdev_read(&mount_of(call.drv)->blockdev, call.sector, call.count, call.buff) == 0 ? RES_OK
                                                                                                      : RES_ERROR;
}

DRIVE_PATH DRESULT write_blocks(const DeviceCall &call) {
    if (call.drv == nullptr) {
        return RES_PARERR;
    }
    int r = ql_vfs_blockdev_write(&mount_of(call.drv)->blockdev, call.sector, call.count, call.buff);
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
            *static_cast<DSTATUS *>(buff) = stat;
            return RES_OK;
        }
        default:
            return RES_PARERR;
    }
}

} // namespace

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
