// The device JSON under "/bk/": the firmware and board, the other devices
// found on the network (none on the simulated board) and the mounted
// drives.  Every reply is chunked JSON in the exact formats clients parse.
#include <cstdio>

#include "extmod/vfs.h"
#include "py/qlstate.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

// The body goes out as separate chunks that only together form one JSON object: the fixed fields,
// the UID, the address with the closing brace, and an empty chunk last.
void _reply_with_version_json(socketpool_socket_obj_t *socket, const _request *request) {
    _send_chunked_head(socket, request);
    char text[512];
    snprintf(text, sizeof(text),
             "{\"web_api_version\": 4, \"version\": \"11.0.0-alpha.3\", \"build_date\": \"2026-11-12\", "
             "\"board_name\": \"%s\", \"mcu_name\": \"native\", \"board_id\": \"native_native_sim_asan\", "
             "\"creator_id\": %u, \"creation_id\": %u, \"hostname\": \"%s\", \"port\": %d, ",
             "Native simulator - native_sim", 4617u, 12u, "", (int)web_api_port);
    _send_chunk(socket, text);
    uint8_t uid[32];
    common_hal_mcu_processor_get_uid(uid);
    // Two hex digits per byte and one final NUL, 65 bytes for a 32-byte UID. Each snprintf may
    // write 3 bytes; its NUL is overwritten by the next pair, and the last one lands in the spare
    // byte.
    char hex[2 * sizeof(uid) + 1];
    for (size_t i = 0; i < sizeof(uid); i++) {
        snprintf(hex + 2 * i, 3, "%02X", uid[i]);
    }
    _send_chunks(socket, "\"UID\": \"", hex, "\", ", nullptr);
    _print_chunk(socket, "\"ip\": \"%s\"}", web_workflow_ip_text());
    // In chunked HTTP a zero-length chunk ends the body; without it the client would keep waiting
    // for more.
    _send_chunk(socket, "");
}

void _reply_with_devices_json(socketpool_socket_obj_t *socket, const _request *request) {
    _send_chunked_head(socket, request);
    _print_chunk(socket, "{\"total\": %d, \"devices\": [", 0);
    _send_chunk(socket, "]}");
    _send_chunk(socket, "");
}

void _reply_with_diskinfo_json(socketpool_socket_obj_t *socket, const _request *request) {
    _send_chunked_head(socket, request);
    _send_chunk(socket, "[");
    bool first = true;
    ql_vfs_mount_t *newest = static_cast<ql_vfs_mount_t *>(QL_STATE_VM(vfs_mount_table).get());
    for (ql_vfs_mount_t *mount = newest; mount != nullptr; mount = mount->next) {
        supervisor_vfs_t *fs = static_cast<supervisor_vfs_t *>(QL_OBJ_TO_PTR(mount->obj));
        if (!supervisor_vfs_supported(fs)) {
            continue;
        }
        size_t block_size = 0, total = 0, free_blocks = 0;
        supervisor_vfs_statfs(fs, &block_size, &total, &free_blocks);
        // Writability is found by trying the lock and giving it back at once, so the answer holds
        // only for that moment.
        bool writable = filesystem_lock(fs);
        if (writable) {
            filesystem_unlock(fs);
        }
        if (!first) {
            _send_chunk(socket, ",");
        }
        // Cleared only after a drive has passed the check above, so a skipped mount leaves no
        // stray comma.
        first = false;
        // The mount path is printed by its stored length and needs no terminating NUL.
        _print_chunk(socket, "{\"root\": \"%.*s\", \"free\": %u, \"total\": %u, \"block_size\": %u, \"writable\": %s}",
                     (int)mount->len, (const char *)mount->str, (unsigned)free_blocks, (unsigned)total,
                     (unsigned)block_size, writable ? "true" : "false");
    }
    _send_chunk(socket, "]");
    _send_chunk(socket, "");
}
