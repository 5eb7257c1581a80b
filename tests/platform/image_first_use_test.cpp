// Another program writes an image the board found in place, where the board
// has not used it yet, and the board's first use of that place comes while
// the host input thread, which reads the image's watch, has not run since
// the change (held here in a call of another watch, as a loaded host may
// hold it).  A read gives what the board left there or fails, the device
// gone; a write fails the same way and leaves the other program's bytes as
// they are, never the board's bytes over them, also one that reads nothing
// first (the whole image).  One use a run (-first_use=USE).  The image is
// the EEPROM's, of one page, which no thread reads ahead of its first use
// (a larger image's is, from its open on), and which opens at its first
// use, after this application has put a file there.  An application of its
// own; it prints each failed check and exits 1 then.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/app.h"
#include "platform/device.h"
#include "platform/drivers/eeprom.h"
#include "platform/nsi.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

constexpr uint8_t kFound = 0x11;
constexpr uint8_t kTheirs[] = {'T', 'H', 'E', 'I', 'R', 'S'};
constexpr uint8_t kOurs[] = {'O', 'U', 'R', 'S', 'O', 'U'};
constexpr off_t kAt = 100;

char *use;

const nsi_option options[] = {
    {"first_use", "use", NSI_OPT_STRING, &use, nullptr, "read, write or write_whole", false},
};

void register_options(void) {
    nsi_add_options(options);
}
NSI_TASK(register_options, NSI_PRE_BOOT_1);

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

// The input thread stays in the gate's call from here on.
void hold_input_thread(void) {
    CHECK_EQ(pipe2(gate_fds, O_NONBLOCK), 0);
    nsi_host_input_add(gate_fds[0], on_gate, nullptr);
    CHECK_EQ(write(gate_fds[1], "g", 1), 1);
    for (int i = 0; i < 20000 && !held.load(); i++) {
        usleep(1000);
    }
    CHECK_EQ(held.load(), true);
}

void write_file(const char *path, off_t at, const void *data, size_t len) {
    int file = open(path, O_WRONLY);
    CHECK_EQ(pwrite(file, data, len, at), (long long)len);
    close(file);
}

// What the other program wrote is still in the file.
void check_theirs_kept(const char *path, off_t at) {
    uint8_t got[sizeof kTheirs] = {};
    int file = open(path, O_RDONLY);
    CHECK_EQ(pread(file, got, sizeof got, at), (long long)sizeof got);
    close(file);
    CHECK_EQ(memcmp(got, kTheirs, sizeof got), 0);
}

void first_use(const char *path) {
    uint8_t found[1024];
    memset(found, kFound, sizeof found);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CHECK_EQ(write(file, found, sizeof found), (long long)sizeof found);
    close(file);

    hold_input_thread();
    const struct device *eeprom = device_find("eeprom");
    CHECK_EQ(device_init(eeprom), 0);
    write_file(path, kAt, kTheirs, sizeof kTheirs);
    if (strcmp(use, "read") == 0) {
        uint8_t got[sizeof kTheirs] = {};
        int status = eeprom_read(eeprom, kAt, got, sizeof got);
        if (status == 0) {
            CHECK_BYTES(got, kFound, kFound, kFound, kFound, kFound, kFound);
        } else {
            CHECK_EQ(status, -ENODEV);
        }
    } else if (strcmp(use, "write") == 0) {
        CHECK_EQ(eeprom_write(eeprom, kAt, kOurs, sizeof kOurs), -ENODEV);
    } else {
        CHECK_EQ(eeprom_write(eeprom, 0, found, sizeof found), -ENODEV);
    }
    check_theirs_kept(path, kAt);
}

} // namespace

int app_main(void) {
    bool known = use != nullptr && (strcmp(use, "read") == 0 || strcmp(use, "write") == 0 ||
                                    strcmp(use, "write_whole") == 0);
    if (!known) {
        printf("-first_use=read, write or write_whole\n");
        return 1;
    }
    char path[128];
    snprintf(path, sizeof path, "platform_image_first_use_%s_eeprom.bin", use);
    first_use(path);
    hold = false;
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
