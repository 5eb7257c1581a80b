// Iteration: getting an iterator (the object's own, a type's get-iterator
// function, or one over __getitem__), stepping it, and unpacking sequences
// into assignment targets.
#include <cassert>

#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"

ql_fun_1_t type_get_iternext(const ql_obj_type_t *type) {
    switch (type->flags & QL_TYPE_FLAG_ITER_MASK) {
        case QL_TYPE_FLAG_ITER_LINES:
            return ql_stream_unbuffered_iter;
        case QL_TYPE_FLAG_ITER_NEXT:
            return (ql_fun_1_t)QL_OBJ_TYPE_GET_SLOT(type, iter);
        case QL_TYPE_FLAG_ITER_PAIR:
            return static_cast<const ql_getiter_iternext_funcs_t *>(QL_OBJ_TYPE_GET_SLOT(type, iter))->iternext;
        default:
            return nullptr;
    }
}

static ql_obj_iter_buf_t *heap_iter_buf(void) {
    return m_new<ql_obj_iter_buf_t>(1);
}

ql_obj_t ql_getiter(ql_obj_t obj, ql_obj_iter_buf_t *iter_buf) {
    assert(obj != QL_OBJ_NULL);
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (type->flags & QL_TYPE_FLAG_ITER_NEXT) {
        // The next-function and stream kinds: the object is its own iterator.
        return obj;
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, iter)) {
        const void *slot = QL_OBJ_TYPE_GET_SLOT(type, iter);
        if (iter_buf == nullptr && slot != (const void *)ql_obj_instance_getiter) {
            iter_buf = heap_iter_buf();
        }
        ql_getiter_fun_t getiter = (ql_getiter_fun_t)slot;
        if ((type->flags & QL_TYPE_FLAG_ITER_MASK) == QL_TYPE_FLAG_ITER_PAIR) {
            getiter = static_cast<const ql_getiter_iternext_funcs_t *>(slot)->getiter;
        }
        ql_obj_t iter = getiter(obj, iter_buf);
        if (iter != QL_OBJ_NULL) {
            return iter;
        }
    }
    ql_obj_t dest[2];
    ql_load_method_maybe(obj, QL_QSTR___getitem__, dest);
    if (dest[0] == QL_OBJ_NULL) {
        ql_raise_TypeError_varg(QL_MSG(object_not_iterable), ql_obj_get_type_str(obj));
    }
    if (iter_buf == nullptr) {
        iter_buf = heap_iter_buf();
    }
    return ql_obj_new_getitem_iter(dest, iter_buf);
}

// Steps a native iterator: answers true with its item (null at the end, the
// end's value left by its next function).  Any other object gets its
// __next__ method loaded into dest (TypeError when it has none) and the
// answer is false.
QL_ALWAYSINLINE static bool iternext_native(ql_obj_t iter, ql_obj_t *item, ql_obj_t *dest) {
    const ql_obj_type_t *type = ql_obj_get_type(iter);
    // The common kind, a type with a next function, is read in line.
    ql_fun_1_t iternext = (type->flags & QL_TYPE_FLAG_ITER_MASK) == QL_TYPE_FLAG_ITER_NEXT
                              ? (ql_fun_1_t)QL_OBJ_TYPE_GET_SLOT(type, iter)
                              : type_get_iternext(type);
    if (iternext != nullptr) {
        QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
        *item = iternext(iter);
        return true;
    }
    ql_load_method_maybe(iter, QL_QSTR___next__, dest);
    if (dest[0] == QL_OBJ_NULL) {
        ql_raise_TypeError_varg(QL_MSG(object_not_an_iterator), ql_obj_get_type_str(iter));
    }
    return false;
}

ql_obj_t ql_iternext_allow_raise(ql_obj_t iter) {
    ql_obj_t item;
    ql_obj_t dest[2];
    if (iternext_native(iter, &item, dest)) {
        return item;
    }
    return ql_call_method_n_kw(0, 0, dest);
}

// A StopIteration raised by __next__ ends the iteration like a native end,
// its value kept aside; the handler costs only when a method is called.
// Native code that drains an iterator (sum, max, in, list, join, ...) runs
// as long as the program's iterator lasts: each step lets Ctrl-C and the
// board's end in.
ql_obj_t ql_iternext(ql_obj_t iter) {
    ql_cstack_check();
    ql_loop_turn();
    ql_obj_t item;
    ql_obj_t dest[2];
    if (iternext_native(iter, &item, dest)) {
        return item;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        item = ql_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return item;
    }
    if (!ql_obj_exception_match(nlr.ret_val, &ql_type_StopIteration)) {
        nlr_jump(nlr.ret_val);
    }
    QL_STATE_THREAD(stop_iteration_arg) = ql_obj_exception_get_value(nlr.ret_val);
    return QL_OBJ_NULL;
}

// --- unpacking ---------------------------------------------------------------------

QL_NORETURN static void raise_need_more_values(size_t count) {
    ql_raise_ValueError_varg(QL_MSG(need_more_values_to_unpack), (int)count);
}

QL_NORETURN static void raise_too_many_values(size_t expected) {
    ql_raise_ValueError_varg(QL_MSG(too_many_values_to_unpack), (int)expected);
}

static bool is_tuple_or_list(ql_obj_t seq) {
    return ql_obj_is_type(seq, &ql_type_tuple) || ql_obj_is_type(seq, &ql_type_list);
}

// The items are written last first (items[n-1-i] is element i), so that the
// interpreter can push them and pop them in element order.
void ql_unpack_sequence(ql_obj_t seq, size_t n, ql_obj_t *items) {
    if (is_tuple_or_list(seq)) {
        ql_obj_items_t seq_items = ql_obj_get_items(seq);
        size_t len = seq_items.size();
        if (len < n) {
            raise_need_more_values(len);
        }
        if (len > n) {
            raise_too_many_values(n);
        }
        for (size_t i = 0; i < n; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n; i++) {
        ql_obj_t item = ql_iternext(iter);
        if (item == QL_OBJ_NULL) {
            raise_need_more_values(i);
        }
        items[n - 1 - i] = item;
    }
    if (ql_iternext(iter) != QL_OBJ_NULL) {
        raise_too_many_values(n);
    }
}

// Targets a, *b, c: n_in holds the count before the star in bits 0-7 and the
// count after it in bits 8-15.  items receives n_left + 1 + n_right values,
// last first: the trailing elements, the list of the middle, the leading
// elements.
void ql_unpack_ex(ql_obj_t seq, size_t n_in, ql_obj_t *items) {
    size_t n_left = n_in & 0xff;
    size_t n_right = (n_in >> 8) & 0xff;
    if (is_tuple_or_list(seq)) {
        ql_obj_items_t seq_items = ql_obj_get_items(seq);
        size_t len = seq_items.size();
        if (len < n_left + n_right) {
            raise_need_more_values(len);
        }
        for (size_t i = 0; i < n_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        for (size_t i = 0; i < n_left; i++) {
            items[n_right + n_left - i] = seq_items[i];
        }
        items[n_right] = ql_obj_new_list(len - n_left - n_right, seq_items.data() + n_left);
        return;
    }
    ql_obj_t iter = ql_getiter(seq, nullptr);
    for (size_t i = 0; i < n_left; i++) {
        ql_obj_t item = ql_iternext(iter);
        if (item == QL_OBJ_NULL) {
            raise_need_more_values(i);
        }
        items[n_left + n_right - i] = item;
    }
    ql_obj_t rest = ql_obj_new_list(0, nullptr);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        ql_obj_list_append(rest, item);
    }
    ql_obj_list_t *list = ql_obj_to_ptr<ql_obj_list_t>(rest);
    if (list->len < n_right) {
        raise_need_more_values(n_left);
    }
    for (size_t i = 0; i < n_right; i++) {
        items[i] = list->items[list->len - 1 - i];
        list->items[list->len - 1 - i] = QL_OBJ_NULL;
    }
    list->len -= (ql_uint_t)n_right;
    items[n_right] = rest;
}
