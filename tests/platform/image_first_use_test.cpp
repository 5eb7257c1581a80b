// Another program writes an image the board found in place, where the board
// has not used it yet: the board's first read there never gives the other
// program's bytes as its own (it fails, the device gone, or gives what the
// image held), even while the host input thread, which reads the image's
// watch, has not run since the change (held here in a call of another
// watch, as a loaded host may hold it).  The image is the EEPROM's, which
// opens at its first use, after this application has put a file there.  An
// application of its own; it prints each failed check and exits 1 then.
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

// The -eeprom= option's file, relative to the test's folder (CMakeLists.txt).
constexpr const char *kPath = "platform_image_first_use_eeprom.bin";
constexpr uint8_t kFound = 0x11;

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

} // namespace

int app_main(void) {
    uint8_t found[1024];
    memset(found, kFound, sizeof found);
    int file = open(kPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CHECK_EQ(write(file, found, sizeof found), (long long)sizeof found);
    close(file);

    // The input thread stays in the gate's call from here on.
    CHECK_EQ(pipe2(gate_fds, O_NONBLOCK), 0);
    nsi_host_input_add(gate_fds[0], on_gate, nullptr);
    CHECK_EQ(write(gate_fds[1], "g", 1), 1);
    for (int i = 0; i < 2000 && !held.load(); i++) {
        usleep(1000);
    }
    CHECK_EQ(held.load(), true);

    const struct device *eeprom = device_find("eeprom");
    CHECK_EQ(device_init(eeprom), 0);
    int other = open(kPath, O_WRONLY);
    CHECK_EQ(pwrite(other, "THEIRS", 6, 100), 6);
    close(other);
    uint8_t got[6] = {};
    int status = eeprom_read(eeprom, 100, got, sizeof got);
    if (status == 0) {
        CHECK_BYTES(got, kFound, kFound, kFound, kFound, kFound, kFound);
    } else {
        CHECK_EQ(status, -ENODEV);
    }

    hold = false;
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
