// The body of a file API request moved over several passes of the web
// service: a download from a file, an upload into one, or a body dropped
// before a refusal.  A pass moves data while the socket takes or gives it,
// up to a budget, then lets the program run again; the service's next pass
// comes when the socket is ready.  One transfer at a time (one client).
#pragma once
#include <cstdint>

#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/web_workflow/request.h"

struct socketpool_socket_obj_t;

enum web_transfer_step : uint8_t {
    TRANSFER_IDLE,        // no transfer
    TRANSFER_DONE,        // finished, its reply sent
    TRANSFER_WAIT_READ,   // the socket has nothing more yet
    TRANSFER_WAIT_WRITE,  // the socket takes nothing more yet
    TRANSFER_AGAIN,       // the pass's budget is spent; more is ready
};

// Starts sending the open file (`size` bytes) after the reply's head.
void web_transfer_send_file(supervisor_vfs_t *fs, const supervisor_vfs_file_t *file, uint32_t size);
// Starts receiving `length` body bytes into the open file aside (its path
// `aside`, see upload_aside.h); the lock of fs is taken for each pass that
// works on the file.  A whole body then replaces the request's path, and
// the reply is 201 for a new file, else 204; a body that breaks off leaves
// the drive as it was.
void web_transfer_receive_file(supervisor_vfs_t *fs, const supervisor_vfs_file_t *file, const char *aside,
                               uint32_t length, bool new_file);
// Starts dropping `length` body bytes; `status` (a web_status) is the reply
// after them and `reload` whether an auto-reload follows.
void web_transfer_discard(uint32_t length, uint8_t status, bool reload);

// Moves what can be moved now.  On TRANSFER_DONE, *reload says whether an
// auto-reload follows.
web_transfer_step web_transfer_continue(socketpool_socket_obj_t *socket, const _request *request, bool *reload);
bool web_transfer_active(void);
// Whether the transfer sends (a download) rather than receives.
bool web_transfer_sends(void);
// Body bytes the transfer has moved so far (progress shows as a change).
uint32_t web_transfer_moved(void);
// Ends a transfer cut short (the connection ended): an upload is undone.
// A file whose mount has gone (the program's mounts end with it)
// is forgotten, never touched.
void web_transfer_abort(const _request *request);
// The volume fs is about to go (null: the board ends): a transfer on it
// ends now, an upload undone (its file aside removed) while the volume is
// still there.  Answers whether a transfer ended.
bool web_transfer_ends_with(supervisor_vfs_t *fs);
// A volume was mounted: a transfer whose path (the request's) now names
// another volume ends as in web_transfer_ends_with.  Answers whether one
// ended.
bool web_transfer_ends_if_hidden(const _request *request);
// Whether an upload under way writes a file of fs inside `folder` (a path
// within the volume; null: anywhere on fs).
bool web_transfer_writes_within(supervisor_vfs_t *fs, const char *folder);
