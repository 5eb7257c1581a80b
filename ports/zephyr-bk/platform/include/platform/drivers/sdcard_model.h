// An SD memory card in SPI mode, byte by byte: what the card drives on its
// data-out line for each byte the host clocks in, over a host image file of
// 512-byte blocks.  The emulated SD card target on "spi@200" feeds it the
// bytes of every transfer that selects the card; tests drive it directly.
//
// What it models: the SPI-mode commands a host uses to bring up and use a
// card (CMD0, CMD8, CMD9, CMD12, CMD16, CMD17, CMD18, CMD24, CMD25, CMD55,
// CMD58, ACMD41), the R1/R3/R7 responses, data tokens, data-response tokens
// and busy bytes.  Two kinds: a high-capacity card (version 2, block
// addressed, CSD structure 1) and a version-1 standard-capacity card (CMD8
// illegal, byte addressed, CSD structure 0).  A card leaves the idle state
// on its second ACMD41.  Responses come one byte after a command's last
// byte; a read's data token one byte after R1; a written block's data
// response at once after its CRC, then two busy bytes.  CMD12 stops any read
// in progress (single or multiple block); during a multi-block write only
// the data and stop tokens count, other bytes are ignored.  State lasts
// across chip-select changes, as a card's does.
//
// What it does not: CRC checking (CRCs are ignored; the CRC of every sent
// block is computed), other commands (illegal-command R1), write
// protection, erase, the card's own timing beyond the fixed byte counts.
#pragma once
#include <cstddef>
#include <cstdint>

enum sd_card_kind : uint8_t {
    SD_CARD_HIGH_CAPACITY,  // SDHC: block addresses, CSD structure 1
    SD_CARD_V1_STANDARD,    // version 1 SDSC: byte addresses, CSD structure 0
};

struct sd_card_model {
    // Set by sd_card_model_init.
    int fd;            // the image; blocks beyond its end read as zeros
    uint32_t sectors;  // capacity in 512-byte blocks
    sd_card_kind kind;
    uint8_t csd[16];   // may be changed after init (tests of odd cards)

    // Card state.
    bool idle;         // not yet initialised by ACMD41
    uint8_t acmd41_count;
    bool app_cmd;      // the previous command was CMD55
    uint8_t frame[6];  // the command being received
    uint8_t frame_len;
    enum : uint8_t { COMMANDS, READING, WRITE_TOKEN, WRITE_DATA } phase;
    bool multi;         // CMD18 / CMD25 rather than CMD17 / CMD24
    uint32_t block;     // the next block to read or write
    uint16_t data_len;  // bytes of the written block received (data and CRC)
    uint8_t data[514];
    // Bytes queued for data-out; when empty the line reads 0xFF.
    uint8_t out[520];
    uint16_t out_len, out_pos;
    uint32_t blocks_written;  // blocks that reached the image so far
};

// A card of `kind` over the open image `fd` holding `sectors` blocks.
void sd_card_model_init(sd_card_model *card, int fd, uint32_t sectors, sd_card_kind kind);
// One byte clocked: the host sends `in`, the answer is what the card drove.
uint8_t sd_card_model_exchange(sd_card_model *card, uint8_t in);
// `len` bytes clocked, as `len` exchanges: the host sends tx (null: zeros),
// the card's answers go to rx (null: dropped).  Data blocks move in runs.
void sd_card_model_transfer(sd_card_model *card, const uint8_t *tx, uint8_t *rx, size_t len);
// The 7-bit CRC of SD command frames and registers (polynomial x^7 + x^3 + 1).
uint8_t sd_crc7(const uint8_t *data, size_t len);
