// The refresh loop every display kind that draws area by area shares: which
// areas a refresh draws, clipped to the display, and what a refresh that
// could not finish leaves for the next one.  The kind supplies only how to
// draw one clipped area.
#pragma once
#include "shared-module/displayio/display_core.h"

enum displayio_refresh_t : uint8_t {
    DISPLAYIO_REFRESH_UNDER_WAY,   // another refresh of the core is running: nothing was drawn
    DISPLAYIO_REFRESH_DRAWN,       // every area was drawn (there may have been none)
    DISPLAYIO_REFRESH_INCOMPLETE,  // an area could not be drawn; the next refresh draws everything
};

// Starts a refresh of the core and draws its areas: the whole display after
// a full-refresh request, otherwise the root group's dirty areas (none
// without a root group).  Each area is clipped to the display (areas
// outside it are skipped) and given to draw_area(const displayio_area_t *),
// which answers false when it could not draw it (the bus was lost, the
// device refused a write): the loop then stops and marks the next refresh
// full.  After the areas, when there were any, drawn() runs before the
// refresh finishes.
template <typename DrawArea, typename Drawn>
displayio_refresh_t displayio_refresh_areas(displayio_display_core_t *core, DrawArea &&draw_area, Drawn &&drawn) {
    if (!displayio_display_core_start_refresh(core)) {
        return DISPLAYIO_REFRESH_UNDER_WAY;
    }
    const displayio_area_t *areas = nullptr;
    if (core->full_refresh) {
        core->area.next = nullptr;
        areas = &core->area;
    } else if (core->current_group.get() != nullptr) {
        areas = displayio_group_get_refresh_areas(core->current_group.get(), nullptr);
    }
    bool complete = true;
    for (const displayio_area_t *area = areas; area != nullptr && complete; area = area->next.get()) {
        displayio_area_t clipped;
        if (displayio_display_core_clip_area(core, area, &clipped)) {
            complete = draw_area(&clipped);
        }
    }
    if (areas != nullptr) {
        drawn();
    }
    displayio_display_core_finish_refresh(core);
    if (!complete) {
        core->full_refresh = true;
        return DISPLAYIO_REFRESH_INCOMPLETE;
    }
    return DISPLAYIO_REFRESH_DRAWN;
}

template <typename DrawArea>
displayio_refresh_t displayio_refresh_areas(displayio_display_core_t *core, DrawArea &&draw_area) {
    return displayio_refresh_areas(core, draw_area, [] {});
}
