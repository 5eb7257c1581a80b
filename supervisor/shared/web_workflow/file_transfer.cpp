// File API bodies moved across passes of the web service.  Each pass moves
// data until the socket would block or the pass's budget is spent; the
// program runs between passes, and the service is woken when the socket is
// ready again.
#include "supervisor/shared/web_workflow/file_transfer.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/web_workflow/client_deadline.h"
#include "supervisor/shared/web_workflow/upload_aside.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

namespace {

enum transfer_kind : uint8_t { KIND_NONE, KIND_SEND, KIND_RECEIVE, KIND_DISCARD };

// Bytes one pass moves at most before the program gets its turn.
constexpr uint32_t kPassBudget = 256 * 1024;

struct {
    transfer_kind kind;
    supervisor_vfs_t *fs;
    supervisor_vfs_file_t file;
    char aside[UPLOAD_ASIDE_PATH_SIZE];  // an upload's file aside
    uint32_t remaining;  // body bytes still to move
    uint32_t moved;      // body bytes moved so far
    web_status reply;    // the reply once the body is moved
    bool reload;         // an auto-reload follows that reply
    bool failed;
    // A download's piece read from the file and not yet all sent.
    uint32_t piece_start;
    uint32_t piece_end;
} transfer;

// Large pieces: every file read, file write and socket call costs a round
// through the simulated board.
uint8_t piece[16 * 1024];

// The file's mount is still the one that holds its path: the program's
// mounts end at its clean-up, and the file must not be touched after.
// `inner` (may be null) gets the path within the mount.
bool mount_alive(const _request *request, const char **inner = nullptr) {
    const char *within = nullptr;
    bool alive = filesystem_for_path(request->path + 3, &within) == transfer.fs;
    if (inner != nullptr) {
        *inner = within;
    }
    return alive;
}

void start(transfer_kind kind, supervisor_vfs_t *fs, const supervisor_vfs_file_t *file, uint32_t length) {
    memset(&transfer, 0, sizeof(transfer));
    transfer.kind = kind;
    transfer.fs = fs;
    if (file != nullptr) {
        transfer.file = *file;
    }
    transfer.remaining = length;
}

web_transfer_step send_step(socketpool_socket_obj_t *socket) {
    uint32_t budget = kPassBudget;
    while (transfer.remaining > 0 || transfer.piece_start < transfer.piece_end) {
        if (budget == 0) {
            return TRANSFER_AGAIN;
        }
        if (transfer.piece_start == transfer.piece_end) {
            size_t got = 0;
            uint32_t want = transfer.remaining < sizeof(piece) ? transfer.remaining : (uint32_t)sizeof(piece);
            // A read that delivers nothing ends the body short of its
            // length: the client sees it incomplete.
            if (supervisor_vfs_read_file(&transfer.file, piece, want, &got) != FR_OK || got == 0) {
                return TRANSFER_DONE;
            }
            transfer.piece_start = 0;
            transfer.piece_end = (uint32_t)got;
            transfer.remaining -= (uint32_t)got;
        }
        int sent = web_workflow_send_some(socket, nullptr, piece + transfer.piece_start,
                                          transfer.piece_end - transfer.piece_start);
        if (sent == 0) {
            return TRANSFER_WAIT_WRITE;
        }
        if (sent < 0) {
            return TRANSFER_DONE;
        }
        transfer.piece_start += (uint32_t)sent;
        transfer.moved += (uint32_t)sent;
        budget = (uint32_t)sent < budget ? budget - (uint32_t)sent : 0;
    }
    return TRANSFER_DONE;
}

// Receives body bytes into `piece`: at most `want`; -EAGAIN when none are
// there yet, another negative or 0 when the connection failed.
int receive(socketpool_socket_obj_t *socket, uint32_t want) {
    return web_workflow_recv(socket, piece, want < sizeof(piece) ? want : (uint32_t)sizeof(piece));
}

web_transfer_step receive_step(socketpool_socket_obj_t *socket) {
    uint32_t budget = kPassBudget;
    while (transfer.remaining > 0 && !transfer.failed) {
        if (budget == 0) {
            return TRANSFER_AGAIN;
        }
        int got = receive(socket, transfer.remaining);
        if (got == -EAGAIN) {
            return TRANSFER_WAIT_READ;
        }
        size_t written = 0;
        transfer.failed = got <= 0 || (transfer.kind == KIND_RECEIVE &&
                                       (supervisor_vfs_write_file(&transfer.file, piece, (size_t)got, &written) !=
                                            FR_OK ||
                                        written != (size_t)got));
        if (got > 0) {
            transfer.remaining -= (uint32_t)got;
            transfer.moved += (uint32_t)got;
            budget = (uint32_t)got < budget ? budget - (uint32_t)got : 0;
        }
    }
    return TRANSFER_DONE;
}

// The end of an upload, under the lock: a whole body replaces `target`,
// anything less (or a null target: the volume is going) is removed with the
// target as it was.  A failure to close or to swap is one as well.
// Answers the swap's result (FR_OK for an upload undone on purpose).
supervisor_fs_err_t close_upload(const char *target) {
    bool whole = !transfer.failed && transfer.remaining == 0 && target != nullptr;
    whole = supervisor_vfs_close_file(&transfer.file) == FR_OK && whole;
    supervisor_fs_err_t result = FR_OK;
    if (whole) {
        result = upload_aside_commit(transfer.fs, transfer.aside, target);
        transfer.failed = result != FR_OK;
    } else {
        transfer.failed = true;
        upload_aside_discard(transfer.fs, transfer.aside);
    }
    return result;
}

// Undoes an upload cut short: its file aside goes, the target stays.
void undo_upload(void) {
    if (filesystem_lock(transfer.fs)) {
        close_upload(nullptr);
        filesystem_unlock(transfer.fs);
    }
}

// One pass of an upload.  The drive's lock is held only while the pass
// works on the file, never while the program runs: held, it lets writes
// past the drive's write protection, and a drive handed to the host stays
// read-only to the program for the whole upload.
web_transfer_step upload_pass(socketpool_socket_obj_t *socket, const _request *request) {
    const char *target = nullptr;
    if (!mount_alive(request, &target)) {
        transfer.kind = KIND_NONE;
        return TRANSFER_DONE;
    }
    if (!filesystem_lock(transfer.fs)) {
        // Another writer holds the volume: the file aside stays, marked, for
        // the next upload to remove.
        supervisor_vfs_close_file(&transfer.file);
        transfer.kind = KIND_DISCARD;
        transfer.reply = WEB_CONFLICT;
        transfer.reload = false;
        return receive_step(socket);
    }
    web_transfer_step step = receive_step(socket);
    if (step == TRANSFER_DONE) {
        supervisor_fs_err_t result = close_upload(target);
        if (transfer.failed) {
            // The drive is as it was: nothing to reload.  A write that
            // failed because the board is ending (its device gives way to
            // the end) failed as the volume went; a target the program
            // opened for writing meanwhile is busy; a folder with room for
            // the file aside but not for the target's name beside it is full.
            transfer.reply = port_board_end_requested() ? WEB_VOLUME_GONE
                             : result == FR_LOCKED      ? WEB_FILE_HELD
                             : result == FR_DENIED      ? WEB_NO_ROOM
                                                        : WEB_SERVER_ERROR;
            transfer.reload = false;
        }
    }
    filesystem_unlock(transfer.fs);
    return step;
}

} // namespace

void web_transfer_send_file(supervisor_vfs_t *fs, const supervisor_vfs_file_t *file, uint32_t size) {
    start(KIND_SEND, fs, file, size);
}

void web_transfer_receive_file(supervisor_vfs_t *fs, const supervisor_vfs_file_t *file, const char *aside,
                               uint32_t length, bool new_file) {
    start(KIND_RECEIVE, fs, file, length);
    strncpy(transfer.aside, aside, sizeof(transfer.aside) - 1);
    transfer.reply = new_file ? WEB_CREATED : WEB_NO_CONTENT;
    transfer.reload = true;
}

void web_transfer_discard(uint32_t length, uint8_t status, bool reload) {
    start(KIND_DISCARD, nullptr, nullptr, length);
    transfer.reply = (web_status)status;
    transfer.reload = reload;
}

bool web_transfer_active(void) {
    return transfer.kind != KIND_NONE;
}

bool web_transfer_sends(void) {
    return transfer.kind == KIND_SEND;
}

uint32_t web_transfer_moved(void) {
    return transfer.moved;
}

web_transfer_step web_transfer_continue(socketpool_socket_obj_t *socket, const _request *request, bool *reload) {
    *reload = false;
    web_transfer_step step = TRANSFER_IDLE;
    switch (transfer.kind) {
        case KIND_NONE:
            return TRANSFER_IDLE;
        case KIND_SEND:
            if (!mount_alive(request)) {
                transfer.kind = KIND_NONE;
                return TRANSFER_DONE;
            }
            step = send_step(socket);
            if (step == TRANSFER_DONE) {
                supervisor_vfs_close_file(&transfer.file);
            }
            break;
        case KIND_RECEIVE:
            step = upload_pass(socket, request);
            if (transfer.kind == KIND_NONE) {
                return step;
            }
            break;
        case KIND_DISCARD:
            step = receive_step(socket);
            break;
    }
    if (step == TRANSFER_DONE) {
        if (transfer.kind != KIND_SEND) {
            _reply_plain(socket, request, transfer.reply);
            *reload = transfer.reload;
        }
        transfer.kind = KIND_NONE;
    }
    return step;
}

void web_transfer_abort(const _request *request) {
    switch (transfer.kind) {
        case KIND_SEND:
            if (mount_alive(request)) {
                supervisor_vfs_close_file(&transfer.file);
            }
            break;
        case KIND_RECEIVE:
            if (mount_alive(request)) {
                undo_upload();
            }
            break;
        case KIND_NONE:
        case KIND_DISCARD:
            break;
    }
    transfer.kind = KIND_NONE;
}

bool web_transfer_ends_with(supervisor_vfs_t *fs) {
    if ((transfer.kind != KIND_SEND && transfer.kind != KIND_RECEIVE) || (fs != nullptr && transfer.fs != fs)) {
        return false;
    }
    if (transfer.kind == KIND_SEND) {
        supervisor_vfs_close_file(&transfer.file);
    } else {
        undo_upload();
    }
    transfer.kind = KIND_NONE;
    return true;
}

bool web_transfer_ends_if_hidden(const _request *request) {
    return (transfer.kind == KIND_SEND || transfer.kind == KIND_RECEIVE) && !mount_alive(request) &&
           web_transfer_ends_with(transfer.fs);
}

bool web_transfer_writes_within(supervisor_vfs_t *fs, const char *folder) {
    if (transfer.kind != KIND_RECEIVE || transfer.fs != fs) {
        return false;
    }
    if (folder == nullptr) {
        return true;
    }
    // The FAT engine resolves the folder, however it is spelled.
    bool within = false;
    return f_within(&fs->fat.fatfs, folder, transfer.aside, &within) == FR_OK && within;
}
