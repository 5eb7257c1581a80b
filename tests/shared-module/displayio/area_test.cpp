// Display areas: overlap, union, emptiness, canonical form, and mirroring
// and transposing inside an enclosing area.
#include <gtest/gtest.h>

#include "shared-module/displayio/area.h"

namespace {

// Exercises the area functions on rectangles whose x2 and y2 lie one past the last pixel, so a
// width is x2 - x1. Inputs are built with a null next link, and results go through a comparison
// that looks at the four coordinates only and prints them on a mismatch. Several cases pass one
// area as both input and output, which the functions have to support.
displayio_area_t area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return displayio_area_t{x1, y1, x2, y2, nullptr};
}

::testing::AssertionResult is(const displayio_area_t &got, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (got.x1 == x1 && got.y1 == y1 && got.x2 == x2 && got.y2 == y2) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "area (" << got.x1 << ", " << got.y1 << ", " << got.x2 << ", " << got.y2
                                         << ")";
}

TEST(Area, OverlapOfAreasSharingAnEdgeIsEmptyAndLeavesYAlone) {
    // The x ranges 0..5 and 5..9 meet at 5, leaving no columns. The overlap starts out as 7, 7, 8,
    // 8 so that an untouched y range can be recognised after the false result.
    displayio_area_t a = area(0, 0, 5, 5), b = area(5, 0, 9, 5), overlap = area(7, 7, 8, 8);
    EXPECT_FALSE(displayio_area_compute_overlap(&a, &b, &overlap));
    EXPECT_EQ(overlap.y1, 7);
    EXPECT_EQ(overlap.y2, 8);
    EXPECT_TRUE(displayio_area_compute_overlap(&a, &a, &overlap));
    EXPECT_TRUE(is(overlap, 0, 0, 5, 5));
    displayio_area_t c = area(2, 3, 9, 9);
    EXPECT_TRUE(displayio_area_compute_overlap(&a, &c, &a));  // into one of the inputs
    EXPECT_TRUE(is(a, 2, 3, 5, 5));
}

TEST(Area, UnionTakesTheOtherSideOfAnEmptyArea) {
    displayio_area_t empty1 = area(3, 3, 3, 9), empty2 = area(1, 1, 8, 1), full = area(1, 2, 4, 6), u;
    // With both inputs empty the result is the second one, coordinates included, not a zeroed
    // area.
    displayio_area_union(&empty1, &empty2, &u);
    EXPECT_TRUE(is(u, 1, 1, 8, 1));
    displayio_area_union(&empty1, &full, &u);
    EXPECT_TRUE(is(u, 1, 2, 4, 6));
    displayio_area_union(&full, &empty1, &u);
    EXPECT_TRUE(is(u, 1, 2, 4, 6));
    displayio_area_t other = area(0, 5, 2, 9);
    // The output is also the first input: the smaller starts are 0 and 2, the larger ends 4 and 9.
    displayio_area_union(&full, &other, &full);
    EXPECT_TRUE(is(full, 0, 2, 4, 9));
}

TEST(Area, EmptinessTestsEqualityAndSizesAreUnsigned) {
    displayio_area_t flat = area(5, 0, 5, 10), reversed = area(5, 0, 3, 10);
    EXPECT_TRUE(displayio_area_empty(&flat));
    EXPECT_FALSE(displayio_area_empty(&reversed));
    // 3 - 5 is -2, which reads as 65534 in 16 unsigned bits. A reversed area therefore counts as
    // neither empty nor small until it is put in canonical form.
    EXPECT_EQ(displayio_area_width(&reversed), 65534);
    displayio_area_t canon = area(10, 20, 0, 5);
    displayio_area_canon(&canon);
    EXPECT_TRUE(is(canon, 0, 5, 10, 20));
    EXPECT_EQ(displayio_area_size(&canon), 150u);
    displayio_area_t linked = canon;
    // Equality covers the coordinates only, so a different next link does not matter.
    linked.next = &flat;
    EXPECT_TRUE(displayio_area_equal(&canon, &linked));
}

TEST(Area, MirrorAndTransposeWithinAWhole) {
    displayio_area_t whole = area(0, 0, 10, 10), out;
    displayio_area_t strip = area(2, 0, 5, 1);
    // Mirroring x measures from the far edge of the whole: 10 - 5 = 5 and 10 - 2 = 8, so the ends
    // swap roles and x1 stays below x2.
    displayio_area_transform_within(true, false, false, &strip, &whole, &out);
    EXPECT_TRUE(is(out, 5, 0, 8, 1));
    displayio_area_t cell = area(2, 3, 5, 4);
    displayio_area_transform_within(false, false, true, &cell, &whole, &out);
    EXPECT_TRUE(is(out, 3, 2, 4, 5));
}

}  // namespace
