// A debugging hook for the tests of the bound on the board's end: with
// BK_HOLD_AFTER_OUTPUT=TEXT in the environment, the thread that writes TEXT
// to the console stays in a native loop for good, taking no turn and giving
// way to nothing, as a native call that never returns would.  A program
// reaches that state by printing TEXT, at the moment it chooses (its files
// written and closed, others held open).  Without the variable it costs one
// test of a null pointer per console write.
#include <stdlib.h>
#include <time.h>

#include <cstring>

#include "platform/src/kernel_private.h"

namespace {

const char *hold_text;
size_t hold_len;
size_t matched;

void take_hold_text(void) {
    hold_text = getenv("BK_HOLD_AFTER_OUTPUT");
    hold_len = hold_text != nullptr ? strlen(hold_text) : 0;
    if (hold_len == 0) {
        hold_text = nullptr;
    }
}
NSI_TASK(take_hold_text, NSI_PRE_BOOT_1);

[[noreturn]] void hold(void) {
    for (;;) {
        timespec nap = {0, 1000000};
        nanosleep(&nap, nullptr);
    }
}

} // namespace

size_t z_hold_output_run(const uint8_t *bytes, size_t len) {
    if (hold_text == nullptr) {
        return len;
    }
    size_t m = matched;
    for (size_t i = 0; i < len; i++) {
        m = (char)bytes[i] == hold_text[m] ? m + 1 : ((char)bytes[i] == hold_text[0] ? 1 : 0);
        if (m == hold_len) {
            return i + 1;
        }
    }
    return len;
}

void z_hold_on_output(const uint8_t *bytes, size_t len) {
    if (hold_text == nullptr) {
        return;
    }
    for (size_t i = 0; i < len; i++) {
        if ((char)bytes[i] == hold_text[matched]) {
            matched++;
        } else {
            matched = (char)bytes[i] == hold_text[0] ? 1 : 0;
        }
        if (matched == hold_len) {
            hold();
        }
    }
}
