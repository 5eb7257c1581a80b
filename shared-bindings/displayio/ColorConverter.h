// displayio.ColorConverter: the shader for colour values of one of the
// Colorspace formats.
#pragma once
#include "shared-module/displayio/ColorConverter.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t displayio_colorconverter_type;
BK_TYPE_OF(displayio_colorconverter_t, displayio_colorconverter_type);

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
// Converts one input value into the colour space (the converter's own RGB565
// output for convert()); a transparent value gives 0.
void common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                                 const _displayio_colorspace_t *colorspace, uint32_t input_color,
                                                 uint32_t *output_color);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
// RuntimeError when a transparent colour is already set.
void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t transparent_color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t transparent_color);

BK_CLASS_WITHOUT_DEINIT(displayio_colorconverter_t);
