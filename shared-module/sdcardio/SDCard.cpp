// The SD card protocol in SPI mode (see SDCard.h): command frames with
// CRC7, R1 responses, data tokens, the initialisation sequence and block
// transfers.
#include "shared-module/sdcardio/SDCard.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/util.h"
#include "shared-module/digitalio/pins.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kLockTimeoutMs = 250;
constexpr uint32_t kReadyTimeoutMs = 300;
constexpr uint32_t kResponseTimeoutMs = 500;
constexpr int kInitBaudrate = 250000;
// A next_block that no write continues: after an interrupted write the card
// may be anywhere in it, so the next write closes it and starts afresh.
constexpr uint32_t kNoBlock = UINT32_MAX;

constexpr uint8_t TOKEN_DATA = 0xFE;
constexpr uint8_t TOKEN_MULTI_WRITE = 0xFC;
constexpr uint8_t TOKEN_STOP = 0xFD;
constexpr uint8_t R1_IDLE = 0x01;
constexpr uint8_t R1_ILLEGAL_IDLE = 0x05;

// One operation with the card selected, and what the card may still be
// doing when an exception ends it.
struct card_op_t {
    sdcardio_sdcard_obj_t *self;
    uint8_t *data;
    uint32_t start;
    uint32_t count;
    ql_rom_error_text_t error;  // initialisation: the failure's message
    bool reading;               // a read command went out and its data may still flow
    bool writing;               // the card may be inside a multi-block write
};

void select_card(sdcardio_sdcard_obj_t *self, bool selected) {
    digitalinout_set_value(self->cs, !selected);
}

bool spi_write(sdcardio_sdcard_obj_t *self, const uint8_t *data, size_t len) {
    return common_hal_busio_spi_write(self->bus, data, len);
}

bool spi_read(sdcardio_sdcard_obj_t *self, uint8_t *data, size_t len) {
    return common_hal_busio_spi_read(self->bus, data, len, 0xFF);
}

// Deselects the card and sends `bytes` (at most 10) of 0xFF: clocks the
// card needs to finish and release its data line.
void clock_card(sdcardio_sdcard_obj_t *self, size_t bytes) {
    static const uint8_t ones[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    select_card(self, false);
    spi_write(self, ones, bytes);
}

bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (sdcardio_sdcard_deinited(self)) {
        return false;
    }
    if (!common_hal_busio_spi_wait_for_lock(self->bus, kLockTimeoutMs)) {
        // The wait ends at once when an interrupt is pending: the program
        // gets the interrupt, not an error about the bus.
        if (vm_is_running()) {
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        return false;
    }
    if (!vm_is_running() && !self->persistent_mount) {
        common_hal_busio_spi_unlock(self->bus);
        return false;
    }
    common_hal_busio_spi_configure(self->bus, (uint32_t)self->baudrate, 0, 0, 8);
    select_card(self, true);
    return true;
}

void mark_deinit_and_release_cs(sdcardio_sdcard_obj_t *self) {
    self->bus = nullptr;
    digitalio_release_pin(self->cs, &self->own_cs);
}

// The first byte (sending 0xFF for each) for which ((byte & mask) ==
// response) differs from not_match, or -1 at the time-out.
int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t response, bool not_match,
                             uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (supervisor_ticks_ms64() < deadline) {
        uint8_t byte = 0xFF;
        if (spi_read(self, &byte, 1) && ((byte & mask) == response) != not_match) {
            return byte;
        }
    }
    return -1;
}

bool wait_for_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xFF, 0xFF, false, kReadyTimeoutMs) >= 0;
}

bool wait_for_response(sdcardio_sdcard_obj_t *self, uint8_t response) {
    return wait_for_masked_response(self, 0xFF, response, false, kResponseTimeoutMs) >= 0;
}

uint8_t crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bool feedback = ((data[i] >> bit) ^ (crc >> 6)) & 1;
            crc = (uint8_t)((crc << 1) & 0x7F);
            if (feedback) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

// Closes the open multi-block write with the stop token; the card answers
// busy once it has it.
int stop_multi_write(sdcardio_sdcard_obj_t *self) {
    static const uint8_t stop[2] = {TOKEN_STOP, 0xFF};
    self->in_cmd25 = false;
    spi_write(self, stop, sizeof(stop));
    return wait_for_response(self, 0x00) ? 0 : -EIO;
}

// Sends a command: R1 (0-127) or a negative errno.  With a response buffer
// its bytes follow R1, after a data token when data_block is set (then the
// block's two CRC bytes are read and dropped).
int cmd(card_op_t *op, uint8_t command, uint32_t arg, uint8_t *response, size_t response_len, bool data_block,
        bool wait) {
    sdcardio_sdcard_obj_t *self = op->self;
    if (self->in_cmd25) {
        int stopped = stop_multi_write(self);
        if (stopped < 0) {
            return stopped;
        }
    }
    uint8_t frame[6] = {(uint8_t)(0x40 | command), (uint8_t)(arg >> 24), (uint8_t)(arg >> 16), (uint8_t)(arg >> 8),
                        (uint8_t)arg, 0};
    frame[5] = (uint8_t)((crc7(frame, 5) << 1) | 1);
    if (wait && !wait_for_ready(self)) {
        return -ETIMEDOUT;
    }
    // A transfer once started always ends, Ctrl-C or not: from here the card
    // has the command.
    op->reading |= command == 17 || command == 18;
    op->writing |= command == 25;
    if (!spi_write(self, frame, sizeof(frame))) {
        return -EIO;
    }
    int r1 = wait_for_masked_response(self, 0x80, 0x00, false, kResponseTimeoutMs);
    if (r1 < 0) {
        return -EIO;
    }
    if (response == nullptr) {
        return r1;
    }
    if (data_block && !wait_for_response(self, TOKEN_DATA)) {
        return -EIO;
    }
    if (!spi_read(self, response, response_len)) {
        return -EIO;
    }
    if (data_block) {
        uint8_t crc[2];
        if (!spi_read(self, crc, sizeof(crc))) {
            return -EIO;
        }
    }
    return r1;
}

// CMD12 ends a read; its R1 may follow a stuff byte, so bytes with bit 7
// clear are taken until one is 0, for at most the response time.
int stop_read(card_op_t *op) {
    int r = cmd(op, 12, 0, nullptr, 0, false, false);
    uint64_t deadline = supervisor_ticks_ms64() + kResponseTimeoutMs;
    while (r != 0 && supervisor_ticks_ms64() < deadline) {
        uint8_t byte = 0xFF;
        spi_read(op->self, &byte, 1);
        if (byte & 0x80) {
            break;
        }
        r = byte;
    }
    op->reading = false;
    return r;
}

// Puts the card back where the driver's state says it is after an
// exception ended `op`: a read in flight is stopped, a write in flight is
// left for the next command to close.
void recover(card_op_t *op) {
    if (op->writing) {
        op->self->in_cmd25 = true;
        op->self->next_block = kNoBlock;
    }
    if (op->reading) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            stop_read(op);
            nlr_pop();
        }
        // A second exception while stopping is dropped: the first one is
        // already on its way.
    }
}

// Runs body with the bus locked and the card selected (lock_and_configure_bus
// succeeded), then deselects the card with a clock byte and unlocks the bus.
// An exception from the bus (Ctrl-C) still deselects and unlocks, and goes on.
int run_selected(card_op_t *op, int (*body)(card_op_t *)) {
    sdcardio_sdcard_obj_t *self = op->self;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int result = body(op);
        clock_card(self, 1);
        nlr_pop();
        common_hal_busio_spi_unlock(self->bus);
        return result;
    }
    recover(op);
    select_card(self, false);
    common_hal_busio_spi_unlock(self->bus);
    nlr_jump(nlr.ret_val);
}

// Version-2 cards: ACMD41 with the high-capacity bit until the card leaves
// the idle state, then the capacity bit of the OCR.
bool init_v2(card_op_t *op) {
    uint64_t deadline = supervisor_ticks_ms64() + kResponseTimeoutMs;
    uint8_t ocr[4] = {0, 0, 0, 0};
    do {
        if (supervisor_ticks_ms64() >= deadline) {
            return false;
        }
        ql_hal_delay_ms(50);
        cmd(op, 58, 0, ocr, sizeof(ocr), false, true);
        cmd(op, 55, 0, nullptr, 0, false, true);
    } while (cmd(op, 41, 0x40000000, nullptr, 0, false, true) != 0);
    memset(ocr, 0, sizeof(ocr));
    cmd(op, 58, 0, ocr, sizeof(ocr), false, true);
    if (ocr[0] & 0x40) {
        op->self->cdv = 1;
    }
    return true;
}

bool init_v1(card_op_t *op) {
    uint64_t deadline = supervisor_ticks_ms64() + kResponseTimeoutMs;
    do {
        if (supervisor_ticks_ms64() >= deadline) {
            return false;
        }
        cmd(op, 55, 0, nullptr, 0, false, true);
    } while (cmd(op, 41, 0, nullptr, 0, false, true) != 0);
    return true;
}

// The capacity in blocks from the CSD register; false for a layout this
// driver does not know.
bool sectors_from_csd(const uint8_t *csd, uint32_t *sectors) {
    switch (csd[0] >> 6) {
        case 1: {  // high capacity: (C_SIZE + 1) * 512 KiB
            uint32_t c_size = ((uint32_t)(csd[7] & 0x3F) << 16) | ((uint32_t)csd[8] << 8) | csd[9];
            *sectors = (c_size + 1) * 1024;
            return true;
        }
        case 0: {  // standard capacity
            uint32_t read_bl_len = csd[5] & 0x0F;
            uint32_t c_size = ((uint32_t)(csd[6] & 0x03) << 10) | ((uint32_t)csd[7] << 2) | (csd[8] >> 6);
            uint32_t c_size_mult = ((uint32_t)(csd[9] & 0x03) << 1) | (csd[10] >> 7);
            *sectors = ((1u << read_bl_len) / kBlock) * (1u << (c_size_mult + 2)) * (c_size + 1);
            return true;
        }
        default:
            return false;
    }
}

int init_body(card_op_t *op) {
    sdcardio_sdcard_obj_t *self = op->self;
    clock_card(self, 10);
    select_card(self, true);
    bool found = false;
    for (int attempt = 0; attempt < 5 && !found; attempt++) {
        wait_for_ready(self);
        found = cmd(op, 0, 0, nullptr, 0, false, false) == R1_IDLE;
    }
    if (!found) {
        op->error = QL_MSG(sd_no_card);
        return -1;
    }
    uint8_t r7[4];
    int r1 = cmd(op, 8, 0x1AA, r7, sizeof(r7), false, true);
    if (r1 == R1_IDLE) {
        if (!init_v2(op)) {
            op->error = QL_MSG(sd_timeout_v2);
            return -1;
        }
    } else if (r1 == R1_ILLEGAL_IDLE) {
        if (!init_v1(op)) {
            op->error = QL_MSG(sd_timeout_v1);
            return -1;
        }
    } else {
        op->error = QL_MSG(sd_unknown_version);
        return -1;
    }
    uint8_t csd[16];
    if (cmd(op, 9, 0, csd, sizeof(csd), true, true) != 0) {
        op->error = QL_MSG(sd_no_response);
        return -1;
    }
    if (!sectors_from_csd(csd, &self->sectors)) {
        op->error = QL_MSG(sd_csd_not_supported);
        return -1;
    }
    if (cmd(op, 16, kBlock, nullptr, 0, false, true) != 0) {
        op->error = QL_MSG(sd_cant_set_block_size);
        return -1;
    }
    return 0;
}

// A positive answer is a card status with error bits: never a success.
int as_errno(int result) {
    return result > 0 ? -EIO : result;
}

int read_body(card_op_t *op) {
    sdcardio_sdcard_obj_t *self = op->self;
    uint32_t address = op->start * (uint32_t)self->cdv;
    if (op->count == 1) {
        int r = cmd(op, 17, address, op->data, kBlock, true, true);
        if (r >= 0) {
            op->reading = false;
        }
        return as_errno(r);
    }
    int error = cmd(op, 18, address, nullptr, 0, false, true);
    error = error < 0 ? error : 0;
    uint8_t *data = op->data;
    for (uint32_t left = op->count; error == 0 && left > 0; left--, data += kBlock) {
        uint8_t crc[2];
        if (!wait_for_response(self, TOKEN_DATA) || !spi_read(self, data, kBlock) || !spi_read(self, crc, 2)) {
            error = -EIO;
        }
    }
    int stopped = stop_read(op);
    return as_errno(error != 0 ? error : stopped);
}

int write_body(card_op_t *op) {
    sdcardio_sdcard_obj_t *self = op->self;
    if (self->in_cmd25 && op->start == self->next_block) {
        op->writing = true;
    } else {
        int r = cmd(op, 25, op->start * (uint32_t)self->cdv, nullptr, 0, false, true);
        if (r < 0) {
            return r;
        }
        self->in_cmd25 = true;
    }
    // Token, data and CRC go out as one transfer, so an exception never
    // leaves the card inside a block.
    uint8_t block[1 + kBlock + 2];
    block[0] = TOKEN_MULTI_WRITE;
    block[1 + kBlock] = block[2 + kBlock] = 0xFF;
    for (uint32_t i = 0; i < op->count; i++) {
        self->next_block = op->start + i;
        int error = 0;
        memcpy(block + 1, op->data + i * kBlock, kBlock);
        if (!wait_for_ready(self)) {
            error = -ETIMEDOUT;
        } else if (!spi_write(self, block, sizeof(block))) {
            error = -EIO;
        } else {
            // A data response that never comes is a failed write.
            int response = wait_for_masked_response(self, 0x11, 0x01, false, kResponseTimeoutMs);
            if (response < 0 || (response & 0x1F) != 0x05 ||
                wait_for_masked_response(self, 0xFF, 0x00, true, kResponseTimeoutMs) < 0) {
                error = -EIO;
            }
        }
        if (error != 0) {
            // The card still waits for the next token: the stop token
            // closes the write so that it takes commands again.
            stop_multi_write(self);
            return error;
        }
    }
    self->next_block = op->start + op->count;
    return 0;
}

int sync_body(card_op_t *op) {
    return op->self->in_cmd25 ? stop_multi_write(op->self) : 0;
}

int locked_op(sdcardio_sdcard_obj_t *self, int (*body)(card_op_t *), uint8_t *data, uint32_t start,
              uint32_t count) {
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT;
    }
    card_op_t op = {self, data, start, count, nullptr, false, false};
    return run_selected(&op, body);
}

} // namespace

bool sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) {
    return !self->bus || common_hal_busio_spi_deinited(self->bus);
}

ql_rom_error_text_t sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ql_obj_t cs,
                                              int baudrate, bool persistent_mount) {
    self->bus = nullptr;
    self->own_cs = false;
    self->persistent_mount = persistent_mount;
    self->cs = digitalio_claim_pin(self, cs, QL_QSTR_cs, false, &self->own_cs);
    digitalinout_switch_to_output(self->cs, true, DRIVE_MODE_PUSH_PULL);
    self->cdv = kBlock;
    self->sectors = 0;
    self->baudrate = kInitBaudrate;
    self->in_cmd25 = false;
    self->next_block = kNoBlock;
    self->bus = bus;
    if (!lock_and_configure_bus(self)) {
        mark_deinit_and_release_cs(self);
        ql_raise_OSError(EAGAIN);
    }
    card_op_t op = {self, nullptr, 0, 0, nullptr, false, false};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run_selected(&op, init_body);
        nlr_pop();
    } else {
        mark_deinit_and_release_cs(self);
        nlr_jump(nlr.ret_val);
    }
    if (op.error != nullptr) {
        mark_deinit_and_release_cs(self);
        return op.error;
    }
    self->baudrate = baudrate;
    return nullptr;
}

uint32_t sdcardio_sdcard_readblocks(ql_obj_t self_in, uint8_t *buf, uint32_t start_block, uint32_t block_count) {
    auto self = ql_obj_to_ptr<sdcardio_sdcard_obj_t>(self_in);
    return (uint32_t)locked_op(self, read_body, buf, start_block, block_count);
}

uint32_t sdcardio_sdcard_writeblocks(ql_obj_t self_in, uint8_t *buf, uint32_t start_block, uint32_t block_count) {
    auto self = ql_obj_to_ptr<sdcardio_sdcard_obj_t>(self_in);
    return (uint32_t)locked_op(self, write_body, buf, start_block, block_count);
}

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    return locked_op(self, sync_body, nullptr, 0, 0);
}

// Sync answers its result (a negative errno when the card did not close
// the write) so that a FAT sync fails instead of passing.
bool sdcardio_sdcard_ioctl(ql_obj_t self_in, uint32_t request, uint32_t arg, ql_int_t *out_value) {
    auto self = ql_obj_to_ptr<sdcardio_sdcard_obj_t>(self_in);
    *out_value = 0;
    switch (request) {
        case QL_BLOCKDEV_IOCTL_DEINIT:
        case QL_BLOCKDEV_IOCTL_SYNC:
            *out_value = common_hal_sdcardio_sdcard_sync(self);
            return true;
        case QL_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out_value = (ql_int_t)common_hal_sdcardio_sdcard_get_blockcount(self);
            return true;
        case QL_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out_value = kBlock;
            return true;
        default:
            return false;
    }
}

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) {
    if (sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self->sectors;
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (!self->bus) {
        return;
    }
    if (!common_hal_busio_spi_deinited(self->bus)) {
        // A volume mounted over the card writes back first; one with a file
        // open for writing keeps the card (EBUSY), as it would keep its
        // mount.
        fat_vfs_device_ends(QL_OBJ_FROM_PTR(self));
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            common_hal_sdcardio_sdcard_sync(self);
            nlr_pop();
        } else {
            mark_deinit_and_release_cs(self);
            nlr_jump(nlr.ret_val);
        }
    }
    mark_deinit_and_release_cs(self);
}

void sdcardio_init(void) {
}

void automount_sd_card(void) {
}
