// Routines shared by the sequence types: slices resolved for copying loops,
// slice extraction, repetition, ordering, index and count.
#include "py/sequence.h"

#include <cstring>
#include <utility>

#include "py/loopcheck.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/translate.h"

bool ql_seq_get_fast_slice_indexes(ql_uint_t len, ql_obj_t slice, ql_bound_slice_t *indexes) {
    ql_slice_ints_t ints;
    ql_obj_slice_get_ints(slice, &ints);
    return ql_seq_resolve_fast_slice(len, &ints, indexes);
}

bool ql_seq_resolve_fast_slice(ql_uint_t len, const ql_slice_ints_t *ints, ql_bound_slice_t *indexes) {
    ql_slice_resolve(ints, (ql_int_t)len, indexes);
    if (indexes->step < 0) {
        indexes->stop++;
        if (indexes->start < indexes->stop) {
            indexes->stop = indexes->start + 1;
        }
    } else if (indexes->stop < indexes->start) {
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

// Steps in 64 bits: a step near the machine word's limit must not wrap an
// index back into the sequence.
ql_obj_t ql_seq_extract_slice(const ql_obj_t *seq, ql_bound_slice_t *indexes) {
    int64_t start = indexes->start;
    int64_t stop = indexes->stop;
    int64_t step = indexes->step;
    ql_obj_t res = ql_obj_new_list(0, nullptr);
    // The items are appended one by one; the count is taken first so that
    // they are copied in runs between the growth steps.
    int64_t count = 0;
    if (step < 0 && start >= stop) {
        count = (start - stop) / -step + 1;
    } else if (step > 0 && start < stop) {
        count = (stop - start + step - 1) / step;
    }
    ql_obj_list_append_stepped(res, seq, start, step, (size_t)count);
    return res;
}

size_t ql_seq_multiply_len(size_t item_sz, size_t len) {
    size_t product;
    if (__builtin_mul_overflow(item_sz, len, &product) || product > (size_t)QL_INT_MAX) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(small_int_overflow));
    }
    return product;
}

// The first copy is taken from items, then the copied part doubles: a
// logarithmic number of copies however short the sequence is.
void ql_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t bytes = item_sz * len;
    size_t total = bytes * times;
    if (total == 0) {
        return;
    }
    uint8_t *out = (uint8_t *)dest;
    memcpy(out, items, bytes);
    for (size_t done = bytes; done < total;) {
        size_t n = done < total - done ? done : total - done;
        memcpy(out + done, out, n);
        done += n;
    }
}

// Turns < and <= into > and >= with the operands swapped, so the comparisons
// below handle three operators.
template <class T>
static ql_uint_t order_operands(ql_uint_t op, const T **a, size_t *len_a, const T **b, size_t *len_b) {
    if (op == QL_BINARY_OP_LESS || op == QL_BINARY_OP_LESS_EQUAL) {
        std::swap(*a, *b);
        std::swap(*len_a, *len_b);
        return op == QL_BINARY_OP_LESS ? QL_BINARY_OP_MORE : QL_BINARY_OP_MORE_EQUAL;
    }
    return op;
}

// The answer when one sequence is a prefix of the other (or both are equal).
static bool compare_lengths(ql_uint_t op, size_t len1, size_t len2) {
    if (len1 != len2) {
        return op != QL_BINARY_OP_EQUAL && len1 > len2;
    }
    return op != QL_BINARY_OP_MORE;
}

bool ql_seq_cmp_bytes(ql_uint_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    if (op == QL_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    op = order_operands(op, &data1, &len1, &data2, &len2);
    size_t common = len1 < len2 ? len1 : len2;
    // The bytes read are a turn of the native loop comparing (a count, a
    // sort, a list comparison).
    ql_loop_turn_bytes(common);
    int res = common == 0 ? 0 : memcmp(data1, data2, common);  // an empty buffer's data may be null
    if (res != 0) {
        return op != QL_BINARY_OP_EQUAL && res > 0;
    }
    return compare_lengths(op, len1, len2);
}

bool ql_seq_cmp_objs(ql_uint_t op, ql_obj_items_t seq1, ql_obj_items_t seq2) {
    if (op == QL_BINARY_OP_EQUAL && seq1.size() != seq2.size()) {
        return false;
    }
    if (op == QL_BINARY_OP_LESS || op == QL_BINARY_OP_LESS_EQUAL) {
        std::swap(seq1, seq2);
        op = op == QL_BINARY_OP_LESS ? QL_BINARY_OP_MORE : QL_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < seq1.size() && i < seq2.size(); i++) {
        ql_obj_t item1 = seq1[i], item2 = seq2[i];
        if (ql_obj_is_small_int(item1) && ql_obj_is_small_int(item2)) {
            // Two small ints compare without the operator dispatch.
            if (item1 == item2) {
                continue;
            }
            if (op == QL_BINARY_OP_EQUAL) {
                return false;
            }
            ql_int_t v1 = QL_OBJ_SMALL_INT_VALUE(item1), v2 = QL_OBJ_SMALL_INT_VALUE(item2);
            return op == QL_BINARY_OP_MORE ? v1 > v2 : v1 >= v2;
        }
        if (!ql_obj_equal(item1, item2)) {
            if (op == QL_BINARY_OP_EQUAL) {
                return false;
            }
            if (i >= seq1.size() || i >= seq2.size()) {
                // The test shortened a list past this pair: the lengths decide.
                break;
            }
            return ql_obj_is_true(ql_binary_op((ql_binary_op_t)op, item1, item2));
        }
    }
    return compare_lengths(op, seq1.size(), seq2.size());
}

// Fixed arrays (tuples): leading pairs of small ints are compared here in a
// tight loop; from the first other pair on the general loop goes on, which
// would have passed the equal pairs before it and reaches the same answer.
bool ql_seq_cmp_objs(ql_uint_t op, const ql_obj_t *items1, size_t len1, const ql_obj_t *items2, size_t len2) {
    if (op == QL_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    size_t n = len1 < len2 ? len1 : len2;
    size_t i = ql_seq_equal_small_int_prefix(items1, items2, n);
    if (i < n && ql_obj_is_small_int(items1[i]) && ql_obj_is_small_int(items2[i])) {
        ql_int_t v1 = QL_OBJ_SMALL_INT_VALUE(items1[i]), v2 = QL_OBJ_SMALL_INT_VALUE(items2[i]);
        switch (op) {
            case QL_BINARY_OP_LESS:
                return v1 < v2;
            case QL_BINARY_OP_LESS_EQUAL:
                return v1 <= v2;
            case QL_BINARY_OP_MORE:
                return v1 > v2;
            case QL_BINARY_OP_MORE_EQUAL:
                return v1 >= v2;
            default:
                return false;
        }
    }
    return ql_seq_cmp_objs(op, ql_obj_items_t{nullptr, items1 + i, len1 - i, QL_OBJ_NULL},
                           ql_obj_items_t{nullptr, items2 + i, len2 - i, QL_OBJ_NULL});
}

ql_obj_t ql_seq_index_obj(ql_obj_items_t seq, size_t n_args, const ql_obj_t *args) {
    const ql_obj_type_t *type = ql_obj_get_type(args[0]);
    ql_obj_t value = args[1];
    // The bounds are converted before the length is read: converting may
    // run code that changes a list.
    ql_int_t start_int = n_args >= 3 ? ql_obj_get_index_int(type, args[2]) : 0;
    ql_int_t stop_int = n_args >= 4 ? ql_obj_get_index_int(type, args[3]) : QL_INT_MAX;
    size_t start = ql_index_in_len(start_int, seq.size(), true);
    size_t stop = ql_index_in_len(stop_int, seq.size(), true);
    for (size_t i = start; i < stop && i < seq.size(); i++) {
        if (ql_obj_equal(seq[i], value)) {
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)i);
        }
    }
    ql_raise_ValueError(QL_MSG(object_not_in_sequence));
}

ql_obj_t ql_seq_index_obj(const ql_obj_t *items, size_t len, size_t n_args, const ql_obj_t *args) {
    return ql_seq_index_obj(ql_obj_items_t{nullptr, items, len, QL_OBJ_NULL}, n_args, args);
}

bool ql_seq_contains(ql_obj_items_t seq, ql_obj_t value) {
    for (size_t i = 0; i < seq.size(); i++) {
        ql_obj_t item = seq[i];
        if (ql_obj_is_small_int(item) && ql_obj_is_small_int(value)) {
            // Two small ints are equal exactly when their words are.
            if (item == value) {
                return true;
            }
        } else if (ql_obj_equal(item, value)) {
            return true;
        }
    }
    return false;
}

ql_obj_t ql_seq_count_obj(ql_obj_items_t seq, ql_obj_t value) {
    size_t count = 0;
    for (size_t i = 0; i < seq.size(); i++) {
        if (ql_obj_equal(seq[i], value)) {
            count++;
        }
    }
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)count);
}

ql_obj_t ql_seq_count_obj(const ql_obj_t *items, size_t len, ql_obj_t value) {
    return ql_seq_count_obj(ql_obj_items_t{nullptr, items, len, QL_OBJ_NULL}, value);
}
