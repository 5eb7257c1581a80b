// The memory-display framebuffer: the transfer image in port-heap memory
// (command byte, then each line's address, pixels and zero byte), the
// transfer of the changed lines with VCOM alternation, and its life in the
// display-bus slot.
#include "shared-bindings/sharpdisplay/SharpMemoryFramebuffer.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/port_memory.h"
#include "py/runtime.h"
#include "shared-module/digitalio/pins.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/bus_move.h"
#include "shared-module/displayio/display_kind.h"

static_assert(sizeof(sharpdisplay_framebuffer_obj_t) <= sizeof(primary_display_bus_t), "the record lives in its slot");

namespace {

// The end of a frame's transfer, on every exit: chip select low (this
// panel's select is active high), the bus free.
void end_transfer(ql_obj_t self_in) {
    sharpdisplay_framebuffer_obj_t *self = ql_obj_to_ptr<sharpdisplay_framebuffer_obj_t>(self_in);
    common_hal_digitalio_digitalinout_set_value(&self->chip_select, false);
    common_hal_busio_spi_unlock(self->bus.get());
}

constexpr uint8_t kSharpCommand = 0x80;
constexpr uint8_t kJdiCommand = 0x90;
constexpr uint8_t kVcom = 0x40;
const uint8_t kTrailer[2] = {0, 0};

uint8_t bitrev(uint8_t n) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) {
        r = (uint8_t)((r << 1) | (n & 1));
        n >>= 1;
    }
    return r;
}

int pixel_bytes(const sharpdisplay_framebuffer_obj_t *self) {
    return self->jdi_display ? (self->width + 1) / 2 : (self->width + 7) / 8;
}

int row_stride(const sharpdisplay_framebuffer_obj_t *self) {
    return pixel_bytes(self) + 2;
}

size_t trailer_length(const sharpdisplay_framebuffer_obj_t *self) {
    return self->jdi_display ? 2 : 1;
}

sharpdisplay_framebuffer_obj_t *record(ql_obj_t self) {
    return ql_obj_to_ptr<sharpdisplay_framebuffer_obj_t>(self);
}

void protocol_get_bufinfo(ql_obj_t self, ql_buffer_info_t *bufinfo) {
    common_hal_sharpdisplay_framebuffer_get_bufinfo(record(self), bufinfo);
}

void protocol_deinit(ql_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(record(self));
}

bool protocol_deinited(ql_obj_t self) {
    return common_hal_sharpdisplay_framebuffer_deinited(record(self));
}

int protocol_get_width(ql_obj_t self) {
    return record(self)->width;
}

int protocol_get_height(ql_obj_t self) {
    return record(self)->height;
}

int protocol_get_color_depth(ql_obj_t self) {
    return record(self)->jdi_display ? 4 : 1;
}

bool protocol_get_grayscale(ql_obj_t self) {
    return !record(self)->jdi_display;
}

int protocol_get_first_pixel_offset(ql_obj_t self) {
    (void)self;
    return 2;
}

bool protocol_true(ql_obj_t self) {
    (void)self;
    return true;
}

int protocol_get_row_stride(ql_obj_t self) {
    return common_hal_sharpdisplay_framebuffer_get_row_stride(record(self));
}

} // namespace

const framebuffer_p_t sharpdisplay_framebuffer_proto = {
    QL_QSTR_protocol_framebuffer,
    protocol_get_bufinfo,
    sharpdisplay_framebuffer_swapbuffers,
    protocol_deinit,
    protocol_get_width,
    protocol_get_height,
    nullptr,  // bytes per cell
    protocol_get_color_depth,
    protocol_get_first_pixel_offset,
    protocol_get_grayscale,
    nullptr,  // native frames per second
    protocol_true,  // pixels in a byte share a row
    protocol_true,  // pixels reversed in a byte
    nullptr,  // pixels reversed in a word
    protocol_get_row_stride,
    nullptr,  // brightness
    nullptr,
    protocol_deinited,
};

using self_t = sharpdisplay_framebuffer_obj_t;
const displayio_kind_p_t sharpdisplay_framebuffer_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .release = displayio_kind_op<self_t, common_hal_sharpdisplay_framebuffer_deinit>,
    .reset = displayio_kind_op<self_t, common_hal_sharpdisplay_framebuffer_reset>,
    .collect_ptrs = displayio_kind_op<self_t, common_hal_sharpdisplay_framebuffer_collect_ptrs>,
    .released = displayio_kind_op<self_t, common_hal_sharpdisplay_framebuffer_deinited>,
    .framebuffer = &sharpdisplay_framebuffer_proto,
};

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   const mcu_pin_obj_t *chip_select, int baudrate, int width,
                                                   int height, bool jdi_display) {
    digitalio_claim_in_place(&self->chip_select, chip_select);
    common_hal_digitalio_digitalinout_switch_to_output(&self->chip_select, true, DRIVE_MODE_PUSH_PULL);
    self->bus = spi;
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    self->baudrate = (uint32_t)baudrate;
    self->jdi_display = jdi_display;
    common_hal_sharpdisplay_framebuffer_get_bufinfo(self, nullptr);
}

void common_hal_sharpdisplay_framebuffer_get_bufinfo(sharpdisplay_framebuffer_obj_t *self, ql_buffer_info_t *bufinfo) {
    if (self->bufinfo.buf == nullptr && !common_hal_sharpdisplay_framebuffer_deinited(self)) {
        int stride = row_stride(self);
        size_t length = (size_t)stride * self->height + 2;
        uint8_t *memory = static_cast<uint8_t *>(port_malloc(length, false));
        if (memory == nullptr) {
            m_malloc_fail(length);
        }
        memset(memory, 0, length);
        memory[0] = self->jdi_display ? kJdiCommand : kSharpCommand;
        for (int y = 0; y < self->height; y++) {
            uint8_t line = (uint8_t)(y + 1);
            memory[1 + (size_t)y * stride] = self->jdi_display ? line : bitrev(line);
        }
        self->bufinfo.buf = memory;
        self->bufinfo.len = length;
        self->full_refresh = true;
    }
    if (bufinfo != nullptr) {
        *bufinfo = self->bufinfo;
    }
}

int common_hal_sharpdisplay_framebuffer_get_row_stride(sharpdisplay_framebuffer_obj_t *self) {
    return row_stride(self);
}

bool common_hal_sharpdisplay_framebuffer_deinited(sharpdisplay_framebuffer_obj_t *self) {
    return self->bus.get() == nullptr;
}

void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self) {
    if (self->base.type.get() != &sharpdisplay_framebuffer_type || common_hal_sharpdisplay_framebuffer_deinited(self)) {
        return;
    }
    if (self->bus.get() == &self->inline_bus) {
        common_hal_busio_spi_deinit(&self->inline_bus);
    }
    digitalio_release_in_place(&self->chip_select);
    port_free(self->bufinfo.buf);
    // Everything but the type goes: the object a program still holds stays a
    // SharpMemoryFramebuffer whose members raise the deinitialised error,
    // and the registry counts the slot free (its kind's `released`).
    const ql_obj_type_t *type = self->base.type.get();
    memset(static_cast<void *>(self), 0, sizeof(*self));
    self->base.type = type;
}

void common_hal_sharpdisplay_framebuffer_reset(sharpdisplay_framebuffer_obj_t *self) {
    displayio_move_spi_bus(&self->bus, &self->inline_bus);
}

void common_hal_sharpdisplay_framebuffer_collect_ptrs(sharpdisplay_framebuffer_obj_t *self) {
    gc_collect_ptr(self->bus.get());
}

void sharpdisplay_framebuffer_swapbuffers(ql_obj_t self_in, uint8_t *dirty_row_mask) {
    sharpdisplay_framebuffer_obj_t *self = record(self_in);
    uint8_t *memory = static_cast<uint8_t *>(self->bufinfo.buf);
    if (memory == nullptr) {
        return;
    }
    size_t stride = (size_t)row_stride(self);
    // The display writes whole cells of pixels, which on a panel whose width
    // is not a multiple of 16 reach into each line's zero byte: it goes out
    // as zero all the same.
    for (size_t y = 0; y < self->height; y++) {
        memory[(y + 1) * stride] = 0;
    }
    busio_spi_obj_t *bus = self->bus.get();
    if (common_hal_busio_spi_has_lock(bus) || !common_hal_busio_spi_try_lock(bus)) {
        // The program holds the bus: every line goes out with the next
        // transfer, so none of this frame is lost.
        self->full_refresh = true;
        return;
    }
    common_hal_busio_spi_configure(bus, self->baudrate, 0, 0, 8);
    common_hal_digitalio_digitalinout_set_value(&self->chip_select, true);
    // A frame cut short (a write raised) leaves full_refresh set, so the
    // next one sends every line.
    display_bus_run_begun(self_in, end_transfer, [&] {
        memory[0] ^= kVcom;
        common_hal_busio_spi_write(bus, memory, 1);
        for (size_t y = 0; y < self->height; y++) {
            if (self->full_refresh || (dirty_row_mask[y / 8] & (1 << (y % 8))) != 0) {
                common_hal_busio_spi_write(bus, memory + 1 + y * stride, stride);
            }
        }
        common_hal_busio_spi_write(bus, kTrailer, trailer_length(self));
        self->full_refresh = false;
    });
}
