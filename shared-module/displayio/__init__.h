// The display registry: displays and display buses outlive the program that
// made them (the console keeps showing after code.py ends), so they live in
// static slots outside the collected heap, one display slot and one bus
// slot.  The registry claims slots for constructors, knows which display is
// the primary one, releases displays (displayio.release_displays() and the
// end of every run), tells the collector what they reference and refreshes
// them in the background.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared/runtime/undo_on_raise.h"

// A slot: a display or bus object in place, its type pointer first, its
// type carrying the display-kind protocol (displayio/display_kind.h).
// Empty when the type pointer is null (never used) or the None type
// (released).
//
// Moving a program's bus into the bus slot.  A display bus (FourWire,
// I2CDisplayBus, SharpMemoryFramebuffer) points at the program's SPI or I2C
// object while the run that made it lasts.  When the bus outlives the run
// (its display is the primary one), the bus kind's `reset` copies that
// object by value into the `inline_bus` room of its own record, in
// displayio/bus_move.h and nowhere else:
//   - only an object on the collected heap that is not already the inline
//     copy is moved, and only at the end of a run, when no transfer is in
//     flight;
//   - the copy holds no pointer into the old object and no collected-heap
//     reference: its lock is made anew (free, nobody waiting) and the
//     pointers of a transfer in flight are cleared, so the copy depends on
//     nothing the sweep frees;
//   - the program's object is then marked moved (`..._mark_deinit`): its
//     finaliser leaves the hardware and the port-heap buffers to the copy,
//     and only the bus's own release (`deinit`) of the copy frees them.
//
// Display transactions and the program's bus lock, one rule for SPI and
// I2C: a display takes its bus only when nobody holds the bus's lock.  It
// asks first whether the lock is held (`has_lock`) and answers busy when
// it is, then tries the lock without waiting, and unlocks only a lock it
// took itself.  So a program that holds the lock makes the display skip or
// wait, even through the I2C lock, a mutex the interpreter's own thread
// could take again: a display transaction never takes it a second time
// and so never unlocks it under the program.
constexpr size_t DISPLAYIO_SLOT_WORDS = 512;
union primary_display_t {
    ql_obj_base_t display_base;
    uint32_t storage[DISPLAYIO_SLOT_WORDS];
};
union primary_display_bus_t {
    ql_obj_base_t bus_base;
    uint32_t storage[DISPLAYIO_SLOT_WORDS];
};

constexpr int DISPLAYIO_DISPLAY_SLOTS = 1;
constexpr int DISPLAYIO_BUS_SLOTS = 1;
extern primary_display_t displays[DISPLAYIO_DISPLAY_SLOTS];
extern primary_display_bus_t display_buses[DISPLAYIO_BUS_SLOTS];
extern int primary_display_number;

// The slot zeroed and typed None, or null when it is occupied; the caller
// writes its own type pointer and constructs the object in place.
primary_display_t *allocate_display(void);
// RuntimeError "Too many displays" when occupied.
primary_display_t *allocate_display_or_raise(void);
primary_display_bus_t *allocate_display_bus(void);
// RuntimeError "Too many display busses; ..." when occupied.
primary_display_bus_t *allocate_display_bus_or_raise(void);

// Types the slot allocated above as `type` and runs construct, the object's
// construction in place.  When construct raises, the slot's kind releases
// what was taken so far (from a slot that started zeroed) and the slot is
// empty again before the exception goes on: a display or bus that fails to
// start keeps no slot, pin or bus.
template <typename Construct>
void displayio_construct_in_slot(ql_obj_base_t *base, const ql_obj_type_t *type, Construct &&construct);
// The kind's release, then the slot marked empty.
void displayio_release_slot(ql_obj_base_t *base);

// Releases every display and bus except, with keep_primary, the primary
// display and its bus; with no primary display left the console stops.
void common_hal_displayio_release_displays_impl(bool keep_primary);
void common_hal_displayio_release_displays(void);
// At the end of every run, before the heap is swept: keeps only the primary
// display and its bus, and gives the kept display the console again.
void reset_displays(void);
// The background step: each occupied display slot's own, unless Ctrl-C or
// an auto-reload is pending.
void displayio_background(void);
// Marks what the objects in the slots reference.
void displayio_gc_collect(void);

ql_obj_t common_hal_displayio_get_primary_display(void);
// None forgets the primary display; otherwise the object must be the display
// in a slot (TypeError otherwise, and nothing changes).
void common_hal_displayio_set_primary_display(ql_obj_t display);
// Makes the display in the first slot primary when none is chosen.
void common_hal_displayio_auto_primary_display(void);
// The wait loop's idle step after a run: a primary display that refreshes
// only when asked and shows the console is refreshed once it may be.
// Answers the milliseconds until it wants the next step, 0 when it wants
// none (refreshed, or nothing to refresh).
uint32_t displayio_idle(void);

template <typename Construct>
void displayio_construct_in_slot(ql_obj_base_t *base, const ql_obj_type_t *type, Construct &&construct) {
    base->type = type;
    run_or_undo(construct, [&] { displayio_release_slot(base); });
}
