// The pairing heap's meld, pairing and delete.  Siblings form a singly
// linked list whose last link is the parent's address tagged with bit 0, so
// a node finds its parent by walking to the end of its sibling list.
#include "py/pairheap.h"

#define NEXT_IS_PARENT(next) (((next) & 1) != 0)
#define PARENT_LINK(node) (ql_ptr<ql_pairheap_t>::from_native(node) | 1u)
#define LINK_NODE(next) (reinterpret_cast<ql_pairheap_t *>(static_cast<uintptr_t>((next) & ~1u)))
#define NODE_LINK(node) (ql_ptr<ql_pairheap_t>::from_native(node))

ql_pairheap_t *ql_pairheap_meld(ql_pairheap_lt_t lt, ql_pairheap_t *heap1, ql_pairheap_t *heap2) {
    if (heap1 == nullptr) {
        return heap2;
    }
    if (heap2 == nullptr) {
        return heap1;
    }
    if (lt(heap1, heap2)) {
        // heap2 joins heap1's children at the end.
        if (heap1->child == nullptr) {
            heap1->child = heap2;
        } else {
            heap1->child_last->next = NODE_LINK(heap2);
        }
        heap1->child_last = heap2;
        heap2->next = PARENT_LINK(heap1);
        return heap1;
    }
    // heap1 joins heap2's children at the front.
    if (heap2->child == nullptr) {
        heap1->next = PARENT_LINK(heap2);
        heap2->child_last = heap1;
    } else {
        heap1->next = NODE_LINK(heap2->child.get());
    }
    heap2->child = heap1;
    return heap2;
}

ql_pairheap_t *ql_pairheap_pairing(ql_pairheap_lt_t lt, ql_pairheap_t *child) {
    ql_pairheap_t *heap = nullptr;
    while (child != nullptr) {
        ql_pairheap_t *first = child;
        uint32_t link = first->next;
        first->next = 0;
        ql_pairheap_t *second = nullptr;
        child = nullptr;
        if (!NEXT_IS_PARENT(link) && link != 0) {
            second = LINK_NODE(link);
            link = second->next;
            second->next = 0;
            if (!NEXT_IS_PARENT(link) && link != 0) {
                child = LINK_NODE(link);
            }
        }
        heap = ql_pairheap_meld(lt, heap, ql_pairheap_meld(lt, first, second));
    }
    if (heap != nullptr) {
        heap->next = 0;
    }
    return heap;
}

// Detaches a node's child list and answers it paired into one sub-heap.
static ql_pairheap_t *pair_children(ql_pairheap_lt_t lt, ql_pairheap_t *node) {
    ql_pairheap_t *child = node->child;
    node->child = nullptr;
    return ql_pairheap_pairing(lt, child);
}

ql_pairheap_t *ql_pairheap_delete(ql_pairheap_lt_t lt, ql_pairheap_t *heap, ql_pairheap_t *node) {
    if (node == heap) {
        return pair_children(lt, node);
    }
    if (node->next == 0) {
        return heap;
    }
    // The parent is at the end of the node's sibling list.
    uint32_t link = node->next;
    while (!NEXT_IS_PARENT(link)) {
        link = LINK_NODE(link)->next;
    }
    ql_pairheap_t *parent = LINK_NODE(link);

    ql_pairheap_t *prev = nullptr;
    if (parent->child.get() != node) {
        prev = parent->child;
        while (LINK_NODE(prev->next) != node) {
            prev = LINK_NODE(prev->next);
        }
    }

    uint32_t old_next = node->next;
    node->next = 0;
    ql_pairheap_t *replacement = pair_children(lt, node);
    if (replacement != nullptr) {
        replacement->next = old_next;
        if (prev == nullptr) {
            parent->child = replacement;
        } else {
            prev->next = NODE_LINK(replacement);
        }
        if (NEXT_IS_PARENT(old_next)) {
            parent->child_last = replacement;
        }
    } else if (prev == nullptr) {
        // The node was the first child: its successor (if any) takes its place.
        parent->child = NEXT_IS_PARENT(old_next) ? nullptr : LINK_NODE(old_next);
    } else {
        prev->next = old_next;
        if (NEXT_IS_PARENT(old_next)) {
            parent->child_last = prev;
        }
    }
    return heap;
}
