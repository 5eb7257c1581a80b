// The key-scanning engine.  Registered scanners form a list, newest first,
// headed by a root of the interpreter state (so the collector keeps them)
// and guarded by a supervisor lock.  The supervisor tick only tries the
// lock; the main thread takes it for registering and deregistering and for
// its own immediate scans, so a scanner is never scanned twice at once.
#include "shared-module/keypad/__init__.h"

#include <cstring>

#include "py/misc.h"
#include "py/modulehooks.h"
#include "py/objtuple.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "shared-bindings/keypad/EventQueue.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/lock.h"
#include "supervisor/shared/tick.h"

namespace {

supervisor_lock_t keypad_scanners_linked_list_lock;

keypad_scanner_obj_t *first_scanner(void) {
    return ql_obj_to_ptr<keypad_scanner_obj_t>(QL_STATE_VM(keypad_scanners_linked_list));
}

void set_first_scanner(keypad_scanner_obj_t *scanner) {
    QL_STATE_VM(keypad_scanners_linked_list) = scanner == nullptr ? QL_OBJ_NULL : QL_OBJ_FROM_PTR(scanner);
}

// The next scan is due one interval after this one began.
void keypad_scan_now(keypad_scanner_obj_t *self, uint64_t now) {
    self->next_scan_ticks = now + self->interval_ticks;
    self->funcs->scan_now(self, supervisor_ticks_ms());
}

// A scan on the main thread, holding the lock so that the tick cannot scan
// the same keys meanwhile.
void scan_from_main_thread(keypad_scanner_obj_t *self) {
    supervisor_acquire_lock(&keypad_scanners_linked_list_lock);
    keypad_scan_now(self, port_get_raw_ticks(nullptr));
    supervisor_release_lock(&keypad_scanners_linked_list_lock);
}

} // namespace

void keypad_tick(void) {
    if (first_scanner() == nullptr || !supervisor_try_lock(&keypad_scanners_linked_list_lock)) {
        return;
    }
    uint64_t now = port_get_raw_ticks(nullptr);
    for (keypad_scanner_obj_t *scanner = first_scanner(); scanner != nullptr; scanner = scanner->next) {
        if (now >= scanner->next_scan_ticks) {
            keypad_scan_now(scanner, now);
        }
    }
    supervisor_release_lock(&keypad_scanners_linked_list_lock);
}

QL_REGISTER_MODULE_HOOKS(keypad, .tick = keypad_tick);

keypad_eventqueue_obj_t *keypad_allocate_common(keypad_scanner_obj_t *self, ql_float_t interval, size_t max_events,
                                                uint8_t debounce_threshold, bool use_gc_allocator) {
    size_t key_count = self->funcs->get_key_count(self);
    int8_t *counters;
    if (use_gc_allocator) {
        // A scanner of no keys (keypad.Keys([])) has no counters: the heap
        // answers null for zero bytes.
        counters = static_cast<int8_t *>(m_malloc_without_collect(key_count));
        if (counters != nullptr) {
            memset(counters, 0, key_count);
        }
    } else {
        counters = static_cast<int8_t *>(port_malloc_zero(key_count, false));
        if (counters == nullptr && key_count != 0) {
            m_malloc_fail(key_count);
        }
    }
    self->debounce_counter = counters;
    // Far too long an interval scans never again rather than wrapping.
    ql_float_t ticks = 1024.0f * interval;
    self->interval_ticks = ticks < 4294967296.0f ? (uint32_t)ticks : UINT32_MAX;
    keypad_eventqueue_obj_t *events =
        use_gc_allocator ? ql_obj_malloc<keypad_eventqueue_obj_t>(&keypad_eventqueue_type)
                         : static_cast<keypad_eventqueue_obj_t *>(
                               ql_obj_port_malloc_helper(sizeof(keypad_eventqueue_obj_t), &keypad_eventqueue_type));
    common_hal_keypad_eventqueue_construct(events, max_events, use_gc_allocator);
    self->debounce_threshold = debounce_threshold;
    return events;
}

void keypad_start_common(keypad_scanner_obj_t *self, keypad_eventqueue_obj_t *events) {
    self->events = events;
    keypad_register_scanner(self);
    scan_from_main_thread(self);
}

void keypad_register_scanner(keypad_scanner_obj_t *self) {
    supervisor_acquire_lock(&keypad_scanners_linked_list_lock);
    self->next = first_scanner();
    set_first_scanner(self);
    supervisor_release_lock(&keypad_scanners_linked_list_lock);
    supervisor_enable_tick();
}

void keypad_deregister_scanner(keypad_scanner_obj_t *self) {
    supervisor_disable_tick();
    supervisor_acquire_lock(&keypad_scanners_linked_list_lock);
    if (first_scanner() == self) {
        set_first_scanner(self->next);
    } else {
        for (keypad_scanner_obj_t *scanner = first_scanner(); scanner != nullptr; scanner = scanner->next) {
            if (scanner->next.get() == self) {
                scanner->next = self->next;
                break;
            }
        }
    }
    self->next = nullptr;
    supervisor_release_lock(&keypad_scanners_linked_list_lock);
}

bool keypad_debounce(keypad_scanner_obj_t *self, size_t key_number, bool current) {
    int8_t threshold = (int8_t)self->debounce_threshold;
    int8_t &counter = self->debounce_counter[key_number];
    if (current) {
        if (counter < threshold) {
            counter++;
            if (counter == 0) {
                counter = threshold;
                return true;
            }
        }
    } else if (counter > -threshold) {
        counter--;
        if (counter == 0) {
            counter = (int8_t)-threshold;
            return true;
        }
    }
    return false;
}

void keypad_debounce_and_record(keypad_scanner_obj_t *self, size_t key_number, bool current, ql_obj_t timestamp) {
    if (keypad_debounce(self, key_number, current)) {
        keypad_eventqueue_record(self->events, key_number, current, timestamp);
    }
}

void common_hal_keypad_deinit_core(keypad_scanner_obj_t *self) {
    self->events = nullptr;
}

bool common_hal_keypad_deinited(keypad_scanner_obj_t *self) {
    return self->events.get() == nullptr;
}

size_t common_hal_keypad_generic_get_key_count(keypad_scanner_obj_t *self) {
    return self->funcs->get_key_count(self);
}

void common_hal_keypad_generic_reset(keypad_scanner_obj_t *self) {
    size_t key_count = self->funcs->get_key_count(self);
    supervisor_acquire_lock(&keypad_scanners_linked_list_lock);
    if (key_count != 0) {
        memset(self->debounce_counter.get(), -(int)self->debounce_threshold, key_count);
    }
    keypad_scan_now(self, port_get_raw_ticks(nullptr));
    supervisor_release_lock(&keypad_scanners_linked_list_lock);
}

keypad_eventqueue_obj_t *common_hal_keypad_generic_get_events(keypad_scanner_obj_t *self) {
    return self->events;
}

digitalio_digitalinout_obj_t *keypad_dio(ql_obj_t dios, size_t i) {
    return ql_obj_to_ptr<digitalio_digitalinout_obj_t>(ql_obj_to_ptr<ql_obj_tuple_t>(dios)->items[i]);
}
