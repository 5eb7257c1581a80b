// The pairing heap's meld, pairing and delete.  Siblings form a singly
// linked list whose last link is the parent's address, so a node finds its
// parent by walking to the end of its sibling list: the end is the node
// that names the walker as its last child.  Every link is a plain address,
// so whatever keeps one node of a heap alive keeps the whole heap (its
// parents included) alive for the collector.
#include "py/pairheap.h"

#define LINK_NODE(next) (reinterpret_cast<ql_pairheap_t *>(static_cast<uintptr_t>(next)))
#define NODE_LINK(node) (ql_ptr<ql_pairheap_t>::from_native(node))

// True when a node's `next` link leads to its parent rather than to a
// sibling: a sibling never has the node among its children.
static bool link_is_parent(const ql_pairheap_t *node, uint32_t link) {
    return LINK_NODE(link)->child_last.get() == node;
}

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
        heap2->next = NODE_LINK(heap1);
        return heap1;
    }
    // heap1 joins heap2's children at the front.
    if (heap2->child == nullptr) {
        heap1->next = NODE_LINK(heap2);
        heap2->child_last = heap1;
    } else {
        heap1->next = NODE_LINK(heap2->child.get());
    }
    heap2->child = heap1;
    return heap2;
}

// Pairs the child list of `parent` into one heap; the parent is left with
// no children.  The list ends at the link back to the parent.
static ql_pairheap_t *pair_children(ql_pairheap_lt_t lt, ql_pairheap_t *parent) {
    const uint32_t end = NODE_LINK(parent);
    ql_pairheap_t *child = parent->child;
    parent->child = nullptr;
    parent->child_last = nullptr;
    ql_pairheap_t *heap = nullptr;
    while (child != nullptr) {
        ql_pairheap_t *first = child;
        uint32_t link = first->next;
        first->next = 0;
        ql_pairheap_t *second = nullptr;
        child = nullptr;
        if (link != end && link != 0) {
            second = LINK_NODE(link);
            link = second->next;
            second->next = 0;
            if (link != end && link != 0) {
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

ql_pairheap_t *ql_pairheap_delete(ql_pairheap_lt_t lt, ql_pairheap_t *heap, ql_pairheap_t *node) {
    if (node == heap) {
        return pair_children(lt, node);
    }
    if (node->next == 0) {
        return heap;
    }
    // The parent is at the end of the node's sibling list.
    const ql_pairheap_t *last = node;
    uint32_t link = node->next;
    while (!link_is_parent(last, link)) {
        last = LINK_NODE(link);
        link = last->next;
    }
    ql_pairheap_t *parent = LINK_NODE(link);

    ql_pairheap_t *prev = nullptr;
    if (parent->child.get() != node) {
        prev = parent->child;
        while (LINK_NODE(prev->next) != node) {
            prev = LINK_NODE(prev->next);
        }
    }

    const uint32_t old_next = node->next;
    const bool was_last = LINK_NODE(old_next) == parent;
    node->next = 0;
    ql_pairheap_t *replacement = pair_children(lt, node);
    if (replacement != nullptr) {
        replacement->next = old_next;
        if (prev == nullptr) {
            parent->child = replacement;
        } else {
            prev->next = NODE_LINK(replacement);
        }
        if (was_last) {
            parent->child_last = replacement;
        }
    } else if (prev == nullptr) {
        // The node was the first child: its successor (if any) takes its place.
        parent->child = was_last ? nullptr : LINK_NODE(old_next);
        if (was_last) {
            parent->child_last = nullptr;
        }
    } else {
        prev->next = old_next;
        if (was_last) {
            parent->child_last = prev;
        }
    }
    return heap;
}
