// Objects on the port heap: made zeroed with their type, MemoryError when
// the port heap cannot hold them.
#include <gtest/gtest.h>

#include "py/objtuple.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "tests/core/core_fixture.h"

namespace {

using PortHeapTest = CoreTest;

TEST_F(PortHeapTest, TupleOnThePortHeap) {
    ql_obj_t items[2] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2)};
    ql_obj_t tuple = ql_obj_new_port_tuple(2, items);
    EXPECT_FALSE(gc_ptr_on_heap(QL_OBJ_TO_PTR(tuple)));
    EXPECT_EQ(print_to_string(tuple, PRINT_REPR), "(1, 2)");
    // Both sides are compared by identity: a request for no items has to answer the shared empty
    // tuple and not a new block.
    EXPECT_EQ(ql_obj_new_port_tuple(0, nullptr), ql_const_empty_tuple);
    // The check above shows that the tuple is outside the collected heap, so the test gives it
    // back by hand.
    brasswick_free_obj(tuple);
}

TEST_F(PortHeapTest, ExhaustedPortHeapRaisesMemoryError) {
    const size_t too_big = 64 * 1024 * 1024;
    ql_obj_t exc = catch_exception([&] { ql_obj_port_malloc_helper(too_big, &ql_type_object); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_MemoryError));
    // A quarter of the size counted in items is 16 Mi items, at least 64 MiB with pointers of four
    // bytes or more. The allocation must fail before the null items are read.
    exc = catch_exception([&] { ql_obj_new_port_tuple(too_big / 4, nullptr); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_MemoryError));
}

TEST_F(PortHeapTest, ZeroedBlockAndFreeFromEitherHeap) {
    uint8_t *block = static_cast<uint8_t *>(port_malloc_zero(100, false));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(block[i], 0);
    }
    port_free(block);
    // brasswick_free_obj also has to take objects that did not come from the port heap: a tuple of
    // the collected heap and the constant None.
    ql_obj_t on_heap = ql_obj_new_tuple(1, nullptr);
    brasswick_free_obj(on_heap);
    brasswick_free_obj(ql_const_none);
}

} // namespace
