// The vector shape layer: where a shape lies on the display under its
// group's transform, which screen areas a refresh must repaint, and the
// rasteriser that asks the shape pixel by pixel and paints through the
// shader.  All coordinate arithmetic is 16-bit, as the display's is.
#include "shared-bindings/vectorio/VectorShape.h"

#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/argcheck.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "py/translate.h"

// The transform of a shape on no display: identity steps at the origin.
static const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

static vectorio_vector_shape_t *shape_of(ql_obj_t self_in) {
    return ql_obj_to_ptr<vectorio_vector_shape_t>(self_in);
}

// Takes 32 bits so that an out-of-range value is still visible here and raises an error under the
// given name, before the cast could wrap it.
static int16_t short_bound_check(int32_t value, qstr name) {
    return (int16_t)ql_arg_validate_int_range(value, -32768, 32767, name);
}

// The shape's area on the display.  A negative step mirrors the area about
// the origin pixel; the scale is never applied to the size, only to the
// position through dx and dy.
static void screen_area(vectorio_vector_shape_t *self, displayio_area_t *out) {
    const displayio_buffer_transform_t *t = self->absolute_transform.get();
    // The shape answers in its own coordinates; the steps below mirror, transpose and finally
    // shift that area in place.
    self->ishape.get_area.get()(self->ishape.shape, out);
    int16_t ox, oy;
    if (!t->transpose_xy) {
        ox = (int16_t)(t->x + t->dx * self->x);
        oy = (int16_t)(t->y + t->dy * self->y);
        // Shape column s lands on display column ox - 1 - s. With t->x 100, dx -1, self->x 10 and
        // columns 0 to 3 (end exclusive), ox becomes 89 and the ends 1 and -2; ordered and shifted
        // they give 87 to 90.
        if (t->dx < 0) {
            ox = (int16_t)(ox - 1);
            out->x1 = (int16_t)(1 - out->x1);
            out->x2 = (int16_t)(1 - out->x2);
        }
        if (t->dy < 0) {
            oy = (int16_t)(oy - 1);
            out->y1 = (int16_t)(1 - out->y1);
            out->y2 = (int16_t)(1 - out->y2);
        }
    } else {
        // Under a transpose the display's x runs along the shape's y, so dx goes with self->y and
        // its sign mirrors the y ends. The mirroring is done before the axes are swapped.
        ox = (int16_t)(t->x + t->dx * self->y);
        oy = (int16_t)(t->y + t->dy * self->x);
        if (t->dx < 0) {
            ox = (int16_t)(ox - 1);
            out->y1 = (int16_t)(1 - out->y1);
            out->y2 = (int16_t)(1 - out->y2);
        }
        if (t->dy < 0) {
            oy = (int16_t)(oy - 1);
            out->x1 = (int16_t)(1 - out->x1);
            out->x2 = (int16_t)(1 - out->x2);
        }
        int16_t swap = out->x1;
        out->x1 = out->y1;
        out->y1 = swap;
        swap = out->x2;
        out->x2 = out->y2;
        out->y2 = swap;
    }
    // Mirroring leaves the ends in reverse order, so they are put in order before the shift.
    displayio_area_canon(out);
    displayio_area_shift(out, ox, oy);
}

// The inverse of screen_area for one display pixel: shape coordinates.
static void screen_to_shape_coordinates(vectorio_vector_shape_t *self, int16_t x, int16_t y, int16_t *out_x,
                                        int16_t *out_y) {
    const displayio_buffer_transform_t *t = self->absolute_transform.get();
    if (!t->transpose_xy) {
        *out_x = (int16_t)(x - t->x - t->dx * self->x);
        *out_y = (int16_t)(y - t->y - t->dy * self->y);
        // The complement equals -v - 1, which undoes the mirroring in screen_area: there, display
        // column 89 gives 89 - 100 + 10 = -1 and so shape column 0, and column 87 gives -3 and so
        // column 2.
        if (t->dx < 0) {
            *out_x = (int16_t)~*out_x;
        }
        if (t->dy < 0) {
            *out_y = (int16_t)~*out_y;
        }
    } else {
        *out_x = (int16_t)(y - t->y - t->dy * self->x);
        *out_y = (int16_t)(x - t->x - t->dx * self->y);
        // With the axes transposed, dx governs the shape's y and dy its x, so the signs are tested
        // against the opposite outputs.
        if (t->dx < 0) {
            *out_y = (int16_t)~*out_y;
        }
        if (t->dy < 0) {
            *out_x = (int16_t)~*out_x;
        }
    }
}

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, vectorio_ishape_t ishape,
                                                ql_obj_t pixel_shader, int32_t x, int32_t y) {
    // An out-of-range position raises here, before the shape, shader and areas are set.
    self->x = short_bound_check(x, QL_QSTR_x);
    self->y = short_bound_check(y, QL_QSTR_y);
    self->ishape = ishape;
    self->pixel_shader = pixel_shader;
    self->absolute_transform = &null_transform;
    // Equal x ends are enough to make the area empty, whatever the other fields hold.
    self->ephemeral_dirty_area.x1 = self->ephemeral_dirty_area.x2;
    self->ephemeral_dirty_area.next = nullptr;
    self->current_area_dirty = true;
    self->hidden = false;
    self->in_group = false;
    self->current_area.next = nullptr;
    // Comes last because it reads the shape, the position and the transform set above. There is no
    // earlier area to repaint, so set_dirty is not used.
    screen_area(self, &self->current_area);
}

void common_hal_vectorio_vector_shape_set_dirty(ql_obj_t self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_t area;
    screen_area(self, &area);
    // The area being left is added to the ephemeral area before it is overwritten. Several moves
    // between refreshes accumulate: going from columns 0-10 to 5-15 and then to 20-30 leaves 0-15
    // to be repainted beneath.
    if (!displayio_area_equal(&area, &self->current_area)) {
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &self->ephemeral_dirty_area);
        displayio_area_copy(&area, &self->current_area);
    }
    // Set even when the area is unchanged, since a new colour, shader or hidden state alters the
    // pixels without moving them.
    self->current_area_dirty = true;
}

bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int32_t x, int32_t y) {
    int16_t sx, sy;
    // x and y are display coordinates, as in fill_area, and not relative to the shape. The answer
    // comes from the geometry alone; the hidden flag and the shader are not consulted.
    screen_to_shape_coordinates(self, short_bound_check(x, QL_QSTR_x), short_bound_check(y, QL_QSTR_y), &sx, &sy);
    return self->ishape.get_pixel.get()(self->ishape.shape, sx, sy) != 0;
}

int16_t common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_t *self) {
    return self->x;
}

int16_t common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_t *self) {
    return self->y;
}

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int32_t x) {
    // Compared at full width before narrowing, so a value that would wrap to the current x is not
    // taken for it. An unchanged x causes no repaint.
    if (x == self->x) {
        return;
    }
    self->x = short_bound_check(x, QL_QSTR_x);
    common_hal_vectorio_vector_shape_set_dirty(QL_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int32_t y) {
    if (y == self->y) {
        return;
    }
    self->y = short_bound_check(y, QL_QSTR_y);
    common_hal_vectorio_vector_shape_set_dirty(QL_OBJ_FROM_PTR(self));
}

ql_obj_t common_hal_vectorio_vector_shape_get_location(vectorio_vector_shape_t *self) {
    ql_obj_t pair[2] = {QL_OBJ_NEW_SMALL_INT(self->x), QL_OBJ_NEW_SMALL_INT(self->y)};
    return ql_obj_new_tuple(2, pair);
}

void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, ql_obj_t xy) {
    ql_obj_items_t items = ql_obj_get_items(xy);
    size_t len = items.size();
    ql_arg_validate_length(len, 2, QL_QSTR_location);
    ql_int_t x = ql_arg_validate_type_int(items[0], QL_QSTR_x);
    ql_int_t y = ql_arg_validate_type_int(items[1], QL_QSTR_y);
    // Both coordinates are checked before either is stored, so a refused
    // pair leaves the shape where it was and its areas true.
    if (x != self->x) {
        short_bound_check(x, QL_QSTR_x);
    }
    if (y != self->y) {
        short_bound_check(y, QL_QSTR_y);
    }
    // Must be worked out before the stores, which overwrite the old position. Both coordinates
    // then move under a single set_dirty, so no area for a half-made move is recorded.
    bool changed = x != self->x || y != self->y;
    self->x = (int16_t)x;
    self->y = (int16_t)y;
    if (changed) {
        common_hal_vectorio_vector_shape_set_dirty(QL_OBJ_FROM_PTR(self));
    }
}

bool common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_t *self) {
    return self->hidden;
}

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    // The area stays the same, so this only marks it for repainting. When hidden, fill_area paints
    // nothing there and the layers beneath can show through.
    common_hal_vectorio_vector_shape_set_dirty(QL_OBJ_FROM_PTR(self));
}

ql_obj_t common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_t *self) {
    return self->pixel_shader;
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ql_obj_t pixel_shader) {
    // The object itself is kept; later changes inside it are noticed through shader_needs_refresh.
    self->pixel_shader = pixel_shader;
    common_hal_vectorio_vector_shape_set_dirty(QL_OBJ_FROM_PTR(self));
}

// Stores one opaque display pixel at buffer position index.
static void store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, uint16_t index,
                        uint16_t stride, uint32_t value) {
    uint8_t depth = colorspace->depth;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(buffer);
    if (depth == 16) {
        reinterpret_cast<uint16_t *>(buffer)[index] = (uint16_t)value;
    } else if (depth == 32) {
        buffer[index] = value;
    } else if (depth == 24) {
        // Index counts pixels, so it is scaled to three bytes, written lowest byte first.
        uint32_t at = (uint32_t)index * 3;
        bytes[at] = (uint8_t)value;
        bytes[at + 1] = (uint8_t)(value >> 8);
        bytes[at + 2] = (uint8_t)(value >> 16);
    } else if (depth == 8) {
        bytes[index] = (uint8_t)value;
    } else if (depth < 8) {
        uint32_t pixels_per_byte = 8 / depth;
        uint32_t at = index;
        if (!colorspace->pixels_in_byte_share_row) {
            // The pixels of one byte lie in one column, pixels_per_byte rows.
            uint32_t row = at / stride;
            uint32_t column = at % stride;
            // Renumbers the pixel so that those sharing a byte become consecutive. At depth 1 and
            // stride 16, index 35 is row 2, column 3, and becomes (0 * 16 + 3) * 8 + 2 = 26: byte
            // 3, bit 2.
            at = ((row / pixels_per_byte) * stride + column) * pixels_per_byte + row % pixels_per_byte;
        }
        uint32_t shift = (at % pixels_per_byte) * depth;
        if (colorspace->reverse_pixels_in_byte) {
            // Counts from the other end of the byte: at depth 2, shifts 0, 2, 4, 6 become 6, 4, 2,
            // 0.
            shift = (pixels_per_byte - 1) * depth - shift;
        }
        // The OR keeps the neighbouring pixels of the byte, and relies on this pixel's bits being
        // zero beforehand. The mask in fill_area keeps a pixel from being stored twice.
        bytes[at / pixels_per_byte] |= (uint8_t)(value << shift);
    }
}

// Paints the part of area this shape covers, skipping pixels already marked in mask and marking
// those it paints. Answers true when every pixel of area is covered afterwards, whether by this
// call or by an earlier one. It relies on current_area matching the present position and
// transform, which set_dirty maintains.
bool vectorio_vector_shape_fill_area(ql_obj_t self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    if (self->hidden) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    // Full coverage is possible only if the shape's bounding area spans the whole request; the
    // loop then withdraws it at the first pixel left unpainted.
    bool full = displayio_area_equal(&overlap, area);
    uint16_t stride = displayio_area_width(area);
    vectorio_get_pixel_fun get_pixel = self->ishape.get_pixel.get();
    ql_obj_t shader = self->pixel_shader;
    for (int16_t y = overlap.y1; y < overlap.y2; y++) {
        for (int16_t x = overlap.x1; x < overlap.x2; x++) {
            // Mask and buffer are numbered from the corner of area, not of overlap. For an area at
            // (10, 20) and 8 wide, pixel (12, 21) is 1 * 8 + 2 = 10: bit 10 of mask word 0.
            uint16_t index = (uint16_t)((y - area->y1) * stride + (x - area->x1));
            // A set bit belongs to something painted earlier, which stays on top; the pixel still
            // counts as covered.
            if ((mask[index / 32] & (1u << (index % 32))) != 0) {
                continue;
            }
            int16_t sx, sy;
            screen_to_shape_coordinates(self, x, y, &sx, &sy);
            uint32_t value = get_pixel(self->ishape.shape, sx, sy);
            if (value == 0) {
                full = false;
                continue;
            }
            displayio_input_pixel_t input = {};
            // Zero was ruled out above, so taking off the stored one gives back the user's colour
            // index.
            input.pixel = value - 1;
            // Starts opaque so that a shape without a shader paints its index directly.
            displayio_output_pixel_t output = {0, true};
            if (shader == ql_const_none) {
                output.pixel = input.pixel;
            } else if (ql_obj_is_type(shader, &displayio_palette_type)) {
                displayio_palette_get_color(ql_obj_to_ptr<displayio_palette_t>(shader), colorspace, &input, &output);
            } else if (ql_obj_is_type(shader, &displayio_colorconverter_type)) {
                displayio_colorconverter_convert(ql_obj_to_ptr<displayio_colorconverter_t>(shader), colorspace,
                                                 &input, &output);
            }
            // A transparent pixel leaves its mask bit clear, so a layer drawn later can still fill
            // it.
            if (!output.opaque) {
                full = false;
                continue;
            }
            mask[index / 32] |= 1u << (index % 32);
            store_pixel(colorspace, buffer, index, stride, output.pixel);
        }
    }
    return full;
}

bool vectorio_vector_shape_get_dirty_area(ql_obj_t self_in, displayio_area_t *out) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // Joins the places the shape has left with the one it occupies. The dirty flag is not
    // consulted, so the answer is the same kind of box for an unchanged shape.
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out);
    return true;
}

void vectorio_vector_shape_update_transform(ql_obj_t self_in, const displayio_buffer_transform_t *transform) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // Only the pointer is kept, so the transform must outlive its use here. After its values
    // change in place, this must be called again for current_area to follow; null selects the
    // identity transform.
    self->absolute_transform = transform == nullptr ? &null_transform : transform;
    common_hal_vectorio_vector_shape_set_dirty(self_in);
}

// Catches colour changes made inside the shader, which do not pass through the shape's own
// setters.
static bool shader_needs_refresh(ql_obj_t shader) {
    if (ql_obj_is_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh(ql_obj_to_ptr<displayio_palette_t>(shader));
    }
    if (ql_obj_is_type(shader, &displayio_colorconverter_type)) {
        return displayio_colorconverter_needs_refresh(ql_obj_to_ptr<displayio_colorconverter_t>(shader));
    }
    return false;
}

// A short move repaints one bounding box; a long jump repaints the two
// areas apart, whichever costs fewer pixels.
const displayio_area_t *vectorio_vector_shape_get_refresh_areas(ql_obj_t self_in, const displayio_area_t *tail) {
    // The answer is a linked list ending in tail, built from nodes inside the shape itself. They
    // stay meaningful until the shape is changed or finish_refresh resets them.
    vectorio_vector_shape_t *self = shape_of(self_in);
    bool dirty = self->current_area_dirty || shader_needs_refresh(self->pixel_shader);
    displayio_area_t *ephemeral = &self->ephemeral_dirty_area;
    bool has_ephemeral = !displayio_area_empty(ephemeral);
    if (!dirty) {
        if (has_ephemeral) {
            ephemeral->next = tail;
            return ephemeral;
        }
        return tail;
    }
    if (!has_ephemeral) {
        // Dirtiness that came only from the shader is recorded here; otherwise finish_refresh
        // would return early and not reach the palette.
        self->current_area_dirty = true;
        self->current_area.next = tail;
        return &self->current_area;
    }
    displayio_area_t overlap;
    uint32_t overlap_size = 0;
    if (displayio_area_compute_overlap(ephemeral, &self->current_area, &overlap)) {
        overlap_size = displayio_area_size(&overlap);
    }
    displayio_area_t bounds;
    displayio_area_union(ephemeral, &self->current_area, &bounds);
    uint32_t union_size = displayio_area_size(&bounds);
    uint32_t ephemeral_size = displayio_area_size(ephemeral);
    uint32_t current_size = displayio_area_size(&self->current_area);
    uint32_t smaller = ephemeral_size < current_size ? ephemeral_size : current_size;
    // The right side is the number of pixels one box would repaint needlessly. For 10 by 10 areas
    // 50 columns apart it is 0 + 600 - 200 = 400, above 100, so they stay separate. Moved by 2
    // columns it is 80 + 120 - 200 = 0, so they are merged.
    if (smaller < overlap_size + union_size - ephemeral_size - current_size) {
        self->current_area.next = tail;
        ephemeral->next = &self->current_area;
        return ephemeral;
    }
    // Bounds was built apart because the sizes above needed the old ephemeral area. The merged box
    // now stands for both areas until finish_refresh empties it.
    displayio_area_copy(&bounds, ephemeral);
    ephemeral->next = tail;
    return ephemeral;
}

void vectorio_vector_shape_finish_refresh(ql_obj_t self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // Nothing was due for repainting, so the areas and the palette are left alone.
    if (displayio_area_empty(&self->ephemeral_dirty_area) && !self->current_area_dirty) {
        return;
    }
    // To be called once the areas have been painted: it forgets the places left behind and unlinks
    // both nodes from the refresh list.
    self->ephemeral_dirty_area.x1 = self->ephemeral_dirty_area.x2;
    self->ephemeral_dirty_area.next = nullptr;
    self->current_area_dirty = false;
    self->current_area.next = nullptr;
    if (ql_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(ql_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    }
}

bool vectorio_vector_shape_set_in_group(ql_obj_t self_in, bool in_group) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    bool was_in_group = self->in_group;
    self->in_group = in_group;
    // The flag is stored in either case; the previous value lets the caller tell that the shape
    // was already in a group.
    return was_in_group;
}
