// Another program writes the flash image, then sends the board bytes over a
// socket (a web client's request after a copy to the image): until then the
// board reads what it left there, not the other program's bytes; the drive use
// those bytes lead to finds the change seen, and writes nothing, even while
// the host input thread, which reads the image's watch, has not run since
// the change (held here in a call of another watch, as a loaded host may
// hold it).  An application of its own; it prints each failed check and
// exits 1 then.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/app.h"
#include "platform/drivers/flash.h"
#include "platform/net/socket.h"
#include "platform/nsi.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

int gate_fds[2];
std::atomic<bool> held;
std::atomic<bool> hold{true};

nsi_input_action on_gate(void *) {
    char buf[8];
    while (read(gate_fds[0], buf, sizeof buf) > 0) {
    }
    held = true;
    while (hold.load()) {
        usleep(1000);
    }
    return NSI_INPUT_KEEP;
}

// The host path of the board's flash image, found among its descriptors.
bool image_path(char *path, size_t size) {
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return false;
    }
    bool found = false;
    for (dirent *entry; !found && (entry = readdir(fds)) != nullptr;) {
        char link[300];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        ssize_t n = readlink(link, path, size - 1);
        if (n > 0) {
            path[n] = '\0';
            found = n >= 10 && strcmp(path + n - 10, "_flash.bin") == 0;
        }
    }
    closedir(fds);
    return found;
}

} // namespace

int app_main(void) {
    const flash_area *fa;
    CHECK_EQ(flash_area_open(FLASH_AREA_ID_FILESYSTEM, &fa), 0);
    CHECK_EQ(flash_area_erase(fa, 0, 4096), 0);
    char path[PATH_MAX];
    CHECK_EQ(image_path(path, sizeof path), true);

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t at_len = sizeof at;
    CHECK_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    CHECK_EQ(listen(listener, 1), 0);
    CHECK_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&at), &at_len), 0);
    int board_side = zsock_socket(NET_AF_INET, NET_SOCK_STREAM, NET_IPPROTO_TCP);
    net_sockaddr_in to = {};
    to.sin_family = NET_AF_INET;
    to.sin_port = at.sin_port;
    to.sin_addr.s_addr = at.sin_addr.s_addr;
    CHECK_EQ(zsock_connect(board_side, reinterpret_cast<net_sockaddr *>(&to), sizeof to), 0);
    int client = accept(listener, nullptr, nullptr);

    // The input thread stays in the gate's call from here on.
    CHECK_EQ(pipe2(gate_fds, O_NONBLOCK), 0);
    nsi_host_input_add(gate_fds[0], on_gate, nullptr);
    CHECK_EQ(write(gate_fds[1], "g", 1), 1);
    for (int i = 0; i < 2000 && !held.load(); i++) {
        usleep(1000);
    }
    CHECK_EQ(held.load(), true);

    // The other program's write, then its request.
    int other = open(path, O_WRONLY);
    CHECK_EQ(pwrite(other, "THEIRS", 6, fa->fa_off + 16), 6);
    close(other);
    // Before the news is taken, a read gives what the board left there,
    // never the other program's bytes (half another volume).
    uint8_t left[6];
    CHECK_EQ(flash_area_read(fa, 16, left, sizeof left), 0);
    CHECK_BYTES(left, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff);
    CHECK_EQ(send(client, "PUT", 3, 0), 3);
    char request[8];
    CHECK_EQ(zsock_recv(board_side, request, sizeof request, 0), 3);

    // The write the request asks for is refused, and the file keeps theirs.
    CHECK_EQ(flash_area_write(fa, 0, "MINE", 4), -ENODEV);
    char kept[6] = {};
    uint8_t mine[4];
    other = open(path, O_RDONLY);
    CHECK_EQ(pread(other, mine, sizeof mine, fa->fa_off), 4);
    CHECK_BYTES(mine, 0xff, 0xff, 0xff, 0xff);
    CHECK_EQ(pread(other, kept, sizeof kept, fa->fa_off + 16), 6);
    close(other);
    CHECK_EQ(memcmp(kept, "THEIRS", 6), 0);

    hold = false;
    zsock_close(board_side);
    close(client);
    close(listener);
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
