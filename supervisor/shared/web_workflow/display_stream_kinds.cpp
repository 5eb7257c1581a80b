// The displays the stream can show: bus displays, read by rendering their
// root group through the display core.  Kept with the board's sources so
// that the registration always runs.
#include "shared-bindings/busdisplay/BusDisplay.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "supervisor/shared/web_workflow/display_stream_encoder.h"

namespace {
displayio_display_core_t *bus_display_core(void *display) {
    return &static_cast<busdisplay_busdisplay_obj_t *>(display)->core;
}

const display_stream_kind_t bus_display_kind = {&busdisplay_busdisplay_type, bus_display_core, nullptr};
const bool registered = (display_stream_register_kind(&bus_display_kind), true);
} // namespace
