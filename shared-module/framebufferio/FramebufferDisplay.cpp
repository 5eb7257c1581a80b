// The framebuffer display: the dirty areas of the root group rendered into
// the framebuffer's memory row by row, then handed over with the mask of
// the rows written.
#include "shared-bindings/framebufferio/FramebufferDisplay.h"

#include <algorithm>
#include <cstring>

#include "py/gc.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/util.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/chunks.h"
#include "shared-module/displayio/draw_chunks.h"
#include "shared-module/displayio/refresh_areas.h"
#include "shared-module/displayio/rotation.h"
#include "shared-module/displayio/show_console.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/web_workflow/display_stream.h"

// Keeps a framebuffer's memory in step with a display's group tree. A refresh, asked for by the
// program or by the background task, first checks that the framebuffer is still alive, then
// fetches its memory anew, renders the changed areas in chunks and copies them in. The row mask
// filled during copying goes to the framebuffer's swapbuffers. Construction works out the memory
// layout before any rotation is applied, and the display takes ownership of the framebuffer only
// near its end, which release relies on.
static_assert(sizeof(framebufferio_framebufferdisplay_obj_t) <= sizeof(primary_display_t), "the record lives in its slot");

namespace {

// Each optional operation of the protocol, or its default.
template <typename R>
R ask(framebufferio_framebufferdisplay_obj_t *self, R (*op)(ql_obj_t), R fallback) {
    // The call goes to self->framebuffer, so construct has to store that field before its first
    // question.
    return op != nullptr ? op(self->framebuffer) : fallback;
}

// Framebuffer rows: the unrotated height.
uint32_t framebuffer_rows(framebufferio_framebufferdisplay_obj_t *self) {
    // With the axes transposed, the core's width runs along the framebuffer's rows, so it is the
    // width that counts them.
    return self->core.transform.transpose_xy ? self->core.width : self->core.height;
}

// Copies a rendered chunk into the frame memory and marks its rows.  Rows
// that would fall outside the memory as now reported (a framebuffer whose
// memory shrank) are skipped.
void copy_chunk(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *chunk, const uint32_t *buffer,
                bool write_back, uint8_t *dirty_rows, uint32_t rows) {
    uint8_t depth = self->core.colorspace.depth;
    uint8_t *memory = static_cast<uint8_t *>(self->bufinfo.buf);
    size_t length = self->bufinfo.len;
    // Rendered rows are packed without gaps, so this is both the bytes copied per row and the step
    // through the source. Sixteen pixels at depth 16 take 32 bytes.
    size_t rowsize = (size_t)(chunk->x2 - chunk->x1) * depth / 8;
    // For depth 16, a stride of 640 and no first-pixel offset, a chunk starting at x 10, y 2
    // begins at byte 2 * 640 + 20 = 1300.
    size_t offset = self->first_pixel_offset + (size_t)chunk->y1 * self->row_stride + (size_t)chunk->x1 * depth / 8;
    const uint8_t *source = reinterpret_cast<const uint8_t *>(buffer);
    for (int16_t y = chunk->y1; y < chunk->y2; y++, offset += self->row_stride, source += rowsize) {
        if ((uint32_t)y < rows) {
            // Rows are numbered from the lowest bit of each byte: row 10 sets bit 2 of byte 1. The
            // row is marked whether or not write_back lets the pixels be copied.
            dirty_rows[y / 8] |= (uint8_t)(1 << (y % 8));
        }
        // The end of each row is tested by itself, so rows that still fit are copied even when
        // later ones do not.
        if (write_back && offset + rowsize <= length) {
            memcpy(memory + offset, source, rowsize);
        }
    }
}

// Renders one clipped area, widened to whole bytes of packed pixels, into
// the frame memory.
void draw_area(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *area, uint8_t *dirty_rows,
               uint32_t rows) {
    displayio_area_t clipped = *area;
    const _displayio_colorspace_t *colorspace = &self->core.colorspace;
    // The copy moves whole bytes, so a chunk may not begin or end inside one. At depth 1, columns
    // 5 to 13 widen to 0 to 16; both divisions round outwards.
    if (colorspace->depth < 8 && colorspace->pixels_in_byte_share_row) {
        int16_t pixels_per_byte = (int16_t)(8 / colorspace->depth);
        clipped.x1 = (int16_t)(clipped.x1 / pixels_per_byte * pixels_per_byte);
        clipped.x2 = (int16_t)((clipped.x2 + pixels_per_byte - 1) / pixels_per_byte * pixels_per_byte);
    }
    // Rotated displays draw near-square chunks, so each touches few rows.
    uint32_t capacity = DISPLAYIO_CHUNK_WORDS * (32 / colorspace->depth);
    uint32_t log2_capacity = 31 - (uint32_t)__builtin_clz(capacity);
    // Halving the logarithm gives a power of two whose square still fits the buffer. A capacity of
    // 512 pixels has logarithm 9, halved to 4, so the side is 16 and the square 256 pixels.
    uint32_t side = 1u << (log2_capacity / 2);
    displayio_chunks_t chunks;
    displayio_chunks_plan(&chunks, &clipped, colorspace, self->core.transform.transpose_xy, side);
    uint32_t buffer[DISPLAYIO_CHUNK_WORDS];
    uint32_t mask[DISPLAYIO_CHUNK_MASK_WORDS];
    displayio_draw_chunks(&self->core, &chunks, buffer, DISPLAYIO_CHUNK_WORDS, mask, DISPLAYIO_CHUNK_MASK_WORDS,
                          [&](const displayio_area_t *chunk, uint32_t *pixels, bool covered, const uint32_t *painted) {
                              bool any_masked = std::any_of(painted, painted + DISPLAYIO_CHUNK_MASK_WORDS,
                                                            [](uint32_t word) { return word != 0; });
                              // The copy is left out only when the chunk is reported covered and
                              // no word of the mask has a bit set.
                              copy_chunk(self, chunk, pixels, !covered || any_masked, dirty_rows, rows);
                              // The stream reads the frame memory, so it is told of the chunk only
                              // after the new pixels are there.
                              display_stream_area_updated(&self->core, chunk);
                              return true;
                          });
}

// The framebuffer is still the object the display was made over (its slot
// was not released and taken by another kind) and was not deinitialised.
bool framebuffer_live(framebufferio_framebufferdisplay_obj_t *self) {
    const ql_obj_type_t *type = ql_obj_to_ptr<ql_obj_base_t>(self->framebuffer)->type.get();
    // The look-up takes the object by address, so it gets a local copy and the display's own field
    // stays as it was.
    ql_obj_t framebuffer = self->framebuffer;
    // The type is tested first, so an emptied slot is turned away before its protocol is looked
    // up. Comparing protocol pointers then catches a slot that now holds another kind of
    // framebuffer.
    if (type == nullptr || type == &ql_type_NoneType ||
        framebuffer_protocol_get(&framebuffer) != self->framebuffer_protocol) {
        return false;
    }
    bool (*deinited)(ql_obj_t) = self->framebuffer_protocol->deinited;
    // A framebuffer whose protocol has no deinited operation counts as live once the type checks
    // have passed.
    return deinited == nullptr || !deinited(self->framebuffer);
}

// False when there is nothing to draw into or a refresh is under way.
bool refresh_display(framebufferio_framebufferdisplay_obj_t *self) {
    if (!framebuffer_live(self)) {
        return false;
    }
    // The memory is asked for at every refresh, because its address or length may differ from the
    // last time. copy_chunk checks against the values stored here.
    self->framebuffer_protocol->get_bufinfo(self->framebuffer, &self->bufinfo);
    if (self->bufinfo.buf == nullptr) {
        return false;
    }
    uint32_t rows = framebuffer_rows(self);
    // The array is sized for the largest 16-bit row count and takes 8192 bytes of stack. Only the
    // part in use is cleared: 30 bytes for 240 rows.
    uint8_t dirty_rows[(0xFFFF + 7) / 8];
    memset(dirty_rows, 0, (rows + 7) / 8);
    auto draw = [&](const displayio_area_t *clipped) {
        draw_area(self, clipped, dirty_rows, rows);
        return true;
    };
    auto hand_over = [&] { self->framebuffer_protocol->swapbuffers(self->framebuffer, dirty_rows); };
    // Any outcome other than a refresh already under way counts as success.
    return displayio_refresh_areas(&self->core, draw, hand_over) != DISPLAYIO_REFRESH_UNDER_WAY;
}

void background(framebufferio_framebufferdisplay_obj_t *self) {
    displayio_background_refresh(&self->core, &self->pacing, &self->auto_refresh, self->native_ms_per_frame,
                                 [](void *display) { refresh_display(static_cast<framebufferio_framebufferdisplay_obj_t *>(display)); }, self);
}

void release(framebufferio_framebufferdisplay_obj_t *self) {
    // Refreshing stops before anything is taken apart, and the type is set to None last, which
    // marks the slot as empty.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
    release_display_core(&self->core);
    // The protocol is stored only once construction has passed its checks. While it is null, the
    // framebuffer is not this display's to deinitialise.
    if (self->framebuffer_protocol != nullptr) {
        self->framebuffer_protocol->deinit(self->framebuffer);
    }
    self->base.type = &ql_type_NoneType;
}

// The kept primary display shows the console again, unless its framebuffer
// was deinitialised during the run: then it releases itself.
void reset(framebufferio_framebufferdisplay_obj_t *self) {
    if (!framebuffer_live(self)) {
        release(self);
        return;
    }
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, true);
    displayio_display_core_show_console(&self->core);
    // Everything is marked for redrawing, so no pixels of the finished program stay on screen
    // outside the console's changed areas.
    self->core.full_refresh = true;
}

void collect_ptrs(framebufferio_framebufferdisplay_obj_t *self) {
    // The framebuffer may have no other reference than this display, so it has to be shown to the
    // collector.
    gc_collect_ptr(QL_OBJ_TO_PTR(self->framebuffer));
    displayio_display_core_collect_ptrs(&self->core);
}

void *bus_of(framebufferio_framebufferdisplay_obj_t *self) {
    return QL_OBJ_TO_PTR(self->framebuffer);
}

// The stream reads the frame memory as last reported, while the
// framebuffer lives: its deinit frees that memory.
void frame_memory(framebufferio_framebufferdisplay_obj_t *self, displayio_frame_memory_t *memory) {
    // A null pointer is the sign that there is no frame to read; the offset and stride are filled
    // in either way.
    memory->pixels = framebuffer_live(self) ? static_cast<const uint8_t *>(self->bufinfo.buf) : nullptr;
    memory->first_pixel_offset = self->first_pixel_offset;
    memory->row_stride = self->row_stride;
}

} // namespace

using self_t = framebufferio_framebufferdisplay_obj_t;
const displayio_kind_p_t framebufferio_framebufferdisplay_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .core = displayio_kind_core<self_t>,
    .refresh = displayio_kind_op<self_t, refresh_display>,
    .background = displayio_kind_op<self_t, background>,
    .release = displayio_kind_op<self_t, release>,
    .reset = displayio_kind_op<self_t, reset>,
    .collect_ptrs = displayio_kind_op<self_t, collect_ptrs>,
    .bus = displayio_kind_op<self_t, bus_of>,
    .stream = DISPLAYIO_STREAM_MEMORY,
    .frame_memory = displayio_kind_op<self_t, frame_memory>,
};

void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           ql_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh) {
    // The flag may hold a leftover of the slot's last use. It stays off until the last step, so no
    // background refresh is asked of a half-built display.
    self->auto_refresh = false;
    const framebuffer_p_t *proto = framebuffer_protocol_get_or_throw(&framebuffer);
    self->framebuffer = framebuffer;
    // A framebuffer that answers none of these questions is taken as 16 bits per pixel in two-byte
    // cells; below 8 bits the default is grayscale.
    int depth = ask(self, proto->get_color_depth, 16);
    bool reverse_pixels_in_word = ask(self, proto->get_reverse_pixels_in_word, false);
    bool reverse_pixels_in_byte = ask(self, proto->get_reverse_pixels_in_byte, false);
    int cell_bytes = ask(self, proto->get_bytes_per_cell, 2);
    // The values are checked while still int, before the casts below could cut an out-of-range
    // answer down to one that looks valid.
    displayio_display_core_validate_format(depth, cell_bytes);
    uint8_t bytes_per_cell = (uint8_t)cell_bytes;
    bool pixels_in_byte_share_row = ask(self, proto->get_pixels_in_byte_share_row, false);
    bool grayscale = ask(self, proto->get_grayscale, depth < 8);
    int height = proto->get_height(framebuffer);
    int width = proto->get_width(framebuffer);
    // The core is built with rotation 0, so its width and height below are those of the
    // framebuffer itself.
    displayio_display_core_construct(&self->core, (uint16_t)width, (uint16_t)height, 0, (uint16_t)depth, grayscale,
                                     pixels_in_byte_share_row, bytes_per_cell, reverse_pixels_in_byte,
                                     reverse_pixels_in_word);
    self->first_pixel_offset = (uint16_t)ask(self, proto->get_first_pixel_offset, 0);
    int row_stride = ask(self, proto->get_row_stride, 0);
    // A stride of 0 means rows without gaps: 320 pixels at depth 16 give 640 bytes.
    self->row_stride = (uint16_t)(row_stride != 0 ? row_stride : depth * self->core.width / 8);
    proto->get_bufinfo(framebuffer, &self->bufinfo);
    // The last row needs only its pixels, not a full stride. With 240 rows of 320 pixels at depth
    // 16 and a stride of 1024, that is 239 * 1024 + 640 = 245376 bytes after the first-pixel
    // offset.
    size_t needed = self->first_pixel_offset + (size_t)(self->core.height - 1) * self->row_stride +
                    (size_t)depth * self->core.width / 8;
    ql_arg_validate_length_min(self->bufinfo.len, needed, QL_QSTR_framebuffer);
    self->pacing.first_manual_refresh = !auto_refresh;
    self->pacing.last_refresh_call = 0;
    uint16_t native_frames_per_second =
        displayio_validate_native_frames_per_second(ask(self, proto->get_native_frames_per_second, 60));
    // The division drops the fraction, so 60 frames a second become 16 ms.
    self->native_ms_per_frame = (uint16_t)(1000 / native_frames_per_second);
    // Rotation waits until the stride and the needed length are worked out, since both use the
    // unrotated size.
    if (rotation != 0) {
        common_hal_framebufferio_framebufferdisplay_set_rotation(self, rotation);
    }
    // Only a display that started owns its framebuffer: one refused above
    // leaves the framebuffer as it was.
    self->framebuffer_protocol = proto;
    displayio_display_core_set_root_group(&self->core, &brasswick_splash);
    // Turning automatic refresh on comes last, when the core, pacing, protocol and root group are
    // all in place.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, auto_refresh);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_width(framebufferio_framebufferdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_height(framebufferio_framebufferdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_rotation(framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation) {
    // The last argument tells the core whether this record sits in the first display slot.
    displayio_display_core_rotate(&self->core, rotation, &displays[0].display_base == &self->base);
}

ql_obj_t common_hal_framebufferio_framebufferdisplay_get_framebuffer(framebufferio_framebufferdisplay_obj_t *self) {
    return self->framebuffer;
}

ql_obj_t common_hal_framebufferio_framebufferdisplay_get_root_group(framebufferio_framebufferdisplay_obj_t *self) {
    displayio_group_t *group = self->core.current_group.get();
    return group == nullptr ? ql_const_none : QL_OBJ_FROM_PTR(group);
}

bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                displayio_group_t *root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

ql_float_t common_hal_framebufferio_framebufferdisplay_get_brightness(framebufferio_framebufferdisplay_obj_t *self) {
    // A framebuffer without a brightness getter answers -1.
    return ask(self, self->framebuffer_protocol->get_brightness, (ql_float_t)-1);
}

bool common_hal_framebufferio_framebufferdisplay_set_brightness(framebufferio_framebufferdisplay_obj_t *self,
                                                                ql_float_t brightness) {
    const framebuffer_p_t *proto = self->framebuffer_protocol;
    // False means either that the framebuffer has no brightness control or that it refused the
    // value.
    return proto->set_brightness != nullptr && proto->set_brightness(self->framebuffer, brightness);
}

bool common_hal_framebufferio_framebufferdisplay_get_auto_refresh(framebufferio_framebufferdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh) {
    displayio_set_auto_refresh(&self->pacing, &self->auto_refresh, auto_refresh);
}

bool framebufferio_framebuffer_deinited(ql_obj_t framebuffer) {
    const framebuffer_p_t *proto = framebuffer_protocol_get(&framebuffer);
    // An object that is no framebuffer, or one without the operation, is reported as not
    // deinitialised.
    return proto != nullptr && proto->deinited != nullptr && proto->deinited(framebuffer);
}

bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame, uint32_t maximum_ms_per_frame) {
    // Liveness is tested before pacing, so a dead framebuffer raises at once and leaves the pacing
    // state alone.
    if (!framebuffer_live(self)) {
        raise_deinited_error();
    }
    if (!displayio_pace_refresh(&self->pacing, &self->core, self->auto_refresh, target_ms_per_frame,
                                maximum_ms_per_frame)) {
        // Pacing turned this call down, so nothing is drawn and the caller learns that the frame
        // was skipped.
        return false;
    }
    // The answer is not passed on: true from here means that pacing let the call through.
    refresh_display(self);
    return true;
}
