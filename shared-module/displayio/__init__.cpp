// The display registry's slots, release, reset, collection and background
// step.
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/displayio/display_waits.h"

#include <cstring>

#include "py/modulehooks.h"
#include "py/objtype.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/reload.h"

// Keeps displays and display buses in static slots and drives whatever occupies them through the
// kind table found from the object's type, so nothing here depends on a concrete display class.
// Constructors claim a slot, release marks it None again, and the background, collection and idle
// steps pass over empty slots. The slot arrays and primary_display_number are the shared state: a
// release that keeps the primary reads the number to decide which display and which bus survive.
// The clean-up after a run releases first and resets what is left, buses before displays.
primary_display_t displays[DISPLAYIO_DISPLAY_SLOTS];
primary_display_bus_t display_buses[DISPLAYIO_BUS_SLOTS];
// An index into displays, or -1 when no display is chosen.
int primary_display_number = -1;
displayio_supervisor_work_t displayio_supervisor_work;

namespace {

bool slot_empty(const ql_obj_base_t *base) {
    if (base->type.get() == nullptr || base->type.get() == &ql_type_NoneType) {
        return true;
    }
    // An object can also report itself released while its type pointer is still in place, and its
    // slot is then free to claim. An object with no kind, or whose kind has no such check, counts
    // as occupied.
    const displayio_kind_p_t *kind = displayio_kind_of(base);
    return kind != nullptr && kind->released != nullptr && kind->released(const_cast<ql_obj_base_t *>(base));
}

template <typename Slot>
Slot *claim(Slot *slot) {
    ql_obj_base_t *base = reinterpret_cast<ql_obj_base_t *>(slot);
    if (!slot_empty(base)) {
        return nullptr;
    }
    // Clears what the last occupant left, so that undoing a failed construction meets zeroes and
    // not stale pointers. The None type keeps the slot empty until the caller writes its own type:
    // a second claim before that would hand out the same slot.
    memset(slot, 0, sizeof(*slot));
    base->type = &ql_type_NoneType;
    return slot;
}

using slot_op_t = void (*displayio_kind_p_t::*)(void *);

// Runs one operation of the kind in the slot, when occupied and the kind
// has it.
void run_slot_op(ql_obj_base_t *base, slot_op_t op) {
    // Emptiness is tested first because a released object may still carry its type, and its
    // operations must not run then.
    const displayio_kind_p_t *kind = slot_empty(base) ? nullptr : displayio_kind_of(base);
    if (kind != nullptr && kind->*op != nullptr) {
        (kind->*op)(base);
    }
}

} // namespace

const displayio_kind_p_t *displayio_kind_of(const ql_obj_base_t *base) {
    if (base->type.get() == nullptr) {
        return nullptr;
    }
    ql_obj_t obj = QL_OBJ_FROM_PTR(const_cast<ql_obj_base_t *>(base));
    return static_cast<const displayio_kind_p_t *>(ql_proto_get(QL_QSTR_protocol_display_kind, &obj));
}

void displayio_release_slot(ql_obj_base_t *base) {
    const displayio_kind_p_t *kind = displayio_kind_of(base);
    if (kind != nullptr && kind->release != nullptr) {
        kind->release(base);
    }
    // Written last, since the kind can only be found while the object's own type is in place.
    base->type = &ql_type_NoneType;
}

primary_display_t *allocate_display(void) {
    return claim(&displays[0]);
}

primary_display_t *allocate_display_or_raise(void) {
    primary_display_t *slot = allocate_display();
    if (slot == nullptr) {
        ql_raise_RuntimeError(QL_MSG(too_many_displays));
    }
    return slot;
}

primary_display_bus_t *allocate_display_bus(void) {
    return claim(&display_buses[0]);
}

primary_display_bus_t *allocate_display_bus_or_raise(void) {
    primary_display_bus_t *slot = allocate_display_bus();
    if (slot == nullptr) {
        ql_raise_RuntimeError(QL_MSG(too_many_display_busses));
    }
    return slot;
}

void common_hal_displayio_release_displays_impl(bool keep_primary) {
    // With the number at -1 the index test below matches no slot, so the same loops release
    // everything.
    if (!keep_primary) {
        primary_display_number = -1;
    }
    // Learned while walking the displays, which is why they come before the buses. It stays null
    // when no primary display is met, and then no occupied bus is spared.
    void *primary_bus = nullptr;
    for (int i = 0; i < DISPLAYIO_DISPLAY_SLOTS; i++) {
        ql_obj_base_t *base = &displays[i].display_base;
        if (slot_empty(base)) {
            continue;
        }
        if (i == primary_display_number) {
            const displayio_kind_p_t *kind = displayio_kind_of(base);
            if (kind != nullptr && kind->bus != nullptr) {
                primary_bus = kind->bus(base);
            }
            continue;
        }
        displayio_release_slot(base);
    }
    for (int i = 0; i < DISPLAYIO_BUS_SLOTS; i++) {
        ql_obj_base_t *base = &display_buses[i].bus_base;
        if (!slot_empty(base) && base != primary_bus) {
            displayio_release_slot(base);
        }
    }
    if (primary_display_number == -1) {
        supervisor_stop_terminal();
    }
}

void common_hal_displayio_release_displays(void) {
    common_hal_displayio_release_displays_impl(false);
}

// The clean-up after a run: its waits on the panels (a display left
// updating, a bus the program kept locked) give way as the supervisor's do.
void reset_displays(void) {
    displayio_supervisor_work_begin();
    common_hal_displayio_release_displays_impl(true);
    for (int i = 0; i < DISPLAYIO_BUS_SLOTS; i++) {
        ql_obj_base_t *base = &display_buses[i].bus_base;
        // A bus that reports itself released may still carry its old type, and a slot never used
        // has a null one; both are brought to the None form here.
        if (slot_empty(base)) {
            base->type = &ql_type_NoneType;
        }
        run_slot_op(base, &displayio_kind_p_t::reset);
    }
    // The kept display is reset after its bus, so its reset finds the bus already in its state for
    // the time between runs.
    for (int i = 0; i < DISPLAYIO_DISPLAY_SLOTS; i++) {
        run_slot_op(&displays[i].display_base, &displayio_kind_p_t::reset);
    }
    displayio_supervisor_work_end();
}

void displayio_background(void) {
    if (ql_hal_is_interrupted() || autoreload_ready()) {
        return;
    }
    for (int i = 0; i < DISPLAYIO_DISPLAY_SLOTS; i++) {
        run_slot_op(&displays[i].display_base, &displayio_kind_p_t::background);
    }
}

void displayio_gc_collect(void) {
    for (int i = 0; i < DISPLAYIO_BUS_SLOTS; i++) {
        run_slot_op(&display_buses[i].bus_base, &displayio_kind_p_t::collect_ptrs);
    }
    for (int i = 0; i < DISPLAYIO_DISPLAY_SLOTS; i++) {
        run_slot_op(&displays[i].display_base, &displayio_kind_p_t::collect_ptrs);
    }
}

ql_obj_t common_hal_displayio_get_primary_display(void) {
    if (primary_display_number < 0 || primary_display_number >= DISPLAYIO_DISPLAY_SLOTS) {
        return ql_const_none;
    }
    ql_obj_base_t *base = &displays[primary_display_number].display_base;
    // Releasing a single slot does not touch primary_display_number, so the number can point at a
    // slot that has since become empty.
    if (slot_empty(base)) {
        return ql_const_none;
    }
    return QL_OBJ_FROM_PTR(base);
}

void common_hal_displayio_set_primary_display(ql_obj_t display) {
    if (display == ql_const_none) {
        primary_display_number = -1;
        return;
    }
    for (int i = 0; i < DISPLAYIO_DISPLAY_SLOTS; i++) {
        ql_obj_base_t *base = &displays[i].display_base;
        if (slot_empty(base)) {
            break;
        }
        // The cast reaches the native object inside an instance of a Python subclass. Comparing
        // addresses then accepts only the display living in this slot, not another object of the
        // same type.
        if (ql_obj_cast_to_native_base(display, QL_OBJ_FROM_PTR(base->type.get())) == QL_OBJ_FROM_PTR(base)) {
            primary_display_number = i;
            return;
        }
    }
    ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), QL_QSTR_Display, QL_QSTR_AnyDisplay, QL_QSTR_None,
                            (qstr)ql_obj_get_type(display)->name);
}

void common_hal_displayio_auto_primary_display(void) {
    if (primary_display_number == -1 && !slot_empty(&displays[0].display_base)) {
        primary_display_number = 0;
    }
}

uint32_t displayio_idle(void) {
    ql_obj_base_t *base = &displays[0].display_base;
    const displayio_kind_p_t *kind = slot_empty(base) ? nullptr : displayio_kind_of(base);
    // Only a kind with a refresh_wait operation that is showing the console's own group goes on; a
    // display showing a program's group is left as it is.
    if (kind == nullptr || kind->refresh_wait == nullptr || kind->core(base)->current_group.get() != &brasswick_splash) {
        return 0;
    }
    uint32_t wait = kind->refresh_wait(base);
    if (wait > 0) {
        return wait;
    }
    displayio_supervisor_work_begin();
    bool done = kind->refresh(base);
    displayio_supervisor_work_end();
    // A refresh that did not happen answers 1, because 0 would tell the wait loop that nothing is
    // left to do.
    return done ? 0 : 1;
}

// The displays are released after the exit callbacks at every clean-up
// (py/modulehooks.txt), step with the background tick, keep what their
// slots reference alive and refresh in the wait after a run.
QL_REGISTER_MODULE_HOOKS(displayio, .cleanup = reset_displays, .background = displayio_background,
                         .gc = displayio_gc_collect, .idle = displayio_idle);
