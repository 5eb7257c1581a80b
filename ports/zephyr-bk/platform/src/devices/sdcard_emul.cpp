// The emulated SD card "sdcard@0" on the board's SPI bus "spi@200",
// attached by the option -sd-card=IMAGE: a high-capacity card (see
// sdcard_model.h for what it models) over the host file IMAGE, whose size
// must be a non-zero multiple of 512 KiB, selected by the emulated GPIO line
// of -sd-card-cs (default 10, the pin P_10) driven low.  Blocks are written
// to the file as the card takes them.  Without the option there is no card:
// the bus answers with its loopback.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "lib/fatfs/volume_check.h"
#include "platform/drivers/emul.h"
#include "platform/drivers/sdcard_model.h"
#include "platform/host_file.h"
#include "platform/nsi.h"

namespace {

constexpr uint32_t kDefaultCsLine = 10;
constexpr off_t kSizeUnit = 512 * 1024;
// The card's size field counts units less one in 22 bits, and the host reads
// it into a 32-bit count of blocks: the largest card is 2^32 - 1024 blocks.
constexpr off_t kMaxSize = ((off_t)1 << 41) - kSizeUnit;

char *image_path;
uint32_t cs_line;
sd_card_model card;

// Walks a buffer set in runs: a buffer without data (or the part of the
// transfer beyond the set) reads as zeros and drops what is stored.
struct buffer_cursor {
    const struct spi_buf_set *set;
    size_t buffer;
    size_t offset;

    // Skips finished buffers; the bytes left in the current one, or
    // SIZE_MAX past the set's end.
    size_t run(void) {
        while (set != nullptr && buffer < set->count && offset == set->buffers[buffer].len) {
            buffer++;
            offset = 0;
        }
        return set == nullptr || buffer >= set->count ? SIZE_MAX : set->buffers[buffer].len - offset;
    }
    // The current run's data (null for none); run() must come first.
    uint8_t *data(void) {
        if (set == nullptr || buffer >= set->count || set->buffers[buffer].buf == nullptr) {
            return nullptr;
        }
        return static_cast<uint8_t *>(set->buffers[buffer].buf) + offset;
    }
    void advance(size_t n) {
        if (set != nullptr && buffer < set->count) {
            offset += n;
        }
    }
};

int sdcard_io(const struct emul *target, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
              const struct spi_buf_set *rx_bufs) {
    size_t tx_len = spi_buf_set_length(tx_bufs), rx_len = spi_buf_set_length(rx_bufs);
    buffer_cursor tx = {tx_bufs, 0, 0}, rx = {rx_bufs, 0, 0};
    const uint32_t written_before = card.blocks_written;
    for (size_t left = tx_len > rx_len ? tx_len : rx_len; left > 0;) {
        size_t n = left, tx_run = tx.run(), rx_run = rx.run();
        n = tx_run < n ? tx_run : n;
        n = rx_run < n ? rx_run : n;
        sd_card_model_transfer(&card, tx.data(), rx.data(), n);
        tx.advance(n);
        rx.advance(n);
        left -= n;
    }
    if (card.blocks_written != written_before) {
        nsi_end_stored();
    }
    return 0;
}

const struct spi_emul_api sdcard_api = {sdcard_io};

extern const struct emul sdcard_emul;
struct spi_emul sdcard_spi = {&sdcard_emul, &sdcard_api, -1};
const struct emul sdcard_emul = {"sdcard@0", "spi@200", EMUL_BUS_TYPE_SPI, {.spi = &sdcard_spi}, &card};

const struct nsi_option sdcard_options[] = {
    {"sd-card", "image", NSI_OPT_STRING, &image_path, nullptr,
     "Attach an emulated SD card on spi@200 over this image file (a multiple of 512 KiB)", false},
    {"sd-card-cs", "line", NSI_OPT_UINT32, &cs_line, nullptr,
     "The emulated GPIO line that selects the SD card (default 10)", false},
};

const nsi_file_option sdcard_files[] = {
    {"sd-card", NSI_FILE_HELD, &image_path, nullptr, false},
};

void sdcard_register_options(void) {
    nsi_add_options(sdcard_options);
    nsi_add_file_options(sdcard_files);
}

// The card's image read for a verdict at start: in pieces of 1 MiB, and
// past the holes of a sparse file (zeros) without reading them.
struct image_reader {
    int fd;
    uint64_t blocks;
    uint8_t piece[1 << 20];
    uint64_t piece_first = 0, piece_end = 0;  // the blocks `piece` holds
    uint64_t data_end = 0;                    // blocks before it are known to be data
};

bool read_image_block(void *ctx, uint64_t block, uint8_t *buf) {
    image_reader *r = static_cast<image_reader *>(ctx);
    if (block < r->piece_first || block >= r->piece_end) {
        ssize_t n = pread(r->fd, r->piece, sizeof r->piece, (off_t)(block * 512));
        if (n < 512) {
            return false;
        }
        r->piece_first = block;
        r->piece_end = block + (uint64_t)n / 512;
    }
    memcpy(buf, r->piece + (block - r->piece_first) * 512, 512);
    return true;
}

uint64_t next_data_block(void *ctx, uint64_t block) {
    image_reader *r = static_cast<image_reader *>(ctx);
    if (block < r->data_end) {
        return block;
    }
    off_t data = lseek(r->fd, (off_t)(block * 512), SEEK_DATA);
    if (data < 0) {
        return errno == ENXIO ? r->blocks : block;  // no data after it, or no way to tell
    }
    off_t hole = lseek(r->fd, data, SEEK_HOLE);
    r->data_end = hole < 0 ? r->blocks : ((uint64_t)hole + 511) / 512;
    return std::max(block, (uint64_t)data / 512);
}

// With the option: the image is opened and the card joins the bus.
void sdcard_attach(void) {
    if (image_path == nullptr) {
        return;
    }
    int fd = nsi_open_host_file("sd-card", image_path, NSI_FILE_UPDATE, true);
    if (fd < 0 && errno == EWOULDBLOCK) {
        nsi_print_error_and_exit("the SD-card image %s is in use by another board or by bk-flash", image_path);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        nsi_print_error_and_exit("sd-card: cannot open %s\n", image_path);
    }
    nsi_hold_host_file(fd, "SD-card image", image_path);
    if (st.st_size == 0 || st.st_size % kSizeUnit != 0) {
        nsi_print_error_and_exit("sd-card: the size of %s is not a non-zero multiple of 512 KiB\n", image_path);
    }
    if (st.st_size > kMaxSize) {
        nsi_print_error_and_exit("sd-card: %s holds %lld bytes, more than the %lld (2 TiB - 512 KiB) a card addresses\n",
                                 image_path, (long long)st.st_size, (long long)kMaxSize);
    }
    // A card whose volume the board cannot use (another sector size,
    // exFAT), or that holds anything but a volume (another file system,
    // a volume whose boot sector was lost, someone's bytes), would meet a
    // program that formats what it cannot mount: it is refused before the
    // board starts.  A blank card (zeros, erased) is the program's to format.
    char why[160];
    auto *reader = new image_reader{fd, (uint64_t)(st.st_size / 512)};
    fat_verdict verdict = fat_device_verdict(read_image_block, reader, 0, reader->blocks, why, sizeof why);
    if (verdict == FAT_VERDICT_NONE) {
        verdict = fat_blank_verdict(read_image_block, reader, 0, reader->blocks, why, sizeof why, next_data_block);
    }
    delete reader;
    if (verdict == FAT_VERDICT_UNUSABLE) {
        nsi_print_error_and_exit("sd-card: %s: a volume the board cannot use (%s); it was left unchanged",
                                 image_path, why);
    }
    uint32_t line = cs_line == UINT32_MAX ? kDefaultCsLine : cs_line;
    if (line >= 32) {
        nsi_print_error_and_exit("sd-card-cs: %u is no GPIO line (0-31)\n", line);
    }
    sd_card_model_init(&card, fd, (uint32_t)(st.st_size / 512), SD_CARD_HIGH_CAPACITY);
    sdcard_spi.cs_pin = (int)line;
    emul_attach(&sdcard_emul);
}

void sdcard_close(void) {
    if (card.fd > 0) {
        close(card.fd);
        card.fd = -1;
    }
}

NSI_TASK(sdcard_register_options, NSI_PRE_BOOT_1);
NSI_TASK(sdcard_attach, NSI_PRE_BOOT_2);
NSI_TASK_NAMED(sdcard_close, NSI_ON_EXIT, "the exit step writing back the SD card's image");

} // namespace
