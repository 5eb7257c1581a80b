// Reading and writing a tile grid's cells, 8 or 16 bits wide as the grid
// stores them.  Shared by the grid's operations and its renderer.
#pragma once
#include <cstring>

#include "shared-module/displayio/TileGrid.h"

inline bool displayio_tilegrid_wide_cells(const displayio_tilegrid_t *self) {
    return self->tiles_in_bitmap >= 256;
}

inline uint16_t displayio_tilegrid_read_cell(const uint8_t *cells, bool wide, uint32_t index) {
    if (!wide) {
        return cells[index];
    }
    uint16_t tile;
    memcpy(&tile, cells + 2 * index, 2);
    return tile;
}

inline void displayio_tilegrid_write_cell(uint8_t *cells, bool wide, uint32_t index, uint16_t tile) {
    if (!wide) {
        cells[index] = (uint8_t)tile;
    } else {
        memcpy(cells + 2 * index, &tile, 2);
    }
}
