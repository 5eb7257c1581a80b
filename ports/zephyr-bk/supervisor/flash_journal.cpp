// The rewrite journal: 16-byte records appended to the first page of the
// "storage" partition, the page erased when full.  A record is written into
// erased bytes only, and its done word later, so neither needs an erase.
#include "supervisor/flash_journal.h"

#include <cstring>

#include "platform/kernel.h"

namespace {

constexpr uint32_t kMagic = 0x314a4b42;  // "BKJ1"
constexpr uint32_t kPending = 0xffffffff;
constexpr uint32_t kBlockSize = 512;

struct journal_record_t {
    uint32_t magic;
    uint32_t page;      // offset of the page inside the drive's partition
    uint32_t checksum;  // of the scratch page's whole content
    uint32_t done;      // kPending until the rewrite is complete, then 0
};
static_assert(sizeof(journal_record_t) == 16);

const flash_area *journal_area;
const flash_area *drive_area;
uint32_t scratch;
uint32_t page_bytes;
uint32_t journal_page_bytes;
uint32_t next_slot;
int64_t open_slot = -1;

// FNV-1a over the scratch page; a partly written page reads differently.
bool scratch_checksum(uint32_t *sum) {
    uint32_t h = 2166136261u;
    uint8_t buf[kBlockSize];
    for (uint32_t off = 0; off < page_bytes; off += kBlockSize) {
        if (flash_area_read(drive_area, scratch + off, buf, kBlockSize) != 0) {
            return false;
        }
        for (uint8_t b : buf) {
            h = (h ^ b) * 16777619u;
        }
    }
    *sum = h;
    return true;
}

bool read_record(uint32_t slot, journal_record_t *rec) {
    return flash_area_read(journal_area, slot * sizeof(*rec), rec, sizeof(*rec)) == 0;
}

bool slot_erased(const journal_record_t *rec) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(rec);
    for (size_t i = 0; i < sizeof(*rec); i++) {
        if (p[i] != 0xff) {
            return false;
        }
    }
    return true;
}

bool copy_scratch_to(uint32_t page) {
    uint8_t buf[kBlockSize];
    if (flash_area_erase(drive_area, page, page_bytes) != 0) {
        return false;
    }
    for (uint32_t off = 0; off < page_bytes; off += kBlockSize) {
        if (flash_area_read(drive_area, scratch + off, buf, kBlockSize) != 0 ||
            flash_area_write(drive_area, page + off, buf, kBlockSize) != 0) {
            return false;
        }
    }
    return true;
}

void mark_done(uint32_t slot) {
    uint32_t zero = 0;
    flash_area_write(journal_area, slot * sizeof(journal_record_t) + offsetof(journal_record_t, done), &zero,
                     sizeof(zero));
}

} // namespace

void flash_journal_init(const flash_area *area, uint32_t scratch_address, uint32_t page_size) {
    drive_area = area;
    scratch = scratch_address;
    page_bytes = page_size;
    const flash_area *storage = nullptr;
    if (flash_area_open(FLASH_AREA_ID_STORAGE, &storage) != 0 || storage == nullptr ||
        storage->fa_size < page_size) {
        return;
    }
    journal_area = storage;
    journal_page_bytes = page_size;
    uint32_t slots = journal_page_bytes / sizeof(journal_record_t);
    journal_record_t rec;
    next_slot = 0;
    while (next_slot < slots && read_record(next_slot, &rec) && !slot_erased(&rec)) {
        next_slot++;
    }
    if (next_slot == 0 || !read_record(next_slot - 1, &rec)) {
        return;
    }
    uint32_t sum;
    if (rec.magic == kMagic && rec.done == kPending && rec.page < scratch && rec.page % page_size == 0 &&
        scratch_checksum(&sum) && sum == rec.checksum) {
        printk("Finishing an interrupted rewrite of flash page %x\n", (unsigned)rec.page);
        if (copy_scratch_to(rec.page)) {
            mark_done(next_slot - 1);
        }
    }
}

static bool restart_log(void) {
    if (flash_area_erase(journal_area, 0, journal_page_bytes) != 0) {
        return false;
    }
    next_slot = 0;
    return true;
}

bool flash_journal_begin(uint32_t page_address) {
    if (journal_area == nullptr) {
        return true;
    }
    uint32_t slots = journal_page_bytes / sizeof(journal_record_t);
    // Every record is done once the log is full: it starts again.
    if (next_slot >= slots && !restart_log()) {
        return false;
    }
    journal_record_t rec = {kMagic, page_address, 0, kPending};
    if (!scratch_checksum(&rec.checksum)) {
        return false;
    }
    // A slot that does not take the record (bytes left by an erase the
    // process did not live through) sends the log back to its start.
    if (flash_area_write(journal_area, next_slot * sizeof(rec), &rec, sizeof(rec)) != 0 &&
        (!restart_log() || flash_area_write(journal_area, 0, &rec, sizeof(rec)) != 0)) {
        return false;
    }
    open_slot = next_slot++;
    return true;
}

void flash_journal_end(void) {
    if (journal_area != nullptr && open_slot >= 0) {
        mark_done((uint32_t)open_slot);
        open_slot = -1;
    }
}
