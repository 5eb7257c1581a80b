// Decoding and checking controller command sequences.
#include "shared-module/displayio/command_sequence.h"

#include "py/runtime.h"
#include "py/translate.h"

// Walks a packed command sequence one entry at a time, checking each entry's bounds before its
// delay byte is read; validation follows next from entry to entry and raises on the first that
// does not fit.
bool displayio_sequence_entry(const uint8_t *sequence, uint32_t length, uint32_t pos, bool two_byte_length,
                              displayio_sequence_entry_t *entry) {
    uint32_t header = two_byte_length ? 3 : 2;
    // Subtracting after the first test avoids the wrap that pos + header could have.
    if (pos >= length || length - pos < header) {
        return false;
    }
    entry->command = sequence[pos];
    entry->has_delay = (sequence[pos + 1] & 0x80) != 0;
    entry->data_length = two_byte_length ? sequence[pos + 2] : (uint32_t)(sequence[pos + 1] & 0x7F);
    entry->data_offset = pos + header;
    // For a command, 0x82, two data bytes and 255, end is 2 + 2 + 1 = 5 and the delay is 500 ms.
    uint32_t end = entry->data_offset + entry->data_length + (entry->has_delay ? 1 : 0);
    if (end > length) {
        return false;
    }
    entry->delay_ms = 0;
    if (entry->has_delay) {
        uint8_t delay = sequence[end - 1];
        entry->delay_ms = delay == 255 ? 500 : delay;
    }
    entry->next = end;
    return true;
}

void displayio_sequence_validate(const uint8_t *sequence, uint32_t length, bool two_byte_length, qstr name) {
    displayio_sequence_entry_t entry;
    // Each next lies at least a header past pos, so the loop ends; an empty sequence passes.
    for (uint32_t pos = 0; pos < length; pos = entry.next) {
        if (!displayio_sequence_entry(sequence, length, pos, two_byte_length, &entry)) {
            ql_raise_ValueError_varg(QL_MSG(invalid_argument), name);
        }
    }
}
