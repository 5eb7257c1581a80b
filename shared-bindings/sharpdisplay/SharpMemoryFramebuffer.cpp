// sharpdisplay.SharpMemoryFramebuffer: argument checks over the framebuffer
// in shared-module/sharpdisplay; the frame memory is readable through the
// buffer protocol.
#include "shared-bindings/sharpdisplay/SharpMemoryFramebuffer.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"

// Turns constructor arguments into a framebuffer record held in a display bus slot, and exposes
// that record's memory for reading. Construction parses the arguments, checks the pin and the bus,
// takes a slot and only then builds the record in it. The type object at the end ties together the
// constructor, the buffer hook, the display-kind protocol and the method table. The buffer hook
// checks for a deinitialised record before it touches the description of the memory.
static ql_obj_t sharpdisplay_framebuffer_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                  const ql_obj_t *all_args) {
    enum { ARG_spi_bus, ARG_chip_select, ARG_width, ARG_height, ARG_baudrate, ARG_jdi_display };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_spi_bus, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_chip_select, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_width, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_height, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_baudrate, QL_ARG_INT, {.u_int = 2000000}},
        {QL_QSTR_jdi_display, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Both checks come before the slot is taken, so a rejected pin or bus raises while no display
    // slot has been claimed.
    const mcu_pin_obj_t *chip_select = validate_obj_is_free_pin(args[ARG_chip_select].u_obj, QL_QSTR_chip_select);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(args[ARG_spi_bus].u_obj, QL_QSTR_spi_bus);
    primary_display_bus_t *slot = allocate_display_bus_or_raise();
    // The slot's own storage serves as the framebuffer record; the cast makes no new object.
    sharpdisplay_framebuffer_obj_t *self = reinterpret_cast<sharpdisplay_framebuffer_obj_t *>(slot);
    displayio_construct_in_slot(&self->base, &sharpdisplay_framebuffer_type, [&] {
        common_hal_sharpdisplay_framebuffer_construct(self, spi, chip_select, (int)args[ARG_baudrate].u_int,
                                                      (int)args[ARG_width].u_int, (int)args[ARG_height].u_int,
                                                      args[ARG_jdi_display].u_bool);
    });
    return QL_OBJ_FROM_PTR(self);
}

static BK_DEFINE_DEINIT_OBJ(sharpdisplay_framebuffer_deinit_obj, common_hal_sharpdisplay_framebuffer_deinit);

// Read access to the whole transfer image; writing is refused.
static ql_int_t sharpdisplay_framebuffer_get_buffer(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    auto self = bk_checked_self(self_in, common_hal_sharpdisplay_framebuffer_deinited);
    // A non-zero return reports failure, so a request for read and write together is refused as
    // well, and bufinfo is left as it was.
    if ((flags & QL_BUFFER_WRITE) != 0) {
        return 1;
    }
    *bufinfo = self->bufinfo;
    return 0;
}

// deinit and __del__ share one function object, so explicit release and finalisation take the same
// path.
static const ql_rom_map_elem_t sharpdisplay_framebuffer_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&sharpdisplay_framebuffer_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&sharpdisplay_framebuffer_deinit_obj)},
};
static QL_DEFINE_CONST_DICT(sharpdisplay_framebuffer_locals_dict, sharpdisplay_framebuffer_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(sharpdisplay_framebuffer_type, QL_QSTR_SharpMemoryFramebuffer, QL_TYPE_FLAG_NONE, make_new,
                         sharpdisplay_framebuffer_make_new, buffer, sharpdisplay_framebuffer_get_buffer, protocol,
                         &sharpdisplay_framebuffer_kind, locals_dict, &sharpdisplay_framebuffer_locals_dict);
