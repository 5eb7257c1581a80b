// Damaged volumes: a corrupted or truncated image never crashes the engine
// or keeps it looping; mount fails or the operation returns an error code.
// The sanitizer build turns any stray memory access into a failure, and the
// test's time limit catches a loop.
#include <gtest/gtest.h>

#include <functional>

#include "tests/fatfs/fat_test_util.h"

namespace {

// A small populated volume and ways to damage it in place.
struct Damaged {
    // The raw bytes are in vol.image and the mounted record is in vol.fs. Tests write damage into
    // the bytes, and the engine meets it at the next mount.
    MemVolume vol;
    DWORD big_sclust = 0;    // first cluster of /big.bin (12 clusters)
    size_t big_entry = 0;    // image offset of /big.bin's short entry
    DWORD many_sclust = 0;   // first cluster of /many, a directory of several clusters
    DWORD sub_sclust = 0;    // first cluster of /sub
    BYTE type = 0;           // FAT kind (the record forgets it when unmounted)

    // Uses EXPECT because the ASSERT macros of gtest return from the function, which a constructor
    // does not allow. The fixed seed gives each run the same contents. The volume is left
    // unmounted, so that a test can edit the image before its own mount.
    explicit Damaged(DWORD sectors = 4096, BYTE opt = FM_ANY | FM_SFD) : vol((size_t)sectors * 512) {
        EXPECT_EQ(vol.mkfs(opt), FR_OK);
        TestRng rng(9);
        EXPECT_EQ(fat_put(&vol.fs, "/big.bin", rng.bytes(12 * 512)), FR_OK);
        EXPECT_EQ(f_mkdir(&vol.fs, "/sub"), FR_OK);
        EXPECT_EQ(f_mkdir(&vol.fs, "/sub/deeper"), FR_OK);
        EXPECT_EQ(fat_put(&vol.fs, "/sub/deeper/leaf.txt", "leaf"), FR_OK);
        EXPECT_EQ(f_mkdir(&vol.fs, "/many"), FR_OK);
        // Each name has 14 or 15 characters, so it takes two long entries of up to 13 characters
        // and one short entry. With "." and ".." that makes 40 * 3 + 2 = 122 entries of 32 bytes,
        // which fill eight sectors of 512 bytes.
        for (int i = 0; i < 40; i++) {
            EXPECT_EQ(fat_put(&vol.fs, "/many/entry number " + std::to_string(i), "x"), FR_OK);
        }
        EXPECT_EQ(f_setlabel(&vol.fs, "DAMAGED"), FR_OK);
        FIL f;
        EXPECT_EQ(f_open(&vol.fs, &f, "/big.bin", FA_READ), FR_OK);
        big_sclust = f.obj.sclust;
        big_entry = (size_t)f.dir_sect * 512 + f.dir_ofs;
        f_close(&f);
        FF_DIR d;
        EXPECT_EQ(f_opendir(&vol.fs, &d, "/many"), FR_OK);
        many_sclust = d.obj.sclust;
        EXPECT_EQ(f_opendir(&vol.fs, &d, "/sub"), FR_OK);
        sub_sclust = d.obj.sclust;
        type = vol.fs.fs_type;
        EXPECT_EQ(f_umount(&vol.fs), FR_OK);
    }

    // Changes one link in the FAT that starts at fatbase, in the layout of the saved type. The
    // position comes from vol.fs, which still holds the geometry of an earlier mount.
    void set_fat(DWORD clst, DWORD val) {
        uint8_t *fat = vol.image.data() + (size_t)vol.fs.fatbase * 512;
        switch (type) {
            case FS_FAT12: {
                // A FAT12 link has 12 bits, so cluster n starts at byte n * 1.5. For cluster 5
                // that is byte 7: the low four bits go into the upper half of byte 7 and the other
                // eight into byte 8. The lower half of byte 7 belongs to cluster 4 and has to be
                // kept.
                uint8_t *p = fat + clst + clst / 2;
                if (clst & 1) {
                    p[0] = (uint8_t)((p[0] & 0x0F) | (val << 4));
                    p[1] = (uint8_t)(val >> 4);
                } else {
                    p[0] = (uint8_t)val;
                    p[1] = (uint8_t)((p[1] & 0xF0) | ((val >> 8) & 0x0F));
                }
                break;
            }
            case FS_FAT16:
                fat[clst * 2] = (uint8_t)val;
                fat[clst * 2 + 1] = (uint8_t)(val >> 8);
                break;
            default:
                for (int i = 0; i < 4; i++) {
                    fat[clst * 4 + i] = (uint8_t)(val >> (8 * i));
                }
        }
    }
    // Data clusters are numbered from 2, so with one sector per cluster, cluster 5 is the fourth
    // sector of the data area. The pointer leads straight into vol.image, so writing through it
    // damages the volume.
    uint8_t *sector_of_cluster(DWORD clst) {
        return vol.image.data() + (size_t)(vol.fs.database + (clst - 2) * vol.fs.csize) * 512;
    }
    // Stores the low byte first, as FAT does on disk. Going byte by byte allows odd offsets, such
    // as 11, 17 and 19 in the boot sector.
    void put16(size_t ofs, WORD v) {
        vol.image[ofs] = (uint8_t)v;
        vol.image[ofs + 1] = (uint8_t)(v >> 8);
    }
    void put32(size_t ofs, DWORD v) {
        put16(ofs, (WORD)v);
        put16(ofs + 2, (WORD)(v >> 16));
    }
    FRESULT remount() { return f_mount(&vol.fs); }
};

// Lists a tree with bounds of its own: a damaged directory may lead back
// to an ancestor, and the walk must not follow it for ever.
void walk(FATFS *fs, const std::string &dir, int depth, int *entries) {
    FF_DIR d;
    // Depth starts at 0, so at most seven levels are listed. This is what ends the walk when a
    // directory contains itself.
    if (depth > 6 || f_opendir(fs, &d, dir.c_str()) != FR_OK) {
        return;
    }
    // One record serves all levels of the recursion. That works because the names are copied into
    // the local vector before a nested call overwrites it.
    static FILINFO info;
    std::vector<std::pair<std::string, bool>> names;
    // Caps a single listing, since a directory whose cluster chain loops could return the same
    // items again and again.
    for (int i = 0; i < 3000; i++) {
        FRESULT res = f_readdir(&d, &info);
        // An error is an acceptable answer, but it must be within the range of result codes. A
        // failed ASSERT returns from this level only, and the callers carry on.
        ASSERT_LE((int)res, (int)FR_INVALID_PARAMETER);
        if (res != FR_OK || info.fname[0] == 0) {
            break;
        }
        names.emplace_back(info.fname, (info.fattrib & AM_DIR) != 0);
    }
    f_closedir(&d);
    for (const auto &[name, is_dir] : names) {
        // The root is passed as an empty string, so its items become "/name" here, without a
        // double slash.
        std::string path = dir + "/" + name;
        ++*entries;
        if (is_dir) {
            walk(fs, path, depth + 1, entries);
            continue;
        }
        // A damaged size can claim 4 GiB: read a bounded part.
        FIL f;
        if (f_open(fs, &f, path.c_str(), FA_READ) == FR_OK) {
            // The read only has to come back. Its result and its bytes are not checked, because
            // the damage may have changed both.
            static char buf[70000];
            UINT br;
            f_read(&f, buf, sizeof(buf), &br);
            f_close(&f);
        }
    }
}

TEST(FatCorrupt, BrokenBootSectorsDoNotMount) {
    struct Case {
        const char *what;
        std::function<void(Damaged &)> damage;
    };
    // Offsets count from the start of the image, because FM_SFD puts the boot sector there without
    // a partition table. Apart from the erased sector, a case spoils one property and leaves the
    // others valid, so the refusal has to come from the check of that property. The total is
    // cleared in two places because a volume may keep it in the 16-bit or in the 32-bit field.
    const Case cases[] = {
        {"bytes per sector 0", [](Damaged &d) { d.put16(11, 0); }},
        {"bytes per sector 4096", [](Damaged &d) { d.put16(11, 4096); }},
        {"sectors per cluster 0", [](Damaged &d) { d.vol.image[13] = 0; }},
        {"sectors per cluster 3", [](Damaged &d) { d.vol.image[13] = 3; }},
        {"reserved sectors 0", [](Damaged &d) { d.put16(14, 0); }},
        {"no FATs", [](Damaged &d) { d.vol.image[16] = 0; }},
        {"root entries 0 on FAT12", [](Damaged &d) { d.put16(17, 0); }},
        {"total sectors 0", [](Damaged &d) { d.put16(19, 0); d.put32(32, 0); }},
        {"FAT size 0", [](Damaged &d) { d.put16(22, 0); }},
        {"FAT too small for the clusters", [](Damaged &d) { d.put16(22, 1); }},
        {"total sectors inside the system area", [](Damaged &d) { d.put16(19, 20); }},
        {"reserved area beyond the volume", [](Damaged &d) { d.put16(14, 0xFFFF); }},
        {"no boot signature", [](Damaged &d) { d.put16(510, 0); }},
        {"erased", [](Damaged &d) { std::fill(d.vol.image.begin(), d.vol.image.begin() + 512, 0xFF); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new volume for each case keeps the damage of one from hiding what the next should
        // show.
        Damaged d;
        c.damage(d);
        EXPECT_EQ(d.remount(), FR_NO_FILESYSTEM);
        FIL f;
        EXPECT_EQ(f_open(&d.vol.fs, &f, "/big.bin", FA_READ), FR_NO_FILESYSTEM) << "calls mount on demand";
    }
    Damaged fat32(81920, FM_FAT32 | FM_SFD);
    // Clusters 0 and 1 come before the first data cluster, and 0x0FFFFFFF is an end mark, so none
    // of them can hold the root directory. One volume serves all three, as each value replaces the
    // one before.
    for (DWORD root : {0u, 1u, 0x0FFFFFFFu}) {
        fat32.put32(44, root);
        EXPECT_EQ(fat32.remount(), FR_NO_FILESYSTEM) << "FAT32 root cluster " << root;
    }
}

TEST(FatCorrupt, BrokenClusterChainsGiveErrors) {
    std::string data;
    FIL f;
    {
        Damaged d;
        // Adding to big_sclust relies on the file having been written to consecutive clusters of
        // the fresh volume. This is the fourth link, so 4 * 512 = 2048 bytes can be reached before
        // the chain breaks.
        d.set_fat(d.big_sclust + 3, 0);   // a free cluster inside the chain
        ASSERT_EQ(d.remount(), FR_OK);
        EXPECT_EQ(fat_get(&d.vol.fs, "/big.bin", &data), FR_INT_ERR);
        ASSERT_EQ(f_open(&d.vol.fs, &f, "/big.bin", FA_READ), FR_OK);
        // Offset 5120 is beyond those 2048 bytes, so the seek has to cross the broken link.
        EXPECT_EQ(f_lseek(&f, 10 * 512), FR_INT_ERR);
        char c;
        UINT br;
        EXPECT_EQ(f_read(&f, &c, 1, &br), FR_INT_ERR) << "the file stays failed";
        f_close(&f);
    }
    {
        Damaged d;
        d.set_fat(d.big_sclust + 2, 0xFF0);   // out of range on this FAT12 volume
        ASSERT_EQ(d.remount(), FR_OK);
        EXPECT_EQ(fat_get(&d.vol.fs, "/big.bin", &data), FR_INT_ERR);
        // Deleting has to follow the same chain to free it, so it meets the bad link as well.
        EXPECT_EQ(f_unlink(&d.vol.fs, "/big.bin"), FR_INT_ERR);
    }
    {
        Damaged d;
        d.set_fat(d.big_sclust + 5, d.big_sclust);   // the chain loops back
        ASSERT_EQ(d.remount(), FR_OK);
        FRESULT res = fat_get(&d.vol.fs, "/big.bin", &data);
        // The loop covers six clusters and the file claims twelve. A read bounded by the size can
        // therefore go round twice and end normally with repeated data, and noticing the loop is
        // just as acceptable.
        EXPECT_TRUE(res == FR_OK || res == FR_INT_ERR);
        ASSERT_EQ(f_open(&d.vol.fs, &f, "/big.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        UINT bw;
        // Only the return matters here: the end of the file is found through a chain that has no
        // end mark.
        f_write(&f, "more", 4, &bw);
        f_close(&f);
        EXPECT_EQ(f_unlink(&d.vol.fs, "/big.bin"), FR_INT_ERR) << "freeing ends where the loop returns";
        DWORD n;
        EXPECT_EQ(f_getfree(&d.vol.fs, &n), FR_OK);
    }
    {
        Damaged d;
        for (WORD start : {1, 0xFFF0}) {
            // Bytes 26 and 27 of a directory entry hold the low half of the first cluster number,
            // which is all of it on FAT12. Cluster 1 is below the first data cluster and 0xFFF0 is
            // above the last one.
            d.put16(d.big_entry + 26, start);   // first cluster out of range
            ASSERT_EQ(d.remount(), FR_OK);
            EXPECT_EQ(f_open(&d.vol.fs, &f, "/big.bin", FA_READ), FR_INT_ERR) << "first cluster " << start;
        }
        d.put16(d.big_entry + 26, 0);   // no cluster but a size
        ASSERT_EQ(d.remount(), FR_OK);
        EXPECT_EQ(f_open(&d.vol.fs, &f, "/big.bin", FA_READ), FR_INT_ERR);
    }
}

TEST(FatCorrupt, LoopingDirectoriesEnd) {
    {
        // /many spans several clusters; its second link leads back to its first.
        Damaged d;
        // The first cluster now links to itself, so a reader that follows the chain gets the same
        // 16 entries each time: "." and "..", four whole items and the long entries of a fifth.
        d.set_fat(d.many_sclust, d.many_sclust);
        ASSERT_EQ(d.remount(), FR_OK);
        int entries = 0;
        walk(&d.vol.fs, "/many", 0, &entries);
        // The exact count depends on how soon the engine gives up, so the test asks only for some
        // items and a walk that ends.
        EXPECT_GT(entries, 0);
        FIL f;
        EXPECT_EQ(f_open(&d.vol.fs, &f, "/many/not there", FA_READ), FR_NO_FILE);
        FRESULT res = f_open(&d.vol.fs, &f, "/many/new file", FA_WRITE | FA_CREATE_NEW);
        EXPECT_EQ(res, FR_DENIED) << "a directory that never ends has no free entry";
        if (res == FR_OK) {
            f_close(&f);
        }
    }
    {
        // /sub's ".." names /sub itself: walking up never reaches the root.
        Damaged d;
        // The first two entries of a subdirectory are "." and "..", of 32 bytes each, so ".."
        // starts at byte 32.
        uint8_t *dotdot = d.sector_of_cluster(d.sub_sclust) + 32;
        dotdot[26] = (uint8_t)d.sub_sclust;
        dotdot[27] = (uint8_t)(d.sub_sclust >> 8);
        ASSERT_EQ(d.remount(), FR_OK);
        ASSERT_EQ(f_chdir(&d.vol.fs, "/sub"), FR_OK);
        char cwd[97];
        // Building the path means climbing through "..", which stays at /sub. The call must fail
        // rather than hang, and the test leaves open with which code.
        EXPECT_NE(f_getcwd(&d.vol.fs, cwd, sizeof(cwd)), FR_OK);
        ASSERT_EQ(f_chdir(&d.vol.fs, "/"), FR_OK);
        // The target lies below /sub, and the way up from there goes from deeper to /sub and then
        // stays at /sub. The move has to be refused with an error, not made or tried for ever.
        EXPECT_EQ(f_rename(&d.vol.fs, "/many", "/sub/deeper/moved"), FR_INT_ERR);
        FILINFO info;
        EXPECT_EQ(f_stat(&d.vol.fs, "/sub/../deeper/leaf.txt", &info), FR_OK)
            << "\"..\" of /sub is /sub now, which holds deeper";
    }
    {
        // A directory entry that points at the root makes a cycle in the tree.
        Damaged d;
        FIL f;
        ASSERT_EQ(d.remount(), FR_OK);
        FF_DIR dir;
        ASSERT_EQ(f_opendir(&d.vol.fs, &dir, "/sub/deeper"), FR_OK);
        // The volume is mounted a first time just to learn this cluster number, by which the entry
        // is found in the raw sector below.
        DWORD deeper = dir.obj.sclust;
        uint8_t *parent = d.sector_of_cluster(d.sub_sclust);
        for (int i = 0; i < 16; i++) {
            uint8_t *ent = parent + i * 32;
            // Looks for the entry of deeper among the 16 of the sector and gives it the first
            // cluster of /sub. From then on /sub/deeper lists /sub itself. Dot entries are left as
            // they are.
            if ((ent[26] | ent[27] << 8) == (int)deeper && ent[0] != '.') {
                ent[26] = (uint8_t)d.sub_sclust;
                ent[27] = (uint8_t)(d.sub_sclust >> 8);
            }
        }
        ASSERT_EQ(d.remount(), FR_OK);
        int entries = 0;
        // The cycle has no end of its own, so the depth limit in walk stops it. Finishing is the
        // whole check, and the count is not looked at.
        walk(&d.vol.fs, "", 0, &entries);
        // Each "deeper" leads back to /sub, which holds no leaf.txt. The directory that does hold
        // it has no entry leading to it any more.
        EXPECT_EQ(f_open(&d.vol.fs, &f, "/sub/deeper/deeper/deeper/leaf.txt", FA_READ), FR_NO_FILE);
    }
}

TEST(FatCorrupt, DamagedLongNamesFallBackToShortNames) {
    Damaged d;
    uint8_t *dir = d.sector_of_cluster(d.many_sclust);
    // Starts at 2 to pass over "." and "..", and stops at 16, the number of entries in one sector.
    for (int i = 2; i < 16; i++) {
        uint8_t *ent = dir + i * 32;
        if (ent[11] == 0x0F) {
            ent[13] ^= 0x55;   // checksum of every long entry in the first sector
            // Odd slots also get a wrong sequence number: 0x01 becomes 0x1E, for example. Even
            // slots keep theirs, so that there the checksum alone has to give the mismatch away.
            ent[0] = (uint8_t)(ent[0] ^ (i & 1 ? 0x1F : 0));
        }
    }
    ASSERT_EQ(d.remount(), FR_OK);
    FF_DIR dd;
    static FILINFO info;
    ASSERT_EQ(f_opendir(&d.vol.fs, &dd, "/many"), FR_OK);
    int shorts = 0, total = 0;
    for (;;) {
        // An error leaves the test at once, so this loop cannot spin on a failing directory.
        ASSERT_EQ(f_readdir(&dd, &info), FR_OK);
        if (!info.fname[0]) {
            break;
        }
        total++;
        // None of the long names contains '~', so a name that does is a generated short name. The
        // total of 40 shows that no item was lost along with its long name.
        shorts += strchr(info.fname, '~') != nullptr;
    }
    EXPECT_EQ(total, 40);
    EXPECT_GT(shorts, 0) << "items whose long entries no longer match show their short names";
}

TEST(FatCorrupt, TruncatedImagesGiveDiskErrors) {
    Damaged d;
    // Only the size reported by the disk shrinks, while the image keeps its bytes. The boot
    // sector, the FAT and the FAT12 root directory lie before the data area, so mounting still
    // works. Three data sectors remain, fewer than the twelve of /big.bin.
    d.vol.disk.size = (size_t)d.vol.fs.database * 512 + 3 * 512;   // the data area is mostly gone
    ASSERT_EQ(d.remount(), FR_OK);
    std::string data;
    EXPECT_EQ(fat_get(&d.vol.fs, "/big.bin", &data), FR_DISK_ERR);
    FF_DIR dir;
    EXPECT_EQ(f_opendir(&d.vol.fs, &dir, "/sub/deeper"), FR_DISK_ERR);
    EXPECT_EQ(f_mkdir(&d.vol.fs, "/new"), FR_DISK_ERR);
    // With less than one sector left, even the boot sector cannot be read.
    d.vol.disk.size = 300;
    EXPECT_EQ(d.remount(), FR_DISK_ERR);
}

// Random bytes of the system area and first directories changed, then a
// fixed round of work: whatever each call answers, it answers.
TEST(FatCorrupt, RandomDamageNeverCrashes) {
    struct Base {
        DWORD sectors;
        BYTE opt;
    };
    for (Base base : {Base{4096, FM_ANY | FM_SFD}, Base{32768, FM_ANY | FM_SFD}, Base{81920, FM_FAT32 | FM_SFD}}) {
        Damaged pristine(base.sectors, base.opt);
        // Where damage matters: boot sector and FAT, the root directory,
        // /many and /sub; and anywhere up to the first data clusters.
        const FATFS &g = pristine.vol.fs;
        // On FAT32 dirbase is a cluster number, because the root is an ordinary chain there. On
        // FAT12 and FAT16 it is a sector number.
        size_t root = pristine.type == FS_FAT32 ? (size_t)(pristine.sector_of_cluster(g.dirbase) - pristine.vol.image.data())
                                                : (size_t)g.dirbase * 512;
        // The regions overlap on purpose. Each is picked equally often, so a single directory
        // sector is hit about as often as the whole FAT, where random offsets over the image would
        // rarely land.
        const std::pair<size_t, size_t> regions[] = {
            {0, (size_t)(g.fatbase + g.fsize) * 512},
            {root, 512},
            {(size_t)(pristine.sector_of_cluster(pristine.many_sclust) - pristine.vol.image.data()), 512},
            {(size_t)(pristine.sector_of_cluster(pristine.sub_sclust) - pristine.vol.image.data()), 512},
            {0, (size_t)(g.database + 64 * g.csize) * 512},
        };
        MemVolume vol(pristine.vol.image.size());
        for (uint64_t seed = 1; seed <= 500; seed++) {
            SCOPED_TRACE("sectors " + std::to_string(base.sectors) + " seed " + std::to_string(seed));
            // The undamaged image is copied back for each seed, so a failure can be repeated from
            // its seed alone, without the rounds before it.
            memcpy(vol.image.data(), pristine.vol.image.data(), vol.image.size());
            // Marks the record as not mounted, so that nothing from the previous round is taken
            // for the state of the new image.
            vol.fs.fs_type = 0;
            TestRng rng(seed);
            int flips = 1 + (int)rng.below(12);
            for (int i = 0; i < flips; i++) {
                const auto &[start, len] = regions[rng.below(5)];
                size_t at = start + rng.below((uint32_t)len);
                // A third of the changes write 0, which has a meaning in many places, such as a
                // free cluster in the FAT or the end of a directory.
                vol.image[at] = rng.below(3) == 0 ? 0 : (uint8_t)rng.next();
            }
            if (f_mount(&vol.fs) != FR_OK) {
                continue;
            }
            int entries = 0;
            walk(&vol.fs, "", 0, &entries);
            FIL f;
            if (f_open(&vol.fs, &f, "/big.bin", FA_READ | FA_WRITE) == FR_OK) {
                // The first item tells the engine how many items the table has. CREATE_LINKMAP
                // then makes it follow the whole chain and record the fragments, which must not
                // run past 64 items even when the chain is nonsense.
                DWORD table[64] = {64};
                f.cltbl = table;
                f_lseek(&f, CREATE_LINKMAP);
                // With the map switched off, the seeks below go through the FAT again, so both
                // ways of finding a cluster meet the damage.
                f.cltbl = nullptr;
                f_lseek(&f, 3000);
                UINT bw;
                f_write(&f, "damaged", 7, &bw);
                // The undamaged file has 12 * 512 = 6144 bytes, so this position is past its end.
                f_lseek(&f, 9000);
                f_truncate(&f);
                f_close(&f);
            }
            // From here on the results are ignored on purpose. Later calls may find their path
            // gone because an earlier one worked: once /sub/deeper has moved, /sub/deeper/leaf.txt
            // no longer exists.
            fat_put(&vol.fs, "/many/a new file with a long name", std::string(3000, 'n'));
            f_mkdir(&vol.fs, "/sub/new dir");
            f_rename(&vol.fs, "/sub/deeper", "/many/moved");
            f_rename(&vol.fs, "/big.bin", "/sub/big.bin");
            f_unlink(&vol.fs, "/many/entry number 7");
            f_unlink(&vol.fs, "/sub/deeper/leaf.txt");
            f_chdir(&vol.fs, "/many/moved");
            char cwd[97];
            f_getcwd(&vol.fs, cwd, sizeof(cwd));
            DWORD n;
            f_getfree(&vol.fs, &n);
            char label[12];
            f_getlabel(&vol.fs, label, &n);
            f_setlabel(&vol.fs, "AFTER");
            f_umount(&vol.fs);
        }
    }
}

}  // namespace
