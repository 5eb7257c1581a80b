// The display bus core: binding by bus type, transactions and the RAM
// window commands.
#include "shared-module/displayio/bus_core.h"

#include "py/nlr.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-bindings/util/util.h"

namespace {

// Binds a display to its bus by copying one row of operations into the display's record, after
// which transactions go through those pointers. A transaction first checks that the bus is not
// lost, then begins it, runs its body and ends it even when the body raises. Opening the RAM
// window sends the column axis and then the row axis this way, and a refused column stops the row.
// A bus that cannot be taken is reported as false, while the validation and live checks raise.
struct bus_kind_t {
    const ql_obj_type_t *type;
    display_bus_bus_reset bus_reset;
    display_bus_bus_free bus_free;
    display_bus_begin_transaction begin_transaction;
    display_bus_send send;
    display_bus_end_transaction end_transaction;
    display_bus_collect_ptrs collect_ptrs;
    display_bus_deinited deinited;
};

// The entries must follow the field order of bus_kind_t. Several operations share one signature,
// such as bus_reset, bus_free, begin_transaction and deinited, so the compiler would accept two of
// them swapped.
const bus_kind_t bus_kinds[] = {
    {&fourwire_fourwire_type, common_hal_fourwire_fourwire_reset, common_hal_fourwire_fourwire_bus_free,
     common_hal_fourwire_fourwire_begin_transaction, common_hal_fourwire_fourwire_send,
     common_hal_fourwire_fourwire_end_transaction, common_hal_fourwire_fourwire_collect_ptrs,
     common_hal_fourwire_fourwire_deinited},
    {&i2cdisplaybus_i2cdisplaybus_type, common_hal_i2cdisplaybus_i2cdisplaybus_reset,
     common_hal_i2cdisplaybus_i2cdisplaybus_bus_free, common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction,
     common_hal_i2cdisplaybus_i2cdisplaybus_send, common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction,
     common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs, common_hal_i2cdisplaybus_i2cdisplaybus_deinited},
};

// Subclasses are not accepted: the kind is the exact type.
const bus_kind_t *kind_of(ql_obj_t bus) {
    // Null and values that are not heap-style objects go straight to the error. The function never
    // returns null, so callers use the result unchecked.
    if (bus != QL_OBJ_NULL && ql_obj_is_obj(bus)) {
        const ql_obj_type_t *type = ql_obj_get_type(bus);
        for (const bus_kind_t &kind : bus_kinds) {
            if (kind.type == type) {
                return &kind;
            }
        }
    }
    ql_raise_ValueError(QL_MSG(unsupported_display_bus_type));
}

// Appends an address of one or two bytes.
void put_address(uint8_t *buffer, size_t *n, uint16_t address, bool two_bytes, bool little_endian) {
    if (!two_bytes) {
        buffer[(*n)++] = (uint8_t)address;
    } else if (little_endian) {
        // Address 0x0123 goes out as 0x23, 0x01 here and as 0x01, 0x23 in the branch below.
        buffer[(*n)++] = (uint8_t)address;
        buffer[(*n)++] = (uint8_t)(address >> 8);
    } else {
        buffer[(*n)++] = (uint8_t)(address >> 8);
        buffer[(*n)++] = (uint8_t)address;
    }
}

// One axis of the window: its command and start/end addresses, then the
// move of the write position when the controller has such a command.
// False when the bus could not be taken.
bool send_window_axis(displayio_display_bus_t *self, uint16_t command, uint16_t set_current_command,
                      uint16_t ram_size, uint16_t start, uint16_t end, bool is_row,
                      display_chip_select_behavior_t chip_select) {
    // Room for the longest case: one command byte and two addresses of two bytes.
    uint8_t buffer[5];
    size_t n = 0;
    display_byte_type_t byte_type = DISPLAY_DATA;
    // Here the command travels at the head of the address buffer, and the whole buffer is marked
    // as command bytes. Otherwise the command is sent by itself first, inside the transaction
    // below.
    if (self->data_as_commands) {
        byte_type = DISPLAY_COMMAND;
        buffer[n++] = (uint8_t)command;
    }
    bool two_bytes = ram_size > 255;
    put_address(buffer, &n, start, two_bytes, self->address_little_endian);
    // The area's end is exclusive but the controller is given the last address inside it: 0 to 128
    // sends 0 and 127.
    put_address(buffer, &n, (uint16_t)(end - 1), two_bytes, self->address_little_endian);
    if (self->SH1107_addressing) {
        // Drops all that was put in so far, including a leading command byte, and sends only a
        // start position. Row 3 becomes 0xB3; column 0x25 becomes 0x12 and 0x05, its high and low
        // halves.
        n = 0;
        if (is_row) {
            buffer[n++] = (uint8_t)(0xB0 | start);
        } else {
            buffer[n++] = (uint8_t)(0x10 | ((start & 0xFF) >> 4));
            buffer[n++] = (uint8_t)(start & 0x0F);
        }
    }
    // Command and addresses share one transaction, so the bus is not given up between them.
    bool taken = displayio_display_bus_transaction(self, [&] {
        if (!self->data_as_commands) {
            uint8_t command_byte = (uint8_t)command;
            self->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &command_byte, 1);
        }
        self->send(self->bus, byte_type, chip_select, buffer, (uint32_t)n);
    });
    // Without a move command the window alone decides the answer; after a refused window the move
    // is not tried.
    if (!taken || set_current_command == NO_COMMAND) {
        return taken;
    }
    // A transaction of its own, which can be refused as well and then makes the whole axis answer
    // false. With two-byte addresses alone in the buffer, n is 4 and its first 2 bytes repeat the
    // start.
    return displayio_display_bus_transaction(self, [&] {
        uint8_t command_byte = (uint8_t)set_current_command;
        self->send(self->bus, DISPLAY_COMMAND, chip_select, &command_byte, 1);
        // The start address: the first half of the window bytes.
        self->send(self->bus, DISPLAY_DATA, chip_select, buffer, (uint32_t)(n / 2));
    });
}

} // namespace

void displayio_display_bus_validate(ql_obj_t bus) {
    if (kind_of(bus)->deinited(bus)) {
        raise_deinited_error();
    }
}

void displayio_display_bus_check_live(displayio_display_bus_t *self) {
    // The order matters: a null bus or one already marked None passes quietly, and deinited is
    // only asked of an object that still has a type of its own.
    if (self->bus != QL_OBJ_NULL && ql_obj_get_type(self->bus) != &ql_type_NoneType && self->deinited(self->bus)) {
        raise_deinited_error();
    }
}

void displayio_display_bus_construct(displayio_display_bus_t *self, ql_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t column_command,
                                     uint16_t row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian) {
    // Looked up before any field is written, so an unsupported bus raises with the record
    // untouched.
    const bus_kind_t *kind = kind_of(bus);
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = column_command;
    self->row_command = row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
    self->bus = bus;
    // These pointers belong to the exact type of the bus stored above; replacing the bus means
    // replacing them with it.
    self->bus_reset = kind->bus_reset;
    self->bus_free = kind->bus_free;
    self->begin_transaction = kind->begin_transaction;
    self->send = kind->send;
    self->end_transaction = kind->end_transaction;
    self->collect_ptrs = kind->collect_ptrs;
    self->deinited = kind->deinited;
}

bool displayio_display_bus_is_free(displayio_display_bus_t *self) {
    // No bus at all counts as free here but as lost below, so a free answer does not promise that
    // a transaction can begin.
    return self->bus == QL_OBJ_NULL || self->bus_free(self->bus);
}

bool displayio_display_bus_lost(displayio_display_bus_t *self) {
    return self->bus == QL_OBJ_NULL || ql_obj_get_type(self->bus) == &ql_type_NoneType || self->deinited(self->bus);
}

bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    // Rendering the pixels a transaction sends may run Python code (a
    // bitmap read from a file on a Python block device) that deinitialises
    // the bus: the bus is then lost, as one the program holds is.
    if (displayio_display_bus_lost(self)) {
        return false;
    }
    return self->begin_transaction(self->bus);
}

void displayio_display_bus_end_transaction(displayio_display_bus_t *self) {
    // Only for a transaction that did begin: the bus is not checked again here.
    self->end_transaction(self->bus);
}

void display_bus_run_begun(ql_obj_t bus, display_bus_end_transaction end, void (*body)(void *ctx), void *ctx) {
    nlr_buf_t nlr;
    // nlr_push answers 0 on the first pass; an exception raised in body comes back here with
    // another value and goes on below the block.
    if (nlr_push(&nlr) == 0) {
        body(ctx);
        // Popped before the end call, so an exception raised by end itself goes to the caller and
        // does not end the transaction twice.
        nlr_pop();
        end(bus);
        return;
    }
    end(bus);
    // The exception is stored and not raised, so the caller continues normally:
    // displayio_display_bus_transaction answers true even when its body was cut short.
    __atomic_store_n(&QL_STATE_THREAD(ql_pending_exception), nlr.ret_val, __ATOMIC_SEQ_CST);
}

void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *display,
                                                displayio_area_t *area) {
    // The offsets place the panel inside a larger controller RAM: with colstart 2, columns 0 to
    // 128 become 2 to 130.
    uint16_t x1 = (uint16_t)(area->x1 + self->colstart);
    uint16_t x2 = (uint16_t)(area->x2 + self->colstart);
    uint16_t y1 = (uint16_t)(area->y1 + self->rowstart);
    uint16_t y2 = (uint16_t)(area->y2 + self->rowstart);
    const _displayio_colorspace_t &colorspace = display->colorspace;
    // Below 8 bits addresses count bytes of packed pixels.
    if (colorspace.depth < 8) {
        // With depth 1 and one byte per cell this is 8, so columns 16 to 32 become bytes 2 to 4.
        // The division drops any remainder, so edges are expected on byte boundaries: an end of 20
        // would also become 2.
        uint16_t pixels_per_byte = (uint16_t)((8 / colorspace.depth) * colorspace.bytes_per_cell);
        // Only the axis along which pixels are packed into a byte is divided; the other keeps
        // counting single pixels.
        if (colorspace.pixels_in_byte_share_row) {
            x1 /= pixels_per_byte;
            x2 /= pixels_per_byte;
        } else {
            y1 /= pixels_per_byte;
            y2 /= pixels_per_byte;
        }
    }
    display_chip_select_behavior_t chip_select = (self->always_toggle_chip_select || self->data_as_commands)
                                                     ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                                     : CHIP_SELECT_UNTOUCHED;
    if (!send_window_axis(self, self->column_command, self->set_current_column_command, self->ram_width, x1, x2,
                          false, chip_select)) {
        return;
    }
    send_window_axis(self, self->row_command, self->set_current_row_command, self->ram_height, y1, y2, true,
                     chip_select);
}

void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self) {
    // A zeroed record that was not yet constructed has neither operation nor bus, and then there
    // is nothing to mark.
    if (self->collect_ptrs != nullptr && self->bus != QL_OBJ_NULL) {
        self->collect_ptrs(self->bus);
    }
}
