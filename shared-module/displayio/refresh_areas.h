// The refresh loop every display kind that draws area by area shares: which
// areas a refresh draws, clipped to the display, and what a refresh that
// could not finish leaves for the next one.  The kind supplies only how to
// draw one clipped area, and what it does around them.
#pragma once
#include "py/nlr.h"
#include "py/qlstate.h"
#include "shared-module/displayio/display_core.h"

enum displayio_refresh_t : uint8_t {
    DISPLAYIO_REFRESH_UNDER_WAY,   // another refresh of the core is running: nothing was drawn
    DISPLAYIO_REFRESH_DRAWN,       // every area was drawn (there may have been none)
    DISPLAYIO_REFRESH_INCOMPLETE,  // an area could not be drawn; the next refresh draws everything
    DISPLAYIO_REFRESH_STOPPED,     // the kind stopped before the first area; the next refresh draws everything
};

// Starts a refresh of the core and draws its areas: the whole display after
// a full-refresh request, otherwise the root group's dirty areas (none
// without a root group).  When there are any, begin(const displayio_area_t
// *areas) runs first and answers the areas to draw: the same ones, others
// (a display written only whole answers its whole area), or none to stop
// the refresh there.  Each area is clipped to the display (areas outside it
// are skipped) and given to draw_area(const displayio_area_t *), which
// answers false when it could not draw it (the bus was lost, the device
// refused a write): the loop then stops.  After the areas drawn() runs,
// then the refresh finishes.  A refresh stopped or left incomplete marks
// the next one full, since the core's finish took the dirty areas.  An
// exception out of any step ends the refresh the same way, then goes on.
template <typename Begin, typename DrawArea, typename Drawn>
displayio_refresh_t displayio_refresh_areas(displayio_display_core_t *core, Begin &&begin, DrawArea &&draw_area,
                                            Drawn &&drawn) {
    core->refresh_found_areas = true;
    if (!displayio_display_core_start_refresh(core)) {
        return DISPLAYIO_REFRESH_UNDER_WAY;
    }
    nlr_jump_callback_node_call_function_1_t abandon = {{}, displayio_display_core_abandon_refresh, core};
    nlr_push_jump_callback(&abandon.callback, ql_call_function_1_from_nlr_jump_callback);
    const displayio_area_t *areas = nullptr;
    if (core->full_refresh) {
        core->area.next = nullptr;
        areas = &core->area;
    } else if (core->current_group.get() != nullptr) {
        areas = displayio_group_get_refresh_areas(core->current_group.get(), nullptr);
    }
    core->refresh_found_areas = areas != nullptr;
    displayio_refresh_t result = DISPLAYIO_REFRESH_DRAWN;
    if (areas != nullptr) {
        areas = begin(areas);
        if (areas == nullptr) {
            result = DISPLAYIO_REFRESH_STOPPED;
        }
    }
    if (areas != nullptr) {
        for (const displayio_area_t *area = areas; area != nullptr; area = area->next.get()) {
            displayio_area_t clipped;
            if (displayio_display_core_clip_area(core, area, &clipped) && !draw_area(&clipped)) {
                result = DISPLAYIO_REFRESH_INCOMPLETE;
                break;
            }
        }
        drawn();
    }
    displayio_display_core_finish_refresh(core);
    nlr_pop_jump_callback(false);
    if (result != DISPLAYIO_REFRESH_DRAWN) {
        core->full_refresh = true;
    }
    return result;
}

template <typename DrawArea, typename Drawn>
displayio_refresh_t displayio_refresh_areas(displayio_display_core_t *core, DrawArea &&draw_area, Drawn &&drawn) {
    return displayio_refresh_areas(
        core, [](const displayio_area_t *areas) { return areas; }, draw_area, drawn);
}

template <typename DrawArea>
displayio_refresh_t displayio_refresh_areas(displayio_display_core_t *core, DrawArea &&draw_area) {
    return displayio_refresh_areas(core, draw_area, [] {});
}
