// displayio.Bitmap(width, height, value_count): values read and written by
// index or (x, y), fill, dirty, deinit, and the buffer protocol over the
// padded rows.
#include "shared-bindings/displayio/Bitmap.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// The bitmap behind self_in; the deinitialised error once its storage is gone.
static displayio_bitmap_t *checked_bitmap(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_displayio_bitmap_deinited);
}

// All three arguments are converted and range-checked before the object is allocated, so a bad one
// raises without leaving a half-built bitmap for the finaliser.
static ql_obj_t displayio_bitmap_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(3, 3, false));
    // The limit of 32767 is the largest int16_t, the type in which coordinates are later passed to
    // the pixel functions. Zero is accepted for both sizes.
    uint32_t width = (uint32_t)ql_arg_validate_int_range(ql_obj_get_int(args[0]), 0, 32767, QL_QSTR_width);
    uint32_t height = (uint32_t)ql_arg_validate_int_range(ql_obj_get_int(args[1]), 0, 32767, QL_QSTR_height);
    uint32_t value_count =
        (uint32_t)ql_arg_validate_int_range(ql_obj_get_int(args[2]), 1, 65536, QL_QSTR_value_count);
    // Finds the smallest depth that can hold value_count - 1, trying 1, 2, 4, 8 and then 16. A
    // count of 2 stays at 1 bit, 3 needs 2 bits (2 >> 1 is 1, 2 >> 2 is 0), 17 needs 8 and 257
    // needs 16. The cap of 65536 ends the loop at 16 at the latest, so it never steps on to 24, a
    // depth the construct function refuses.
    uint32_t bits = 1;
    while ((value_count - 1) >> bits) {
        bits = bits < 8 ? bits << 1 : bits + 8;
    }
    // The finaliser variant is needed so that the __del__ entry of the locals table runs when the
    // object is collected.
    displayio_bitmap_t *self = ql_obj_malloc_with_finaliser<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self, width, height, bits);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t displayio_bitmap_obj_get_width(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_width(checked_bitmap(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_get_width_obj, displayio_bitmap_obj_get_width);
static BK_PROPERTY_GETTER(displayio_bitmap_width_obj, &displayio_bitmap_get_width_obj);

static ql_obj_t displayio_bitmap_obj_get_height(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_height(checked_bitmap(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_get_height_obj, displayio_bitmap_obj_get_height);
static BK_PROPERTY_GETTER(displayio_bitmap_height_obj, &displayio_bitmap_get_height_obj);

static ql_obj_t displayio_bitmap_obj_get_bits_per_value(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)common_hal_displayio_bitmap_get_bits_per_value(checked_bitmap(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_bitmap_get_bits_per_value_obj, displayio_bitmap_obj_get_bits_per_value);
static BK_PROPERTY_GETTER(displayio_bitmap_bits_per_value_obj, &displayio_bitmap_get_bits_per_value_obj);

// A value for the bitmap's depth: 0 to 2^bits - 1.
static uint32_t validate_value(displayio_bitmap_t *self, ql_obj_t value_obj) {
    ql_int_t value = ql_obj_get_int(value_obj);
    uint32_t bits = self->bits_per_value;
    // At 32 bits every pattern is a valid pixel, so no range applies and -1 is stored as
    // 0xFFFFFFFF. The Python constructor stops at 16 bits; such a depth comes from
    // construct_from_buffer.
    if (bits >= 32) {
        return (uint32_t)value;
    }
    // Worked out in 64 bits so that the shift cannot overflow at any depth below 32. A depth of 4
    // gives 15, a depth of 16 gives 65535.
    int64_t most = ((int64_t)1 << bits) - 1;
    if (value < 0 || value > most) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_in_range), QL_QSTR_value, 0, (int)most);
    }
    return (uint32_t)value;
}

// Serves reading, writing and deleting, told apart by value_obj: the sentinel asks for a read,
// null for a delete, and anything else is the value to store. The index is turned into x and y
// before value_obj is looked at, so a refused index raises IndexError even when the value is bad
// too.
static ql_obj_t displayio_bitmap_subscr(ql_obj_t self_in, ql_obj_t index_obj, ql_obj_t value_obj) {
    displayio_bitmap_t *self = checked_bitmap(self_in);
    if (ql_obj_is_type(index_obj, &ql_type_slice)) {
        ql_raise_NotImplementedError(QL_MSG(slices_not_supported));
    }
    uint32_t x, y;
    if (ql_obj_is_small_int(index_obj)) {
        uint32_t last = (uint32_t)self->width * self->height - 1;
        // The cast turns a negative index into a huge one, so there is no counting from the end:
        // on a 10 by 4 bitmap last is 39, and -1 becomes 0xFFFFFFFF and is refused.
        uint32_t i = (uint32_t)QL_OBJ_SMALL_INT_VALUE(index_obj);
        if (self->width == 0 || i > last) {
            ql_raise_msg_varg(&ql_type_IndexError, QL_MSG(arg_must_be_in_range), QL_QSTR_index, 0, (int)last);
        }
        // Pixels are numbered row by row: with a width of 10, index 23 is x 3, y 2.
        x = i % self->width;
        y = i / self->width;
    } else {
        // Anything but a small int must be a sequence of exactly two items, x then y. Negative
        // coordinates are caught by the same unsigned comparison, and y is not converted until x
        // has passed.
        ql_obj_items_t items = ql_obj_get_items_fixed_n(index_obj, 2);
        x = (uint32_t)ql_obj_get_int(items[0]);
        if (x >= self->width) {
            ql_raise_msg_varg(&ql_type_IndexError, QL_MSG(arg_must_be_in_range), QL_QSTR_x, 0, self->width - 1);
        }
        y = (uint32_t)ql_obj_get_int(items[1]);
        if (y >= self->height) {
            ql_raise_msg_varg(&ql_type_IndexError, QL_MSG(arg_must_be_in_range), QL_QSTR_y, 0, self->height - 1);
        }
    }
    if (value_obj == QL_OBJ_SENTINEL) {
        // Built from an unsigned value so that a pixel with its top bit set does not come out
        // negative.
        return ql_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, (int16_t)x, (int16_t)y));
    }
    if (value_obj == QL_OBJ_NULL) {
        ql_raise_AttributeError(QL_MSG(cannot_delete_values));
    }
    // The value is checked while the arguments are evaluated, so one that is too large for the
    // depth raises before the pixel is touched.
    common_hal_displayio_bitmap_set_pixel(self, (int16_t)x, (int16_t)y, validate_value(self, value_obj));
    return ql_const_none;
}

static ql_obj_t displayio_bitmap_obj_fill(ql_obj_t self_in, ql_obj_t value_obj) {
    displayio_bitmap_t *self = checked_bitmap(self_in);
    common_hal_displayio_bitmap_fill(self, validate_value(self, value_obj));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_bitmap_fill_obj, displayio_bitmap_obj_fill);

// Marks a rectangle as changed without altering pixels. With no arguments it runs from (0, 0) to
// (width, height), the whole bitmap, so x2 and y2 lie one past the last column and row.
static ql_obj_t displayio_bitmap_obj_dirty(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_x1, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_y1, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_x2, QL_ARG_INT, {.u_int = -1}},
        {QL_QSTR_y2, QL_ARG_INT, {.u_int = -1}},
    };
    displayio_bitmap_t *self = checked_bitmap(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is the bitmap itself and is kept from the parser, hence the shift by one.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_area_t area;
    area.x1 = (int16_t)args[ARG_x1].u_int;
    area.y1 = (int16_t)args[ARG_y1].u_int;
    // -1 stands for the far edge, which is not known when the static defaults are built; passing
    // -1 explicitly means the same.
    area.x2 = (int16_t)(args[ARG_x2].u_int == -1 ? self->width : args[ARG_x2].u_int);
    area.y2 = (int16_t)(args[ARG_y2].u_int == -1 ? self->height : args[ARG_y2].u_int);
    // The area is an uninitialised local, so its link must be cleared by hand.
    area.next = nullptr;
    displayio_bitmap_set_dirty_area(self, &area);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(displayio_bitmap_dirty_obj, 1, displayio_bitmap_obj_dirty);

// deinit and the finaliser; bitmaps are no context managers.
static BK_DEFINE_DEINIT_OBJ(displayio_bitmap_deinit_obj, common_hal_displayio_bitmap_deinit);

// A deinitialised bitmap raises here, while a refused write request on a read-only one is reported
// through the return value.
static ql_int_t displayio_bitmap_get_buffer(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    return common_hal_displayio_bitmap_get_buffer(checked_bitmap(self_in), bufinfo, flags);
}

static const ql_rom_map_elem_t displayio_bitmap_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&displayio_bitmap_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&displayio_bitmap_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_bits_per_value), QL_ROM_PTR(&displayio_bitmap_bits_per_value_obj)},
    {QL_ROM_QSTR(QL_QSTR_fill), QL_ROM_PTR(&displayio_bitmap_fill_obj)},
    {QL_ROM_QSTR(QL_QSTR_dirty), QL_ROM_PTR(&displayio_bitmap_dirty_obj)},
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&displayio_bitmap_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&displayio_bitmap_deinit_obj)},
};
static QL_DEFINE_CONST_DICT(displayio_bitmap_locals_dict, displayio_bitmap_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, QL_QSTR_Bitmap, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         displayio_bitmap_make_new, subscr, displayio_bitmap_subscr, buffer,
                         displayio_bitmap_get_buffer, locals_dict, &displayio_bitmap_locals_dict);

// The bitmap is known to be live only at the time of this call; a caller that runs Python code
// afterwards has to ask displayio_bitmaps_still_live again.
displayio_bitmap_t *displayio_bitmap_arg(ql_obj_t obj, qstr arg_name) {
    return bk_checked_arg(obj, &displayio_bitmap_type, common_hal_displayio_bitmap_deinited, arg_name);
}

displayio_bitmap_t *displayio_bitmap_arg_or_none(ql_obj_t obj, qstr arg_name) {
    return bk_checked_arg_or_none(obj, &displayio_bitmap_type, common_hal_displayio_bitmap_deinited, arg_name);
}

void displayio_bitmaps_still_live(displayio_bitmap_t *a, displayio_bitmap_t *b, displayio_bitmap_t *c,
                                  displayio_bitmap_t *d) {
    bk_still_live(common_hal_displayio_bitmap_deinited, a, b, c, d);
}
