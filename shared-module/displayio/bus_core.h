// The display bus core: how a bus display or an e-paper display talks to
// its bus.  The display holds a displayio_display_bus_t that binds it to a
// FourWire or an I2CDisplayBus through operations chosen once, by the bus
// object's exact type, and that knows how the controller wants its RAM
// window addressed.
#pragma once
#include <cstdint>
#include <type_traits>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

enum display_byte_type_t : uint8_t {
    DISPLAY_COMMAND = 0,
    DISPLAY_DATA = 1,
};

enum display_chip_select_behavior_t : uint8_t {
    CHIP_SELECT_UNTOUCHED = 0,
    CHIP_SELECT_TOGGLE_EVERY_BYTE = 1,
};

// A command field holding this sends no command.
constexpr uint16_t NO_COMMAND = 0x100;

typedef bool (*display_bus_bus_reset)(ql_obj_t bus);
typedef bool (*display_bus_bus_free)(ql_obj_t bus);
typedef bool (*display_bus_begin_transaction)(ql_obj_t bus);
typedef void (*display_bus_send)(ql_obj_t bus, display_byte_type_t byte_type,
                                 display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t data_length);
typedef void (*display_bus_end_transaction)(ql_obj_t bus);
typedef void (*display_bus_collect_ptrs)(ql_obj_t bus);
typedef bool (*display_bus_deinited)(ql_obj_t bus);

struct displayio_display_bus_t {
    ql_obj_t bus;
    display_bus_bus_reset bus_reset;
    display_bus_bus_free bus_free;
    display_bus_begin_transaction begin_transaction;
    display_bus_send send;
    display_bus_end_transaction end_transaction;
    display_bus_collect_ptrs collect_ptrs;
    display_bus_deinited deinited;
    uint16_t ram_width;  // above 255: two-byte column addresses
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// ValueError "Unsupported display bus type" unless the object's type is
// exactly FourWire or I2CDisplayBus; the deinitialised ValueError when the
// SPI or I2C bus under it was deinitialised.
void displayio_display_bus_validate(ql_obj_t bus);
// The deinitialised ValueError when the SPI or I2C bus under the display's
// bus was deinitialised since: a refresh the program asks for raises it
// where the background refresh only finds the bus never free.
void displayio_display_bus_check_live(displayio_display_bus_t *self);
// Whether the display's bus went away (released with the displays, or
// deinitialised with the SPI or I2C bus under it): it never becomes free
// again, so a wait for it ends.
bool displayio_display_bus_lost(displayio_display_bus_t *self);
void displayio_display_bus_construct(displayio_display_bus_t *self, ql_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t column_command,
                                     uint16_t row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
// False with no bus or a released one.
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);

// Every transaction ends on every exit.  body(ctx) runs inside a
// transaction already begun on `bus`, and `end` ends it whatever happens.
// An exception raised inside (a bus write raises a pending Ctrl-C) is made
// pending again once the transaction has ended: a display finishes what it
// began (its areas written, the update started) and the interpreter raises
// the exception at its next check.
void display_bus_run_begun(ql_obj_t bus, display_bus_end_transaction end, void (*body)(void *ctx), void *ctx);

template <typename Body>
void display_bus_run_begun(ql_obj_t bus, display_bus_end_transaction end, Body &&body) {
    using body_t = std::remove_reference_t<Body>;
    display_bus_run_begun(bus, end, [](void *ctx) { (*static_cast<body_t *>(ctx))(); }, &body);
}

// One transaction on a display's bus around body(): false, and body not
// run, when the bus cannot be taken now.
template <typename Body>
bool displayio_display_bus_transaction(displayio_display_bus_t *self, Body &&body) {
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    display_bus_run_begun(self->bus, self->end_transaction, body);
    return true;
}
// Opens the controller's RAM window for an area in controller coordinates;
// stops quietly where the bus cannot be taken.
void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *display,
                                                displayio_area_t *area);
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self);
