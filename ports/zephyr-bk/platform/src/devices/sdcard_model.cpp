// An SD card in SPI mode over a host image (see sdcard_model.h).
#include "platform/drivers/sdcard_model.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace {

constexpr uint16_t kBlock = 512;

// R1 bits.
constexpr uint8_t R1_IDLE = 0x01;
constexpr uint8_t R1_ILLEGAL_COMMAND = 0x04;
constexpr uint8_t R1_ADDRESS_ERROR = 0x20;
constexpr uint8_t R1_PARAMETER_ERROR = 0x40;

// Tokens.
constexpr uint8_t TOKEN_SINGLE = 0xFE;      // read data, and a CMD24 block
constexpr uint8_t TOKEN_MULTI_WRITE = 0xFC;
constexpr uint8_t TOKEN_STOP = 0xFD;
constexpr uint8_t ERROR_OUT_OF_RANGE = 0x08;
constexpr uint8_t DATA_ACCEPTED = 0x05;
constexpr uint8_t DATA_WRITE_ERROR = 0x0D;

// The commands a card still in the idle state accepts.
constexpr uint8_t kIdleCommands[] = {0, 8, 55, 58, 59};

// The CRC-16 of data blocks (polynomial x^16 + x^12 + x^5 + 1), a byte at
// a time through a table: every block read is summed.
constexpr auto kCrc16Table = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; byte++) {
        uint16_t crc = (uint16_t)(byte << 8);
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
        }
        table[byte] = crc;
    }
    return table;
}();

uint16_t crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc = (uint16_t)((crc << 8) ^ kCrc16Table[(crc >> 8) ^ data[i]]);
    }
    return crc;
}

void queue(sd_card_model *card, uint8_t byte) {
    if (card->out_len < sizeof(card->out)) {
        card->out[card->out_len++] = byte;
    }
}

// A data block as the card sends it: token, data, CRC.
void queue_data(sd_card_model *card, const uint8_t *data, size_t len) {
    queue(card, TOKEN_SINGLE);
    size_t room = sizeof(card->out) - card->out_len;
    size_t n = len < room ? len : room;
    memcpy(card->out + card->out_len, data, n);
    card->out_len = (uint16_t)(card->out_len + n);
    uint16_t crc = crc16(data, len);
    queue(card, (uint8_t)(crc >> 8));
    queue(card, (uint8_t)crc);
}

void queue_block(sd_card_model *card, uint32_t block) {
    uint8_t data[kBlock];
    ssize_t got = pread(card->fd, data, kBlock, (off_t)block * kBlock);
    memset(data + (got > 0 ? got : 0), 0, kBlock - (got > 0 ? (size_t)got : 0));
    queue(card, 0xFF);
    queue_data(card, data, kBlock);
}

// The block an address names, or false with the R1 error.
bool block_of(sd_card_model *card, uint32_t arg, uint32_t *block, uint8_t *error) {
    if (card->kind == SD_CARD_V1_STANDARD && arg % kBlock != 0) {
        *error = R1_ADDRESS_ERROR;
        return false;
    }
    *block = card->kind == SD_CARD_V1_STANDARD ? arg / kBlock : arg;
    if (*block >= card->sectors) {
        *error = R1_PARAMETER_ERROR;
        return false;
    }
    return true;
}

uint8_t r1(sd_card_model *card) {
    return card->idle ? R1_IDLE : 0;
}

void build_csd(sd_card_model *card) {
    uint8_t *csd = card->csd;
    memset(csd, 0, 16);
    csd[1] = 0x0E;  // TAAC
    csd[3] = 0x32;  // 25 MHz
    csd[4] = 0x5B;  // command classes
    csd[5] = 0x59;  // and READ_BL_LEN 9
    if (card->kind == SD_CARD_HIGH_CAPACITY) {
        uint32_t c_size = card->sectors / 1024 - 1;
        csd[0] = 0x40;
        csd[7] = (uint8_t)((c_size >> 16) & 0x3F);
        csd[8] = (uint8_t)(c_size >> 8);
        csd[9] = (uint8_t)c_size;
    } else {
        // sectors = 2^(C_SIZE_MULT + 2) * (C_SIZE + 1) with 512-byte blocks:
        // the largest multiplier that divides the capacity.
        uint32_t mult = 7;
        while (mult > 0 && card->sectors % (1u << (mult + 2)) != 0) {
            mult--;
        }
        uint32_t c_size = card->sectors / (1u << (mult + 2)) - 1;
        csd[6] = (uint8_t)((c_size >> 10) & 0x03);
        csd[7] = (uint8_t)(c_size >> 2);
        csd[8] = (uint8_t)((c_size & 0x03) << 6);
        csd[9] = (uint8_t)(mult >> 1);
        csd[10] = (uint8_t)((mult & 1) << 7);
    }
    csd[10] |= 0x7F;
    csd[11] = 0x80;
    csd[12] = 0x0A;
    csd[13] = 0x40;
    csd[15] = (uint8_t)((sd_crc7(csd, 15) << 1) | 1);
}

void command(sd_card_model *card, uint8_t index, uint32_t arg) {
    bool app = card->app_cmd;
    card->app_cmd = false;
    card->out_len = card->out_pos = 0;
    bool acmd41 = app && index == 41;
    if (card->idle && !acmd41 && memchr(kIdleCommands, index, sizeof(kIdleCommands)) == nullptr) {
        queue(card, R1_IDLE | R1_ILLEGAL_COMMAND);
        return;
    }
    if (acmd41) {
        // A high-capacity card stays busy for a host that does not announce
        // high-capacity support.
        bool supported = card->kind != SD_CARD_HIGH_CAPACITY || (arg & 0x40000000u) != 0;
        if (supported && ++card->acmd41_count >= 2) {
            card->idle = false;
        }
        queue(card, r1(card));
        return;
    }
    uint32_t block = 0;
    uint8_t error = 0;
    switch (index) {
        case 0:
            card->idle = true;
            card->acmd41_count = 0;
            card->phase = sd_card_model::COMMANDS;
            queue(card, R1_IDLE);
            break;
        case 8:
            if (card->kind == SD_CARD_V1_STANDARD) {
                queue(card, r1(card) | R1_ILLEGAL_COMMAND);
                break;
            }
            queue(card, r1(card));
            queue(card, 0x00);
            queue(card, 0x00);
            queue(card, (uint8_t)((arg >> 8) & 0x0F));
            queue(card, (uint8_t)arg);
            break;
        case 55:
        case 59:
            card->app_cmd = index == 55;
            queue(card, r1(card));
            break;
        case 58: {
            uint8_t ready = card->idle ? 0 : 0x80;
            uint8_t ccs = !card->idle && card->kind == SD_CARD_HIGH_CAPACITY ? 0x40 : 0;
            const uint8_t ocr[] = {r1(card), (uint8_t)(ready | ccs), 0xFF, 0x80, 0x00};
            for (uint8_t byte : ocr) {
                queue(card, byte);
            }
            break;
        }
        case 9:
            queue(card, 0);
            queue(card, 0xFF);
            queue_data(card, card->csd, sizeof(card->csd));
            break;
        case 16:
            queue(card, arg == kBlock ? 0 : R1_PARAMETER_ERROR);
            break;
        case 17:
        case 18:
            if (!block_of(card, arg, &block, &error)) {
                queue(card, error);
                break;
            }
            queue(card, 0);
            card->phase = sd_card_model::READING;
            card->multi = index == 18;
            card->block = block + 1;
            queue_block(card, block);
            break;
        case 24:
        case 25:
            if (!block_of(card, arg, &block, &error)) {
                queue(card, error);
                break;
            }
            queue(card, 0);
            card->phase = sd_card_model::WRITE_TOKEN;
            card->multi = index == 25;
            card->block = block;
            break;
        default:
            queue(card, R1_ILLEGAL_COMMAND);
            break;
    }
}

// Collects a command frame; true when `in` completed one.
bool frame_byte(sd_card_model *card, uint8_t in) {
    if (card->frame_len == 0 && (in & 0xC0) != 0x40) {
        return false;
    }
    card->frame[card->frame_len++] = in;
    if (card->frame_len < sizeof(card->frame)) {
        return false;
    }
    card->frame_len = 0;
    return true;
}

uint32_t frame_arg(const sd_card_model *card) {
    return (uint32_t)card->frame[1] << 24 | (uint32_t)card->frame[2] << 16 | (uint32_t)card->frame[3] << 8 |
           card->frame[4];
}

void write_block(sd_card_model *card) {
    bool ok = card->block < card->sectors &&
              pwrite(card->fd, card->data, kBlock, (off_t)card->block * kBlock) == (ssize_t)kBlock;
    card->blocks_written += ok ? 1 : 0;
    card->out_len = card->out_pos = 0;
    queue(card, ok ? DATA_ACCEPTED : DATA_WRITE_ERROR);
    queue(card, 0x00);  // busy while programming
    queue(card, 0x00);
    card->block++;
    card->phase = card->multi ? sd_card_model::WRITE_TOKEN : sd_card_model::COMMANDS;
}

void take(sd_card_model *card, uint8_t in) {
    switch (card->phase) {
        case sd_card_model::COMMANDS:
            if (frame_byte(card, in)) {
                command(card, card->frame[0] & 0x3F, frame_arg(card));
            }
            break;
        case sd_card_model::READING:
            // Only CMD12 is heard while data goes out.
            if (frame_byte(card, in) && (card->frame[0] & 0x3F) == 12) {
                card->phase = sd_card_model::COMMANDS;
                card->out_len = card->out_pos = 0;
                queue(card, 0xFF);  // the stuff byte
                queue(card, 0);
                queue(card, 0x00);  // busy
            }
            break;
        case sd_card_model::WRITE_TOKEN:
            if (in == (card->multi ? TOKEN_MULTI_WRITE : TOKEN_SINGLE)) {
                card->phase = sd_card_model::WRITE_DATA;
                card->data_len = 0;
            } else if (in == TOKEN_STOP && card->multi) {
                card->phase = sd_card_model::COMMANDS;
                card->out_len = card->out_pos = 0;
                queue(card, 0xFF);
                queue(card, 0x00);  // busy
                queue(card, 0x00);
            }
            break;
        case sd_card_model::WRITE_DATA:
            card->data[card->data_len++] = in;
            if (card->data_len == sizeof(card->data)) {
                write_block(card);
            }
            break;
    }
}

// The next byte of data-out; a multi-block read queues its next block when
// the last one has gone out.
uint8_t next_out(sd_card_model *card) {
    if (card->out_pos == card->out_len) {
        card->out_pos = card->out_len = 0;
        if (card->phase == sd_card_model::READING) {
            if (!card->multi) {
                card->phase = sd_card_model::COMMANDS;
            } else if (card->block < card->sectors) {
                queue_block(card, card->block++);
            } else if (card->block++ == card->sectors) {
                // Past the last block: the error token once, then nothing
                // until CMD12 ends the read.
                queue(card, ERROR_OUT_OF_RANGE);
            }
        }
    }
    return card->out_pos < card->out_len ? card->out[card->out_pos++] : 0xFF;
}

// How many of the first `len` bytes the host sends (tx; null sends zeros)
// are not the start of a command frame: the bytes a card waiting for a
// command, or sending data, ignores.
size_t ignored_run(const uint8_t *tx, size_t len) {
    if (tx == nullptr) {
        return len;
    }
    size_t n = 0;
    while (n < len && (tx[n] & 0xC0) != 0x40) {
        n++;
    }
    return n;
}

// Up to `len` bytes exchanged at once where the card only streams: data
// queued for data-out while the host clocks ignored bytes, bytes of a block
// being written (all but the last, which finishes the block byte by byte),
// and ignored bytes while nothing is queued.  The answers are those that
// sd_card_model_exchange gives byte by byte; 0 where no such run starts.
size_t bulk_run(sd_card_model *card, const uint8_t *tx, uint8_t *rx, size_t len) {
    bool queue_empty = card->out_pos == card->out_len;
    if (card->phase == sd_card_model::WRITE_DATA && queue_empty) {
        size_t n = sizeof(card->data) - card->data_len - 1;
        n = n < len ? n : len;
        if (tx != nullptr) {
            memcpy(card->data + card->data_len, tx, n);
        } else {
            memset(card->data + card->data_len, 0, n);
        }
        card->data_len = (uint16_t)(card->data_len + n);
        if (rx != nullptr) {
            memset(rx, 0xFF, n);
        }
        return n;
    }
    if (card->frame_len != 0) {
        return 0;
    }
    if (card->phase == sd_card_model::READING && !queue_empty) {
        size_t n = (size_t)(card->out_len - card->out_pos);
        n = ignored_run(tx, n < len ? n : len);
        if (rx != nullptr) {
            memcpy(rx, card->out + card->out_pos, n);
        }
        card->out_pos = (uint16_t)(card->out_pos + n);
        return n;
    }
    if (card->phase == sd_card_model::COMMANDS && queue_empty) {
        size_t n = ignored_run(tx, len);
        if (rx != nullptr) {
            memset(rx, 0xFF, n);
        }
        return n;
    }
    return 0;
}

} // namespace

uint8_t sd_crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc <<= 1;
            if (((byte ^ crc) & 0x80) != 0) {
                crc ^= 0x09;
            }
            byte <<= 1;
        }
    }
    return crc & 0x7F;
}

void sd_card_model_init(sd_card_model *card, int fd, uint32_t sectors, sd_card_kind kind) {
    memset(card, 0, sizeof(*card));
    card->fd = fd;
    card->sectors = sectors;
    card->kind = kind;
    card->idle = true;
    card->phase = sd_card_model::COMMANDS;
    build_csd(card);
}

uint8_t sd_card_model_exchange(sd_card_model *card, uint8_t in) {
    uint8_t answer = next_out(card);
    take(card, in);
    return answer;
}

void sd_card_model_transfer(sd_card_model *card, const uint8_t *tx, uint8_t *rx, size_t len) {
    for (size_t i = 0; i < len;) {
        size_t n = bulk_run(card, tx != nullptr ? tx + i : nullptr, rx != nullptr ? rx + i : nullptr, len - i);
        if (n == 0) {
            uint8_t answer = sd_card_model_exchange(card, tx != nullptr ? tx[i] : 0);
            if (rx != nullptr) {
                rx[i] = answer;
            }
            n = 1;
        }
        i += n;
    }
}
