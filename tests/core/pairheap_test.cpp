// The pairing heap: pop order, ties, the 29-bit wrapping key of the task
// queue, and removal from every position of a heap's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "py/pairheap.h"

namespace {

struct node_t {
    ql_pairheap_t ph;
    int32_t key;
    int order; // push order, to tell equal keys apart
};

// Nodes live in static storage: the heap's links are 32-bit references.
node_t nodes[64];

node_t *as_node(ql_pairheap_t *ph) {
    return reinterpret_cast<node_t *>(ph);
}

// The task queue's order: earlier on a clock of 29 bits that wraps.
bool key_lt(ql_pairheap_t *a, ql_pairheap_t *b) {
    int32_t diff = (int32_t)(((uint32_t)as_node(a)->key - (uint32_t)as_node(b)->key + (1u << 28)) & ((1u << 29) - 1));
    return diff - (1 << 28) < 0;
}

struct heap_t {
    ql_pairheap_t *root = nullptr;
    int pushes = 0;

    node_t *push(int index, int32_t key) {
        node_t *n = &nodes[index];
        ql_pairheap_init_node(&n->ph);
        n->key = key;
        n->order = pushes++;
        root = ql_pairheap_push(key_lt, root, &n->ph);
        return n;
    }
    node_t *pop() {
        node_t *n = as_node(ql_pairheap_peek(root));
        root = ql_pairheap_pop(key_lt, root);
        return n;
    }
    std::vector<int32_t> drain() {
        std::vector<int32_t> keys;
        while (root != nullptr) {
            keys.push_back(pop()->key);
        }
        return keys;
    }
};

// Walks the tree checking the links: each child's sibling list ends in its
// parent's address, child_last is the last sibling (null without children),
// and no child comes before its parent.  Answers the node count.
int check_shape(ql_pairheap_t *parent) {
    int count = 1;
    ql_pairheap_t *last = nullptr;
    ql_pairheap_t *c = parent->child;
    int left = 64;
    while (c != nullptr && left-- > 0) {
        EXPECT_FALSE(key_lt(c, parent)) << "child " << as_node(c)->key << " before parent " << as_node(parent)->key;
        count += check_shape(c);
        last = c;
        EXPECT_NE(c->next, 0u) << "sibling list cut short";
        if (c->next == (uint32_t)(uintptr_t)parent || c->next == 0) {
            break;
        }
        c = reinterpret_cast<ql_pairheap_t *>((uintptr_t)c->next);
    }
    EXPECT_EQ(parent->child_last.get(), last) << "child_last of " << as_node(parent)->key;
    return count;
}

TEST(PairHeap, PopsInKeyOrder) {
    const std::vector<std::vector<int32_t>> cases = {
        {30, 10, 20},
        {5, 4, 3, 2, 1},
        {1, 2, 3, 4, 5},
        {7, 3, 9, 1, 8, 2, 6, 4, 5, 0},
    };
    for (const auto &keys : cases) {
        heap_t h;
        for (size_t i = 0; i < keys.size(); i++) {
            h.push((int)i, keys[i]);
        }
        std::vector<int32_t> want = keys;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(h.drain(), want);
    }
}

TEST(PairHeap, EmptyHeapPeeksNull) {
    heap_t h;
    EXPECT_EQ(ql_pairheap_peek(h.root), nullptr);
}

TEST(PairHeap, KeysAcrossTheWrapPopInClockOrder) {
    const int32_t near_wrap = (1 << 29) - 10;
    heap_t h;
    h.push(0, 5); // 15 ms after near_wrap, on the far side of the wrap
    h.push(1, near_wrap);
    h.push(2, (1 << 29) - 1);
    EXPECT_EQ(h.drain(), (std::vector<int32_t>{near_wrap, (1 << 29) - 1, 5}));
}

TEST(PairHeap, EqualKeysPopInPushOrderAlsoWhenInterleaved) {
    heap_t h;
    std::vector<int> popped;
    // Push three, pop one, push three more, then drain: every key equal.
    for (int i = 0; i < 3; i++) {
        h.push(i, 100);
    }
    popped.push_back(h.pop()->order);
    for (int i = 3; i < 6; i++) {
        h.push(i, 100);
    }
    while (h.root != nullptr) {
        popped.push_back(h.pop()->order);
    }
    EXPECT_EQ(popped, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Every node of heaps of several shapes (fresh pushes, and after pops, which
// pair children into deeper trees) is removed in turn: the rest pops in
// order and the links stay sound.
TEST(PairHeap, RemoveFromEveryPosition) {
    std::mt19937 rng(12345);
    for (int n = 1; n <= 14; n++) {
        for (int pops = 0; pops < 3 && pops < n; pops++) {
            for (int victim = pops; victim < n; victim++) {
                std::vector<int32_t> keys(n);
                for (int i = 0; i < n; i++) {
                    keys[i] = (int32_t)(rng() % 8);
                }
                heap_t h;
                for (int i = 0; i < n; i++) {
                    h.push(i, keys[i]);
                }
                std::vector<int32_t> left = keys;
                std::sort(left.begin(), left.end());
                // Pop the smallest first; the victim must still be in the heap.
                std::vector<bool> gone(n, false);
                for (int p = 0; p < pops; p++) {
                    node_t *top = h.pop();
                    gone[top - nodes] = true;
                    left.erase(left.begin());
                }
                int idx = victim;
                while (gone[idx]) {
                    idx = (idx + 1) % n;
                }
                ASSERT_TRUE(ql_pairheap_in_heap(h.root, &nodes[idx].ph));
                h.root = ql_pairheap_delete(key_lt, h.root, &nodes[idx].ph);
                EXPECT_FALSE(ql_pairheap_in_heap(h.root, &nodes[idx].ph));
                left.erase(std::find(left.begin(), left.end(), keys[idx]));
                if (h.root != nullptr) {
                    EXPECT_EQ(check_shape(h.root), (int)left.size()) << "n=" << n << " victim=" << idx;
                }
                EXPECT_EQ(h.drain(), left) << "n=" << n << " pops=" << pops << " victim=" << idx;
            }
        }
    }
}

TEST(PairHeap, RemovingANodeInNoHeapChangesNothing) {
    heap_t h;
    h.push(0, 3);
    h.push(1, 1);
    node_t *stray = &nodes[2];
    ql_pairheap_init_node(&stray->ph);
    stray->key = 0;
    EXPECT_EQ(ql_pairheap_delete(key_lt, h.root, &stray->ph), h.root);
    EXPECT_EQ(h.drain(), (std::vector<int32_t>{1, 3}));
}

} // namespace
