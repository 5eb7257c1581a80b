// The journal of the drive's flash (see flash_journal.h): page rewrites
// through the scratch page, sets of blocks through the set log, and the
// recovery that finishes or drops what a kill interrupted.  It reaches
// flash only through the flash map, so bk-flash runs the same code on an
// image held in memory.
#include "supervisor/flash_journal.h"

#include <cstddef>
#include <cstring>
#include "shared/runtime/drive_path.h"

namespace {

constexpr uint32_t kPageMagic = 0x314a4b42;  // "BKJ1": a page rewrite from the scratch page
constexpr uint32_t kSetMagic = 0x534a4b42;   // "BKJS": a set of blocks in the set log
constexpr uint32_t kPending = 0xffffffff;
constexpr uint32_t kBlock = FLASH_JOURNAL_BLOCK_SIZE;

struct journal_record_t {
    uint32_t magic;
    uint32_t what;      // page record: the page's offset in the drive; set record: its block count
    uint32_t checksum;  // of the scratch page, or of the set log's header and blocks
    uint32_t done;      // kPending until the rewrite is complete, then 0
};
static_assert(sizeof(journal_record_t) == 16);

// Block 0 of the set log.
struct set_header_t {
    uint32_t magic;
    uint32_t count;
    uint32_t blocks[FLASH_JOURNAL_MAX_SET_BLOCKS];
};
static_assert(sizeof(set_header_t) <= kBlock);

const flash_area *drive_area;
const flash_area *journal_area;  // null: no journal
uint32_t scratch;
uint32_t page_bytes;
uint32_t set_log;  // offset of the set log in journal_area, 0: none
uint32_t log_pages_at;  // offset of the first log page in drive_area
uint32_t log_page_count;
uint32_t next_slot;
// The replay's block buffer (a set is read back from the log block by block).
uint8_t replay_buf[kBlock];

// The offset of the erase page that holds a block of the drive.
uint32_t journal_page_of(uint32_t block) {
    return block * kBlock & -page_bytes;
}

uint32_t record_slots(void) {
    return page_bytes / sizeof(journal_record_t);
}

bool journal_all_erased(const uint8_t *buf, uint32_t len) {
    // The first byte erased and each equal to the one before it.
    return len == 0 || (buf[0] == 0xff && memcmp(buf, buf + 1, len - 1) == 0);
}

// FNV-1a over len bytes of an area; a partly written range reads differently.
bool checksum(const flash_area *area, uint32_t offset, uint32_t len, uint32_t *sum) {
    uint32_t h = 2166136261u;
    uint8_t buf[kBlock];
    for (uint32_t off = 0; off < len; off += kBlock) {
        if (flash_area_read(area, offset + off, buf, kBlock) != 0) {
            return false;
        }
        for (uint8_t b : buf) {
            h = (h ^ b) * 16777619u;
        }
    }
    *sum = h;
    return true;
}

// Where block `index` of the set log lies (0: the header): the storage
// page's blocks first, then those of the log pages.
void log_slot(uint32_t index, const flash_area **area, uint32_t *offset) {
    uint32_t first = page_bytes / kBlock;
    if (index < first) {
        *area = journal_area;
        *offset = set_log + index * kBlock;
    } else {
        *area = drive_area;
        *offset = log_pages_at + (index - first) * kBlock;
    }
}

bool read_log(uint32_t index, uint8_t *buf) {
    const flash_area *area;
    uint32_t offset;
    log_slot(index, &area, &offset);
    return flash_area_read(area, offset, buf, kBlock) == 0;
}

bool write_log(uint32_t index, const uint8_t *buf) {
    const flash_area *area;
    uint32_t offset;
    log_slot(index, &area, &offset);
    return flash_area_write(area, offset, buf, kBlock) == 0;
}

// FNV-1a over the set log's first `count` blocks.
bool log_checksum(uint32_t count, uint32_t *sum) {
    uint32_t h = 2166136261u;
    uint8_t buf[kBlock];
    for (uint32_t i = 0; i < count; i++) {
        if (!read_log(i, buf)) {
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

void mark_done(uint32_t slot) {
    uint32_t zero = 0;
    flash_area_write(journal_area, slot * sizeof(journal_record_t) + offsetof(journal_record_t, done), &zero,
                     sizeof(zero));
}

// Makes room for n records while nothing is pending: a log too full, or
// whose next slots hold bytes an interrupted erase left, starts again.
bool reserve_records(uint32_t n) {
    journal_record_t rec;
    bool room = next_slot + n <= record_slots();
    for (uint32_t slot = next_slot; room && slot < next_slot + n; slot++) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&rec);
        room = read_record(slot, &rec) && journal_all_erased(bytes, sizeof(rec));
    }
    if (room) {
        return true;
    }
    if (flash_area_erase(journal_area, 0, page_bytes) != 0) {
        return false;
    }
    next_slot = 0;
    return true;
}

// Appends a pending record; answers its slot, or -1.
int64_t append_record(uint32_t magic, uint32_t what, uint32_t sum) {
    journal_record_t rec = {magic, what, sum, kPending};
    if (next_slot >= record_slots() || flash_area_write(journal_area, next_slot * sizeof(rec), &rec, sizeof(rec)) != 0) {
        return -1;
    }
    return next_slot++;
}

// The new content of the set's block i: its data, or (a set replayed from
// the log) block i + 1 of the set log.
bool block_data(const flash_journal_block_t *blocks, uint32_t i, uint8_t *buf) {
    if (blocks[i].data != nullptr) {
        memcpy(buf, blocks[i].data, kBlock);
        return true;
    }
    return read_log(i + 1, buf);
}

// The new content of block `index` of the page: the set's block, or what
// the page holds.
bool new_content(uint32_t page, uint32_t index, const flash_journal_block_t *blocks, uint32_t count, uint8_t *buf) {
    uint32_t block = (page + index * kBlock) / kBlock;
    for (uint32_t i = 0; i < count; i++) {
        if (blocks[i].block == block) {
            return block_data(blocks, i, buf);
        }
    }
    return flash_area_read(drive_area, page + index * kBlock, buf, kBlock) == 0;
}

// Whether a block of the set in this page differs from flash: a replay
// passes over pages an earlier run already rewrote, and no page is erased
// for nothing.
bool page_changes(uint32_t page, const flash_journal_block_t *blocks, uint32_t count) {
    uint8_t buf[kBlock];
    for (uint32_t i = 0; i < count; i++) {
        if (journal_page_of(blocks[i].block) == page &&
            (flash_area_read(drive_area, blocks[i].block * kBlock, buf, kBlock) != 0 ||
             !block_data(blocks, i, replay_buf) || memcmp(buf, replay_buf, kBlock) != 0)) {
            return true;
        }
    }
    return false;
}

bool copy_scratch_to(uint32_t page) {
    uint8_t buf[kBlock];
    if (flash_area_erase(drive_area, page, page_bytes) != 0) {
        return false;
    }
    for (uint32_t off = 0; off < page_bytes; off += kBlock) {
        if (flash_area_read(drive_area, scratch + off, buf, kBlock) != 0) {
            return false;
        }
        if (!journal_all_erased(buf, kBlock) && flash_area_write(drive_area, page + off, buf, kBlock) != 0) {
            return false;
        }
    }
    return true;
}

// Announces the scratch page as the page's new content, then rewrites it.
bool rewrite_from_scratch(uint32_t page) {
    int64_t slot = -1;
    if (journal_area != nullptr) {
        uint32_t sum;
        if (!checksum(drive_area, scratch, page_bytes, &sum) || (slot = append_record(kPageMagic, page, sum)) < 0) {
            return false;
        }
    }
    if (!copy_scratch_to(page)) {
        return false;
    }
    if (slot >= 0) {
        mark_done((uint32_t)slot);
    }
    return true;
}

// One page of a set: put together in the scratch page, then rewritten.
DRIVE_PATH bool rewrite_page(uint32_t page, const flash_journal_block_t *blocks, uint32_t count) {
    if (!page_changes(page, blocks, count)) {
        return true;
    }
    if (flash_area_erase(drive_area, scratch, page_bytes) != 0) {
        return false;
    }
    uint8_t buf[kBlock];
    for (uint32_t index = 0; index < page_bytes / kBlock; index++) {
        if (!new_content(page, index, blocks, count, buf)) {
            return false;
        }
        if (!journal_all_erased(buf, kBlock) && flash_area_write(drive_area, scratch + index * kBlock, buf, kBlock) != 0) {
            return false;
        }
    }
    return rewrite_from_scratch(page);
}

// Rewrites every page the blocks touch, in order of their first block.
DRIVE_PATH bool rewrite_pages(const flash_journal_block_t *blocks, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        uint32_t page = journal_page_of(blocks[i].block);
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; j++) {
            seen = journal_page_of(blocks[j].block) == page;
        }
        if (!seen && !rewrite_page(page, blocks, count)) {
            return false;
        }
    }
    return true;
}

bool one_page(const flash_journal_block_t *blocks, uint32_t count) {
    for (uint32_t i = 1; i < count; i++) {
        if (journal_page_of(blocks[i].block) != journal_page_of(blocks[0].block)) {
            return false;
        }
    }
    return true;
}

// Writes the set whole into the set log and announces it; answers the set
// record's slot, or -1.
int64_t log_set(const flash_journal_block_t *blocks, uint32_t count) {
    uint8_t header_block[kBlock];
    memset(header_block, 0, sizeof(header_block));
    set_header_t header = {kSetMagic, count, {}};
    for (uint32_t i = 0; i < count; i++) {
        header.blocks[i] = blocks[i].block;
    }
    memcpy(header_block, &header, sizeof(header));
    if (flash_area_erase(journal_area, set_log, page_bytes) != 0) {
        return -1;
    }
    // The log pages the set reaches past the storage page.
    uint32_t per_page = page_bytes / kBlock;
    for (uint32_t index = per_page; index < count + 1; index += per_page) {
        if (flash_area_erase(drive_area, log_pages_at + (index - per_page) * kBlock, page_bytes) != 0) {
            return -1;
        }
    }
    if (!write_log(0, header_block)) {
        return -1;
    }
    for (uint32_t i = 0; i < count; i++) {
        if (!write_log(i + 1, blocks[i].data)) {
            return -1;
        }
    }
    uint32_t sum;
    if (!log_checksum(count + 1, &sum)) {
        return -1;
    }
    return append_record(kSetMagic, count, sum);
}

uint32_t set_room(bool with_log_pages) {
    if (set_log == 0) {
        return 0;
    }
    uint32_t per_page = page_bytes / kBlock;
    uint32_t room = per_page - 1 + (with_log_pages ? log_page_count * per_page : 0);
    return room < FLASH_JOURNAL_MAX_SET_BLOCKS ? room : FLASH_JOURNAL_MAX_SET_BLOCKS;
}

// The first block a set of `count` blocks may not rewrite: a set whose log
// reaches the log pages stays before them (it would rewrite its own log),
// any other before the scratch page.  On a volume that covers the log
// pages a set keeps to the storage page, so its blocks may lie in them.
uint32_t set_blocks_end(uint32_t count) {
    return (count + 1 > page_bytes / kBlock ? log_pages_at : scratch) / kBlock;
}

// Whether a pending set record announces a set this journal wrote, whole
// in its log: one that does not never became the set.
bool set_is_whole(const journal_record_t &rec, set_header_t *header) {
    uint32_t sum;
    if (rec.what == 0 || rec.what > set_room(true) || !log_checksum(rec.what + 1, &sum) || sum != rec.checksum ||
        flash_area_read(journal_area, set_log, header, sizeof(*header)) != 0 || header->magic != kSetMagic ||
        header->count != rec.what) {
        return false;
    }
    for (uint32_t i = 0; i < header->count; i++) {
        if (header->blocks[i] >= set_blocks_end(header->count)) {
            return false;
        }
    }
    return true;
}

// A pending set record whose set log is whole: its pages are rewritten
// again (those already rewritten are passed over).  One that is not whole
// never became the set: it is dropped.
bool replay_set(uint32_t slot, const journal_record_t &rec) {
    set_header_t header;
    if (!set_is_whole(rec, &header)) {
        mark_done(slot);
        return true;
    }
    // The blocks' data stays in the log and is read from it as each page
    // is put together.
    flash_journal_block_t blocks[FLASH_JOURNAL_MAX_SET_BLOCKS];
    for (uint32_t i = 0; i < header.count; i++) {
        blocks[i] = {header.blocks[i], nullptr};
    }
    if (!rewrite_pages(blocks, header.count)) {
        return false;
    }
    mark_done(slot);
    return true;
}

} // namespace

flash_journal_recovery_t flash_journal_init(const flash_area *drive, uint32_t scratch_address, uint32_t page_size,
                                            uint32_t log_pages) {
    drive_area = drive;
    scratch = scratch_address;
    page_bytes = page_size;
    log_page_count = log_pages;
    log_pages_at = scratch_address - log_pages * page_size;
    journal_area = nullptr;
    set_log = 0;
    const flash_area *storage = nullptr;
    if (flash_area_open(FLASH_AREA_ID_STORAGE, &storage) != 0 || storage == nullptr || storage->fa_size < page_size) {
        return FLASH_JOURNAL_CLEAN;
    }
    journal_area = storage;
    if (storage->fa_size >= 2 * page_size) {
        set_log = page_size;
    }
    journal_record_t rec;
    next_slot = 0;
    int64_t last_set = -1;
    while (next_slot < record_slots() && read_record(next_slot, &rec) &&
           !journal_all_erased(reinterpret_cast<const uint8_t *>(&rec), sizeof(rec))) {
        if (rec.magic == kSetMagic) {
            last_set = next_slot;
        }
        next_slot++;
    }
    flash_journal_recovery_t result = FLASH_JOURNAL_CLEAN;
    // The last record pending: the kill came between the page's erase and
    // the end of its copy from the scratch page.
    if (next_slot > 0 && read_record(next_slot - 1, &rec) && rec.magic == kPageMagic && rec.done == kPending) {
        uint32_t sum;
        result = FLASH_JOURNAL_FINISHED;
        if (rec.what < scratch && rec.what % page_size == 0 && checksum(drive_area, scratch, page_bytes, &sum) &&
            sum == rec.checksum) {
            if (!copy_scratch_to(rec.what)) {
                return FLASH_JOURNAL_FAILED;
            }
        }
        mark_done(next_slot - 1);
    }
    // A set announced and not marked done: the kill came while its pages
    // were rewritten.
    if (last_set >= 0 && set_log != 0 && read_record((uint32_t)last_set, &rec) && rec.done == kPending) {
        result = FLASH_JOURNAL_FINISHED;
        if (!replay_set((uint32_t)last_set, rec)) {
            return FLASH_JOURNAL_FAILED;
        }
    }
    return result;
}

DRIVE_PATH uint32_t flash_journal_set_room(bool with_log_pages) {
    return set_room(with_log_pages);
}

DRIVE_PATH bool flash_journal_commit(const flash_journal_block_t *blocks, uint32_t count, bool with_log_pages) {
    if (count == 0) {
        return true;
    }
    for (uint32_t i = 0; i < count && with_log_pages; i++) {
        with_log_pages = blocks[i].block < log_pages_at / kBlock;
    }
    bool as_set = !one_page(blocks, count) && count <= set_room(with_log_pages);
    // The set record and one page record for each page, at most.
    if (journal_area != nullptr && !reserve_records(count + as_set)) {
        return false;
    }
    if (!as_set) {
        return rewrite_pages(blocks, count);
    }
    int64_t slot = log_set(blocks, count);
    if (slot < 0 || !rewrite_pages(blocks, count)) {
        return false;
    }
    mark_done((uint32_t)slot);
    return true;
}
