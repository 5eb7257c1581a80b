// The flash simulator: the board's 2 MiB flash over a host image file
// (option -flash=FILE, default "flash.bin"), mapped shared so that every
// write reaches the file.  A missing file becomes an erased flash; a file of
// another size is refused (host_image.cpp).
// Like NOR flash it writes only into erased bytes and erases whole pages.
// For tests of what survives a power cut, -flash_power_cut=N ends the
// process in the middle of the N-th change, and -flash_change_log=FILE
// records every change, from which a test makes the image a cut at any of
// them leaves without running the board again for each.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/drivers/flash.h"
#include "platform/drivers/hwinfo.h"
#include "platform/host_file.h"
#include "platform/src/kernel_private.h"
#include "shared/runtime/drive_path.h"

namespace {

constexpr size_t kFlashSize = 2u << 20;
constexpr size_t kPageSize = 4096;
constexpr uint8_t kErased = 0xff;

char *flash_path;
z_host_image flash_image = {-1, nullptr, 0};
// The power cut of -flash_power_cut=N: the N-th write or erase stops half
// done and the process dies with SIGKILL, as the board would lose power.
uint64_t power_cut_after;
uint64_t changes;
char *change_log_path;
int change_log_fd = -1;

// The console's bytes of the run before a reset's new image: the log counts
// them from the run's start.
constexpr const char *kConsoleBeforeEnv = "BK_FLASH_LOG_CONSOLE_BYTES";
uint64_t console_before;

// A record of the log: the console's bytes written so far (what a run cut
// at this change would have shown), the change's place and length, and its
// kind: it erases, it writes (its bytes follow), or none, the image closes
// (the process ends, or restarts for a reset, which logs on in the same
// file).  Little-endian, packed.
enum : uint8_t { kLogErase, kLogWrite, kLogClose };
struct __attribute__((packed)) change_record {
    uint64_t console_bytes;
    uint32_t offset;
    uint32_t len;
    uint8_t kind;
};

// A log write that fails (a full disk) ends the log with one warning: the
// board's own writes go on, and the log, lacking its closing record, is
// refused by whoever reads it.  A reset's new image is told, so that it
// appends nothing after the gap.
constexpr const char *kLogFailed = "failed";

void log_failed(void) {
    nsi_print_warning("-flash_change_log=%s: cannot write it: %s; the log ends here, incomplete\n", change_log_path,
                      strerror(errno));
    close(change_log_fd);
    change_log_fd = -1;
    setenv(kConsoleBeforeEnv, kLogFailed, 1);
}

void log_record(const change_record &record, const void *src, size_t len) {
    std::string bytes((const char *)&record, sizeof record);
    bytes.append((const char *)src, len);
    if (!nsi_write_host_file(change_log_fd, bytes.data(), bytes.size())) {
        log_failed();
    }
}

void log_change(off_t offset, const void *src, size_t len) {
    change_record record = {console_before + z_console_bytes_written(), (uint32_t)offset, (uint32_t)len,
                            src != nullptr ? kLogWrite : kLogErase};
    log_record(record, src, src != nullptr ? len : 0);
}

// Changes len bytes at offset to those of src (or to the erased value):
// half of them, then the process dies, when this is the change the cut ends.
DRIVE_PATH void change(off_t offset, const void *src, size_t len) {
    bool cut = ++changes == power_cut_after;
    size_t done = cut ? len / 2 : len;
    if (change_log_fd >= 0) {
        log_change(offset, src, len);
    }
    z_host_image_change_begin();
    z_host_image_put(&flash_image, (size_t)offset, src, kErased, len, done);
    if (cut) {
        raise(SIGKILL);
    }
    z_host_image_change_end();
}

const flash_parameters parameters = {1, kErased};

DRIVE_PATH int sim_read(const struct device *dev, off_t offset, void *data, size_t len) {
    if (!z_range_ok(offset, len, kFlashSize)) {
        return -EINVAL;
    }
    return z_host_image_read(&flash_image, (size_t)offset, data, len) ? 0 : -ENODEV;
}

DRIVE_PATH int sim_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    if (!z_range_ok(offset, len, kFlashSize)) {
        return -EINVAL;
    }
    if (!z_host_image_whole(&flash_image)) {
        return -ENODEV;
    }
    // Only erased bytes take a write: the first is erased and each equals
    // the one before it (one memcmp, not a loop of compares per byte).  The
    // look at them may be the first use of their page, which takes the
    // watch's news: another program's write there is neither written over
    // nor a write error.
    const uint8_t *dst = z_host_image_kept(&flash_image, (size_t)offset, len);
    if (!z_host_image_whole(&flash_image)) {
        return -ENODEV;
    }
    if (len > 0 && (dst[0] != kErased || memcmp(dst, dst + 1, len - 1) != 0)) {
        return -EIO;
    }
    change(offset, data, len);
    return z_host_image_whole(&flash_image) ? 0 : -ENODEV;
}

int sim_erase(const struct device *dev, off_t offset, size_t size) {
    if (!z_range_ok(offset, size, kFlashSize) || offset % kPageSize != 0 || size % kPageSize != 0) {
        return -EINVAL;
    }
    if (!z_host_image_whole(&flash_image)) {
        return -ENODEV;
    }
    change(offset, nullptr, size);
    return z_host_image_whole(&flash_image) ? 0 : -ENODEV;
}

const flash_parameters *sim_get_parameters(const struct device *dev) {
    return &parameters;
}

int sim_page_info(const struct device *dev, off_t offset, flash_pages_info *info) {
    if (offset < 0 || (size_t)offset >= kFlashSize) {
        return -EINVAL;
    }
    info->index = (uint32_t)((size_t)offset / kPageSize);
    info->start_offset = (off_t)(info->index * kPageSize);
    info->size = kPageSize;
    return 0;
}

size_t sim_page_count(const struct device *dev) {
    return kFlashSize / kPageSize;
}

const flash_driver_api flash_sim_api = {sim_read, sim_write, sim_erase, sim_get_parameters, sim_page_info,
                                        sim_page_count};

void flash_open_image(void) {
    const char *path = flash_path ? flash_path : "flash.bin";
    z_host_image_open(&flash_image, "flash", "flash image", path, kFlashSize, kErased, true);
    if (change_log_path != nullptr && change_log_path[0] != '\0') {
        // Handed over only by a reset's re-execution: on a fresh start the
        // variable is stale or set by hand, and is dropped unread.
        uint32_t cause = 0;
        hwinfo_get_reset_cause(&cause);
        const char *before = (cause & (RESET_SOFTWARE | RESET_WATCHDOG)) != 0 ? getenv(kConsoleBeforeEnv) : nullptr;
        if (before != nullptr && strcmp(before, kLogFailed) == 0) {
            return;
        }
        console_before = before != nullptr ? strtoull(before, nullptr, 10) : 0;
        unsetenv(kConsoleBeforeEnv);
        // Appended to: a reset's new image logs on after the old one.
        change_log_fd = nsi_open_host_file("flash_change_log", change_log_path, NSI_FILE_APPEND, true);
    }
}

void flash_close_image(void) {
    z_host_image_close(&flash_image);
    if (change_log_fd >= 0) {
        uint64_t console = console_before + z_console_bytes_written();
        log_record({console, 0, 0, kLogClose}, nullptr, 0);
    }
    if (change_log_fd >= 0) {
        close(change_log_fd);
        change_log_fd = -1;
        setenv(kConsoleBeforeEnv, std::to_string(console_before + z_console_bytes_written()).c_str(), 1);
    }
}

int flash_device_init(const struct device *dev) {
    return flash_image.mem != nullptr ? 0 : -ENODEV;
}

const nsi_option flash_options[] = {
    {"flash", "path", NSI_OPT_STRING, &flash_path, nullptr,
     "Host file holding the flash image (default flash.bin; made and erased when missing, refused when not 2 MiB)", false},
    {"flash_power_cut", "count", NSI_OPT_UINT64, &power_cut_after, nullptr,
     "Dies (SIGKILL) in the middle of the count-th write or erase of the flash, as at a power cut", false},
    {"flash_change_log", "path", NSI_OPT_STRING, &change_log_path, nullptr,
     "Appends every write and erase of the flash to the file path (for power-cut tests)", false},
};

const nsi_file_option flash_files[] = {
    {"flash", NSI_FILE_HELD, &flash_path, "flash.bin", false},
    {"flash_change_log", NSI_FILE_OUTPUT, &change_log_path, nullptr, false},
};

void flash_register_options(void) {
    nsi_add_options(flash_options);
    nsi_add_file_options(flash_files);
}

NSI_TASK(flash_register_options, NSI_PRE_BOOT_1);
NSI_TASK(flash_open_image, NSI_PRE_BOOT_2);
NSI_TASK_NAMED(flash_close_image, NSI_ON_EXIT, "the exit step writing back the flash image");

struct device_state flash_state;

} // namespace

void flash_image_refused(const char *why) {
    nsi_print_error_and_exit("%s: %s; it was left unchanged", flash_image.path, why);
}

bool flash_gone(void) {
    return flash_image.mem != nullptr && !z_host_image_whole(&flash_image);
}

extern const struct device z_dev_flash = {"flash-controller", nullptr, &flash_sim_api, &flash_state, nullptr,
                                          flash_device_init, INIT_PRE_KERNEL_1, 0};
