// os.sync over the drive: every FAT mount is synced, and a write-back that
// flash refuses is reported instead of passing as success.
#include <gtest/gtest.h>

#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/internal_flash.h"
#include "tests/drive/flash_fake.h"

namespace {

TEST(OsSync, FailedWriteBackIsReported) {
    supervisor_flash_release_cache();
    flash_fake_reset();
    supervisor_flash_init();
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_flush());
    uint8_t block[512];
    ASSERT_EQ(flash_read_blocks(0, block, 1, 1), 0u);
    block[100] ^= 1;  // in the boot code, which nothing reads
    ASSERT_EQ(flash_write_blocks(0, block, 1, 1), 0u);  // the boot sector again: cached, not yet on flash
    flash_fake.fail_erases = true;
    EXPECT_FALSE(common_hal_os_sync());
    flash_fake.fail_erases = false;
    EXPECT_TRUE(common_hal_os_sync()) << "the cached data reaches flash on the next sync";
    EXPECT_TRUE(common_hal_os_sync()) << "nothing left to write";
}

} // namespace
