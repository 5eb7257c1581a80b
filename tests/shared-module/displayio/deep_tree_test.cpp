// Group trees nested deeper than the machine stack holds: every walk down
// the tree (transform, hiding, scale, the cycle check, the refresh walks)
// raises the recursion error at the stack's limit instead of overflowing
// the stack, and a group that a walk refused is left free to go elsewhere.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "py/runtime.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

namespace {

constexpr int kDepth = 150;

class DeepTree : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // A few kilobytes of stack from here: a walk of some tens of
        // levels reaches the limit, far below the real end of the stack.
        ql_stack_set_limit((ql_uint_t)(ql_stack_usage() + 4096));
    }
};

// kDepth groups, each inside the one before, built from the top down so
// that each append walks one new group only.  Answers the top.
displayio_group_t *chain(displayio_group_t *top) {
    displayio_group_t *leaf = top;
    for (int i = 0; i < kDepth; i++) {
        displayio_group_t *next = make_group();
        group_append(leaf, next);
        leaf = next;
    }
    return top;
}

const char kRecursionError[] = "RuntimeError: maximum recursion depth exceeded\n";

TEST_F(DeepTree, EveryWalkOfATooDeepTreeRaisesTheRecursionError) {
    displayio_group_t *root = make_root();
    displayio_group_t *shown = chain(make_group());
    group_append(root, make_group());
    // Grown under the shown root level by level: no walk so far was deep.
    displayio_group_t *grown = make_group();
    group_append(root, grown);
    chain(grown);
    displayio_area_t area = area_of(0, 0, 8, 8);
    _displayio_colorspace_t colorspace = colorspace_of(16);
    std::vector<uint32_t> buffer(64), mask(4);
    displayio_buffer_transform_t transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};
    struct walk {
        const char *name;
        std::function<void()> run;
    };
    const walk walks[] = {
        {"transform", [&] { displayio_group_update_transform(shown, &transform); }},
        {"hiding", [&] { common_hal_displayio_group_set_hidden(shown, true); }},
        {"cycle check", [&] { group_append(make_group(), shown); }},
        {"joining a shown tree", [&] { group_append(root, shown); }},
        {"refresh areas", [&] { displayio_group_get_refresh_areas(root, nullptr); }},
        {"rendering", [&] { displayio_group_fill_area(root, &colorspace, &area, mask.data(), buffer.data()); }},
        {"finishing a refresh", [&] { displayio_group_finish_refresh(root); }},
        {"area left by a removal", [&] { common_hal_displayio_group_pop(root, 1); }},
    };
    for (const walk &w : walks) {
        EXPECT_EQ(exception_text(catch_exception(w.run)), kRecursionError) << w.name;
    }
    // Refused on the way in, the tree is in no group; refused on the way
    // out, it is still in the root.  Given room, the walks go through.
    ql_stack_set_limit((ql_uint_t)(ql_stack_usage() + 1024 * 1024));
    group_append(root, shown);
    EXPECT_EQ(exception_text(catch_exception([&] { group_append(make_group(), grown); })),
              "ValueError: Layer already in a group\n");
    EXPECT_EQ(common_hal_displayio_group_get_len(root), 3u);
}

} // namespace
