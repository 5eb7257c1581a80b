// The key-scanning engine every scanner kind shares: the scanner head, the
// list of registered scanners that the supervisor tick scans, per-key
// debouncing and the scan interval.
//
// A scanner kind supplies two operations (scan every key once, count its
// keys); its record begins with keypad_scanner_obj_t.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/ptr.h"
#include "shared-module/keypad/EventQueue.h"

struct keypad_scanner_obj_t;

struct keypad_scanner_funcs_t {
    // Reads every key once, debounces it and records the changes, all with
    // the one timestamp.  Runs in the supervisor tick or, holding the
    // scanner-list lock, on the main thread.
    void (*scan_now)(keypad_scanner_obj_t *self, ql_obj_t timestamp);
    size_t (*get_key_count)(keypad_scanner_obj_t *self);
};

struct keypad_scanner_obj_t {
    ql_obj_base_t base;
    ql_ptr<keypad_scanner_obj_t> next;  // the next registered scanner
    ql_ptr<const keypad_scanner_funcs_t> funcs;
    uint64_t next_scan_ticks;            // raw ticks of 1/1024 s
    ql_ptr<int8_t> debounce_counter;     // one per key: -T..-1 released, 1..T pressed, 0 not known yet
    ql_ptr<keypad_eventqueue_obj_t> events;  // null once deinitialised
    uint32_t interval_ticks;
    uint8_t debounce_threshold;          // T, 1 to 127
};

// The supervisor tick's scan of the due scanners (interrupt context; the
// module's tick hook).  A
// tick that finds the list lock held skips scanning.
void keypad_tick(void);

// The debounce counters (zeroed) and a new event queue for `self`, whose
// funcs must be set; the queue is not stored yet.  The port heap serves
// both instead of the collected heap when use_gc_allocator is false.
keypad_eventqueue_obj_t *keypad_allocate_common(keypad_scanner_obj_t *self, ql_float_t interval, size_t max_events,
                                                uint8_t debounce_threshold, bool use_gc_allocator);
// Stores the queue, registers the scanner and scans it once.
void keypad_start_common(keypad_scanner_obj_t *self, keypad_eventqueue_obj_t *events);
// Adds the scanner to the list (and one supervisor-tick request); removes
// it (dropping the request).
void keypad_register_scanner(keypad_scanner_obj_t *self);
void keypad_deregister_scanner(keypad_scanner_obj_t *self);
// Counts one reading of a key; true when its debounced state changed.
bool keypad_debounce(keypad_scanner_obj_t *self, size_t key_number, bool current);
// The common end of each kind's scan: debounce one reading and record a
// change with the scan's timestamp.
void keypad_debounce_and_record(keypad_scanner_obj_t *self, size_t key_number, bool current, ql_obj_t timestamp);

void common_hal_keypad_deinit_core(keypad_scanner_obj_t *self);
bool common_hal_keypad_deinited(keypad_scanner_obj_t *self);
size_t common_hal_keypad_generic_get_key_count(keypad_scanner_obj_t *self);
// Every key back to settled-released, then a scan at once: keys held down
// are reported pressed after T scans.
void common_hal_keypad_generic_reset(keypad_scanner_obj_t *self);
keypad_eventqueue_obj_t *common_hal_keypad_generic_get_events(keypad_scanner_obj_t *self);

// --- pins of the scanner kinds ---------------------------------------------------
// Claimed and released through shared-module/digitalio/pins.h.

struct digitalio_digitalinout_obj_t;

// The DigitalInOut at index i of a tuple of them.
digitalio_digitalinout_obj_t *keypad_dio(ql_obj_t dios, size_t i);
