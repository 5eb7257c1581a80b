// Another program writes an image the board found in place, where the board
// has not used it yet, and the board's first use of that place comes while
// the host input thread, which reads the image's watch, has not run since
// the change (held here in a call of another watch, as a loaded host may
// hold it).  A read gives what the board left there or fails, the device
// gone; a write or an erase fails the same way and leaves the other
// program's bytes as they are: never a failure of its own (flash written
// where it is not erased) and never the board's bytes over the other
// program's.  One use a run (-first_use=USE).  The flash's image must be
// found in place: its run erases the page it uses, then resets the board.
// The EEPROM's image opens at its first use, after this application has
// put a file there.  An application of its own; it prints each failed check
// and exits 1 then.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/app.h"
#include "platform/device.h"
#include "platform/drivers/eeprom.h"
#include "platform/drivers/flash.h"
#include "platform/drivers/hwinfo.h"
#include "platform/nsi.h"
#include "platform/reboot.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

constexpr uint8_t kFound = 0x11;
constexpr uint8_t kTheirs[] = {'T', 'H', 'E', 'I', 'R', 'S'};
constexpr uint8_t kOurs[] = {'O', 'U', 'R', 'S', 'O', 'U'};
// The flash's page used, from the filesystem area's start.
constexpr off_t kFlashAt = 0x100000;
constexpr off_t kEepromAt = 100;

char *use;

const nsi_option options[] = {
    {"first_use", "use", NSI_OPT_STRING, &use, nullptr,
     "flash_read, flash_write, flash_erase, eeprom_read, eeprom_write or eeprom_write_all", false},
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

void flash_use(const char *kind, const char *path) {
    const flash_area *fa;
    CHECK_EQ(flash_area_open(FLASH_AREA_ID_FILESYSTEM, &fa), 0);
    uint32_t cause = 0;
    hwinfo_get_reset_cause(&cause);
    if ((cause & RESET_SOFTWARE) == 0) {
        CHECK_EQ(flash_area_erase(fa, kFlashAt, 4096), 0);
        if (failures == 0) {
            sys_reboot(SYS_REBOOT_WARM);
        }
        return;
    }
    hold_input_thread();
    write_file(path, fa->fa_off + kFlashAt, kTheirs, sizeof kTheirs);
    if (strcmp(kind, "read") == 0) {
        uint8_t got[sizeof kTheirs] = {};
        int status = flash_area_read(fa, kFlashAt, got, sizeof got);
        if (status == 0) {
            CHECK_BYTES(got, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff);
        } else {
            CHECK_EQ(status, -ENODEV);
        }
    } else if (strcmp(kind, "write") == 0) {
        CHECK_EQ(flash_area_write(fa, kFlashAt, kOurs, sizeof kOurs), -ENODEV);
    } else {
        CHECK_EQ(flash_area_erase(fa, kFlashAt, 4096), -ENODEV);
    }
    check_theirs_kept(path, fa->fa_off + kFlashAt);
}

void eeprom_use(const char *kind, const char *path) {
    uint8_t found[1024];
    memset(found, kFound, sizeof found);
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CHECK_EQ(write(file, found, sizeof found), (long long)sizeof found);
    close(file);

    hold_input_thread();
    const struct device *eeprom = device_find("eeprom");
    CHECK_EQ(device_init(eeprom), 0);
    write_file(path, kEepromAt, kTheirs, sizeof kTheirs);
    if (strcmp(kind, "read") == 0) {
        uint8_t got[sizeof kTheirs] = {};
        int status = eeprom_read(eeprom, kEepromAt, got, sizeof got);
        if (status == 0) {
            CHECK_BYTES(got, kFound, kFound, kFound, kFound, kFound, kFound);
        } else {
            CHECK_EQ(status, -ENODEV);
        }
    } else if (strcmp(kind, "write") == 0) {
        CHECK_EQ(eeprom_write(eeprom, kEepromAt, kOurs, sizeof kOurs), -ENODEV);
    } else {
        // The whole image, a change that reads none of it first.
        CHECK_EQ(eeprom_write(eeprom, 0, found, sizeof found), -ENODEV);
    }
    check_theirs_kept(path, kEepromAt);
}

} // namespace

int app_main(void) {
    const char *kind;
    if (use == nullptr) {
        printf("no -first_use given\n");
        return 1;
    }
    char path[128];
    if ((kind = strchr(use, '_')) == nullptr) {
        printf("no such use: %s\n", use);
        return 1;
    }
    kind++;
    bool flash = strncmp(use, "flash_", 6) == 0;
    snprintf(path, sizeof path, "platform_image_first_use_%s_%s.bin", use, flash ? "flash" : "eeprom");
    if (flash) {
        flash_use(kind, path);
    } else {
        eeprom_use(kind, path);
    }
    hold = false;
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
