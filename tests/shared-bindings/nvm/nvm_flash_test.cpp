// microcontroller.nvm over a RAM flash that can fail: a failed read raises
// OSError instead of answering stale bytes, a failed erase or write raises
// RuntimeError, and a write touches exactly the erase pages it covers.
#include <gtest/gtest.h>

#include <cstring>

#include "py/objslice.h"
#include "py/objstr.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "tests/core/core_fixture.h"
#include "tests/drive/flash_fake.h"

// The model's failures are the flash's own: it is never gone for good.
void supervisor_flash_stop_if_gone(void) {}

namespace {

class NvmFlashTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        flash_fake_reset(0x2000);  // the board's 8 KiB in two pages
    }

    ql_obj_t nvm(void) {
        return QL_OBJ_FROM_PTR(&common_hal_mcu_nvm_obj);
    }

    ql_obj_t slice(int start, int stop) {
        return ql_obj_new_slice(QL_OBJ_NEW_SMALL_INT(start), QL_OBJ_NEW_SMALL_INT(stop), ql_const_none);
    }
};

TEST_F(NvmFlashTest, WriteAcrossAPageBoundaryRewritesBothPages) {
    memset(flash_fake.mem.data() + 4090, 0x11, 12);
    ql_obj_subscr(nvm(), slice(4095, 4098), ql_obj_new_bytes(reinterpret_cast<const uint8_t *>("abc"), 3));
    EXPECT_EQ(flash_fake.page_erases[0], 1u);
    EXPECT_EQ(flash_fake.page_erases[1], 1u);
    EXPECT_EQ(flash_fake.page_erases[2], 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(flash_fake.mem.data() + 4094), 5), "\x11" "abc\x11");
    EXPECT_EQ(flash_fake.mem[0], 0xff) << "the rest of the page is written back unchanged";
}

TEST_F(NvmFlashTest, FailedReadRaisesOSError) {
    flash_fake.fail_all_reads = true;
    for (ql_obj_t index : {QL_OBJ_NEW_SMALL_INT(0), slice(0, 4)}) {
        ql_obj_t exc = catch_exception([&] { ql_obj_subscr(nvm(), index, QL_OBJ_SENTINEL); });
        ASSERT_NE(exc, QL_OBJ_NULL) << "no stale bytes";
        EXPECT_EQ(exception_text(exc), "OSError: [Errno 5] Input/output error\n");
    }
}

TEST_F(NvmFlashTest, RefusedEraseOrWriteRaisesRuntimeError) {
    for (bool erase : {true, false}) {
        flash_fake.fail_erases = erase;
        flash_fake.fail_all_writes = !erase;
        ql_obj_t exc = catch_exception([&] { ql_obj_subscr(nvm(), QL_OBJ_NEW_SMALL_INT(7), QL_OBJ_NEW_SMALL_INT(1)); });
        ASSERT_NE(exc, QL_OBJ_NULL);
        EXPECT_EQ(exception_text(exc), "RuntimeError: Unable to write to nvm.\n");
    }
    flash_fake.fail_erases = false;
    flash_fake.fail_all_writes = false;
    ql_obj_subscr(nvm(), QL_OBJ_NEW_SMALL_INT(7), QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(ql_obj_subscr(nvm(), QL_OBJ_NEW_SMALL_INT(7), QL_OBJ_SENTINEL), QL_OBJ_NEW_SMALL_INT(1));
}

}  // namespace
