// GoogleTest entry that runs every test on a thread whose stack lies in the
// low memory region: values on the stack are referred to by 32-bit
// references, as on the board.
#include <gtest/gtest.h>

#include "shared/runtime/lowmem.h"

static int run_all(void *) {
    return RUN_ALL_TESTS();
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    return lowmem_run_on_low_stack(run_all, nullptr, 8u << 20);
}
