// No display stream is built yet: drawn areas go nowhere.
#include "supervisor/shared/web_workflow/display_stream.h"

void display_stream_area_updated(displayio_display_core_t *display, const displayio_area_t *area) {
    (void)display;
    (void)area;
}
