// sharpdisplay.SharpMemoryFramebuffer and its shared-implementation
// operations.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/framebufferio/framebuffer_protocol.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t sharpdisplay_framebuffer_type;
BK_TYPE_OF(sharpdisplay_framebuffer_obj_t, sharpdisplay_framebuffer_type);
extern const framebuffer_p_t sharpdisplay_framebuffer_proto;
// Its type's protocol: a display bus that is a framebuffer.
extern const displayio_kind_p_t sharpdisplay_framebuffer_kind;

// MemoryError when the frame memory cannot be made (the record then stays
// in the slot without memory until released).
void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   const mcu_pin_obj_t *chip_select, int baudrate, int width,
                                                   int height, bool jdi_display);
// Makes the frame memory when there is none yet (none after deinit); copies its description to
// bufinfo unless null.
void common_hal_sharpdisplay_framebuffer_get_bufinfo(sharpdisplay_framebuffer_obj_t *self, ql_buffer_info_t *bufinfo);
int common_hal_sharpdisplay_framebuffer_get_row_stride(sharpdisplay_framebuffer_obj_t *self);
// Harmless on a deinitialised record, which keeps its type.
void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self);
bool common_hal_sharpdisplay_framebuffer_deinited(sharpdisplay_framebuffer_obj_t *self);
void common_hal_sharpdisplay_framebuffer_reset(sharpdisplay_framebuffer_obj_t *self);
void common_hal_sharpdisplay_framebuffer_collect_ptrs(sharpdisplay_framebuffer_obj_t *self);
// Sends the lines the dirty-row mask marks, each from its address byte.
void sharpdisplay_framebuffer_swapbuffers(ql_obj_t self, uint8_t *dirty_row_mask);
