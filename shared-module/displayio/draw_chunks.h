// The loop every display kind draws one area with: each chunk of the plan
// rendered by the display core into the kind's buffer, then handed to the
// kind, which supplies only "write this chunk" (send it over its bus, copy
// it into frame memory, write it to the device).
#pragma once
#include <cstring>

#include "shared-module/displayio/chunks.h"
#include "shared-module/displayio/display_core.h"
#include "supervisor/background_callback.h"

// Renders the chunks one after the other into buffer (its first
// buffer_words words, and mask's first mask_words words, cleared before
// each) and calls write(const displayio_area_t *chunk, uint32_t *buffer,
// bool covered, const uint32_t *mask), where covered is the core's answer
// that every pixel was painted.  Without a core the chunks are not
// rendered and go out as zero bits (a plane the display has nothing to
// show in).  Background callbacks run after each chunk written.  False as
// soon as write answers false (the rest is not drawn).
template <typename Write>
bool displayio_draw_chunks(displayio_display_core_t *core, displayio_chunks_t *chunks, uint32_t *buffer,
                           size_t buffer_words, uint32_t *mask, size_t mask_words, Write &&write) {
    displayio_area_t chunk;
    while (displayio_chunks_next(chunks, &chunk)) {
        memset(buffer, 0, buffer_words * sizeof(buffer[0]));
        memset(mask, 0, mask_words * sizeof(mask[0]));
        bool covered = core != nullptr && displayio_display_core_fill_area(core, &chunk, mask, buffer);
        if (!write(&chunk, buffer, covered, mask)) {
            return false;
        }
        background_callback_run_all();
    }
    return true;
}
