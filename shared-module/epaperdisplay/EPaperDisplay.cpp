// The e-paper display: command sequences, waking the controller, writing
// the changed areas plane by plane, the update that follows with its end
// by busy pin or time, and its life in the display slot.
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"

#include <algorithm>
#include <cstring>

#include "py/misc.h"
#include "py/port_memory.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/time/__init__.h"
#include "shared-module/digitalio/pins.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/command_sequence.h"
#include "shared-module/displayio/display_waits.h"
#include "shared-module/displayio/draw_chunks.h"
#include "shared-module/displayio/refresh_areas.h"
#include "shared-module/displayio/rotation.h"
#include "shared-module/displayio/show_console.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"

// Drives an e-paper panel whose slow update runs on after the pixels are sent. A refresh first
// checks the busy state, the frame interval and the bus, then wakes the controller with a reset
// and the start sequence, streams the changed areas chunk by chunk into one or two RAM planes, and
// sends the refresh sequence. From there the refreshing flag marks the running update until the
// background step sees it end and sends the stop sequence. One timestamp, set at wake and again at
// update start, serves both the timed end and the minimum interval between refreshes.
static_assert(sizeof(epaperdisplay_epaperdisplay_obj_t) <= sizeof(primary_display_t), "the record lives in its slot");

using self_t = epaperdisplay_epaperdisplay_obj_t;

namespace {

// Decides how the end of an update is found: by reading the pin when one is held, otherwise by
// elapsed time.
bool has_busy_pin(epaperdisplay_epaperdisplay_obj_t *self) {
    return digitalio_holds_pin_in_place(&self->busy);
}

// The busy level is configurable, so the pin is compared with busy_state rather than taken as
// active high. This reads the pin, so callers check has_busy_pin first.
bool busy_now(epaperdisplay_epaperdisplay_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_value(&self->busy) == self->busy_state;
}

// While the panel signals busy, unless the wait gives way.
void wait_for_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    // The order of the tests matters: without a pin the loop ends before any read, and the wait
    // turn is taken only while the panel is still busy. A return therefore does not prove that the
    // panel is idle.
    while (has_busy_pin(self) && busy_now(self) && displayio_wait_turn()) {
    }
}

// Walks the packed entries one at a time, each in its own transaction: command byte, data, then
// the entry's delay. Callers pass true for should_wait_for_busy when waking; the refresh sequence
// passes false, because waiting there would block for the whole update. The rest of the sequence
// is dropped without a result when the bus is lost, the wait gives way or an interrupt is pending.
void send_command_sequence(epaperdisplay_epaperdisplay_obj_t *self, bool should_wait_for_busy,
                           const epaperdisplay_sequence_t *sequence) {
    displayio_sequence_entry_t entry;
    // The decoder fills in the entry and the position of the one after it, and ends the loop when
    // it finds no further entry. An empty sequence sends nothing.
    for (uint32_t pos = 0; displayio_sequence_entry(sequence->bytes, sequence->length, pos,
                                                   self->two_byte_sequence_length, &entry);
         pos = entry.next) {
        while (!displayio_display_bus_begin_transaction(&self->bus)) {
            if (displayio_display_bus_lost(&self->bus) || !displayio_wait_turn()) {
                return;
            }
        }
        display_bus_run_begun(self->bus.bus, self->bus.end_transaction, [&] {
            self->bus.send(self->bus.bus, DISPLAY_COMMAND, self->chip_select, &entry.command, 1);
            self->bus.send(self->bus.bus, DISPLAY_DATA, self->chip_select, sequence->bytes + entry.data_offset,
                           entry.data_length);
        });
        // The delay comes after the transaction has ended, so the bus is not held during it, and
        // before the busy check, so the pin is read once the entry's own pause is over.
        common_hal_time_delay_ms(entry.delay_ms);
        if (should_wait_for_busy) {
            wait_for_busy(self);
        }
        if (ql_hal_is_interrupted()) {
            return;
        }
    }
}

// Keeps a copy of a sequence on the port heap (the program's buffer dies
// with the run while the display may live on).
void keep_sequence(epaperdisplay_sequence_t *kept, const uint8_t *bytes, uint16_t length) {
    uint8_t *copy = nullptr;
    if (length > 0) {
        copy = static_cast<uint8_t *>(port_malloc(length, false));
        if (copy == nullptr) {
            // Raised before the old copy is touched, so a failed allocation leaves the previous
            // sequence in place.
            m_malloc_fail(length);
        }
        memcpy(copy, bytes, length);
    }
    // The old buffer is freed only after the new bytes are copied, which also keeps the call valid
    // if the source is the old buffer itself. With length 0 the kept sequence becomes null and
    // empty.
    port_free(kept->bytes);
    kept->bytes = copy;
    kept->length = length;
}

void free_sequences(epaperdisplay_epaperdisplay_obj_t *self) {
    for (epaperdisplay_sequence_t *sequence : {&self->start_sequence, &self->stop_sequence, &self->refresh_sequence}) {
        port_free(sequence->bytes);
        sequence->bytes = nullptr;
        sequence->length = 0;
    }
}

// Wakes the controller: reset pulse, start-up wait, start sequence.  Not
// while a program holds the bus.
void wake(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!displayio_display_bus_is_free(&self->bus)) {
        return;
    }
    // Stamped before the reset, so the frame interval counts from the wake even if no update
    // follows. When the bus is held, the early return leaves both the stamp and the panel
    // unchanged.
    self->last_wake_or_update_ms = supervisor_ticks_ms64();
    self->bus.bus_reset(self->bus.bus);
    common_hal_time_delay_ms(self->start_up_time_ms);
    send_command_sequence(self, true, &self->start_sequence);
}

// Starts the panel's update.  A running update (possible without a busy
// pin) already holds the tick request, so it is not made twice.
void start_update(epaperdisplay_epaperdisplay_obj_t *self) {
    // The refreshing flag and the time are set after the sequence has gone out, so a timed update
    // is measured from the end of its commands, including their delays.
    send_command_sequence(self, false, &self->refresh_sequence);
    if (!self->refreshing) {
        supervisor_enable_tick();
    }
    self->refreshing = true;
    self->last_wake_or_update_ms = supervisor_ticks_ms64();
}

// Gives back the one tick request taken by start_update; the flag keeps the two balanced however
// often this is called. It is cleared before the stop sequence is sent, so a call arriving during
// that sequence returns at once.
void end_update(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!self->refreshing) {
        return;
    }
    supervisor_disable_tick();
    self->refreshing = false;
    send_command_sequence(self, false, &self->stop_sequence);
}

void background(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!self->refreshing) {
        return;
    }
    // With a busy pin the elapsed time is ignored. Without one the update ends once more than
    // refresh_time milliseconds have passed: with 15000 stored, it is still running at 15000 and
    // done at 15001.
    bool done = has_busy_pin(self) ? !busy_now(self)
                                   : supervisor_ticks_ms64() - self->last_wake_or_update_ms > self->refresh_time;
    if (done) {
        end_update(self);
    }
}

// Sends a command that starts a write to the panel's RAM; false when the
// bus was lost.
bool send_ram_command(epaperdisplay_epaperdisplay_obj_t *self, uint16_t ram_command) {
    uint8_t command = (uint8_t)ram_command;
    return displayio_display_bus_transaction(&self->bus, [&] {
        self->bus.send(self->bus.bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
    });
}

// A six- or seven-colour panel is first written with colour 7 everywhere,
// from where the start sequence left its RAM pointer.
void clean_area(epaperdisplay_epaperdisplay_obj_t *self) {
    uint8_t row_chunk[256];
    // Two pixels share a byte at four bits each, so 0x77 is colour 7 twice.
    memset(row_chunk, 0x77, sizeof(row_chunk));
    size_t row_bytes = self->core.width / 2;
    if (!send_ram_command(self, self->write_black_ram_command)) {
        return;
    }
    // Each row is its own transaction, so the bus is released between rows. A row 600 pixels wide
    // takes 300 bytes, sent as 256 and then 44. A lost bus ends the cleaning early.
    for (uint16_t y = 0; y < self->core.height; y++) {
        bool taken = displayio_display_bus_transaction(&self->bus, [&] {
            for (size_t sent = 0; sent < row_bytes; sent += sizeof(row_chunk)) {
                size_t n = std::min(sizeof(row_chunk), row_bytes - sent);
                self->bus.send(self->bus.bus, DISPLAY_DATA, self->chip_select, row_chunk, (uint32_t)n);
            }
        });
        if (!taken) {
            return;
        }
    }
}

// Sets up the colour space for one plane; false when the plane is not
// rendered (it stays zero bits).
bool prepare_plane(epaperdisplay_epaperdisplay_obj_t *self, int plane) {
    _displayio_colorspace_t *colorspace = &self->core.colorspace;
    if (!self->acep) {
        colorspace->grayscale = true;
        colorspace->grayscale_bit = 7;
    }
    if (plane == 0) {
        return true;
    }
    if (self->grayscale) {
        colorspace->grayscale_bit = 6;
        return true;
    }
    if (colorspace->tricolor) {
        colorspace->grayscale = false;
        return true;
    }
    return colorspace->sixcolor || colorspace->sevencolor;
}

// Writes one plane of a clipped area: its window (when the bus has a row
// command), its RAM command, then its chunks in RAM order, inverted when
// the panel counts its bits the other way.  False when the bus was lost.
bool draw_plane(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *clipped, int plane) {
    if (self->bus.row_command != NO_COMMAND) {
        // The window call takes a non-const area, so it gets a copy and the clipped area stays
        // intact for the next plane and for the chunk plan.
        displayio_area_t region = *clipped;
        displayio_display_bus_set_region_to_update(&self->bus, &self->core, &region);
    }
    if (!send_ram_command(self, plane == 0 ? self->write_black_ram_command : self->write_color_ram_command)) {
        return false;
    }
    bool inverted = plane == 0 ? self->black_bits_inverted : self->color_bits_inverted;
    // A null renderer stands for a plane that is not rendered. Its zero bits still go out, because
    // the panel's RAM would otherwise keep old content, and they become ones when the plane is
    // inverted.
    displayio_display_core_t *renderer = prepare_plane(self, plane) ? &self->core : nullptr;
    const _displayio_colorspace_t *colorspace = &self->core.colorspace;
    displayio_chunks_t chunks;
    displayio_chunks_plan_along_rows(&chunks, clipped, colorspace);
    auto write_chunk = [&](const displayio_area_t *chunk, uint32_t *pixels, bool, const uint32_t *) {
        if (inverted) {
            // The whole buffer is flipped, whatever the chunk's size; the number of bytes sent is
            // worked out separately from the chunk's area.
            for (size_t i = 0; i < DISPLAYIO_CHUNK_WORDS; i++) {
                pixels[i] = ~pixels[i];
            }
        }
        return displayio_display_bus_transaction(&self->bus, [&] {
            self->bus.send(self->bus.bus, DISPLAY_DATA, self->chip_select, reinterpret_cast<uint8_t *>(pixels),
                           displayio_chunk_bytes(chunk, colorspace));
        });
    };
    uint32_t buffer[DISPLAYIO_CHUNK_WORDS];
    uint32_t mask[DISPLAYIO_CHUNK_MASK_WORDS];
    return displayio_draw_chunks(renderer, &chunks, buffer, DISPLAYIO_CHUNK_WORDS, mask, DISPLAYIO_CHUNK_MASK_WORDS,
                                 write_chunk);
}

// Writes one clipped area into each plane; false when the bus was lost.
bool draw_area(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *clipped) {
    // The second plane exists only when the panel has a colour RAM command. Each plane is a full
    // pass over the area, so the pixels are rendered again rather than stored between passes.
    int planes = self->write_color_ram_command != NO_COMMAND ? 2 : 1;
    for (int plane = 0; plane < planes; plane++) {
        if (!draw_plane(self, clipped, plane)) {
            return false;
        }
    }
    return true;
}

// Before the first area: a six- or seven-colour panel cleaned (woken,
// written with colour 7, updated, waited for), then the controller woken
// for the image, which goes out whole when the bus cannot address rows.  A
// Ctrl-C by then stops the refresh.
const displayio_area_t *begin_image(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *areas) {
    if (self->acep) {
        wake(self);
        clean_area(self);
        start_update(self);
        // The cleaning update has to finish before the image is written, so this loop calls the
        // background step itself to detect the end. It also stops when the wait gives way, which
        // is why the interrupt check follows.
        while (self->refreshing && displayio_wait_turn()) {
            background(self);
        }
    }
    if (ql_hal_is_interrupted()) {
        // Null tells the refresh loop that there is nothing to draw.
        return nullptr;
    }
    wake(self);
    if (self->bus.row_command == NO_COMMAND) {
        // The core's own area covers the whole display. Its link is cleared so that the list holds
        // this one entry and no leftover from an earlier list is followed.
        self->core.area.next = nullptr;
        return &self->core.area;
    }
    return areas;
}

// The order matters: a running update is waited for and ended first, since that needs the busy
// pin, the bus and the stop sequence, and gives back the tick request. The core, the pin and the
// sequences are let go afterwards.
void release(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->refreshing) {
        wait_for_busy(self);
        end_update(self);
    }
    release_display_core(&self->core);
    digitalio_release_in_place(&self->busy);
    free_sequences(self);
}

void reset(epaperdisplay_epaperdisplay_obj_t *self) {
    displayio_display_core_show_console(&self->core);
    // Makes the next refresh cover the whole display instead of the changed areas.
    self->core.full_refresh = true;
}

// The sequences need no marking here because their copies live on the port heap, outside the
// collector.
void collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}

void *bus_of(epaperdisplay_epaperdisplay_obj_t *self) {
    return QL_OBJ_TO_PTR(self->bus.bus);
}

} // namespace

// Not streamed; refreshed only when asked, and once after a run when it
// shows the console.
const displayio_kind_p_t epaperdisplay_epaperdisplay_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .core = displayio_kind_core<self_t>,
    .refresh = displayio_kind_op<self_t, common_hal_epaperdisplay_epaperdisplay_refresh>,
    .background = displayio_kind_op<self_t, background>,
    .release = displayio_kind_op<self_t, release>,
    .reset = displayio_kind_op<self_t, reset>,
    .collect_ptrs = displayio_kind_op<self_t, collect_ptrs>,
    .bus = displayio_kind_op<self_t, bus_of>,
    .refresh_wait = displayio_kind_op<self_t, common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh>,
};

// Chooses the pixel format from the panel's options. A highlight colour without a separate colour
// RAM packs two bits per pixel into one plane; with a colour RAM it stays at one bit in each of
// two planes. Six- and seven-colour panels use four bits. The greyscale option is switched off in
// the two-bit and four-bit cases.
void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *args) {
    bool advanced = args->acep || args->spectra6;
    bool highlight = args->highlight_color != 0 || args->highlight_color2 != 0;
    bool color_ram = args->write_color_ram_command != NO_COMMAND;
    _displayio_colorspace_t *colorspace = &self->core.colorspace;
    // One highlight colour makes the panel tricolour and a second makes it four-colour, so the two
    // flags are never both set. Zero means no colour given.
    colorspace->tricolor = args->highlight_color != 0 && args->highlight_color2 == 0;
    colorspace->fourcolor = args->highlight_color != 0 && args->highlight_color2 != 0;
    if (args->highlight_color != 0) {
        colorspace->tricolor_hue = displayio_colorconverter_compute_hue(args->highlight_color);
    }
    if (colorspace->fourcolor) {
        colorspace->fourcolor_hue = displayio_colorconverter_compute_hue(args->highlight_color2);
    }
    colorspace->sixcolor = args->spectra6;
    colorspace->sevencolor = args->acep;
    self->acep = advanced;
    uint16_t depth = 1;
    bool core_grayscale = true;
    self->grayscale = args->grayscale;
    if (highlight && !color_ram) {
        depth = 2;
        core_grayscale = false;
        self->grayscale = false;
    } else if (advanced) {
        depth = 4;
        core_grayscale = false;
        self->grayscale = false;
    }
    displayio_display_core_construct(&self->core, args->width, args->height, args->rotation, depth, core_grayscale,
                                     true, 1, true, true);
    displayio_display_bus_construct(&self->bus, args->bus, args->ram_width, args->ram_height, args->colstart,
                                    args->rowstart, args->set_column_window_command, args->set_row_window_command,
                                    args->set_current_column_command, args->set_current_row_command, false,
                                    args->always_toggle_chip_select, false, args->address_little_endian);
    self->write_black_ram_command = args->write_black_ram_command;
    self->black_bits_inverted = args->black_bits_inverted;
    self->write_color_ram_command = args->write_color_ram_command;
    self->color_bits_inverted = args->color_bits_inverted;
    self->busy_state = args->busy_state;
    // Seconds become milliseconds in a 16-bit field, so 15.5 is stored as 15500; values up to
    // 65.535 seconds fit.
    self->refresh_time = (uint16_t)(uint32_t)(args->refresh_time * 1000);
    self->refreshing = false;
    // Zero marks a display that has not been woken yet, which lets the first refresh go ahead
    // without waiting for the interval.
    self->last_wake_or_update_ms = 0;
    self->milliseconds_per_frame = (uint32_t)(args->seconds_per_frame * 1000);
    self->chip_select = args->always_toggle_chip_select ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    self->two_byte_sequence_length = args->two_byte_sequence_length;
    keep_sequence(&self->start_sequence, args->start_sequence, args->start_sequence_len);
    keep_sequence(&self->stop_sequence, args->stop_sequence, args->stop_sequence_len);
    keep_sequence(&self->refresh_sequence, args->refresh_sequence, args->refresh_sequence_len);
    self->start_up_time_ms = (uint16_t)(uint32_t)(args->start_up_time * 1000);
    digitalio_claim_in_place(&self->busy, args->busy_pin);
    displayio_display_core_set_root_group(&self->core, &brasswick_splash);
}

uint16_t common_hal_epaperdisplay_epaperdisplay_get_width(epaperdisplay_epaperdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_epaperdisplay_epaperdisplay_get_height(epaperdisplay_epaperdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_epaperdisplay_epaperdisplay_get_rotation(epaperdisplay_epaperdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation) {
    // The last argument is true when this display occupies the first slot.
    displayio_display_core_rotate(&self->core, rotation, &displays[0].display_base == &self->base);
}

ql_obj_t common_hal_epaperdisplay_epaperdisplay_get_bus(epaperdisplay_epaperdisplay_obj_t *self) {
    return self->bus.bus;
}

ql_obj_t common_hal_epaperdisplay_epaperdisplay_get_root_group(epaperdisplay_epaperdisplay_obj_t *self) {
    displayio_group_t *group = self->core.current_group.get();
    return group == nullptr ? ql_const_none : QL_OBJ_FROM_PTR(group);
}

bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self,
                                                           displayio_group_t *root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->last_wake_or_update_ms == 0) {
        return 0;
    }
    // Counts from the last wake or update, whichever came later. With an interval of 180000 ms and
    // 60000 elapsed, 120000 remain; at 180000 or beyond the result is 0.
    uint32_t elapsed = (uint32_t)(supervisor_ticks_ms64() - self->last_wake_or_update_ms);
    return elapsed <= self->milliseconds_per_frame ? self->milliseconds_per_frame - elapsed : 0;
}

bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    // Runs the background step first, so a finished update is ended here and the answer is
    // current.
    background(self);
    return self->refreshing;
}

// The new interval is measured against the existing timestamp, so it takes effect on the next
// query. The new start sequence is used at the next wake.
void epaperdisplay_epaperdisplay_change_refresh_mode_parameters(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence,
                                                                uint16_t start_sequence_len,
                                                                ql_float_t seconds_per_frame) {
    keep_sequence(&self->start_sequence, start_sequence, start_sequence_len);
    self->milliseconds_per_frame = (uint32_t)(seconds_per_frame * 1000);
}

// Returns false when the refresh cannot start now or drew nothing that counts, so the caller may
// try again later.
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // A finished update is ended here instead of waiting for the background step, so the stop
    // sequence goes out before the next wake. Without a busy pin a running update does not block
    // by itself; the frame interval below decides.
    if (self->refreshing && has_busy_pin(self)) {
        if (busy_now(self)) {
            return false;
        }
        end_update(self);
    }
    if (self->core.current_group.get() == nullptr) {
        // With no group to show there is nothing to send, and this counts as success.
        return true;
    }
    if (common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self) > 0) {
        return false;
    }
    // Checked before any drawing, because wake returns silently on a held bus and the areas would
    // then go to a controller that was not woken.
    if (!displayio_display_bus_is_free(&self->bus)) {
        return false;
    }
    // A lost bus still starts the update; the next refresh writes the areas
    // it kept from the panel.
    displayio_refresh_t result = displayio_refresh_areas(
        &self->core, [&](const displayio_area_t *areas) { return begin_image(self, areas); },
        [&](const displayio_area_t *clipped) { return draw_area(self, clipped); }, [&] { start_update(self); });
    return result == DISPLAYIO_REFRESH_DRAWN || result == DISPLAYIO_REFRESH_INCOMPLETE;
}
