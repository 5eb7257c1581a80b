// terminalio.Terminal: argument checks, the stream protocol (write and
// poll) and the cursor properties.
#include "shared-bindings/terminalio/Terminal.h"

#include "py/argcheck.h"
#include "py/moderrno.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/terminalio/font_glyphs.h"

// The tile grid an argument names; TypeError for anything but a TileGrid.
static displayio_tilegrid_t *tilegrid_arg(ql_obj_t obj, qstr arg_name) {
    // The type is checked before the object is taken as a displayio_tilegrid_t, so callers can
    // read the grid's fields at once.
    ql_arg_validate_type(obj, &displayio_tilegrid_type, arg_name);
    return ql_obj_to_ptr<displayio_tilegrid_t>(obj);
}

// Checks every argument before allocating, so a refused call leaves no half-built Terminal behind.
// The order matters: the font must be known as supported before it is asked for a glyph, and the
// space glyph must exist before construct fills the grids with it.
static ql_obj_t terminalio_terminal_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    // These enumerators index args, so they must keep the order of the rows in allowed_args.
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_scroll_area, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_font, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_status_bar, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_tilegrid_t *scroll_area = tilegrid_arg(args[ARG_scroll_area].u_obj, QL_QSTR_scroll_area);
    // Stays nullptr when status_bar is None or left out; construct takes that to mean there is no
    // status bar.
    displayio_tilegrid_t *status_bar = nullptr;
    if (args[ARG_status_bar].u_obj != ql_const_none) {
        status_bar = tilegrid_arg(args[ARG_status_bar].u_obj, QL_QSTR_status_bar);
    }
    ql_obj_t font = args[ARG_font].u_obj;
    if (!terminalio_terminal_font_supported(font)) {
        ql_raise_TypeError_varg(QL_MSG(unsupported_q_type), QL_QSTR_font);
    }
    // The area is counted in cells, not pixels: a 1 by 1 grid is refused, while 2 by 1 and 1 by 2
    // both reach the minimum of 2. The cast makes the product a ql_int_t.
    ql_arg_validate_int_min((ql_int_t)scroll_area->width_in_tiles * scroll_area->height_in_tiles, 2,
                            QL_QSTR_scroll_area_area);
    // Filling the grids takes spaces: a font without one could never clear a cell.
    bool full_width;
    int32_t space = terminalio_terminal_get_glyph_index(font, ' ', &full_width);
    if (space == TERMINALIO_NO_GLYPH) {
        ql_raise_ValueError_varg(QL_MSG(font_has_no_space_glyph), QL_QSTR_font);
    }
    // The lookup was only a test, so the glyph it returned is handed back at once. The cast comes
    // after the TERMINALIO_NO_GLYPH test, so that marker is never released as if it were a glyph.
    terminalio_terminal_release_glyph(font, (uint16_t)space);
    terminalio_terminal_obj_t *self = ql_obj_malloc<terminalio_terminal_obj_t>(type);
    common_hal_terminalio_terminal_construct(self, scroll_area, font, status_bar);
    return QL_OBJ_FROM_PTR(self);
}

// The write slot of the stream protocol. The buffer arrives untyped and is read as bytes; the
// count and errcode both come from the shared code.
static ql_uint_t terminalio_terminal_write(ql_obj_t self_in, const void *buf, ql_uint_t size, int *errcode) {
    return (ql_uint_t)common_hal_terminalio_terminal_write(bk_self<terminalio_terminal_obj_t>(self_in),
                                                           static_cast<const uint8_t *>(buf), size, errcode);
}

// Polling is the one request answered; any other sets QL_EINVAL and returns QL_STREAM_ERROR.
static ql_uint_t terminalio_terminal_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    terminalio_terminal_obj_t *self = bk_self<terminalio_terminal_obj_t>(self_in);
    if (request != QL_STREAM_POLL) {
        *errcode = QL_EINVAL;
        return QL_STREAM_ERROR;
    }
    // arg is a mask of the events asked about. Read readiness is never reported, so a poll for
    // both directions yields QL_STREAM_POLL_WR or 0.
    if ((arg & QL_STREAM_POLL_WR) && common_hal_terminalio_terminal_ready_to_tx(self)) {
        return QL_STREAM_POLL_WR;
    }
    return 0;
}

static ql_obj_t terminalio_terminal_obj_get_cursor_x(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_x(bk_self<terminalio_terminal_obj_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(terminalio_terminal_get_cursor_x_obj, terminalio_terminal_obj_get_cursor_x);
static BK_PROPERTY_GETTER(terminalio_terminal_cursor_x_obj, &terminalio_terminal_get_cursor_x_obj);

static ql_obj_t terminalio_terminal_obj_get_cursor_y(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_y(bk_self<terminalio_terminal_obj_t>(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(terminalio_terminal_get_cursor_y_obj, terminalio_terminal_obj_get_cursor_y);
static BK_PROPERTY_GETTER(terminalio_terminal_cursor_y_obj, &terminalio_terminal_get_cursor_y_obj);

// write is the generic stream method, not a function of this type; its bytes arrive through the
// write slot of the protocol table below.
static const ql_rom_map_elem_t terminalio_terminal_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&ql_stream_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_cursor_x), QL_ROM_PTR(&terminalio_terminal_cursor_x_obj)},
    {QL_ROM_QSTR(QL_QSTR_cursor_y), QL_ROM_PTR(&terminalio_terminal_cursor_y_obj)},
};
static QL_DEFINE_CONST_DICT(terminalio_terminal_locals_dict, terminalio_terminal_locals_dict_table);

// The null read slot is what makes the terminal write-only, and is_text marks it as a text stream.
static const ql_stream_p_t terminalio_terminal_stream_p = {
    .name = QL_QSTRnull, .read = nullptr, .write = terminalio_terminal_write, .ioctl = terminalio_terminal_ioctl,
    .is_text = 1};

QL_DEFINE_CONST_OBJ_TYPE(terminalio_terminal_type, QL_QSTR_Terminal,
                         QL_TYPE_FLAG_ACCESSOR_MEMBERS | QL_TYPE_FLAG_ITER_LINES, make_new,
                         terminalio_terminal_make_new, protocol, &terminalio_terminal_stream_p, locals_dict,
                         &terminalio_terminal_locals_dict);
