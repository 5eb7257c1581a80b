// A recording display bus for the wire-byte tests: it stands in for the
// FourWire operations the display bus core binds to, keeps every send with
// its byte type and chip-select handling, and can refuse transactions to
// play a program that holds the bus.  The hardware the displays touch
// (pins, PWM, waits, the tick) is faked beside it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "py/obj.h"
#include "shared-module/displayio/bus_core.h"

struct fake_send_t {
    display_byte_type_t byte_type;
    display_chip_select_behavior_t chip_select;
    std::vector<uint8_t> bytes;
};

struct fake_bus_t {
    ql_obj_base_t base;  // typed FourWire, so the core binds to the fake
};

extern fake_bus_t fake_bus;
extern std::vector<fake_send_t> fake_sends;
extern std::vector<uint32_t> fake_delays_ms;
// Transactions granted before the bus is refused (negative: never refused).
extern int fake_transactions_left;
// Then transactions refused before the bus is granted again (negative:
// refused for good).
extern int fake_refusals;
extern int fake_resets;
extern int fake_ticks_enabled;

// Also makes the console group anew on the current heap.
void fake_bus_clear(void);
void fake_console_group(void);
ql_obj_t fake_bus_obj(void);
// The sends as text: "C" or "D", "t" when chip select toggles, the bytes
// in hex, e.g. "C 2a|D 00 00 00 ef".
std::string fake_sends_text(size_t first = 0, size_t count = SIZE_MAX);
