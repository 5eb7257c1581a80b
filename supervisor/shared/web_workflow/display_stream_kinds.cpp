// The displays the stream can show: bus displays, read by rendering their
// root group through the display core, and framebuffer displays, read from
// the framebuffer's memory in place.  Kept with the board's sources so
// that the registration always runs.
#include "shared-bindings/busdisplay/BusDisplay.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-bindings/framebufferio/FramebufferDisplay.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "supervisor/shared/web_workflow/display_stream_encoder.h"

namespace {
displayio_display_core_t *bus_display_core(void *display) {
    return &static_cast<busdisplay_busdisplay_obj_t *>(display)->core;
}

displayio_display_core_t *framebuffer_display_core(void *display) {
    return &static_cast<framebufferio_framebufferdisplay_obj_t *>(display)->core;
}

void framebuffer_display_memory(void *display, display_stream_framebuffer_t *fb) {
    auto *self = static_cast<framebufferio_framebufferdisplay_obj_t *>(display);
    fb->pixels = static_cast<const uint8_t *>(self->bufinfo.buf);
    fb->first_pixel_offset = self->first_pixel_offset;
    fb->row_stride = self->row_stride;
}

const display_stream_kind_t bus_display_kind = {&busdisplay_busdisplay_type, bus_display_core, nullptr};
const display_stream_kind_t framebuffer_display_kind = {&framebufferio_framebufferdisplay_type,
                                                        framebuffer_display_core, framebuffer_display_memory};
const bool registered = (display_stream_register_kind(&bus_display_kind),
                         display_stream_register_kind(&framebuffer_display_kind), true);
} // namespace
