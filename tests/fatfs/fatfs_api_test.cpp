// The FAT engine's calls as its callers use them: formatting choices, open
// modes, reading and writing across clusters, names, renames, the current
// directory, labels, write protection, stale records, device errors, and
// one call at a time inside a volume.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/fatfs/diskio.h"
#include "tests/fatfs/fat_test_util.h"

namespace {

// The time source belongs to no single disk or volume, so the fixture sets it before each test and
// puts 0 back afterwards; a test that moves the clock leaves nothing behind for the next one.
class FatApi : public ::testing::Test {
protected:
    // Every entry made here is stamped 2024-01-01 12:00:00 unless a test says otherwise.
    void SetUp() override { host_disk_set_fattime(host_disk_pack_time(2024, 1, 1, 12, 0, 0)); }
    void TearDown() override { host_disk_set_fattime(0); }
};

// A function that returns a value cannot use ASSERT, so a failing f_getfree is recorded as a test
// failure and the caller goes on with whatever count is in n, 0 if the call did not set it.
DWORD free_clusters(FATFS *fs) {
    DWORD n = 0;
    EXPECT_EQ(f_getfree(fs, &n), FR_OK);
    return n;
}

// Reads from the start whatever the file pointer was, and leaves the pointer at the end of what it
// read. The file must be open for reading; a short read shows as a shorter string.
std::string read_all(FIL *f) {
    std::string out(f_size(f), '\0');
    UINT br = 0;
    EXPECT_EQ(f_lseek(f, 0), FR_OK);
    EXPECT_EQ(f_read(f, out.data(), (UINT)out.size(), &br), FR_OK);
    out.resize(br);
    return out;
}

TEST_F(FatApi, BoardDriveFormatsAsFat12InsideTheSynthesizedPartition) {
    std::vector<uint8_t> flash(BK_FLASH_SIZE, BK_FLASH_ERASED);
    HostDisk disk;
    host_disk_init_board(&disk, flash.data());
    FATFS fs;
    memset(&fs, 0, sizeof(fs));
    fs.drv = &disk;
    // Partition 1 is asked for by number, so the mount goes through the partition table that the
    // disk presents in front of the flash.
    fs.part = 1;
    ASSERT_EQ(f_mount(&fs), FR_NO_FILESYSTEM) << "an erased flash holds no volume";
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof(work)), FR_OK);
    // No f_mount comes between f_mkfs and this call. The label call therefore has to mount the
    // volume itself, and that mount fills in the fs fields checked next.
    ASSERT_EQ(f_setlabel(&fs, "BRASSWICK"), FR_OK) << "the volume must mount on demand after mkfs";
    EXPECT_EQ(fs.fs_type, FS_FAT12);
    EXPECT_EQ(fs.csize, 1);
    EXPECT_EQ(fs.n_fats, 1);
    EXPECT_EQ(fs.n_rootdir, 512);
    // The sizes add up: 4024 sectors less 1 boot sector, 12 FAT sectors and 32 root directory
    // sectors leave 3979 clusters of one sector. The root takes 512 entries of 32 bytes, and the
    // FAT takes 3981 entries of 12 bits, about 5972 bytes. n_fatent also counts the two reserved
    // entries, hence the 2.
    EXPECT_EQ(fs.n_fatent - 2, 3979u);
    EXPECT_EQ(free_clusters(&fs), 3979u);
    // Block 0 of the disk is the partition table, which is not stored in the flash, so block 1 of
    // the disk is byte 0 of the flash.
    EXPECT_EQ(fs.volbase, 1u) << "the volume starts at the partition's first block";
    // The boot sector is the partition's first block, which is the flash's first byte.
    EXPECT_EQ(flash[0], 0xEB);
    EXPECT_EQ(flash[510], 0x55);
    EXPECT_EQ(flash[511], 0xAA);
    // The field is 16 bits, low byte first: 4024 is 0x0FB8, stored as B8 0F. The shift binds
    // tighter than the or.
    EXPECT_EQ(flash[19] | flash[20] << 8, 4024) << "total sectors: the journal's log pages are left out";
    EXPECT_EQ(flash[28], 1) << "hidden sectors: the partition's start";
    // Starts at the first byte after the drive's blocks and runs to the end of the flash, so a
    // format or label write that strays past the drive is caught at its exact byte.
    for (size_t i = BK_FS_PART_OFFSET + BK_DRIVE_BLOCKS * 512; i < BK_FLASH_SIZE; i++) {
        ASSERT_EQ(flash[i], BK_FLASH_ERASED) << "byte " << i << " outside the drive was written";
    }
    // A label has at most 11 characters, plus the terminating zero.
    char label[12];
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "BRASSWICK");
    EXPECT_EQ(f_mkfs(&fs, FM_FAT32, 0, work, sizeof(work)), FR_MKFS_ABORTED)
        << "FAT32 needs 65525 clusters, which the drive cannot hold";
}

// A volume made unfinished is no volume to any other record, also once it
// holds files, until the label names it; then it mounts everywhere.
TEST_F(FatApi, UnfinishedVolumeMountsOnlyWhereItIsMadeUntilLabelled) {
    std::vector<uint8_t> flash(BK_FLASH_SIZE, BK_FLASH_ERASED);
    HostDisk disk;
    host_disk_init_board(&disk, flash.data());
    FATFS maker;
    FATFS other;
    // Both records describe the same partition of one disk. What one of them writes reaches the
    // other through the device alone.
    for (FATFS *fs : {&maker, &other}) {
        memset(fs, 0, sizeof(*fs));
        fs->drv = &disk;
        fs->part = 1;
    }
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&maker, FM_ANY | FM_UNFINISHED, 0, work, sizeof(work)), FR_OK);
    ASSERT_EQ(f_mkdir(&maker, "/lib"), FR_OK);
    // Syncing first puts the new directory on the device, so the refusal below comes from the
    // unfinished mark and not from changes that are still held in maker's buffers.
    ASSERT_EQ(f_syncfs(&maker), FR_OK);
    EXPECT_EQ(f_mount(&other), FR_NO_FILESYSTEM);
    ASSERT_EQ(f_setlabel(&maker, "BRASSWICK"), FR_OK);
    ASSERT_EQ(f_syncfs(&maker), FR_OK);
    // The same record that was refused above now mounts, with nothing but the label and a sync in
    // between, and the directory made before the label is there.
    ASSERT_EQ(f_mount(&other), FR_OK);
    FILINFO info;
    EXPECT_EQ(f_stat(&other, "/lib", &info), FR_OK);
    EXPECT_EQ(f_mount(&maker), FR_OK) << "a finished volume mounts again where it was made";
    // The counterpart without FM_UNFINISHED: other mounts the new volume although no label was
    // ever set on it.
    ASSERT_EQ(f_mkfs(&maker, FM_ANY, 0, work, sizeof(work)), FR_OK);
    EXPECT_EQ(f_mount(&other), FR_OK) << "a volume made without the option is finished at once";
}

// One format to try. The sectors are 512 bytes long; au is the wanted cluster size in bytes, 0
// leaving the choice to f_mkfs, while csize is the resulting size in sectors, so an au of 4096
// gives a csize of 8. type and csize are compared only when result is FR_OK.
struct MkfsCase {
    const char *what;
    DWORD sectors;
    BYTE opt;
    DWORD au;
    FRESULT result;
    BYTE type;
    WORD csize;
};

TEST_F(FatApi, MkfsPicksKindAndClusterSizeFromSizeAndOptions) {
    // The cluster count decides the kind. 16384 sectors with one sector per cluster give some
    // 16000 clusters, which is FAT16; with 4 KiB clusters they give at most 2048, which is FAT12.
    // FAT32 needs at least 65525: 81920 sectors reach that with one-sector clusters, but 40960
    // sectors cannot, nor can 81920 with eight-sector clusters, which make at most 10240.
    const MkfsCase cases[] = {
        {"tiny RAM device", 50, FM_FAT | FM_SFD, 0, FR_OK, FS_FAT12, 1},
        {"2 MiB", 4096, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT12, 1},
        {"8 MiB", 16384, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16, 1},
        {"16 MiB", 32768, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16, 4},
        {"8 MiB with 4 KiB clusters", 16384, FM_FAT | FM_SFD, 4096, FR_OK, FS_FAT12, 8},
        {"40 MiB forced FAT32", 81920, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32, 1},
        {"20 MiB forced FAT32", 40960, FM_FAT32 | FM_SFD, 0, FR_MKFS_ABORTED, 0, 0},
        {"FAT32 with too large clusters", 81920, FM_FAT32 | FM_SFD, 4096, FR_MKFS_ABORTED, 0, 0},
        {"too small", 4, FM_ANY | FM_SFD, 0, FR_MKFS_ABORTED, 0, 0},
        {"cluster size not a power of two", 4096, FM_ANY | FM_SFD, 1000, FR_INVALID_PARAMETER, 0, 0},
        {"exFAT only", 4096, FM_EXFAT, 0, FR_INVALID_PARAMETER, 0, 0},
    };
    for (const MkfsCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new zeroed image, so no boot sector of an earlier case can be mistaken
        // for this one's.
        MemVolume vol((size_t)c.sectors * 512);
        ASSERT_EQ(vol.mkfs(c.opt, c.au), c.result);
        if (c.result != FR_OK) {
            continue;
        }
        EXPECT_EQ(vol.fs.fs_type, c.type);
        EXPECT_EQ(vol.fs.csize, c.csize);
        // n_fatent includes the two reserved FAT entries, which are never clusters. On FAT12 and
        // FAT16 the root directory lies outside the clusters, so nothing is in use yet.
        EXPECT_EQ(free_clusters(&vol.fs), vol.fs.n_fatent - 2 - (c.type == FS_FAT32 ? 1 : 0))
            << "a fresh volume is empty but for the FAT32 root cluster";
        EXPECT_EQ(fat_put(&vol.fs, "/probe.txt", "x"), FR_OK);
    }
    MemVolume vol(4096 * 512);
    // A work buffer smaller than one sector is refused by its size, before the other options
    // matter.
    BYTE work[100];
    EXPECT_EQ(f_mkfs(&vol.fs, FM_ANY, 0, work, sizeof(work)), FR_NOT_ENOUGH_CORE);
}

TEST_F(FatApi, MkfsWithoutSfdMakesAPartitionThatMountFinds) {
    MemVolume vol(16384 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY), FR_OK);
    // Without FM_SFD the volume does not start at sector 0: that sector holds the partition table,
    // and the volume begins at sector 63.
    EXPECT_EQ(vol.fs.volbase, 63u);
    // The table's first entry starts at byte 446; its type is at offset 4 and its start sector at
    // offset 8, low byte first, so 63 fits in the one byte checked here.
    EXPECT_EQ(vol.image[446 + 4], 0x04) << "FAT16 below 32 MiB";
    EXPECT_EQ(vol.image[446 + 8], 63);
    ASSERT_EQ(fat_put(&vol.fs, "/a.txt", "partitioned"), FR_OK);
    // A second, zeroed record has part 0 and so names no partition; its mount has to find the
    // volume through the table by itself.
    FATFS again;
    memset(&again, 0, sizeof(again));
    again.drv = &vol.disk;
    ASSERT_EQ(f_mount(&again), FR_OK);
    std::string data;
    EXPECT_EQ(fat_get(&again, "/a.txt", &data), FR_OK);
    EXPECT_EQ(data, "partitioned");
    // The same record, now asking for a partition by number: the mount must not fall back to the
    // first one.
    again.part = 2;
    EXPECT_EQ(f_mount(&again), FR_NO_FILESYSTEM) << "partition 2 is empty";
}

// One f_open call and what it should give. size and fptr are compared only after a successful
// open; the rows that fail hold zeros there.
struct OpenCase {
    const char *path;
    BYTE mode;
    FRESULT result;
    FSIZE_t size;   // after a successful open
    FSIZE_t fptr;
};

TEST_F(FatApi, OpenModesFollowWhatExists) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // The rows run in order on one volume and build on each other. /file.txt holds the 5 bytes of
    // "hello" until the last row truncates it, so that row has to stay last; appending is the one
    // mode that starts at the end, at 5.
    const OpenCase cases[] = {
        {"/missing.txt", FA_READ, FR_NO_FILE, 0, 0},
        {"/nodir/x.txt", FA_WRITE | FA_CREATE_ALWAYS, FR_NO_PATH, 0, 0},
        {"/file.txt/x", FA_READ, FR_NO_PATH, 0, 0},
        {"/file.txt", FA_READ, FR_OK, 5, 0},
        {"/file.txt", FA_WRITE | FA_CREATE_NEW, FR_EXIST, 0, 0},
        {"/file.txt", FA_WRITE | FA_OPEN_ALWAYS, FR_OK, 5, 0},
        {"/file.txt", FA_WRITE | FA_OPEN_APPEND, FR_OK, 5, 5},
        {"/dir", FA_READ, FR_NO_FILE, 0, 0},
        {"/dir", FA_WRITE | FA_CREATE_ALWAYS, FR_DENIED, 0, 0},
        {"/", FA_READ, FR_INVALID_NAME, 0, 0},
        {"/a*b", FA_WRITE | FA_CREATE_ALWAYS, FR_INVALID_NAME, 0, 0},
        {"/bad\xff", FA_WRITE | FA_CREATE_ALWAYS, FR_INVALID_NAME, 0, 0},
        {"/new.txt", FA_WRITE | FA_CREATE_NEW, FR_OK, 0, 0},
        {"dir/../file.txt", FA_READ, FR_OK, 5, 0},
        {"/file.txt", FA_WRITE | FA_CREATE_ALWAYS, FR_OK, 0, 0},
    };
    ASSERT_EQ(fat_put(&vol.fs, "/file.txt", "hello"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/dir"), FR_OK);
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
        FIL f;
        ASSERT_EQ(f_open(&vol.fs, &f, c.path, c.mode), c.result);
        if (c.result == FR_OK) {
            EXPECT_EQ(f_size(&f), c.size);
            EXPECT_EQ(f_tell(&f), c.fptr);
            EXPECT_EQ(f_close(&f), FR_OK);
        }
    }
    // The stat after the loop checks the directory entry itself: the truncation of the last row
    // has reached it through f_close, not just the open record.
    FILINFO info;
    ASSERT_EQ(f_stat(&vol.fs, "/file.txt", &info), FR_OK);
    EXPECT_EQ(info.fsize, 0u) << "create-always truncates";
}

TEST_F(FatApi, ReadWriteSeekAndTruncateAcrossClusters) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // The counts below are taken relative to this one, so they do not depend on how many clusters
    // the format left.
    DWORD free0 = free_clusters(&vol.fs);
    // A fixed seed makes the contents, chunk lengths and offsets the same in every run, so a
    // failure can be repeated.
    TestRng rng(7);
    std::string expect = rng.bytes(10000);
    FIL f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/data.bin", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    for (size_t pos = 0; pos < expect.size();) {
        // Chunks of 1 to 1500 bytes start and end at odd places within the 512-byte sectors and
        // often span several; the last one is cut to what is left.
        UINT n = std::min<UINT>(1 + rng.below(1500), (UINT)(expect.size() - pos));
        UINT bw = 0;
        ASSERT_EQ(f_write(&f, expect.data() + pos, n, &bw), FR_OK);
        ASSERT_EQ(bw, n);
        pos += n;
    }
    EXPECT_EQ(free_clusters(&vol.fs), free0 - 20) << "10000 bytes take 20 clusters of 512 bytes";
    for (int i = 0; i < 200; i++) {
        // Offsets run from 0 to 9999 and lengths from 0 to 1999, so the buffer of 2000 holds any
        // read, and reads of nothing are covered too.
        FSIZE_t ofs = rng.below(10000);
        UINT n = rng.below(2000);
        char buf[2000];
        UINT br = 0;
        ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
        ASSERT_EQ(f_read(&f, buf, n, &br), FR_OK);
        // A read that passes the end is cut there without an error: at offset 9500 a request for
        // 1000 bytes gives 500.
        ASSERT_EQ(br, std::min<UINT>(n, 10000 - ofs));
        ASSERT_EQ(std::string(buf, br), expect.substr(ofs, br)) << "read at " << ofs;
    }
    // Overwrite inside, then extend by seeking past the end: the gap reads as zeros.
    ASSERT_EQ(f_lseek(&f, 4000), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "MIDDLE", 6, &bw), FR_OK);
    expect.replace(4000, 6, "MIDDLE");
    // Seeking past the end of a writable file makes it longer at once, before anything is written:
    // from 10000 to 13000 bytes. The 3 bytes that follow make it 13003.
    ASSERT_EQ(f_lseek(&f, 13000), FR_OK);
    EXPECT_EQ(f_size(&f), 13000u);
    ASSERT_EQ(f_write(&f, "END", 3, &bw), FR_OK);
    expect += std::string(3000, '\0') + "END";
    EXPECT_EQ(read_all(&f), expect);
    // Truncate in the middle gives the clusters back.
    ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
    // f_truncate cuts at the file pointer, so the seek before it chooses the new length. 1000
    // bytes need 2 clusters of 512, which is what the free count then shows.
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 1000u);
    EXPECT_EQ(free_clusters(&vol.fs), free0 - 2);
    ASSERT_EQ(f_close(&f), FR_OK);

    // Opened again, the file shows that the new length and contents were stored. From here on each
    // open asks for one kind of access, and the other kind has to be refused.
    ASSERT_EQ(f_open(&vol.fs, &f, "/data.bin", FA_READ), FR_OK);
    EXPECT_EQ(read_all(&f), expect.substr(0, 1000));
    // In a writable file the same seek would make the file longer, as above; without write access
    // the pointer is held at the size, 1000.
    EXPECT_EQ(f_lseek(&f, 5000), FR_OK);
    EXPECT_EQ(f_tell(&f), 1000u) << "a read-only seek stops at the end";
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_DENIED);
    EXPECT_EQ(f_truncate(&f), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // FA_WRITE does not imply FA_READ, so the read below is denied although the file has data.
    ASSERT_EQ(f_open(&vol.fs, &f, "/data.bin", FA_WRITE), FR_OK);
    char c;
    UINT br;
    EXPECT_EQ(f_read(&f, &c, 1, &br), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_F(FatApi, FullVolumeGivesShortWritesAndRecovers) {
    MemVolume vol(200 * 512);
    ASSERT_EQ(vol.mkfs(FM_FAT | FM_SFD), FR_OK);
    DWORD total = free_clusters(&vol.fs);
    ASSERT_EQ(fat_put(&vol.fs, "/keep.txt", "keep me"), FR_OK);
    // As large as all clusters of the empty volume, which is one cluster more than is left after
    // keep.txt.
    std::string big((size_t)total * 512, 'B');
    FIL f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT bw = 0;
    ASSERT_EQ(f_write(&f, big.data(), (UINT)big.size(), &bw), FR_OK) << "a full volume is no error";
    // keep.txt has 7 bytes but occupies a whole cluster, so big.bin gets total - 1 clusters. The
    // short count is the one sign that the volume filled up.
    EXPECT_EQ(bw, (total - 1) * 512) << "every free cluster is used, no more";
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(&vol.fs), 0u);
    // A new directory needs a cluster of its own, so it cannot be made now; the same call succeeds
    // once big.bin has given its clusters back.
    EXPECT_EQ(f_mkdir(&vol.fs, "/newdir"), FR_DENIED);
    std::string data;
    ASSERT_EQ(fat_get(&vol.fs, "/keep.txt", &data), FR_OK);
    EXPECT_EQ(data, "keep me");
    ASSERT_EQ(fat_get(&vol.fs, "/big.bin", &data), FR_OK);
    EXPECT_EQ(data, big.substr(0, bw));
    ASSERT_EQ(f_unlink(&vol.fs, "/big.bin"), FR_OK);
    EXPECT_EQ(free_clusters(&vol.fs), total - 1);
    EXPECT_EQ(f_mkdir(&vol.fs, "/newdir"), FR_OK);
}

TEST_F(FatApi, LongNamesRoundTripAndShortNamesStayUnique) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // The list mixes names that fit the short form, names that need a long entry, characters
    // outside ASCII and one that takes two UTF-16 units. 255 characters is the longest name
    // accepted; 256 are refused below.
    std::vector<std::string> names = {
        "readme.txt", "README2.TXT", "Mixed.Case", "Long File Name.txt", "a+b=c;d.e",
        "Ünïcödé файл.txt", "日本語のファイル名.txt", "emoji \xF0\x9F\x99\x82 name.bin", ".hidden",
        "name.with.many.dots.tar.gz", std::string(255, 'n'),
    };
    // These names share their beginning and differ near the end, so their short names collide and
    // each needs a number of its own.
    for (int i = 0; i < 30; i++) {
        names.push_back("Long File Name " + std::to_string(i) + ".txt");
    }
    // Each file holds its own name, so a lookup below can tell from the contents which file it
    // reached. The order counts: "Long File Name.txt" is made before the numbered ones and so gets
    // LONGFI~1.TXT.
    for (const std::string &n : names) {
        ASSERT_EQ(fat_put(&vol.fs, "/" + n, n), FR_OK) << n;
    }
    EXPECT_EQ(fat_put(&vol.fs, "/" + std::string(256, 'n'), ""), FR_INVALID_NAME);
    FF_DIR d;
    FILINFO info;
    ASSERT_EQ(f_opendir(&vol.fs, &d, "/"), FR_OK);
    std::set<std::string> listed, short_names;
    for (;;) {
        ASSERT_EQ(f_readdir(&d, &info), FR_OK);
        if (!info.fname[0]) {
            break;
        }
        // insert answers false in second when the name is there already, which is how a repeated
        // short name is noticed.
        listed.insert(info.fname);
        EXPECT_TRUE(short_names.insert(info.altname).second) << "short name " << info.altname << " repeats";
    }
    ASSERT_EQ(f_closedir(&d), FR_OK);
    // Sets compare without regard to the order of the directory, and the names must come back with
    // the case they were created with.
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    // Each query differs from the stored name in one way that a lookup should overlook: case, also
    // outside ASCII, the short name instead of the long one, or a trailing dot.
    struct {
        const char *query;
        const char *stored;
    } const lookups[] = {
        {"/README.TXT", "readme.txt"},
        {"/long file name.TXT", "Long File Name.txt"},
        {"/üNÏCÖDÉ ФАЙЛ.TXT", "Ünïcödé файл.txt"},
        {"/LONGFI~1.TXT", "Long File Name.txt"},
        {"/readme.txt.", "readme.txt"},
    };
    for (const auto &l : lookups) {
        std::string data;
        EXPECT_EQ(fat_get(&vol.fs, l.query, &data), FR_OK) << l.query;
        EXPECT_EQ(data, l.stored) << l.query;
    }
}

// A lookup skips a name whose key differs from the one it looks for, so two
// names the drive takes for one must share their key; a few different ones
// are told apart.
TEST(FatNames, NamesTheDriveTakesForOneShareTheirKey) {
    // Case is ignored in several scripts, and trailing dots and spaces are dropped. For bytes that
    // are not valid UTF-8 the trailing dot is still dropped but the case counts: "bad" and "BAD"
    // before the byte 0xFF are two names.
    struct {
        const char *a;
        const char *b;
        bool same;
    } const pairs[] = {
        {"sdcard", "SDCARD", true},
        {"Sd", "sD. . ", true},
        {"café", "CAFÉ", true},
        {"αβγ файл", "ΑΒΓ ФАЙЛ", true},
        {"āx𝄞", "ĀX𝄞", true},
        {"bad\xff", "bad\xff.", true},
        {"sd", "sd0", false},
        {"sd", "ds", false},
        {"bad\xff", "BAD\xff", false},
    };
    for (const auto &p : pairs) {
        UINT a_len = (UINT)strlen(p.a);
        UINT b_len = (UINT)strlen(p.b);
        EXPECT_EQ(f_same_name(p.a, a_len, p.b, b_len), p.same) << p.a << " " << p.b;
        // The key depends on the order of the characters, so "sd" and "ds" differ. For the pairs
        // that are not the same this line demands unequal keys, which is a property of these
        // chosen names; a new pair could share a key and still be two names.
        EXPECT_EQ(f_name_key(p.a, a_len) == f_name_key(p.b, b_len), p.same) << p.a << " " << p.b;
    }
}

TEST_F(FatApi, RenameMovesEntriesAndRefusesCycles) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/a/b"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/c"), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/a/b/f.txt", "content"), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/other.txt", "other"), FR_OK);
    // The clock moves on after the entries were made in 2024, so a rename that stamped an entry
    // anew would show as 2030.
    host_disk_set_fattime(host_disk_pack_time(2030, 6, 1, 8, 0, 0));

    // These calls must leave the tree as it is, since the renames after them rely on /a/b, /c and
    // /other.txt being where they were made.
    EXPECT_EQ(f_rename(&vol.fs, "/a", "/a/b/inside"), FR_INTO_ITSELF) << "a directory cannot move under itself";
    EXPECT_EQ(f_rename(&vol.fs, "/a", "/a"), FR_OK) << "renaming to itself changes nothing";
    EXPECT_EQ(f_rename(&vol.fs, "/other.txt", "/a/b/f.txt"), FR_EXIST);
    EXPECT_EQ(f_rename(&vol.fs, "/missing", "/x"), FR_NO_FILE);
    EXPECT_EQ(f_rename(&vol.fs, "/other.txt", "/nodir/x"), FR_NO_PATH);
    ASSERT_EQ(f_rename(&vol.fs, "/a/b", "/c/Moved Directory"), FR_OK);
    // The two spellings are one name to a lookup, so the target seems to exist already; the rename
    // must recognise it as the same entry and not answer FR_EXIST.
    ASSERT_EQ(f_rename(&vol.fs, "/other.txt", "/OTHER.TXT"), FR_OK) << "a change of case is a rename";

    std::string data;
    ASSERT_EQ(fat_get(&vol.fs, "/c/moved directory/f.txt", &data), FR_OK);
    EXPECT_EQ(data, "content");
    FILINFO info;
    ASSERT_EQ(f_stat(&vol.fs, "/c/Moved Directory/f.txt", &info), FR_OK);
    // A FAT date packs the year since 1980, the month and the day: 44 << 9 | 1 << 5 | 1 is 22561
    // for 2024-01-01.
    EXPECT_EQ(info.fdate, (2024 - 1980) << 9 | 1 << 5 | 1) << "renames keep time stamps";
    ASSERT_EQ(f_stat(&vol.fs, "/other.txt", &info), FR_OK);
    EXPECT_STREQ(info.fname, "OTHER.TXT");
    // The moved directory's ".." now leads to its new parent.
    ASSERT_EQ(f_chdir(&vol.fs, "/c/Moved Directory"), FR_OK);
    // The directory was made below /a, so an outdated parent entry would lead back there and the
    // path read next would be /a instead of /c.
    ASSERT_EQ(f_chdir(&vol.fs, ".."), FR_OK);
    char cwd[64];
    ASSERT_EQ(f_getcwd(&vol.fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/c");
    EXPECT_EQ(f_stat(&vol.fs, "/a/b", &info), FR_NO_FILE);
}

TEST_F(FatApi, UnlinkRemovesOnlyEmptyDirectoriesAndFreesClusters) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    DWORD free0 = free_clusters(&vol.fs);
    ASSERT_EQ(f_mkdir(&vol.fs, "/d"), FR_OK);
    // 3000 bytes take 6 clusters and the directory takes 1, so 7 clusters have to come back before
    // the count at the end equals free0.
    ASSERT_EQ(fat_put(&vol.fs, "/d/f", std::string(3000, 'f')), FR_OK);
    EXPECT_EQ(f_mkdir(&vol.fs, "/d"), FR_EXIST);
    EXPECT_EQ(f_unlink(&vol.fs, "/d"), FR_DENIED) << "not empty";
    EXPECT_EQ(f_unlink(&vol.fs, "/"), FR_INVALID_NAME);
    EXPECT_EQ(f_unlink(&vol.fs, "/nothing"), FR_NO_FILE);
    ASSERT_EQ(f_chdir(&vol.fs, "/d"), FR_OK);
    // The file is removed first, so that the directory is empty and the next refusal can have no
    // other cause than being the current directory.
    ASSERT_EQ(f_unlink(&vol.fs, "f"), FR_OK);
    EXPECT_EQ(f_unlink(&vol.fs, "/d"), FR_DENIED) << "the current directory stays";
    ASSERT_EQ(f_chdir(&vol.fs, "/"), FR_OK);
    ASSERT_EQ(f_unlink(&vol.fs, "/d"), FR_OK);
    EXPECT_EQ(free_clusters(&vol.fs), free0);
}

TEST_F(FatApi, CurrentDirectoryResolvesRelativePaths) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // The buffer is larger than any path used here, so the one failure for lack of room is the one
    // that passes a smaller size on purpose.
    char cwd[97];
    ASSERT_EQ(f_getcwd(&vol.fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_mkdir(&vol.fs, "/lib"), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/lib/Sub Dir"), FR_OK);
    ASSERT_EQ(f_chdir(&vol.fs, "lib/Sub Dir"), FR_OK);
    ASSERT_EQ(f_getcwd(&vol.fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/lib/Sub Dir");
    // "/lib/Sub Dir" has 12 characters and needs 13 bytes with its terminating zero, so a size of
    // 8 is refused.
    EXPECT_EQ(f_getcwd(&vol.fs, cwd, 8), FR_NOT_ENOUGH_CORE);
    // Written by a relative path and read back by the absolute one, which shows that the file
    // landed in the current directory.
    ASSERT_EQ(fat_put(&vol.fs, "rel.txt", "r"), FR_OK);
    std::string data;
    EXPECT_EQ(fat_get(&vol.fs, "/lib/Sub Dir/rel.txt", &data), FR_OK);
    ASSERT_EQ(f_chdir(&vol.fs, "../.."), FR_OK);
    ASSERT_EQ(f_getcwd(&vol.fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // The last part of this path exists but is a file, and it gives the same answer as a path that
    // does not exist.
    EXPECT_EQ(f_chdir(&vol.fs, "/lib/Sub Dir/rel.txt"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(&vol.fs, "/nowhere"), FR_NO_PATH);
}

TEST_F(FatApi, LabelIsCheckedStoredAndCleared) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    char label[12];
    DWORD vsn = 0;
    // A fresh volume has no label, which reads as an empty string and not as an error.
    ASSERT_EQ(f_getlabel(&vol.fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(vsn, make_volid());
    ASSERT_EQ(f_setlabel(&vol.fs, "brass wick"), FR_OK);
    ASSERT_EQ(f_getlabel(&vol.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "BRASS WICK");
    // On FAT12 the boot sector's label field is the 11 bytes from offset 43, filled up with
    // spaces, so the 10 characters are followed by one space. The check reads the image directly,
    // so the label must already be on the device.
    EXPECT_EQ(memcmp(vol.image.data() + 43, "BRASS WICK ", 11), 0) << "the boot sector keeps a copy";
    // In turn: one character too many, a dot, a wildcard, a leading space, and a letter outside
    // ASCII.
    for (const char *bad : {"TWELVE CHARS", "A.B", "A*", " LEAD", "caf\xc3\xa9"}) {
        EXPECT_EQ(f_setlabel(&vol.fs, bad), FR_INVALID_NAME) << bad;
    }
    ASSERT_EQ(f_setlabel(&vol.fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&vol.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // Clearing the label puts the standard filler into the boot sector, 7 characters and 4 spaces,
    // while f_getlabel reports no label.
    EXPECT_EQ(memcmp(vol.image.data() + 43, "NO NAME    ", 11), 0);
}

TEST_F(FatApi, WriteProtectedDeviceRefusesChangesButServesReads) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", "data"), FR_OK);
    FIL held;
    // Opened while the device can still be written; the write and close near the end depend on
    // this record having been admitted before the flag is set.
    ASSERT_EQ(f_open(&vol.fs, &held, "/held.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    vol.disk.write_protected = true;
    FIL f;
    FILINFO info = {};
    BYTE work[512];
    EXPECT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_WRITE), FR_WRITE_PROTECTED);
    // Read access alone would pass, but the file does not exist and this mode would create it,
    // which is a change.
    EXPECT_EQ(f_open(&vol.fs, &f, "/n.txt", FA_READ | FA_OPEN_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&vol.fs, "/d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&vol.fs, "/f.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&vol.fs, "/f.txt", "/g.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_utime(&vol.fs, "/f.txt", &info), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_chmod(&vol.fs, "/f.txt", AM_HID, AM_HID), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&vol.fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkfs(&vol.fs, FM_ANY | FM_SFD, 0, work, sizeof(work)), FR_WRITE_PROTECTED);
    std::string data;
    EXPECT_EQ(fat_get(&vol.fs, "/f.txt", &data), FR_OK);
    EXPECT_EQ(data, "data");
    UINT bw;
    // The protection is checked when a file is opened, not at every write, so both the write and
    // the close, which has to store the new size, go through.
    EXPECT_EQ(f_write(&held, "ok", 2, &bw), FR_OK) << "a file opened before keeps writing";
    EXPECT_EQ(f_close(&held), FR_OK);
    // Reading a FAT32 volume on a read-only device, free space included, writes nothing.
    MemVolume fat32(81920 * 512);
    // At 40 MiB with one-sector clusters the volume is FAT32, the kind that keeps a count of free
    // clusters in a sector of its own.
    ASSERT_EQ(fat32.mkfs(FM_FAT32 | FM_SFD), FR_OK);
    // The information sector is sector 1 and its free count is at offset 488; all ones mean that
    // it is not known. f_getfree then has to count through the FAT, and the mount that follows
    // makes the engine take in the changed sector.
    memset(fat32.image.data() + 512 + 488, 0xFF, 4);   // FSInfo: free count unknown
    ASSERT_EQ(f_mount(&fat32.fs), FR_OK);
    fat32.disk.write_protected = true;
    // The count is taken after the mount, so it covers the free-space scan and the unmount. Either
    // could be tempted to store the newly found count.
    unsigned long writes = fat32.disk.writes;
    DWORD n;
    EXPECT_EQ(f_getfree(&fat32.fs, &n), FR_OK);
    EXPECT_EQ(f_umount(&fat32.fs), FR_OK);
    EXPECT_EQ(fat32.disk.writes, writes);
}

TEST_F(FatApi, StaleAndClosedRecordsAreRefused) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", "data"), FR_OK);
    FIL f;
    FF_DIR d;
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&vol.fs, &d, "/"), FR_OK);
    // The volume and its contents are the same after this mount, yet both records belong to the
    // mount before it and end here.
    ASSERT_EQ(f_mount(&vol.fs), FR_OK);
    char buf[4];
    UINT br;
    FILINFO info;
    EXPECT_EQ(f_read(&f, buf, 4, &br), FR_INVALID_OBJECT) << "the volume was mounted again";
    EXPECT_EQ(f_readdir(&d, &info), FR_INVALID_OBJECT);
    // The record is used again for a new open, so the refusals below come from the close and no
    // longer from the mount.
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    EXPECT_EQ(f_read(&f, buf, 4, &br), FR_INVALID_OBJECT);
    EXPECT_EQ(f_lseek(&f, 0), FR_INVALID_OBJECT);
}

// An unmount ends the records of its mount for good, however many mounts
// follow: an ended reader or listing closes quietly and keeps nothing of a
// slot a later mount gave away; an ended writer's close says it lost its
// unsynced data.
TEST_F(FatApi, UnmountEndsRecordsThroughAnyNumberOfMounts) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", "data"), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/g.txt", "gggg"), FR_OK);
    FIL f, w, g;
    FF_DIR d;
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&vol.fs, &d, "/"), FR_OK);
    ASSERT_EQ(f_open(&vol.fs, &w, "/w.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Ends all three records while they are still open; w has been created but never closed, which
    // is what its close reports further down.
    ASSERT_EQ(f_umount(&vol.fs), FR_OK);
    char buf[4];
    UINT br;
    FILINFO info;
    // 65537 mounts are more than a 16-bit count has values. If records were told apart by such a
    // count alone, the old ones would match again somewhere in this loop.
    for (int i = 0; i <= 0x10000; i++) {
        ASSERT_EQ(f_mount(&vol.fs), FR_OK);
        ASSERT_EQ(f_read(&f, buf, 4, &br), FR_INVALID_OBJECT) << "after " << i + 1 << " mounts";
        ASSERT_EQ(f_readdir(&d, &info), FR_INVALID_OBJECT) << "after " << i + 1 << " mounts";
    }
    // Opened before the old records are closed, so that it can be given the slot which f held in
    // its own mount.
    ASSERT_EQ(f_open(&vol.fs, &g, "/g.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT) << "closed";
    EXPECT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_close(&w), FR_INVALID_OBJECT);
    EXPECT_EQ(f_writers_open(&vol.fs), 0);
    // Removing a file that is open for reading is allowed; its reader learns of it through its
    // slot. If closing f or d had released that slot, g would not get FR_NO_FILE here.
    ASSERT_EQ(f_unlink(&vol.fs, "/g.txt"), FR_OK);
    EXPECT_EQ(f_read(&g, buf, 4, &br), FR_NO_FILE) << "the new reader's slot still counts it";
    EXPECT_EQ(f_close(&g), FR_OK);
}

// Files open for reading take one slot per file, however often it is open;
// a full table refuses a new file until one closes or the volume is mounted
// again, and a removed file's slot is not another file's.
TEST_F(FatApi, ReadersTakeASlotPerFileUpToTheTable) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // One file more than the table has slots. The vector of readers has yet another place, which
    // serves the second open of /f0.
    const int files = FF_READ_LOCKS + 1;
    for (int i = 0; i < files; i++) {
        ASSERT_EQ(fat_put(&vol.fs, ("/f" + std::to_string(i)).c_str(), "data"), FR_OK);
    }
    std::vector<FIL> readers(files + 1);
    for (int i = 0; i < FF_READ_LOCKS; i++) {
        ASSERT_EQ(f_open(&vol.fs, &readers[i], ("/f" + std::to_string(i)).c_str(), FA_READ), FR_OK);
    }
    FIL &last = readers[files - 1];
    // All slots are held by /f0 and its successors, each open once, so the first file without a
    // slot is refused.
    EXPECT_EQ(f_open(&vol.fs, &last, ("/f" + std::to_string(files - 1)).c_str(), FA_READ), FR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(f_open(&vol.fs, &readers[files], "/f0", FA_READ), FR_OK) << "a file already open takes no slot";
    EXPECT_EQ(f_close(&readers[files]), FR_OK);
    // Removed: its slot stays with its readers until they close.
    ASSERT_EQ(f_unlink(&vol.fs, "/f1"), FR_OK);
    EXPECT_EQ(f_open(&vol.fs, &last, ("/f" + std::to_string(files - 1)).c_str(), FA_READ), FR_TOO_MANY_OPEN_FILES);
    char buf[4];
    UINT br = 0;
    // The reader finds out about the removal at its next read, and its close is still accepted;
    // that close is what frees the slot for the open after it.
    EXPECT_EQ(f_read(&readers[1], buf, 4, &br), FR_NO_FILE);
    EXPECT_EQ(f_close(&readers[1]), FR_OK);
    EXPECT_EQ(f_open(&vol.fs, &last, ("/f" + std::to_string(files - 1)).c_str(), FA_READ), FR_OK);
    EXPECT_EQ(f_read(&last, buf, 4, &br), FR_OK);
    EXPECT_EQ(std::string(buf, br), "data");
    ASSERT_EQ(f_mount(&vol.fs), FR_OK);
    // The old records are overwritten without being closed, since the mount has ended them. /f1 is
    // skipped because it was removed.
    for (int i = 2; i < files; i++) {
        ASSERT_EQ(f_open(&vol.fs, &readers[i], ("/f" + std::to_string(i)).c_str(), FA_READ), FR_OK)
            << "a new mount frees every slot";
    }
}

// A brief read takes no slot: it opens and reads while the table is full,
// leaves the table as it was, and fails rather than read on once the volume
// changed under it.
TEST_F(FatApi, BriefReadsTakeNoSlotAndFollowNoChange) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    const int files = FF_READ_LOCKS + 1;
    for (int i = 0; i < files; i++) {
        // The contents carry the file's number, so a read that ended up in another file would be
        // seen.
        ASSERT_EQ(fat_put(&vol.fs, ("/f" + std::to_string(i)).c_str(), "data" + std::to_string(i)), FR_OK);
    }
    std::vector<FIL> readers(FF_READ_LOCKS);
    for (int i = 0; i < FF_READ_LOCKS; i++) {
        ASSERT_EQ(f_open(&vol.fs, &readers[i], ("/f" + std::to_string(i)).c_str(), FA_READ), FR_OK);
    }
    const std::string last = "/f" + std::to_string(files - 1);
    char buf[8];
    UINT br = 0;
    FIL brief;
    // One path is a file that has no slot while the table is full, the other a file whose slot
    // belongs to a reader. Neither brief read may change the table.
    for (const char *path : {last.c_str(), "/f3"}) {
        ASSERT_EQ(f_open_brief(&vol.fs, &brief, path), FR_OK) << path;
        EXPECT_EQ(f_read(&brief, buf, sizeof buf, &br), FR_OK);
        // path + 2 skips the "/f" and leaves the number, so "/f3" must read as "data3".
        EXPECT_EQ(std::string(buf, br), std::string("data") + (path + 2));
        EXPECT_EQ(f_close(&brief), FR_OK);
    }
    FIL other;
    // Still refused, so closing the brief reads has not released a slot; then one real close makes
    // room for exactly this file.
    EXPECT_EQ(f_open(&vol.fs, &other, last.c_str(), FA_READ), FR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(f_close(&readers[5]), FR_OK);
    EXPECT_EQ(f_open(&vol.fs, &other, last.c_str(), FA_READ), FR_OK) << "closing the brief reads freed no slot of others";
    EXPECT_EQ(f_read(&readers[3], buf, sizeof buf, &br), FR_OK) << "nor the slot of the file they shared";
    // Removed, or rewritten, while a brief read is open.
    struct Change {
        const char *name;
        const char *path;
        std::function<FRESULT()> change;
    };
    // The three files must exist, so FF_READ_LOCKS has to be at least 9. Each change is held as a
    // function, so that it runs between the brief open and the read.
    const Change changes[] = {
        {"removed", "/f7", [&] { return f_unlink(&vol.fs, "/f7"); }},
        {"rewritten", "/f8", [&] { return fat_put(&vol.fs, "/f8", "other bytes"); }},
        {"renamed", "/f9", [&] { return f_rename(&vol.fs, "/f9", "/g9"); }},
    };
    for (const Change &c : changes) {
        ASSERT_EQ(f_open_brief(&vol.fs, &brief, c.path), FR_OK) << c.name;
        ASSERT_EQ(c.change(), FR_OK) << c.name;
        // All three changes give the same answer, for a seek as well as for a read, while the
        // close still succeeds because there is nothing to give back.
        EXPECT_EQ(f_read(&brief, buf, sizeof buf, &br), FR_NO_FILE) << c.name;
        EXPECT_EQ(f_lseek(&brief, 1), FR_NO_FILE) << c.name;
        EXPECT_EQ(f_close(&brief), FR_OK) << c.name;
    }
}

TEST_F(FatApi, FastSeekMapServesReadsOfFragmentedFiles) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // Interleaved appends fragment both files.
    TestRng rng(3);
    std::string a, b;
    for (int i = 0; i < 12; i++) {
        // 700 bytes never fill whole clusters, and each b file takes a cluster between two
        // appends, so the clusters of a.bin do not stay in one run. The b files have different
        // names, so none of them frees its cluster for the next.
        std::string pa = rng.bytes(700), pb = rng.bytes(300);
        FIL f;
        ASSERT_EQ(f_open(&vol.fs, &f, "/a.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        UINT bw;
        ASSERT_EQ(f_write(&f, pa.data(), (UINT)pa.size(), &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        ASSERT_EQ(fat_put(&vol.fs, "/b" + std::to_string(i), pb), FR_OK);
        a += pa;
    }
    FIL f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/a.bin", FA_READ), FR_OK);
    // The first element tells how many elements the table has. Two are too few, so the call fails
    // but leaves the needed number in probe[0].
    DWORD probe[2] = {2, 0};
    f.cltbl = probe;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = probe[0];
    // The table takes two elements for each run of clusters and two more, so an unbroken file
    // would need exactly 4.
    EXPECT_GT(need, 4u) << "a fragmented file needs several (length, cluster) pairs";
    std::vector<DWORD> table(need);
    // The size has to be set again before the second call, and cltbl has to point at the new
    // table. The table must then last as long as the file uses it for seeks.
    table[0] = need;
    f.cltbl = table.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    for (int i = 0; i < 100; i++) {
        FSIZE_t ofs = rng.below((UINT)a.size());
        char buf[900];
        UINT br;
        ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
        ASSERT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_OK);
        // A read of 900 bytes near the end comes back short, so the comparison uses the count that
        // was read. 12 appends of 700 make 8400 bytes in all.
        ASSERT_EQ(std::string(buf, br), a.substr(ofs, br)) << "read at " << ofs;
    }
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_F(FatApi, TimeStampsComeFromTheTimeSource) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    DWORD t1 = host_disk_pack_time(2024, 1, 1, 12, 0, 0);
    // FAT times count in steps of 2 seconds, so an even number of seconds comes back unchanged.
    DWORD t2 = host_disk_pack_time(2031, 12, 31, 23, 59, 58);
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", "x"), FR_OK);
    FILINFO info;
    ASSERT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_OK);
    // The date goes into the upper 16 bits and the time into the lower 16, the form in which the
    // time source gives them.
    EXPECT_EQ((DWORD)info.fdate << 16 | info.ftime, t1);
    host_disk_set_fattime(t2);
    FIL f;
    // The clock already says t2 and the file is open for writing, but nothing is written, so the
    // close has no reason to touch the entry.
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_OK);
    EXPECT_EQ((DWORD)info.fdate << 16 | info.ftime, t1) << "a file closed unchanged keeps its time";
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "y", 1, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_OK);
    EXPECT_EQ((DWORD)info.fdate << 16 | info.ftime, t2);
    // f_utime takes its stamp from fdate and ftime of the record. The clock still says t2, so a
    // call that used the clock would show. The date is 20 << 9 | 1 << 5 | 1, that is 10273.
    info.fdate = (2000 - 1980) << 9 | 1 << 5 | 1;
    info.ftime = 0;
    ASSERT_EQ(f_utime(&vol.fs, "/f.txt", &info), FR_OK);
    ASSERT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_OK);
    EXPECT_EQ(info.fdate, (2000 - 1980) << 9 | 1 << 5 | 1);
    EXPECT_EQ(info.ftime, 0);
}

TEST_F(FatApi, ChmodSetsOnlyTheMaskedBitsAndAWriteKeepsThem) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/d"), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // The last argument is the mask: bits outside it keep their value whatever the third argument
    // says. The file is open meanwhile, so the write and close below store its entry again after
    // the change.
    ASSERT_EQ(f_chmod(&vol.fs, "/f.txt", AM_HID | AM_SYS | AM_RDO, AM_HID | AM_SYS), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "data", 4, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    FILINFO info;
    ASSERT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_OK);
    EXPECT_EQ(info.fattrib, AM_HID | AM_SYS | AM_ARC) << "the open file's sync keeps the bits; RDO was not in the mask";
    // A value of 0 under a mask clears the masked bits; the archive bit, set by the write, is
    // outside the mask and remains.
    ASSERT_EQ(f_chmod(&vol.fs, "/f.txt", 0, AM_HID | AM_SYS), FR_OK);
    ASSERT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_OK);
    EXPECT_EQ(info.fattrib, AM_ARC);
    // The mask covers all bits and the value clears them, so AM_DIR survives only because the call
    // leaves it out by itself. Losing it would turn the directory into a file.
    ASSERT_EQ(f_chmod(&vol.fs, "/d", 0, 0xFF), FR_OK);
    ASSERT_EQ(f_stat(&vol.fs, "/d", &info), FR_OK);
    EXPECT_EQ(info.fattrib & AM_DIR, AM_DIR) << "the directory bit is not the caller's";
    EXPECT_EQ(f_chmod(&vol.fs, "/missing.txt", AM_HID, AM_HID), FR_NO_FILE);
}

TEST_F(FatApi, DeviceErrorsReachTheCallerAndStickToTheFile) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/f.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // The limit is set to the number of writes done so far, so the next one to reach the device
    // fails.
    vol.disk.fail_writes_after = (long)vol.disk.writes;
    // 4096 bytes are 8 sectors, too many to stay in a buffer of one sector, so f_write itself
    // meets the device error and not just a later sync.
    std::string data(4096, 'd');
    UINT bw;
    EXPECT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_DISK_ERR);
    // One byte could be buffered without any device access; the error comes from the file's
    // record, which remembers the failure.
    EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_DISK_ERR) << "the error sticks";
    EXPECT_EQ(f_close(&f), FR_DISK_ERR);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT) << "a failed close still ends the record";
    // -1 lifts the limit on writes, so that the mount below fails for its reads and nothing else.
    vol.disk.fail_writes_after = -1;
    vol.disk.fail_reads_after = (long)vol.disk.reads;
    EXPECT_EQ(f_mount(&vol.fs), FR_DISK_ERR);
}

// Runs `run` once, from inside the next read of a device: code a device's
// read runs while the engine's call is under way.
struct ReadHook {
    std::function<void()> run;
    bool armed = true;
    // The disk keeps a plain pointer to the hook, so the hook has to outlive the disk's reads. The
    // function handed over captures nothing and gets the object back through ctx.
    void attach(HostDisk *disk) {
        disk->on_read_ctx = this;
        disk->on_read = [](void *ctx) {
            auto h = static_cast<ReadHook *>(ctx);
            if (h->armed) {
                // Cleared before run is called, because run may cause reads on the same disk,
                // which would otherwise start it again from within.
                h->armed = false;
                h->run();
            }
        };
    }
};

// A device whose read runs code (a device written in another language that
// waits, or touches its own volume): while the read is under way, every
// entry point called on that volume from that code is refused at once with
// FR_NOT_READY; one from another thread, also one inside another volume
// (this read's thread waits for none), asks the program's wait hook, and is
// refused when the hook will not wait.  A refused call writes nothing; the call under way ends as
// if alone, and the volume then serves every thread again.
TEST_F(FatApi, OneCallAtATimeIsInsideAVolume) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    // A second volume on a disk of its own, for a thread that is already inside one volume when it
    // calls the other.
    MemVolume other_vol(4096 * 512);
    ASSERT_EQ(other_vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(fat_put(&other_vol.fs, "/o.txt", std::string(600, 'o')), FR_OK);
    std::string data(2048, '\0');
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = (char)('a' + i % 26);
    }
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", data), FR_OK);
    ASSERT_EQ(f_mkdir(&vol.fs, "/d"), FR_OK);
    FIL reader, writer;
    FF_DIR dir;
    ASSERT_EQ(f_open(&vol.fs, &reader, "/f.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_open(&vol.fs, &writer, "/w.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_opendir(&vol.fs, &dir, "/"), FR_OK);
    // Stores what the opens and writes above have left pending, so that the read under test starts
    // with nothing to write back.
    ASSERT_EQ(f_syncfs(&vol.fs), FR_OK);

    FATFS *fs = &vol.fs;
    // The calls share these variables by reference. They run one after another, since each thread
    // is joined before the next one starts.
    FIL other;
    FILINFO info;
    BYTE work[FF_SECTOR_SIZE];
    TCHAR text[64];
    DWORD number;
    bool within;
    UINT n;
    char buf[16];
    // Every call would be valid on a free volume, so FR_NOT_READY can be put down to the volume
    // being busy. Some, like f_mkfs or f_unlink, would do real damage if admitted.
    const std::vector<std::pair<const char *, std::function<FRESULT()>>> calls = {
        {"f_mount", [&] { return f_mount(fs); }},
        {"f_umount", [&] { return f_umount(fs); }},
        {"f_syncfs", [&] { return f_syncfs(fs); }},
        {"f_mkfs", [&] { return f_mkfs(fs, FM_ANY | FM_SFD, 0, work, sizeof(work)); }},
        {"f_getfree", [&] { return f_getfree(fs, &number); }},
        {"f_getlabel", [&] { return f_getlabel(fs, text, &number); }},
        {"f_setlabel", [&] { return f_setlabel(fs, "BUSY"); }},
        {"f_open", [&] { return f_open(fs, &other, "/f.txt", FA_READ); }},
        {"f_close", [&] { return f_close(&writer); }},
        {"f_read", [&] { return f_read(&reader, buf, sizeof(buf), &n); }},
        {"f_write", [&] { return f_write(&writer, "busy", 4, &n); }},
        {"f_lseek", [&] { return f_lseek(&reader, 100); }},
        {"f_truncate", [&] { return f_truncate(&writer); }},
        {"f_sync", [&] { return f_sync(&writer); }},
        {"f_refresh", [&] { return f_refresh(&reader); }},
        {"f_opendir", [&] { return f_opendir(fs, &dir, "/d"); }},
        {"f_closedir", [&] { return f_closedir(&dir); }},
        {"f_readdir", [&] { return f_readdir(&dir, &info); }},
        {"f_stat", [&] { return f_stat(fs, "/f.txt", &info); }},
        {"f_mkdir", [&] { return f_mkdir(fs, "/e"); }},
        {"f_unlink", [&] { return f_unlink(fs, "/f.txt"); }},
        {"f_rename", [&] { return f_rename(fs, "/f.txt", "/g.txt"); }},
        {"f_within", [&] { return f_within(fs, "/d", "/f.txt", &within); }},
        {"f_utime", [&] { return f_utime(fs, "/f.txt", &info); }},
        {"f_chmod", [&] { return f_chmod(fs, "/f.txt", AM_RDO, AM_RDO); }},
        {"f_chdir", [&] { return f_chdir(fs, "/d"); }},
        {"f_getcwd", [&] { return f_getcwd(fs, text, sizeof(text)); }},
    };
    // The wait hook declines: a call that asked to wait is refused.
    int waits_asked = 0;
    // Counts how often a call asked to wait. Returning false declines, so nothing blocks, and the
    // count tells calls refused at once from calls refused after asking.
    vol.disk.on_wait_ctx = &waits_asked;
    vol.disk.on_wait = [](void *ctx) {
        ++*static_cast<int *>(ctx);
        return false;
    };
    std::vector<std::string> admitted;
    auto try_all = [&](const std::string &from) {
        for (const auto &[name, call] : calls) {
            // Any other answer, an error included, means that the call got past the check; its
            // name and caller are kept for the message.
            if (call() != FR_NOT_READY) {
                admitted.push_back(std::string(name) + " from " + from);
            }
        }
    };
    std::vector<int> waits;  // asked from the device's code, another thread, one holding another volume
    auto from_other_volume = [&] {
        FIL o;
        ASSERT_EQ(f_open(&other_vol.fs, &o, "/o.txt", FA_READ), FR_OK);
        // Set after the open, so that the reads which look up the path do not run the calls; the
        // read of the file's data below is the one meant to.
        other_vol.disk.on_read_ctx = &try_all;
        other_vol.disk.on_read = [](void *ctx) {
            auto run = static_cast<decltype(try_all) *>(ctx);
            (*run)("a thread inside another volume");
        };
        char b[8];
        UINT got;
        EXPECT_EQ(f_read(&o, b, sizeof(b), &got), FR_OK);
        // Taken off before the close, so that the list is not run another time, which would upset
        // the count of waits.
        other_vol.disk.on_read = nullptr;
        EXPECT_EQ(f_close(&o), FR_OK);
    };
    ReadHook hook{[&] {
        // Copied while the read is under way, so the comparison at the end covers the refused
        // calls and nothing before them.
        std::vector<uint8_t> before = vol.image;
        try_all("the device's own code");
        waits.push_back(waits_asked);
        // Joined at once: the read that runs this hook stays inside the volume until all calls of
        // the thread have returned.
        std::thread([&] { try_all("another thread"); }).join();
        waits.push_back(waits_asked);
        std::thread(from_other_volume).join();
        waits.push_back(waits_asked);
        EXPECT_TRUE(vol.image == before) << "a refused call wrote to the device";
    }};
    hook.attach(&vol.disk);
    std::string got(1024, '\0');
    EXPECT_EQ(f_read(&reader, got.data(), (UINT)got.size(), &n), FR_OK);
    // Without this check the test could pass on nothing: had the read been served from a buffer,
    // no call would have been tried and the list of admitted ones would be empty.
    EXPECT_FALSE(hook.armed) << "the read never reached the device";
    EXPECT_TRUE(admitted.empty()) << "admitted while a call was inside: " << ::testing::PrintToString(admitted);
    const int all = (int)calls.size();
    // With 27 calls in the list the counts are 0, 27 and 54.
    EXPECT_EQ(waits, (std::vector<int>{0, all, 2 * all})) << "only the device's own code is refused without a wait";
    EXPECT_EQ(got, data.substr(0, 1024)) << "the call under way read other bytes";

    // Free again, for this thread and any other.
    EXPECT_EQ(f_write(&writer, "after", 5, &n), FR_OK);
    EXPECT_EQ(f_close(&writer), FR_OK) << "the refused close left the file open";
    EXPECT_EQ(f_readdir(&dir, &info), FR_OK);
    EXPECT_EQ(f_closedir(&dir), FR_OK);
    // Starts as an error, so that FR_OK can come only from the call in the other thread.
    FRESULT elsewhere = FR_INT_ERR;
    std::thread([&] { elsewhere = f_stat(fs, "/w.txt", &info); }).join();
    EXPECT_EQ(elsewhere, FR_OK);
    // 5 is the length of "after" alone; the 4 bytes of the refused write are not in the file.
    EXPECT_EQ(info.fsize, 5u);
    EXPECT_EQ(f_close(&reader), FR_OK);
    EXPECT_EQ(waits_asked, 2 * all) << "a free volume made a call wait";
}

// A call from another thread while a read is under way waits its turn in
// the wait hook and runs once the read has left the volume: the leave
// wakes it, and its write lands whole beside the read's bytes.
TEST_F(FatApi, AnotherThreadsCallWaitsItsTurn) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", std::string(1024, 'f')), FR_OK);
    FIL reader;
    ASSERT_EQ(f_open(&vol.fs, &reader, "/f.txt", FA_READ), FR_OK);

    // What the wait hook, the release hook and the test share; the mutex guards the flags and
    // counts. released is never set back, so a further wait would return at once, but it would
    // still be counted.
    struct Turns {
        std::mutex m;
        std::condition_variable cv;
        bool waiting = false;
        bool released = false;
        int waits = 0;
        int releases = 0;
    } turns;
    vol.disk.on_wait_ctx = &turns;
    vol.disk.on_wait = [](void *ctx) {
        auto t = static_cast<Turns *>(ctx);
        std::unique_lock<std::mutex> lock(t->m);
        t->waits++;
        t->waiting = true;
        t->cv.notify_all();
        // The condition is a flag and not just the notification, so a release that comes before
        // the wait begins is not missed.
        t->cv.wait(lock, [t] { return t->released; });
        return true;
    };
    vol.disk.on_release = [](void *ctx) {
        auto t = static_cast<Turns *>(ctx);
        std::lock_guard<std::mutex> lock(t->m);
        t->releases++;
        t->released = true;
        t->cv.notify_all();
    };
    FRESULT written = FR_INT_ERR;
    std::thread writer;
    // Runs inside the read. It starts the writer and holds the read until the writer is in its
    // wait; if it returned earlier, the read could leave first and the writer would find the
    // volume free.
    ReadHook hook{[&] {
        writer = std::thread([&] { written = fat_put(&vol.fs, "/w.txt", "written while waiting"); });
        std::unique_lock<std::mutex> lock(turns.m);
        turns.cv.wait(lock, [&] { return turns.waiting; });
    }};
    hook.attach(&vol.disk);
    std::string got(1024, '\0');
    UINT n;
    EXPECT_EQ(f_read(&reader, got.data(), (UINT)got.size(), &n), FR_OK);
    // The read has left the volume by now, which released the writer. written and /w.txt are
    // looked at only after the join.
    writer.join();
    EXPECT_EQ(got, std::string(1024, 'f'));
    EXPECT_EQ(written, FR_OK);
    // fat_put makes an open, a write and a close, but only the first meets the read; the others
    // find the volume free.
    EXPECT_EQ(turns.waits, 1);
    EXPECT_EQ(turns.releases, 1) << "the leave woke the waiting call once";
    std::string back;
    ASSERT_EQ(fat_get(&vol.fs, "/w.txt", &back), FR_OK);
    EXPECT_EQ(back, "written while waiting");
    EXPECT_EQ(f_close(&reader), FR_OK);
}

// The turn goes to the call that waited: a thread that leaves the volume and
// comes straight back (a sound's read code rewriting a file at every read)
// waits behind it instead of taking the volume again first, so the waiting
// call is never starved.  The waiting call keeps its turn though its wait
// runs a call of the same thread that is refused at once (the board's
// background work, the web service's, runs inside the program's wait).
TEST_F(FatApi, ACallThatWaitedGoesBeforeOneThatComesBack) {
    MemVolume vol(4096 * 512);
    ASSERT_EQ(vol.mkfs(FM_ANY | FM_SFD), FR_OK);
    ASSERT_EQ(fat_put(&vol.fs, "/f.txt", std::string(1024, 'f')), FR_OK);
    FIL reader;
    ASSERT_EQ(f_open(&vol.fs, &reader, "/f.txt", FA_READ), FR_OK);

    // first is the test's own thread, the one that leaves and comes back; go is what the test sets
    // to let the waiting thread on. background keeps the answer to the call made inside the wait.
    struct Turns {
        std::mutex m;
        std::condition_variable cv;
        std::thread::id first;
        bool waiting = false;
        bool go = false;
        int comeback_waits = 0;
        FATFS *fs;
        bool in_wait = false;
        FRESULT background = FR_INT_ERR;
    } turns;
    turns.first = std::this_thread::get_id();
    turns.fs = &vol.fs;
    vol.disk.on_wait_ctx = &turns;
    // The waiting thread's wait first makes a call of its own, which may not
    // wait, then waits until the test lets it go; the thread that comes back
    // is refused when asked to wait, so the test sees the ask.
    vol.disk.on_wait = [](void *ctx) {
        auto t = static_cast<Turns *>(ctx);
        if (std::this_thread::get_id() != t->first) {
            // A wait asked for from inside this wait is declined at once, so the hook cannot nest
            // and block on itself. Only the waiting thread touches in_wait, so it needs no lock.
            if (t->in_wait) {
                return false;
            }
            t->in_wait = true;
            FILINFO info;
            // Made before the lock is taken and before waiting is set, so the read is still inside
            // the volume and this call must be refused.
            t->background = f_stat(t->fs, "/f.txt", &info);
        }
        std::unique_lock<std::mutex> lock(t->m);
        if (std::this_thread::get_id() == t->first) {
            // The test's thread gets here only by asking to wait; it is counted and declined,
            // since blocking it would leave nobody to set go.
            t->comeback_waits++;
            return false;
        }
        t->waiting = true;
        t->cv.notify_all();
        t->cv.wait(lock, [t] { return t->go; });
        return true;
    };
    // The release does not wake the waiting thread here. It stays in its wait after the read has
    // left, which gives the test time to come back to a volume that is free but promised.
    vol.disk.on_release = [](void *) {};
    FRESULT written = FR_INT_ERR;
    std::thread writer;
    ReadHook hook{[&] {
        writer = std::thread([&] { written = fat_put(&vol.fs, "/w.txt", "the waiting call's"); });
        std::unique_lock<std::mutex> lock(turns.m);
        turns.cv.wait(lock, [&] { return turns.waiting; });
    }};
    hook.attach(&vol.disk);
    std::string got(1024, '\0');
    UINT n;
    EXPECT_EQ(f_read(&reader, got.data(), (UINT)got.size(), &n), FR_OK);
    FILINFO info;
    // No call is inside the volume at this point. The refusal comes from the turn kept for the
    // writer, which has to survive the writer's own refused call during its wait.
    EXPECT_EQ(f_stat(&vol.fs, "/f.txt", &info), FR_NOT_READY) << "the call that came back went first";
    EXPECT_EQ(turns.comeback_waits, 1);
    EXPECT_EQ(turns.background, FR_NOT_READY);
    {
        // Now the writer's wait returns true and its call takes the turn.
        std::lock_guard<std::mutex> lock(turns.m);
        turns.go = true;
        turns.cv.notify_all();
    }
    writer.join();
    EXPECT_EQ(written, FR_OK);
    EXPECT_EQ(f_stat(&vol.fs, "/w.txt", &info), FR_OK) << "the turn was not given back after the waiting call";
    // Still 1, so the stat after the writer was done went in without asking to wait.
    EXPECT_EQ(turns.comeback_waits, 1);
    EXPECT_EQ(f_close(&reader), FR_OK);
}

}  // namespace
