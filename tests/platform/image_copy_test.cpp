// The board's copy of an image found in place is the image as the board
// found it, once made: another program's bytes written later never come
// back from the board's reads, also where the board had not read before and
// from writes no watch reports: through a memory mapping of the file, and a
// write still in its call (its first page in the file, its second held
// back by a page fault that userfaultfd leaves unserved; tried only where
// this process may serve kernel faults), both before the board's first
// use of the image.  The image must be found in place: the run erases the
// pages it uses, then resets the board.  The copy is made soon after the
// image's open, by a host thread named "image copy", which is waited for.
// An application of its own; it prints each failed check and exits 1 then.
#include <dirent.h>
#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/app.h"
#include "platform/drivers/flash.h"
#include "platform/drivers/hwinfo.h"
#include "platform/reboot.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

// The -flash= option's file, relative to the test's folder (CMakeLists.txt).
constexpr const char *kPath = "platform_image_copy_flash.bin";
constexpr size_t kPage = 4096;
// Pages from the filesystem area's start: one for the mapping's write, two
// for the write held in its call.
constexpr off_t kMappedAt = 0x100000;
constexpr off_t kHeldAt = 0x110000;
constexpr uint8_t kTheirs[] = {'T', 'H', 'E', 'I', 'R', 'S'};

bool copy_thread_runs(void) {
    DIR *tasks = opendir("/proc/self/task");
    bool found = false;
    for (dirent *entry; tasks != nullptr && !found && (entry = readdir(tasks)) != nullptr;) {
        char path[300], name[32] = {};
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        FILE *comm = fopen(path, "r");
        if (comm != nullptr) {
            found = fgets(name, sizeof name, comm) != nullptr && strcmp(name, "image copy\n") == 0;
            fclose(comm);
        }
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
    return found;
}

// The board's read of `at`, which it left erased.
void check_erased(const flash_area *fa, off_t at) {
    uint8_t got[sizeof kTheirs] = {};
    CHECK_EQ(flash_area_read(fa, at, got, sizeof got), 0);
    CHECK_BYTES(got, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff);
}

void write_through_a_mapping(off_t at) {
    int file = open(kPath, O_RDWR);
    void *map = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, file, at);
    CHECK_EQ(map != MAP_FAILED, true);
    if (map != MAP_FAILED) {
        memcpy(map, kTheirs, sizeof kTheirs);
        munmap(map, kPage);
    }
    close(file);
}

// Starts a write of two pages at `at` whose second page userfaultfd holds
// back, and waits until the first is in the file; the descriptor that lets
// it finish (-1 when this process may not serve kernel faults).
int start_held_write(off_t at, uint8_t *source, std::thread *writer) {
    int faults = (int)syscall(SYS_userfaultfd, O_CLOEXEC);
    uffdio_api api = {};
    api.api = UFFD_API;
    uffdio_register range = {};
    range.range = {(unsigned long)(source + kPage), kPage};
    range.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (faults < 0 || ioctl(faults, UFFDIO_API, &api) != 0 || ioctl(faults, UFFDIO_REGISTER, &range) != 0) {
        printf("no userfaultfd here (%s): the write held in its call is not tried\n", strerror(errno));
        if (faults >= 0) {
            close(faults);
        }
        return -1;
    }
    memcpy(source, kTheirs, sizeof kTheirs);
    *writer = std::thread([source, at] {
        int file = open(kPath, O_WRONLY);
        CHECK_EQ(pwrite(file, source, 2 * kPage, at), (long long)(2 * kPage));
        close(file);
    });
    uffd_msg fault;
    CHECK_EQ(read(faults, &fault, sizeof fault), (long long)sizeof fault);
    uint8_t in_file[sizeof kTheirs] = {};
    int file = open(kPath, O_RDONLY);
    CHECK_EQ(pread(file, in_file, sizeof in_file, at), (long long)sizeof in_file);
    close(file);
    CHECK_EQ(memcmp(in_file, kTheirs, sizeof kTheirs), 0);
    return faults;
}

void finish_held_write(int faults, uint8_t *source, std::thread *writer) {
    uffdio_zeropage zero = {};
    zero.range = {(unsigned long)(source + kPage), kPage};
    CHECK_EQ(ioctl(faults, UFFDIO_ZEROPAGE, &zero), 0);
    writer->join();
    close(faults);
}

} // namespace

int app_main(void) {
    const flash_area *fa;
    CHECK_EQ(flash_area_open(FLASH_AREA_ID_FILESYSTEM, &fa), 0);
    uint32_t cause = 0;
    hwinfo_get_reset_cause(&cause);
    if ((cause & RESET_SOFTWARE) == 0) {
        CHECK_EQ(flash_area_erase(fa, kMappedAt, kPage), 0);
        CHECK_EQ(flash_area_erase(fa, kHeldAt, 2 * kPage), 0);
        if (failures == 0) {
            sys_reboot(SYS_REBOOT_WARM);
        }
        return 1;
    }
    for (int i = 0; i < 60000 && copy_thread_runs(); i++) {
        usleep(1000);
    }
    CHECK_EQ(copy_thread_runs(), false);

    write_through_a_mapping(fa->fa_off + kMappedAt);
    check_erased(fa, kMappedAt);

    void *source = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::thread writer;
    int faults = start_held_write(fa->fa_off + kHeldAt, static_cast<uint8_t *>(source), &writer);
    if (faults >= 0) {
        check_erased(fa, kHeldAt);
        finish_held_write(faults, static_cast<uint8_t *>(source), &writer);
    }
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
