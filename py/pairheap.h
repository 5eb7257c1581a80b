// The pairing heap: a priority queue whose nodes are embedded at the start of
// the objects it orders, so that pushing, popping and removing allocate
// nothing.  The asyncio task queue keeps its tasks in one.
#pragma once
#include "py/obj.h"

// One node.  `next` links a node to its next sibling; the last sibling holds
// its parent's address instead (the parent's `child_last` tells the two
// apart), and a root (or a node in no heap) holds 0.  `child_last` is the
// last child, null when `child` is.  The links are plain addresses, so the
// collector keeps a whole heap alive while any of its nodes is.
struct ql_pairheap_t {
    ql_obj_base_t base;
    ql_ptr<ql_pairheap_t> child;
    ql_ptr<ql_pairheap_t> child_last;
    uint32_t next;
};

// The order: true when a comes strictly before b.
typedef bool (*ql_pairheap_lt_t)(ql_pairheap_t *a, ql_pairheap_t *b);

// Clears the links of a node that is in no heap.
inline void ql_pairheap_init_node(ql_pairheap_t *node) {
    node->child = nullptr;
    node->child_last = nullptr;
    node->next = 0;
}

// A heap is its root node, or null when empty.
inline ql_pairheap_t *ql_pairheap_peek(ql_pairheap_t *heap) {
    return heap;
}

// True when the node is the root of a heap or is linked into one.
inline bool ql_pairheap_in_heap(ql_pairheap_t *heap, ql_pairheap_t *node) {
    return node == heap || node->next != 0;
}

// Joins two heaps (either may be null) and answers the new root.  On equal
// keys heap2 ends on top.
ql_pairheap_t *ql_pairheap_meld(ql_pairheap_lt_t lt, ql_pairheap_t *heap1, ql_pairheap_t *heap2);
// Removes node from the heap and answers the new root; a node in no heap
// leaves the heap as it is.
ql_pairheap_t *ql_pairheap_delete(ql_pairheap_lt_t lt, ql_pairheap_t *heap, ql_pairheap_t *node);

// Adds a node that is in no heap.
inline ql_pairheap_t *ql_pairheap_push(ql_pairheap_lt_t lt, ql_pairheap_t *heap, ql_pairheap_t *node) {
    assert(node->child == nullptr && node->next == 0);
    return ql_pairheap_meld(lt, node, heap);
}

// Removes the root of a non-empty heap and answers the new root.
inline ql_pairheap_t *ql_pairheap_pop(ql_pairheap_lt_t lt, ql_pairheap_t *heap) {
    assert(heap->next == 0);
    return ql_pairheap_delete(lt, heap, heap);
}
