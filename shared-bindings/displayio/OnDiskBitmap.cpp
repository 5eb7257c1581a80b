// displayio.OnDiskBitmap(file): a BMP file on the drive, opened by path,
// with its size and the pixel shader made for it.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/port.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util/kit.h"

// Opens a BMP file by path and gives Python read-only access to its width, height and pixel
// shader. Construction opens the file first and then lets the common_hal constructor read it, with
// a handler in place so that a refusal can release the file. The property getters fetch the record
// through checked_ondiskbitmap, so they raise once the object has been deinitialised.
static ql_obj_t displayio_ondiskbitmap_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    ql_obj_t path = ql_arg_validate_type_string(args[0], QL_QSTR_file);
    // The file is opened in binary mode because the reader needs raw bytes, not decoded text. A
    // path that cannot be opened raises here, before there is a record or a file to clean up.
    ql_obj_t file = ql_call_function_2(QL_OBJ_FROM_PTR(ql_port_open_obj), path, QL_OBJ_NEW_QSTR(QL_QSTR_rb));
    displayio_ondiskbitmap_t *self = ql_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    // A file that is refused is closed again, not left open.
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set and comes back with another value if something
    // raises. The buffer lives in this stack frame, so the normal path must call nlr_pop before
    // the function returns.
    if (nlr_push(&nlr) == 0) {
        common_hal_displayio_ondiskbitmap_construct(self, file);
        nlr_pop();
    } else {
        ql_stream_close(file);
        // Raises the same exception again, so the caller still sees why the file was refused.
        nlr_jump(nlr.ret_val);
    }
    return QL_OBJ_FROM_PTR(self);
}

static displayio_ondiskbitmap_t *checked_ondiskbitmap(ql_obj_t self_in) {
    // The deinited test is passed in as a function; TileGrid.cpp uses the same one when it is
    // given an OnDiskBitmap as its source.
    return bk_checked_self(self_in, common_hal_displayio_ondiskbitmap_deinited);
}

static ql_obj_t displayio_ondiskbitmap_obj_get_width(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_width(checked_ondiskbitmap(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_ondiskbitmap_get_width_obj, displayio_ondiskbitmap_obj_get_width);
static BK_PROPERTY_GETTER(displayio_ondiskbitmap_width_obj, &displayio_ondiskbitmap_get_width_obj);

static ql_obj_t displayio_ondiskbitmap_obj_get_height(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_height(checked_ondiskbitmap(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_ondiskbitmap_get_height_obj, displayio_ondiskbitmap_obj_get_height);
static BK_PROPERTY_GETTER(displayio_ondiskbitmap_height_obj, &displayio_ondiskbitmap_get_height_obj);

static ql_obj_t displayio_ondiskbitmap_obj_get_pixel_shader(ql_obj_t self_in) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(checked_ondiskbitmap(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_ondiskbitmap_get_pixel_shader_obj,
                                 displayio_ondiskbitmap_obj_get_pixel_shader);
static BK_PROPERTY_GETTER(displayio_ondiskbitmap_pixel_shader_obj, &displayio_ondiskbitmap_get_pixel_shader_obj);

static BK_DEFINE_DEINIT_OBJ(displayio_ondiskbitmap_deinit_obj, common_hal_displayio_ondiskbitmap_deinit);

static const ql_rom_map_elem_t displayio_ondiskbitmap_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&displayio_ondiskbitmap_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_pixel_shader), QL_ROM_PTR(&displayio_ondiskbitmap_pixel_shader_obj)},
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&displayio_ondiskbitmap_width_obj)},
    // No finaliser: a file left open stays open until the file system
    // closes it, so __del__ is not listed.
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&displayio_ondiskbitmap_deinit_obj)},
    BK_CONTEXT_MANAGER_ROWS,
};
static QL_DEFINE_CONST_DICT(displayio_ondiskbitmap_locals_dict, displayio_ondiskbitmap_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, QL_QSTR_OnDiskBitmap, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         displayio_ondiskbitmap_make_new, locals_dict, &displayio_ondiskbitmap_locals_dict);
