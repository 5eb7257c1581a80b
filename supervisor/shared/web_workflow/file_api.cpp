// The file API under "/fs/": directory listings as JSON, file downloads and
// uploads in 64-byte pieces, deletes, moves and directories, on every FAT
// mount.  Its answer tells the router whether the drive changed, so that an
// auto-reload follows.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/web_workflow/file_transfer.h"
#include "supervisor/shared/web_workflow/json_escape.h"
#include "supervisor/shared/web_workflow/routes.h"
#include "supervisor/shared/web_workflow/upload_aside.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "supervisor/shared/workflow_files.h"

namespace {

// A FAT result's reply; the first entry whose result matches, else the last.
struct result_reply {
    FRESULT result;
    web_status status;
    bool changed;
};
} // namespace

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// Whether a decoded byte can stand in a FAT name: no control byte (NUL
// above all, which would end the name early), none of the characters FAT
// reserves, no backslash (the FAT engine takes it as a separator).
static bool fat_name_byte(uint8_t byte) {
    return byte >= 0x20 && byte != 0x7F && strchr("\"*:<>?\\|", byte) == nullptr;
}

// Decodes a request's path in place: percent escapes become their bytes,
// and a "%" not followed by two hexadecimal digits stays as it is.  False
// when a name in it is one a FAT volume cannot hold as it is: a byte it
// cannot hold (an escaped "/" included), or a trailing "." or space, which
// the FAT engine would strip ("a.txt." is "a.txt", ".." the parent).  Such
// a request is refused whole, so no name is ever cut short or turned into
// another.
static bool decode_path(char *text) {
    char *out = text;
    char *segment = text;
    for (const char *in = text; *in != '\0'; in++) {
        int high = in[0] == '%' ? hex_digit(in[1]) : -1;
        int low = high >= 0 ? hex_digit(in[2]) : -1;
        if (in[0] == '/') {
            if (out > segment && (out[-1] == '.' || out[-1] == ' ')) {
                return false;
            }
            *out++ = '/';
            segment = out;
            continue;
        }
        uint8_t byte = low >= 0 ? (uint8_t)(high << 4 | low) : (uint8_t)in[0];
        if (!fat_name_byte(byte) || byte == '/') {
            return false;
        }
        *out++ = (char)byte;
        in += low >= 0 ? 2 : 0;
    }
    *out = '\0';
    return out == segment || (out[-1] != '.' && out[-1] != ' ');
}

// The entry for a result: the first whose result matches, else the last.
template <size_t N>
static const result_reply &reply_of(FRESULT result, const result_reply (&table)[N]) {
    for (size_t i = 0; i + 1 < N; i++) {
        if (table[i].result == result) {
            return table[i];
        }
    }
    return table[N - 1];
}

template <size_t N>
static bool reply_for(socketpool_socket_obj_t *socket, const _request *request, FRESULT result,
                      const result_reply (&table)[N]) {
    const result_reply &reply = reply_of(result, table);
    _reply_plain(socket, request, reply.status);
    return reply.changed;
}

// In every table FR_NOT_READY, a volume that another thread's call is
// inside (a sound source's read code waiting on the output's thread), is
// 503: the same request may work a moment later.
static const result_reply kDelete[] = {
    {FR_NOT_READY, WEB_VOLUME_BUSY, false},
    {WORKFLOW_MOUNT_POINT, WEB_MOUNT_POINT, false},
    {FR_OK, WEB_NO_CONTENT, true},
    {FR_NO_FILE, WEB_NOT_FOUND, false},
    {FR_NO_PATH, WEB_NOT_FOUND, false},
    {FR_WRITE_PROTECTED, WEB_CONFLICT, false},
    {FR_LOCKED, WEB_FILE_HELD, false},
    {FR_INVALID_NAME, WEB_BAD_NAME, false},
    {FR_INT_ERR, WEB_SERVER_ERROR, false},
};

static const result_reply kMove[] = {
    {FR_NOT_READY, WEB_VOLUME_BUSY, false},
    {WORKFLOW_MOUNT_POINT, WEB_MOUNT_POINT, false},
    {WORKFLOW_OTHER_VOLUME, WEB_OTHER_VOLUME, false},
    {FR_INTO_ITSELF, WEB_INTO_ITSELF, false},
    {FR_OK, WEB_CREATED, true},
    {FR_EXIST, WEB_PRECONDITION_FAILED, false},
    {FR_NO_FILE, WEB_NOT_FOUND, false},
    {FR_NO_PATH, WEB_NOT_FOUND, false},
    {FR_WRITE_PROTECTED, WEB_CONFLICT, false},
    {FR_LOCKED, WEB_FILE_HELD, false},
    {FR_INVALID_NAME, WEB_BAD_NAME, false},
    {FR_DENIED, WEB_NO_ROOM, false},
    {FR_INT_ERR, WEB_SERVER_ERROR, false},
};

static const result_reply kMkdir[] = {
    {FR_NOT_READY, WEB_VOLUME_BUSY, false},
    {FR_OK, WEB_CREATED, true},
    {FR_EXIST, WEB_NO_CONTENT, false},
    {FR_NO_PATH, WEB_NOT_FOUND, false},
    {FR_WRITE_PROTECTED, WEB_CONFLICT, false},
    {FR_INVALID_NAME, WEB_BAD_NAME, false},
    {FR_DENIED, WEB_NO_ROOM, false},
    {FR_INT_ERR, WEB_SERVER_ERROR, false},
};

// A read-only file or a folder at the target is refused before the open
// (its own reason): FR_DENIED here is a folder with no room for the entry.
static const result_reply kOpenForWrite[] = {
    {FR_NOT_READY, WEB_VOLUME_BUSY, false},
    {FR_NO_PATH, WEB_NOT_FOUND, false},
    {FR_DENIED, WEB_NO_ROOM, false},
    {FR_WRITE_PROTECTED, WEB_CONFLICT, false},
    {FR_LOCKED, WEB_FILE_HELD, false},
    {FR_INVALID_NAME, WEB_BAD_NAME, false},
    {FR_INT_ERR, WEB_SERVER_ERROR, false},
};

// A file or folder that cannot be opened for reading is not found unless it
// is there but the volume cannot open it now (its table of open files is
// full, its device's call was stopped) or at all (the device fails).
static const result_reply kOpenForRead[] = {
    {FR_NOT_READY, WEB_VOLUME_BUSY, false},
    {FR_TOO_MANY_OPEN_FILES, WEB_SERVER_ERROR, false},
    {FR_DISK_ERR, WEB_SERVER_ERROR, false},
    {FR_INTERRUPTED, WEB_SERVER_ERROR, false},
    {FR_INT_ERR, WEB_SERVER_ERROR, false},
    {FR_NO_FILE, WEB_NOT_FOUND, false},
};

// Strips the final "/" of a directory path (not of the root itself).
static void strip_slash(char *path) {
    size_t len = strlen(path);
    if (len > 1 && path[len - 1] == '/') {
        path[len - 1] = '\0';
    }
}

static bool _move(socketpool_socket_obj_t *socket, _request *request, const char *path) {
    // A MOVE names its destination; a path outside "/fs/" is none.
    if (!request->has_destination || strncmp(request->destination, "/fs/", 4) != 0) {
        _reply_plain(socket, request, WEB_BAD_REQUEST);
        return false;
    }
    if (!decode_path(request->destination)) {
        _reply_plain(socket, request, WEB_BAD_NAME);
        return false;
    }
    char *destination = request->destination + 3;
    strip_slash(destination);
    return reply_for(socket, request, supervisor_workflow_move(path, destination), kMove);
}

static void send_entry(socketpool_socket_obj_t *socket, bool *ok, const char *name, bool is_dir, size_t size,
                       uint64_t mtime_ns) {
    char escaped[json_escaped_size(FF_LFN_BUF)];
    json_escape(name, escaped);
    *ok = *ok && _send_chunks(socket, "{\"name\": \"", escaped, "\",", "\"directory\": ", nullptr) &&
          _send_chunk(socket, is_dir ? "true" : "false") && _send_chunk(socket, ", ");
    uint64_t seconds = mtime_ns / 1000000000;
    uint32_t nanos = (uint32_t)(mtime_ns % 1000000000);
    if (seconds != 0) {
        *ok = *ok && _print_chunk(socket, "\"modified_ns\": %llu%09u, ", (unsigned long long)seconds, (unsigned)nanos);
    } else {
        *ok = *ok && _print_chunk(socket, "\"modified_ns\": %u, ", (unsigned)nanos);
    }
    *ok = *ok && (is_dir ? _send_chunk(socket, "\"file_size\": 0 }")
                         : _print_chunk(socket, "\"file_size\": %u }", (unsigned)size));
}

static bool mount_writable(supervisor_vfs_t *fs) {
    if (!filesystem_lock(fs)) {
        return false;
    }
    filesystem_unlock(fs);
    return true;
}

static void _reply_directory(socketpool_socket_obj_t *socket, _request *request, supervisor_vfs_t *fs,
                             const char *inner) {
    supervisor_vfs_dir_t dir;
    memset(&dir, 0, sizeof(dir));
    supervisor_fs_err_t opened = supervisor_vfs_opendir(fs, inner, &dir);
    if (opened != FR_OK) {
        reply_for(socket, request, opened, kOpenForRead);
        return;
    }
    // The longest name the FAT engine gives, so no name is cut mid-character.
    char name[FF_LFN_BUF + 1];
    bool is_dir = false;
    size_t size = 0;
    uint64_t mtime_ns = 0;
    if (!request->json) {
        const web_page_t *page = web_page_find("/fs/");
        if (strlen(inner) == 1 && page != nullptr) {
            _reply_static(socket, page);
        } else {
            _reply_plain(socket, request, WEB_NOT_FOUND);
        }
    } else if (supervisor_fs_err_t read = supervisor_vfs_readdir(&dir, name, sizeof(name), &is_dir, &size, &mtime_ns);
               read != FR_OK) {
        reply_for(socket, request, read, kOpenForRead);
    } else {
        size_t block_size = 0, total = 0, free_blocks = 0;
        supervisor_vfs_statfs(fs, &block_size, &total, &free_blocks);
        _send_chunked_head(socket, request);
        bool ok = _print_chunk(socket, "{\"free\": %u, \"total\": %u, \"block_size\": %u, \"writable\": %s, ",
                               (unsigned)free_blocks, (unsigned)total, (unsigned)block_size,
                               mount_writable(fs) ? "true" : "false") &&
                  _send_chunk(socket, "\"files\": [");
        bool first = true;
        FRESULT result = FR_OK;
        while (ok && result == FR_OK && name[0] != '\0') {
            if (!first) {
                ok = _send_chunk(socket, ",");
            }
            first = false;
            send_entry(socket, &ok, name, is_dir, size, mtime_ns);
            result = supervisor_vfs_readdir(&dir, name, sizeof(name), &is_dir, &size, &mtime_ns);
        }
        // A listing cut short ends without its terminating chunk, so the
        // client sees it incomplete.
        if (ok && result == FR_OK) {
            _send_chunk(socket, "]}");
            _send_chunk(socket, "");
        }
    }
    supervisor_vfs_closedir(&dir);
}

static const struct {
    const char *suffix;
    const char *type;
} kContentTypes[] = {
    {".txt", "text/plain"}, {".py", "text/plain"},       {".toml", "text/plain"},
    {".js", "text/javascript"}, {".html", "text/html"}, {".json", "application/json"},
};

static void send_content_type(socketpool_socket_obj_t *socket, const char *path) {
    size_t len = strlen(path);
    for (const auto &entry : kContentTypes) {
        size_t n = strlen(entry.suffix);
        if (len >= n && strcmp(path + len - n, entry.suffix) == 0) {
            _send_str(socket, "Content-Type:");
            _send_str(socket, entry.type);
            _send_str(socket, ";charset=UTF-8\r\n");
            return;
        }
    }
    _send_str(socket, "Content-Type:");
    _send_str(socket, "application/octet-stream\r\n");
}

static void _reply_with_file(socketpool_socket_obj_t *socket, _request *request, supervisor_vfs_t *fs,
                             const char *inner) {
    supervisor_vfs_file_t file;
    supervisor_fs_err_t opened = supervisor_vfs_open_file(fs, inner, SUPERVISOR_VFS_READ, 0, &file);
    if (opened != FR_OK) {
        reply_for(socket, request, opened, kOpenForRead);
        return;
    }
    size_t size = supervisor_vfs_file_size(&file);
    char length[40];
    snprintf(length, sizeof(length), "Content-Length: %u\r\n", (unsigned)size);
    _send_str(socket, "HTTP/1.1 200 OK\r\n");
    _send_str(socket, length);
    _send_str(socket, web_connection_close);
    send_content_type(socket, inner);
    _cors_header(socket, request);
    // The head leaves now; the body follows over the next passes.
    web_workflow_send_raw(socket, true, "\r\n", 2);
    web_transfer_send_file(fs, &file, (uint32_t)size);
}

// Whether the program holds the file open for writing: a probe opening it
// for writing is refused then (the FAT engine takes one writer per file).
static bool held_for_writing(supervisor_vfs_t *fs, const char *path) {
    supervisor_vfs_file_t probe;
    supervisor_fs_err_t result = supervisor_vfs_open_file(fs, path, SUPERVISOR_VFS_WRITE, 0, &probe);
    if (result == FR_OK) {
        supervisor_vfs_close_file(&probe);
    }
    return result == FR_LOCKED;
}

// The PUT of a file.  The body goes into a file aside and replaces the
// target only once it has arrived whole, so a refused or broken upload
// leaves the drive as it was and starts no reload.  The file aside needs
// room for the whole body while the old file still holds its own: without
// it the PUT is refused (413, or 417 to a client waiting to send) and the
// old file stays.  Refusals answer after the body has been dropped, or at
// once to a client waiting for 100 Continue; the body itself arrives over
// the next passes.
// A refusal before the body.  A client waiting for 100 Continue sends no
// body, so it is answered at once; any other client's body is dropped first.
static bool refuse_upload(socketpool_socket_obj_t *socket, const _request *request, web_status status) {
    if (request->expect) {
        _reply_plain(socket, request, status);
    } else {
        web_transfer_discard(request->content_length, status, false);
    }
    return false;
}

static bool _write_file_and_reply(socketpool_socket_obj_t *socket, _request *request, supervisor_vfs_t *fs,
                                  const char *inner) {
    uint32_t length = request->content_length;
    if (!filesystem_lock(fs)) {
        return refuse_upload(socket, request, WEB_CONFLICT);
    }
    // The target is looked at first, so a directory, a read-only file, a
    // file the program writes, a bad name or a missing folder is refused
    // before the body.
    uint8_t attributes = 0;
    FRESULT result = supervisor_vfs_get_attributes(fs, inner, &attributes);
    bool new_file = result == FR_NO_FILE;
    web_status refusal = WEB_CONTINUE;
    if (new_file) {
        result = FR_OK;
    } else if (result == FR_OK && (attributes & AM_DIR) != 0) {
        refusal = WEB_FOLDER_THERE;
    } else if (result == FR_OK && (attributes & AM_RDO) != 0) {
        refusal = WEB_READ_ONLY;
    } else if (result == FR_OK && held_for_writing(fs, inner)) {
        refusal = WEB_FILE_HELD;
    }
    supervisor_vfs_file_t file;
    char aside[UPLOAD_ASIDE_PATH_SIZE];
    if (result == FR_OK && refusal == WEB_CONTINUE) {
        result = upload_aside_create(fs, inner, request->timestamp_ms * 1000000, &file, aside);
    }
    if (result != FR_OK || refusal != WEB_CONTINUE) {
        filesystem_unlock(fs);
        return refuse_upload(socket, request,
                             refusal != WEB_CONTINUE ? refusal : reply_of(result, kOpenForWrite).status);
    }
    supervisor_vfs_seek_file(&file, length);
    if (supervisor_vfs_tell_file(&file) < length) {
        supervisor_vfs_close_file(&file);
        upload_aside_discard(fs, aside);
        filesystem_unlock(fs);
        return refuse_upload(socket, request, request->expect ? WEB_EXPECTATION_FAILED : WEB_PAYLOAD_TOO_LARGE);
    }
    if (request->expect) {
        _reply_plain(socket, request, WEB_CONTINUE);
    }
    supervisor_vfs_seek_file(&file, 0);
    web_transfer_receive_file(fs, &file, aside, length, new_file);
    filesystem_unlock(fs);
    return false;
}

// Whether a file (not a folder) is at the path.
static bool file_at(const char *path) {
    const char *inner = nullptr;
    supervisor_vfs_t *fs = filesystem_for_path(path, &inner);
    bool is_dir = true;
    return fs != nullptr && supervisor_vfs_supported(fs) &&
           supervisor_vfs_stat(fs, inner, &is_dir, nullptr, nullptr) == FR_OK && !is_dir;
}

bool _reply_file_api(socketpool_socket_obj_t *socket, _request *request) {
    if (!decode_path(request->path)) {
        _reply_plain(socket, request, WEB_BAD_NAME);
        return false;
    }
    char *path = request->path + 3;
    size_t len = strlen(path);
    bool directory = path[len - 1] == '/';
    strip_slash(path);
    // A final "/" means a folder: no method acts on a file of that name.
    if (directory && file_at(path)) {
        _reply_plain(socket, request, WEB_FILE_THERE);
        return false;
    }
    if (web_method_is(request, "DELETE")) {
        return reply_for(socket, request, supervisor_workflow_delete_recursive(path), kDelete);
    }
    if (web_method_is(request, "MOVE")) {
        return _move(socket, request, path);
    }
    if (web_method_is(request, "PUT") && directory) {
        return reply_for(socket, request, supervisor_workflow_mkdir_parents(request->timestamp_ms * 1000000, path),
                         kMkdir);
    }
    const char *inner = nullptr;
    supervisor_vfs_t *fs = filesystem_for_path(path, &inner);
    if (fs == nullptr || !supervisor_vfs_supported(fs)) {
        _reply_plain(socket, request, WEB_NOT_FOUND);
        return false;
    }
    if (web_method_is(request, "GET")) {
        if (directory) {
            _reply_directory(socket, request, fs, inner);
        } else {
            _reply_with_file(socket, request, fs, inner);
        }
        return false;
    }
    if (web_method_is(request, "PUT")) {
        // The body's end must be known before the file is touched: a
        // chunked body (or none announced) is refused, the file unchanged.
        if (!request->has_length || request->transfer_coding) {
            _reply_plain(socket, request, WEB_LENGTH_REQUIRED);
            return false;
        }
        return _write_file_and_reply(socket, request, fs, inner);
    }
    return false;
}
