// The flood fill: a breadth-first fill of the 4-connected region holding the
// replaced value around a start point, over a queue of (x, y) tuples on the
// collected heap.  Background callbacks run after every filled pixel; a
// pending exception (Ctrl-C, a reload) ends the fill early.
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

static void enqueue(ql_obj_t queue, int16_t x, int16_t y) {
    ql_obj_t point[2] = {QL_OBJ_NEW_SMALL_INT(x), QL_OBJ_NEW_SMALL_INT(y)};
    ql_obj_list_append(queue, ql_obj_new_tuple(2, point));
}

void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *destination, int16_t x, int16_t y,
                                          uint32_t fill_color_value, uint32_t replaced_color_value) {
    if (replaced_color_value == INT32_MAX) {
        replaced_color_value = common_hal_displayio_bitmap_get_pixel(destination, x, y);
    }
    if (fill_color_value == replaced_color_value) {
        return;
    }
    int16_t width = (int16_t)destination->width;
    int16_t height = (int16_t)destination->height;
    ql_obj_t queue = ql_obj_new_list(0, nullptr);
    enqueue(queue, x, y);
    int16_t minx = x, maxx = x, miny = y, maxy = y;
    while (ql_obj_to_ptr<ql_obj_list_t>(queue)->len > 0) {
        ql_obj_t point = ql_obj_list_pop(queue, 0);
        ql_obj_items_t xy = ql_obj_get_items_fixed_n(point, 2);
        int16_t px = (int16_t)QL_OBJ_SMALL_INT_VALUE(xy[0]);
        int16_t py = (int16_t)QL_OBJ_SMALL_INT_VALUE(xy[1]);
        if (common_hal_displayio_bitmap_get_pixel(destination, px, py) != replaced_color_value) {
            continue;
        }
        minx = px < minx ? px : minx;
        maxx = px > maxx ? px : maxx;
        miny = py < miny ? py : miny;
        maxy = py > maxy ? py : maxy;
        displayio_bitmap_write_pixel(destination, px, py, fill_color_value);
        if (py > 0) {
            enqueue(queue, px, (int16_t)(py - 1));
        }
        if (px > 0) {
            enqueue(queue, (int16_t)(px - 1), py);
        }
        if (px + 1 < width) {
            enqueue(queue, (int16_t)(px + 1), py);
        }
        if (py + 1 < height) {
            enqueue(queue, px, (int16_t)(py + 1));
        }
        // The fill holds the bitmap and its queue: only what ends it is
        // taken in here, and no other code runs.
        ql_port_take_loop_input();
        if (ql_hal_is_interrupted()) {
            break;  // what was filled is still marked, so a shown bitmap is redrawn
        }
    }
    displayio_area_t dirty = {minx, miny, (int16_t)(maxx + 1), (int16_t)(maxy + 1), nullptr};
    displayio_bitmap_set_dirty_area(destination, &dirty);
}
