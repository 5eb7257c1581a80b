// Compressed messages: every message text is stored as a constant record and
// expanded only where it is printed or put into an exception.
#pragma once
#include <cstdint>
#include "py/qlprint.h"

// One record: the expanded length in bytes, then the bit stream of its
// codes, read from the most significant bit of the first byte on.
struct compressed_string {
    uint8_t data;
    uint8_t tail[];
};

// The generated records; code names a message as QL_MSG(name).
#include "genhdr/messages.h"
#define QL_MSG(name) QL_MSG_##name

// Tables of the code, generated with the records (tools/maketranslations.py).
// class_map: code table used after each class of the last byte appended.
// lengths: per table, the number of codes of each length from 1 to 13 bits.
// values: the symbols of the tables in canonical code order, table t from
// values_offset[t].  A symbol is a character, the escape 1 (an interned
// string whose 11-bit number follows), or 128 + n for word n of `words`,
// which holds wlencount[i] words of length i + 2 in turn.
namespace ql_translation {
extern const uint8_t class_map[7];
extern const uint8_t lengths[3][13];
extern const uint16_t values_offset[4];
extern const uint8_t values[];
extern const uint8_t words[];
extern const uint8_t wlencount[10];
} // namespace ql_translation

// Size of the buffer the expanded text needs, terminator included.
uint16_t decompress_length(ql_rom_error_text_t compressed);
// Expands the message into `decompressed` (decompress_length bytes) and
// answers it.
char *decompress(ql_rom_error_text_t compressed, char *decompressed);
// Prints the message through sys.stdout.
void serial_write_compressed(ql_rom_error_text_t compressed);
