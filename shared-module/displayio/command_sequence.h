// Controller command sequences as bus and e-paper displays take them:
// entries back to back, each a command byte, a byte whose bit 7 announces
// a delay byte after the data and whose low 7 bits count the data bytes (or,
// with two-byte lengths, a further byte that counts them), the data, and
// the delay byte (milliseconds, 255 meaning 500 ms).
#pragma once
#include <cstdint>

#include "py/obj.h"

struct displayio_sequence_entry_t {
    uint8_t command;
    bool has_delay;
    uint32_t data_offset;  // from the start of the sequence
    uint32_t data_length;
    uint32_t delay_ms;    // 0 without a delay byte
    uint32_t next;        // where the next entry starts
};

// The entry at pos; false when it would run past the end of the sequence.
bool displayio_sequence_entry(const uint8_t *sequence, uint32_t length, uint32_t pos, bool two_byte_length,
                              displayio_sequence_entry_t *entry);
// ValueError "Invalid %q" (with name) unless the sequence holds whole
// entries, so that sending it never reads past its end.
void displayio_sequence_validate(const uint8_t *sequence, uint32_t length, bool two_byte_length, qstr name);
