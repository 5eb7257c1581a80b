// array, bytearray and memoryview: construction, growth, the buffer
// protocol, subscripts with slice assignment, operators, iteration and
// printing.  The three types share every slot; a memoryview differs in
// owning no storage and in reading `free` as its offset.
#include "py/objarray.h"

#include <cassert>
#include <cstring>

#include "py/bufferlend.h"
#include "py/gc.h"
#include "py/lentview.h"
#include "py/objdict.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

// --- field access -------------------------------------------------------------------

static ql_obj_array_t *array_of(ql_obj_t o) {
    return ql_obj_to_ptr<ql_obj_array_t>(o);
}

// The object behind o_in unless it is a released memoryview, whose every
// use raises ValueError.
static ql_obj_array_t *live_array(ql_obj_t o_in) {
    ql_obj_array_t *o = array_of(o_in);
    if (o->typecode == QL_OBJ_MEMORYVIEW_RELEASED) {
        ql_raise_ValueError(QL_MSG(memoryview_released));
    }
    return o;
}

static char array_code(const ql_obj_array_t *o) {
    return (char)(o->typecode & QL_OBJ_ARRAY_TYPECODE_MASK);
}

static bool is_memoryview(const ql_obj_array_t *o) {
    return o->base.type.get() == &ql_type_memoryview;
}

static bool is_array_family(ql_obj_t o) {
    return ql_obj_is_type(o, &ql_type_array) || ql_obj_is_type(o, &ql_type_bytearray) ||
           ql_obj_is_type(o, &ql_type_memoryview);
}

// Offset in items of the first item: a memoryview's offset, else 0.
static size_t first_item(const ql_obj_array_t *o) {
    return is_memoryview(o) ? o->free : 0;
}

static size_t item_size(char code) {
    return ql_binary_get_size('@', code, nullptr);
}

static uint8_t *item_ptr(const ql_obj_array_t *o, size_t index, size_t size) {
    return static_cast<uint8_t *>(o->items.get()) + index * size;
}

// The size of an item of a code an array may hold: 'x' holds no value.
static size_t checked_item_size(char code) {
    if (code == 'x') {
        ql_raise_ValueError(QL_MSG(bad_typecode));
    }
    return item_size(code);
}

// Copies that accept a null pointer with a zero length.
static void move_bytes(void *dest, const void *src, size_t n) {
    if (n != 0) {
        memmove(dest, src, n);
    }
}

// --- storage ---------------------------------------------------------------------------

// Records `capacity` items of storage for an object of `len` items.  The
// free field has 24 bits: a larger spare count is cut, which only forgets
// capacity (later growth then reallocates).
static void set_len_and_capacity(ql_obj_array_t *o, size_t len, size_t capacity) {
    assert(capacity >= len);
    size_t spare = capacity - len;
    o->len = (ql_uint_t)len;
    o->free = spare > QL_OBJ_MEMORYVIEW_OFFSET_MAX ? QL_OBJ_MEMORYVIEW_OFFSET_MAX : (ql_uint_t)spare;
}

// The items the storage of an array or bytearray holds.  A spare count cut
// to 24 bits records less than its block holds, and a memoryview made
// before the shrink that cut it still reaches all of the block: that is
// measured then.
static size_t storage_items(const ql_obj_array_t *o, size_t size) {
    size_t capacity = (size_t)o->len + o->free;
    if (o->free != QL_OBJ_MEMORYVIEW_OFFSET_MAX || o->items == nullptr ||
        (o->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_FIXED)) {
        return capacity;
    }
    size_t held = gc_nbytes(o->items) / size;
    return held > capacity ? held : capacity;
}

// BufferError when any of the array's storage is lent to a native call, by
// the array itself or through a view over it.
static void check_not_lent(const ql_obj_array_t *o) {
    size_t size = item_size(array_code(o));
    ql_buffer_lend_check_resize(o->items, storage_items(o, size) * size);
}

// Makes the storage of an array or bytearray hold at least `needed` items,
// reallocating to needed + spare items when it holds fewer; the new slots
// are zero.  Answers the capacity, which the caller records together with
// the length it sets (the spare count is cut to 24 bits, so a capacity
// recorded beside the old length could fall short of `needed`).  The old
// block is never freed: a memoryview or a caller holding its buffer may
// still point at it, and the collector frees it once nothing does.
// Storage the heap does not own is never reallocated.
static size_t array_make_room(ql_obj_array_t *o, size_t needed, size_t spare) {
    if (needed > o->len) {
        check_not_lent(o);
    }
    size_t capacity = (size_t)o->len + o->free;
    if (needed <= capacity) {
        return capacity;
    }
    if (o->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_FIXED) {
        ql_raise_ValueError(QL_MSG(bytearray_fixed_size));
    }
    size_t size = item_size(array_code(o));
    // What the block holds past the capacity recorded is used first: the
    // block is never made smaller.
    void *old = o->items;
    size_t held = storage_items(o, size);
    if (needed <= held) {
        memset(item_ptr(o, capacity, size), 0, (held - capacity) * size);
        return held;
    }
    size_t new_capacity = needed + spare;
    size_t n_bytes = m_checked_size(new_capacity, size);
    void *items = old == nullptr ? nullptr : m_realloc_maybe(old, n_bytes, false);
    if (items == nullptr) {
        items = m_malloc_without_collect(n_bytes);
        move_bytes(items, old, capacity * size);
    }
    memset(static_cast<uint8_t *>(items) + capacity * size, 0, (new_capacity - capacity) * size);
    o->items = items;
    return new_capacity;
}

// Makes an array or bytearray `len` items long, growing its storage when
// it holds fewer; a lent one keeps its size (BufferError).  Items past the
// old length are the caller's to write before any code runs.
static void array_resize(ql_obj_array_t *o, size_t len) {
    if (len != o->len) {
        check_not_lent(o);
    }
    set_len_and_capacity(o, len, array_make_room(o, len, 0));
}

// --- construction ------------------------------------------------------------------

static ql_obj_t array_append(ql_obj_t self_in, ql_obj_t arg);

// An array of n zeroed items (a bytearray for the bytearray code).  ValueError
// for the code 'x' and for codes the codec does not know.
static ql_obj_array_t *array_new(char typecode, size_t n) {
    size_t size = checked_item_size(typecode);
    void *items = m_malloc_without_collect(m_checked_size(n, size));
    const ql_obj_type_t *type = typecode == BYTEARRAY_TYPECODE ? &ql_type_bytearray : &ql_type_array;
    ql_obj_array_t *o = ql_obj_malloc<ql_obj_array_t>(type);
    o->typecode = (uint8_t)typecode;
    o->free = 0;
    o->len = (ql_uint_t)n;
    o->items = items;
    return o;
}

ql_obj_t ql_obj_new_bytearray(size_t n, const void *items) {
    ql_obj_array_t *o = array_new(BYTEARRAY_TYPECODE, n);
    move_bytes(o->items, items, n);
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_bytearray_of_zeros(size_t n) {
    return QL_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, n));
}

ql_obj_t ql_obj_new_bytearray_by_ref(size_t n, void *items) {
    ql_obj_array_t *o = ql_obj_malloc<ql_obj_array_t>(&ql_type_bytearray);
    o->typecode = BYTEARRAY_TYPECODE | QL_OBJ_ARRAY_TYPECODE_FLAG_FIXED;
    o->free = 0;
    o->len = (ql_uint_t)n;
    o->items = items;
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_memoryview(uint8_t typecode, size_t n, void *items) {
    ql_obj_array_t *o = ql_obj_malloc<ql_obj_array_t>(&ql_type_memoryview);
    o->typecode = typecode;
    o->free = 0;
    o->len = (ql_uint_t)n;
    o->items = items;
    return QL_OBJ_FROM_PTR(o);
}

void ql_memoryview_release(ql_obj_t view) {
    ql_obj_array_t *o = array_of(view);
    assert(is_memoryview(o));
    o->typecode = QL_OBJ_MEMORYVIEW_RELEASED;
    o->free = 0;
    o->len = 0;
    o->items = nullptr;
}

// A new array of the code from an initializer: its bytes when it offers a
// buffer (bytearray code, or a bytes or bytearray initializer), else its
// items one by one.
static ql_obj_t array_construct(char typecode, ql_obj_t initializer) {
    size_t size = checked_item_size(typecode);
    ql_buffer_info_t bufinfo;
    if ((typecode == BYTEARRAY_TYPECODE || ql_obj_is_type(initializer, &ql_type_bytes) ||
         ql_obj_is_type(initializer, &ql_type_bytearray)) &&
        ql_get_buffer(initializer, &bufinfo, QL_BUFFER_READ)) {
        if (bufinfo.len % size != 0) {
            ql_raise_ValueError(QL_MSG(bytes_length_not_multiple_of_item_size));
        }
        ql_obj_array_t *o = array_new(typecode, bufinfo.len / size);
        move_bytes(o->items, bufinfo.buf, bufinfo.len);
        return QL_OBJ_FROM_PTR(o);
    }
    ql_obj_t len_in = ql_obj_len_maybe(initializer);
    size_t len = 0;
    if (len_in != QL_OBJ_NULL && ql_obj_is_small_int(len_in) && QL_OBJ_SMALL_INT_VALUE(len_in) > 0) {
        len = (size_t)QL_OBJ_SMALL_INT_VALUE(len_in);
    }
    ql_obj_array_t *o = array_new(typecode, len);
    ql_obj_t self = QL_OBJ_FROM_PTR(o);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iterable = ql_getiter(initializer, &iter_buf);
    ql_obj_t item;
    size_t i = 0;
    while ((item = ql_iternext(iterable)) != QL_OBJ_NULL) {
        // Items beyond the reported length are appended, never written
        // past the storage.
        if (i < len) {
            ql_binary_set_val_array(typecode, o->items, i++, item);
        } else {
            array_append(self, item);
        }
    }
    return self;
}

static ql_obj_t array_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type_in;
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 2, false));
    char typecode = ql_obj_str_get_str(args[0])[0];
    if (n_args == 1) {
        return QL_OBJ_FROM_PTR(array_new(typecode, 0));
    }
    return array_construct(typecode, args[1]);
}

// An instance of a class derived from int: a count, as its value would be.
static bool is_int_instance(ql_obj_t arg) {
    if (!ql_obj_is_instance(arg)) {
        return false;
    }
    ql_obj_t native = ql_obj_instance_native(arg);
    return native != QL_OBJ_NULL && (ql_obj_is_small_int(native) || ql_obj_is_type(native, &ql_type_int));
}

static ql_obj_t bytearray_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type_in;
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return ql_obj_new_bytearray_of_zeros(0);
    }
    ql_obj_t arg = args[0];
    if (ql_obj_is_small_int(arg) || ql_obj_is_type(arg, &ql_type_int) || is_int_instance(arg)) {
        if (n_args != 1) {
            ql_raise_TypeError(QL_MSG(wrong_number_of_arguments));
        }
        ql_int_t n = ql_obj_get_int(arg);
        if (n < 0) {
            ql_raise_ValueError(QL_MSG(negative_count));
        }
        return ql_obj_new_bytearray_of_zeros((size_t)n);
    }
    if (ql_obj_is_exact_str(arg)) {
        if (n_args == 1) {
            ql_raise_TypeError(QL_MSG(string_argument_without_encoding));
        }
        size_t len;
        const char *data = ql_obj_str_get_data(arg, &len);
        return ql_obj_new_bytearray(len, data);
    }
    return array_construct(BYTEARRAY_TYPECODE, arg);
}

static ql_obj_t memoryview_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type_in;
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    ql_obj_t arg = args[0];
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(arg, &bufinfo, QL_BUFFER_READ);
    char code = (char)bufinfo.typecode;
    ql_obj_array_t *self = array_of(ql_obj_new_memoryview((uint8_t)code, bufinfo.len / item_size(code), bufinfo.buf));
    if (ql_obj_is_type(arg, &ql_type_memoryview)) {
        // Views never nest: the new one sees the innermost storage.
        ql_obj_array_t *other = array_of(arg);
        self->items = other->items;
        self->free = other->free;
        ql_lent_view_made_from(arg, QL_OBJ_FROM_PTR(self));
    }
    if (ql_get_buffer(arg, &bufinfo, QL_BUFFER_WRITE)) {
        self->typecode |= QL_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return QL_OBJ_FROM_PTR(self);
}

// --- methods ------------------------------------------------------------------------

static ql_obj_array_t *growable_array(ql_obj_t self_in) {
    assert((ql_obj_is_type(self_in, &ql_type_bytearray) || ql_obj_is_type(self_in, &ql_type_array)) &&
           "array methods take an array or a bytearray");
    return array_of(self_in);
}

// append and extend: self must be exactly an array or a bytearray.  Both
// answer None.
static ql_obj_t array_append(ql_obj_t self_in, ql_obj_t arg) {
    ql_obj_array_t *self = growable_array(self_in);
    arg = ql_binary_plain_val(array_code(self), arg);
    size_t len = self->len;
    // Growth reserves 8 items at a time; the item is stored before the
    // length counts it, so a value the codec refuses leaves no trace.
    set_len_and_capacity(self, len, array_make_room(self, len + 1, 7));
    ql_binary_set_val_array(array_code(self), self->items, len, arg);
    array_resize(self, len + 1);
    return ql_const_none;
}

static ql_obj_t array_extend(ql_obj_t self_in, ql_obj_t arg_in) {
    ql_obj_array_t *self = growable_array(self_in);
    ql_buffer_info_t arg_buf;
    if (!ql_get_buffer(arg_in, &arg_buf, QL_BUFFER_READ)) {
        ql_obj_iter_buf_t iter_buf;
        ql_obj_t iterable = ql_getiter(arg_in, &iter_buf);
        ql_obj_t item;
        while ((item = ql_iternext(iterable)) != QL_OBJ_NULL) {
            array_append(self_in, item);
        }
        return ql_const_none;
    }
    size_t size = item_size(array_code(self));
    size_t len = self->len;
    size_t n = arg_buf.len / size;
    // Growth leaves a moved-from block intact, so the argument's bytes stay
    // readable even when they are this object's own.
    array_resize(self, len + n);
    move_bytes(item_ptr(self, len, size), arg_buf.buf, n * size);
    return ql_const_none;
}

QL_DEFINE_CONST_FUN_OBJ_2(ql_array_append_obj, array_append);
QL_DEFINE_CONST_FUN_OBJ_2(ql_array_extend_obj, array_extend);

// memoryview.cast: a view of the same bytes with another item code.
static ql_obj_t memoryview_cast(ql_obj_t self_in, ql_obj_t typecode_in) {
    ql_obj_array_t *self = live_array(self_in);
    char code = ql_obj_str_get_str(typecode_in)[0];
    size_t new_size = checked_item_size(code);
    size_t old_size = item_size(array_code(self));
    size_t n_bytes = old_size * self->len;
    size_t byte_offset = old_size * self->free;
    if (n_bytes % new_size != 0) {
        ql_raise_TypeError(QL_MSG(memoryview_length_not_multiple_of_item_size));
    }
    // A window that does not start on a whole new item cannot be expressed
    // as an offset in new items; moving it would shift the data.
    if (byte_offset % new_size != 0) {
        ql_raise_TypeError(QL_MSG(memoryview_offset_not_multiple_of_item_size));
    }
    if (byte_offset / new_size > QL_OBJ_MEMORYVIEW_OFFSET_MAX) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(memoryview_offset_too_large));
    }
    uint8_t typecode = (uint8_t)code | (self->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_RW);
    ql_obj_array_t *o = array_of(ql_obj_new_memoryview(typecode, n_bytes / new_size, self->items));
    o->free = (ql_uint_t)(byte_offset / new_size);
    ql_lent_view_made_from(self_in, QL_OBJ_FROM_PTR(o));
    return QL_OBJ_FROM_PTR(o);
}

static QL_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static ql_obj_t memoryview_hex(size_t n_args, const ql_obj_t *args) {
    return ql_obj_bytes_hex(n_args, args, &ql_type_str);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(memoryview_hex_obj, 1, 2, memoryview_hex);

// --- buffer protocol ------------------------------------------------------------------

// The buffer slot of all three types.
static ql_int_t array_get_buffer(ql_obj_t o_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    ql_obj_array_t *o = live_array(o_in);
    char code = array_code(o);
    size_t size = item_size(code);
    bufinfo->buf = o->items;
    bufinfo->len = o->len * size;
    bufinfo->typecode = code;
    if (is_memoryview(o)) {
        if ((flags & QL_BUFFER_WRITE) && !(o->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return 1;
        }
        bufinfo->buf = item_ptr(o, o->free, size);
    }
    return 0;
}

// --- subscripts -----------------------------------------------------------------------

static bool ranges_overlap(const void *a, size_t a_len, const void *b, size_t b_len) {
    uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
    uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
    return a_len != 0 && b_len != 0 && a0 < b0 + b_len && b0 < a0 + a_len;
}

// Replaces the items from start to stop (step 1) with those of value: an
// array, bytearray or memoryview of the same item size, or bytes for byte
// items.  Null for a read-only memoryview (the runtime raises TypeError).
static ql_obj_t array_assign_slice(ql_obj_array_t *dest, ql_obj_t value, const ql_bound_slice_t *slice) {
    size_t size = item_size(array_code(dest));
    const uint8_t *src;
    size_t src_len;
    if (is_array_family(value)) {
        ql_obj_array_t *src_array = live_array(value);
        if (item_size(array_code(src_array)) != size) {
            ql_raise_ValueError(QL_MSG(lhs_rhs_item_sizes_differ));
        }
        src = item_ptr(src_array, first_item(src_array), size);
        src_len = src_array->len;
    } else if (ql_obj_is_type(value, &ql_type_bytes)) {
        if (size != 1) {
            ql_raise_ValueError(QL_MSG(lhs_rhs_item_sizes_differ));
        }
        src = (const uint8_t *)ql_obj_str_get_data(value, &src_len);
    } else {
        ql_raise_NotImplementedError(QL_MSG(array_bytes_required_on_right));
    }
    size_t start = (size_t)slice->start;
    size_t stop = (size_t)slice->stop;
    size_t old_count = stop - start;
    if (is_memoryview(dest)) {
        if (!(dest->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return QL_OBJ_NULL;
        }
        if (src_len != old_count) {
            ql_raise_ValueError(QL_MSG(memoryview_slice_length_mismatch));
        }
        move_bytes(item_ptr(dest, dest->free + start, size), src, src_len * size);
        return ql_const_none;
    }
    size_t len = dest->len;
    size_t tail = (len - stop) * size;
    if (src_len > old_count) {
        size_t growth = src_len - old_count;
        // Moving the tail up may overwrite source bytes that lie in this
        // object's own storage: those are copied aside first.
        void *copy = nullptr;
        if (ranges_overlap(src, src_len * size, dest->items, ((size_t)len + dest->free) * size)) {
            copy = m_malloc_without_collect(src_len * size);
            memcpy(copy, src, src_len * size);
            src = static_cast<const uint8_t *>(copy);
        }
        array_resize(dest, len + growth);
        move_bytes(item_ptr(dest, stop + growth, size), item_ptr(dest, stop, size), tail);
        move_bytes(item_ptr(dest, start, size), src, src_len * size);
        if (copy != nullptr) {
            m_free(copy);
        }
    } else {
        move_bytes(item_ptr(dest, start, size), src, src_len * size);
        move_bytes(item_ptr(dest, start + src_len, size), item_ptr(dest, stop, size), tail);
        array_resize(dest, len - (old_count - src_len));
    }
    return ql_const_none;
}

static ql_obj_t array_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    ql_obj_array_t *o = live_array(self_in);
    if (value == QL_OBJ_NULL) {
        return QL_OBJ_NULL;
    }
    char code = array_code(o);
    // Converting the index, a slice or the value may run code that resizes
    // this object: its length and storage are read only after that.
    if (ql_obj_is_type(index, &ql_type_slice)) {
        ql_slice_ints_t ints;
        ql_obj_slice_get_ints(index, &ints);
        ql_bound_slice_t slice;
        if (!ql_seq_resolve_fast_slice(o->len, &ints, &slice)) {
            ql_raise_NotImplementedError(QL_MSG(only_slices_with_step_1));
        }
        if (value != QL_OBJ_SENTINEL) {
            return array_assign_slice(o, value, &slice);
        }
        size_t start = (size_t)slice.start;
        size_t count = (size_t)(slice.stop - slice.start);
        if (is_memoryview(o)) {
            size_t offset = (size_t)o->free + start;
            if (offset > QL_OBJ_MEMORYVIEW_OFFSET_MAX) {
                ql_raise_msg(&ql_type_OverflowError, QL_MSG(memoryview_offset_too_large));
            }
            ql_obj_array_t *view = array_of(ql_obj_new_memoryview((uint8_t)o->typecode, count, o->items));
            view->free = (ql_uint_t)offset;
            ql_lent_view_made_from(self_in, QL_OBJ_FROM_PTR(view));
            return QL_OBJ_FROM_PTR(view);
        }
        size_t size = item_size(code);
        ql_obj_array_t *res = array_new(code, count);
        move_bytes(res->items, item_ptr(o, start, size), count * size);
        return QL_OBJ_FROM_PTR(res);
    }
    ql_int_t index_int = ql_obj_get_index_int(o->base.type, index);
    if (value != QL_OBJ_SENTINEL) {
        value = ql_binary_plain_val(code, value);
    }
    size_t i = ql_index_in_len(index_int, o->len, false) + first_item(o);
    if (value == QL_OBJ_SENTINEL) {
        return ql_binary_get_val_array(code, o->items, i);
    }
    if (is_memoryview(o) && !(o->typecode & QL_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return QL_OBJ_NULL;
    }
    ql_binary_set_val_array(code, o->items, i, value);
    return ql_const_none;
}

// --- operators ------------------------------------------------------------------------

static ql_obj_t array_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_array_t *o = live_array(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(o->len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)o->len);
        default:
            return QL_OBJ_NULL;
    }
}

// The code a buffer compares as: the bytearray code as 'b' and upper-case
// codes as their lower-case letter, both counting as unsigned.
static char comparison_code(ql_int_t code, bool *is_unsigned) {
    if (code == BYTEARRAY_TYPECODE) {
        *is_unsigned = true;
        return 'b';
    }
    if (code >= 'A' && code <= 'Z') {
        *is_unsigned = true;
        return (char)(code - 'A' + 'a');
    }
    *is_unsigned = false;
    return (char)code;
}

static bool is_float_code(char code) {
    return code == 'f' || code == 'd' || code == 'e';
}

static ql_obj_t array_compare(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_buffer_info_t lhs_buf;
    ql_buffer_info_t rhs_buf;
    array_get_buffer(lhs_in, &lhs_buf, QL_BUFFER_READ);
    if (!ql_get_buffer(rhs_in, &rhs_buf, QL_BUFFER_READ)) {
        return ql_const_false;
    }
    bool lhs_unsigned;
    bool rhs_unsigned;
    char lhs_code = comparison_code(lhs_buf.typecode, &lhs_unsigned);
    char rhs_code = comparison_code(rhs_buf.typecode, &rhs_unsigned);
    bool is_unsigned = lhs_unsigned || rhs_unsigned;
    // Byte order only orders unsigned items; float items never compare by
    // their bytes.
    if (is_float_code(lhs_code) || lhs_code != rhs_code || (op != QL_BINARY_OP_EQUAL && !is_unsigned)) {
        ql_raise_NotImplementedError(QL_NO_MSG);
    }
    return ql_obj_new_bool(ql_seq_cmp_bytes(op, static_cast<const uint8_t *>(lhs_buf.buf), lhs_buf.len,
                                            static_cast<const uint8_t *>(rhs_buf.buf), rhs_buf.len));
}

static ql_obj_t array_repeat(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_array_t *lhs = array_of(lhs_in);
    if (!ql_obj_is_small_int(rhs_in) && !ql_obj_is_type(rhs_in, &ql_type_int)) {
        return QL_OBJ_NULL;
    }
    if (op == QL_BINARY_OP_INPLACE_MULTIPLY && is_memoryview(lhs)) {
        return QL_OBJ_NULL;
    }
    ql_int_t times = ql_obj_get_int(rhs_in);
    if (times < 0) {
        times = 0;
    }
    char code = array_code(lhs);
    size_t size = item_size(code);
    size_t len = lhs->len;
    size_t new_len = ql_seq_multiply_len(len * size, (size_t)times) / size;
    if (op == QL_BINARY_OP_MULTIPLY) {
        ql_obj_array_t *res = array_new(code, new_len);
        if (new_len != 0) {
            ql_seq_multiply(item_ptr(lhs, first_item(lhs), size), size, len, (size_t)times, res->items);
        }
        return QL_OBJ_FROM_PTR(res);
    }
    array_resize(lhs, new_len);
    for (size_t i = 1; i < (size_t)times; i++) {
        move_bytes(item_ptr(lhs, i * len, size), lhs->items, len * size);
    }
    return lhs_in;
}

static ql_obj_t array_contains(ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_buffer_info_t needle;
    if (!ql_get_buffer(rhs_in, &needle, QL_BUFFER_READ)) {
        if (ql_obj_is_small_int(rhs_in) || ql_obj_is_type(rhs_in, &ql_type_int) || ql_obj_is_float(rhs_in)) {
            ql_raise_NotImplementedError(QL_NO_MSG);
        }
        return ql_const_false;
    }
    if (!ql_obj_is_type(lhs_in, &ql_type_bytearray)) {
        return ql_const_false;
    }
    ql_obj_array_t *lhs = array_of(lhs_in);
    const uint8_t *found = find_subbytes(static_cast<const uint8_t *>(lhs->items.get()), lhs->len,
                                         static_cast<const uint8_t *>(needle.buf), needle.len, 1);
    return ql_obj_new_bool(found != nullptr);
}

static ql_obj_t array_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_array_t *lhs = live_array(lhs_in);
    switch (op) {
        case QL_BINARY_OP_ADD: {
            if (is_memoryview(lhs)) {
                return QL_OBJ_NULL;
            }
            ql_buffer_info_t rhs_buf;
            ql_get_buffer_raise(rhs_in, &rhs_buf, QL_BUFFER_READ);
            char code = array_code(lhs);
            size_t size = item_size(code);
            size_t n = rhs_buf.len / size;
            ql_obj_array_t *res = array_new(code, (size_t)lhs->len + n);
            move_bytes(res->items, lhs->items, lhs->len * size);
            move_bytes(item_ptr(res, lhs->len, size), rhs_buf.buf, n * size);
            return QL_OBJ_FROM_PTR(res);
        }
        case QL_BINARY_OP_INPLACE_ADD:
            if (is_memoryview(lhs)) {
                return QL_OBJ_NULL;
            }
            array_extend(lhs_in, rhs_in);
            return lhs_in;
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            return array_repeat(op, lhs_in, rhs_in);
        case QL_BINARY_OP_CONTAINS:
            return array_contains(lhs_in, rhs_in);
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs_in, rhs_in);
        default:
            return QL_OBJ_NULL;
    }
}

// --- iteration -----------------------------------------------------------------------

struct ql_obj_array_it_t {
    ql_obj_base_t base;
    ql_ptr<ql_obj_array_t> array;
    ql_uint_t offset;
    ql_uint_t cur;
};
static_assert(sizeof(ql_obj_array_it_t) <= sizeof(ql_obj_iter_buf_t));

// Reads the object's length and storage afresh at each step.
static ql_obj_t array_it_iternext(ql_obj_t self_in) {
    ql_obj_array_it_t *self = ql_obj_to_ptr<ql_obj_array_it_t>(self_in);
    ql_obj_array_t *array = live_array(QL_OBJ_FROM_PTR(self->array.get()));
    if (self->cur < array->len) {
        return ql_binary_get_val_array(array_code(array), array->items, self->offset + self->cur++);
    }
    return QL_OBJ_NULL;
}

static ql_obj_t array_iterator_new(ql_obj_t array_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_array_t *array = live_array(array_in);
    ql_obj_array_it_t *it = reinterpret_cast<ql_obj_array_it_t *>(iter_buf);
    it->base.type = &ql_type_array_it;
    it->array = array;
    it->offset = (ql_uint_t)first_item(array);
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

// --- printing ------------------------------------------------------------------------

static void array_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_array_t *o = array_of(o_in);
    if (ql_obj_is_type(o_in, &ql_type_bytearray)) {
        ql_print_str(print, "bytearray(b");
        ql_str_print_quoted(print, static_cast<const uint8_t *>(o->items.get()), o->len, true);
        ql_print_str(print, ")");
        return;
    }
    char code = array_code(o);
    ql_printf(print, "array('%c'", code);
    if (o->len > 0) {
        ql_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                ql_print_str(print, ", ");
            }
            ql_obj_print_helper(print, ql_binary_get_val_array(code, o->items, i), PRINT_REPR);
        }
        ql_print_str(print, "]");
    }
    ql_print_str(print, ")");
}

// --- type objects -------------------------------------------------------------------

static const ql_rom_map_elem_t memoryview_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_cast), QL_ROM_PTR(&memoryview_cast_obj)},
    {QL_ROM_QSTR(QL_QSTR_hex), QL_ROM_PTR(&memoryview_hex_obj)},
};
static QL_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_array, QL_QSTR_array, QL_TYPE_FLAG_NONE, make_new, array_make_new, print,
                         array_print, unary_op, array_unary_op, binary_op, array_binary_op, subscr, array_subscr,
                         iter, array_iterator_new, buffer, array_get_buffer, locals_dict, &ql_obj_array_locals_dict);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytearray, QL_QSTR_bytearray, QL_TYPE_FLAG_EQ_ANY_TYPE | QL_TYPE_FLAG_STACK_SLICE,
                         make_new, bytearray_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, iter, array_iterator_new, buffer, array_get_buffer,
                         locals_dict, &ql_obj_bytearray_locals_dict);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_memoryview, QL_QSTR_memoryview,
                         QL_TYPE_FLAG_EQ_ANY_TYPE | QL_TYPE_FLAG_STACK_SLICE, make_new, memoryview_make_new,
                         unary_op, array_unary_op, binary_op, array_binary_op, subscr, array_subscr, iter,
                         array_iterator_new, buffer, array_get_buffer, locals_dict, &memoryview_locals_dict);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_array_it, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter, array_it_iternext);
