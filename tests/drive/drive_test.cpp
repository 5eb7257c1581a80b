// The drive over a RAM flash model, with the interpreter running: set-up of
// a new drive, the block device with its master boot record, the write
// guards, the supervisor's file API, and Python programs using the VFS,
// VfsFat and the file objects.  Each Python snippet asserts what it expects;
// a failing one reports its exception.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extmod/vfs.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/qlprint.h"
#include "py/reader.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared/runtime/buffer_helper.h"
#include "shared/runtime/lowmem.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/fs_api.h"
#include "supervisor/internal_flash.h"
#include "tests/drive/flash_fake.h"
#include "tools/bk-core/core_host.h"

namespace {

// The printer delivers the text in pieces. Each piece comes with its length and is appended to the
// string behind the data pointer, so no terminator is relied on.
std::string exception_text(ql_obj_t exc) {
    std::string out;
    ql_print_t print = {&out, [](void *data, const char *str, size_t len) {
                            static_cast<std::string *>(data)->append(str, len);
                        }};
    ql_obj_print_exception(&print, exc);
    return out;
}

// Runs Python code in the interpreter; "" or the uncaught exception's text.
std::string run_python(const char *code) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set, and returns a second time, non-zero, when
    // something below raises. That jump runs no C++ destructors, so nothing that owns memory is
    // declared inside the block. The normal path must call nlr_pop before the buffer goes out of
    // scope; the raising path has already unlinked it.
    if (nlr_push(&nlr) == 0) {
        qstr name = qstr_from_str("<test>");
        // The final 0 tells the lexer that it does not own the text, so it will not free the
        // caller's string.
        ql_lexer_t *lex = ql_lexer_new_from_str_len(name, code, strlen(code), 0);
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        // Compiling yields a function that runs the module body. No new globals are set up for it,
        // so names defined by one snippet are visible to the next; several tests rely on that.
        ql_call_function_0(ql_compile(&tree, name, false));
        nlr_pop();
        return "";
    }
    return exception_text(nlr.ret_val);
}

supervisor_vfs_t *drive() {
    return filesystem_brasswick();
}

// Any failure to open gives "<missing>", while an empty file gives "", so a comparison can tell
// them apart.
std::string read_file(const char *path) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(drive(), path, SUPERVISOR_VFS_READ, 0, &file) != FR_OK) {
        return "<missing>";
    }
    // The string is sized first and then filled in place. A short read would leave NUL bytes at
    // its end, which shows up in the comparison.
    std::string out(supervisor_vfs_file_size(&file), '\0');
    size_t n;
    supervisor_vfs_read_file(&file, out.data(), out.size(), &n);
    supervisor_vfs_close_file(&file);
    return out;
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this helper, and
// the calling test carries on.
void write_file(const char *path, const std::string &text, uint64_t mtime_ns = 0) {
    supervisor_vfs_file_t file;
    // 0x0e opens for writing, creates a file that is not there and empties one that is;
    // FileApiOpenFlags shows the bits one by one.
    ASSERT_EQ(supervisor_vfs_open_file(drive(), path, 0x0e, mtime_ns, &file), FR_OK);
    size_t n;
    ASSERT_EQ(supervisor_vfs_write_file(&file, text.data(), text.size(), &n), FR_OK);
    ASSERT_EQ(supervisor_vfs_close_file(&file), FR_OK);
}

class Drive : public testing::Test {
protected:
    void SetUp() override {
        fresh_flash();
        ASSERT_TRUE(filesystem_init(true, false));
        // Python is kept from writing only while this protection is on and the drive is writable
        // by USB. With the second setting off, tests start with a drive that programs can write
        // to.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(false);
    }
    void TearDown() override {
        // Writes that are still pending reach the flash model here, and a dirty drive gives back
        // its tick request, so neither carries over into the next test.
        filesystem_flush();
    }
    static void fresh_flash() {
        // The cache goes before the flash is reset; pages kept from the old contents could
        // otherwise be read from, or written to, the new flash.
        supervisor_flash_release_cache();
        flash_fake_reset();
        supervisor_flash_init();
    }
};

TEST_F(Drive, NewDriveHoldsExactlyTheFactoryFiles) {
    // A FAT volume label has at most 11 characters, plus the terminator.
    char label[12];
    ASSERT_EQ(f_getlabel(&drive()->fat.fatfs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "BRASSWICK");
    EXPECT_EQ(read_file("/code.py"), "print(\"Hello World!\")\n");
    EXPECT_EQ(read_file("/sd/placeholder.txt"), "SD cards mounted at /sd will hide this file from Python.\n");
    EXPECT_EQ(read_file("/settings.toml"), "");

    supervisor_vfs_dir_t dir;
    ASSERT_EQ(supervisor_vfs_opendir(drive(), "/", &dir), FR_OK);
    std::string listing;
    char name[64];
    bool is_dir;
    size_t size;
    // The end of the directory is not an error: readdir returns FR_OK with an empty name. The loop
    // needs both conditions, since a failed call need not leave a usable name.
    while (supervisor_vfs_readdir(&dir, name, sizeof(name), &is_dir, &size, nullptr) == FR_OK && name[0]) {
        listing += std::string(name) + (is_dir ? "/ " : ":" + std::to_string(size) + " ");
    }
    supervisor_vfs_closedir(&dir);
    // Entries come in directory order, so this also fixes the order in which they were created.
    // The 22 is the length of the print line in code.py with its newline.
    EXPECT_EQ(listing, "sd/ settings.toml:0 code.py:22 lib/ ");
    ASSERT_EQ(supervisor_vfs_opendir(drive(), "/lib", &dir), FR_OK);
    ASSERT_EQ(supervisor_vfs_readdir(&dir, name, sizeof(name), nullptr, nullptr, nullptr), FR_OK);
    EXPECT_STREQ(name, "") << "/lib starts empty";
    supervisor_vfs_closedir(&dir);
}

TEST_F(Drive, NoDriveIsMadeWhenCreationIsNotAllowed) {
    // SetUp has already made a drive, so the flash is wiped again to have nothing to mount.
    fresh_flash();
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    // Erased flash reads as 0xff, so a single programmed byte anywhere in the partition would
    // show.
    for (size_t i = 0; i < flash_fake.partition_size; i++) {
        ASSERT_EQ(flash_fake.mem[i], 0xff) << "flash written at " << i;
    }
}

TEST_F(Drive, DriveSurvivesARemount) {
    write_file("/data.txt", "kept");
    ASSERT_TRUE(filesystem_flush());
    // Creation is not allowed this time, so the mount can succeed only by finding the existing
    // filesystem.
    ASSERT_TRUE(filesystem_init(false, false));
    EXPECT_EQ(read_file("/data.txt"), "kept");
}

TEST_F(Drive, BlockZeroIsTheSynthesizedMasterBootRecord) {
    uint8_t blocks[2 * 512];
    ASSERT_EQ(flash_read_blocks(0, blocks, 0, 2), 0u);
    // One partition table entry, which the master boot record keeps at offset 446. Its fields are
    // little-endian: the bytes 01 00 00 00 give a first block of 1, which agrees with the check
    // below that device block 1 is port block 0.
    const uint8_t entry[16] = {0x00, 0xff, 0xff, 0xff, 0x06, 0xff, 0xff, 0xff,
                               0x01, 0x00, 0x00, 0x00, 0xb8, 0x0f, 0x00, 0x00};
    EXPECT_EQ(memcmp(blocks + 446, entry, 16), 0);
    EXPECT_EQ(blocks[510], 0x55);
    EXPECT_EQ(blocks[511], 0xaa);
    for (int i = 0; i < 446; i++) {
        ASSERT_EQ(blocks[i], 0) << "byte " << i;
    }
    uint8_t port_block0[512];
    ASSERT_EQ(supervisor_flash_read_blocks(port_block0, 0, 1), 0u);
    EXPECT_EQ(memcmp(blocks + 512, port_block0, 512), 0) << "device block 1 is port block 0";

    uint8_t before[512];
    memcpy(before, blocks, 512);
    EXPECT_EQ(flash_write_blocks(0, blocks, 0, 1), 0u) << "the record alone is accepted";
    // The result is 1 although block 1 could be written by itself: a request that starts at the
    // record must not run on into the partition.
    EXPECT_EQ(flash_write_blocks(0, blocks, 0, 2), 1u) << "the record with partition blocks is refused";
    ASSERT_EQ(flash_read_blocks(0, blocks, 0, 1), 0u);
    EXPECT_EQ(memcmp(blocks, before, 512), 0);

    struct { uint32_t cmd; bool handled; ql_int_t out; } cases[] = {
        {1, true, 0}, {2, true, 0}, {3, true, 0}, {4, true, 4057}, {5, true, 512}, {6, false, 0},
    };
    for (const auto &c : cases) {
        // Starting from -1 shows that the call sets the result itself, even for request 6, which
        // it reports as not handled.
        ql_int_t out = -1;
        EXPECT_EQ(flash_ioctl(0, c.cmd, 0, &out), c.handled) << "request " << c.cmd;
        EXPECT_EQ(out, c.out) << "request " << c.cmd;
    }
}

TEST_F(Drive, WriteGuardsAndTheCountedLock) {
    supervisor_vfs_t *vfs = drive();
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    filesystem_set_writable_by_usb(vfs, true);
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs)) << "host-writable and protected: programs may not write";
    // The lock is counted. Two holders need two unlocks, and while at least one is left the write
    // guard is lifted for Python too.
    ASSERT_TRUE(filesystem_lock(vfs));
    ASSERT_TRUE(filesystem_lock(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    filesystem_unlock(vfs);
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs)) << "one holder is left";
    filesystem_unlock(vfs);
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    // This works only because both filesystem locks are gone. The two kinds of holder exclude each
    // other, and the refused filesystem_lock must not be paired with an unlock.
    ASSERT_TRUE(blockdev_lock(vfs));
    EXPECT_FALSE(filesystem_lock(vfs)) << "a direct block-device holder makes the mount busy";
    blockdev_unlock(vfs);
    filesystem_set_writable_by_usb(vfs, false);
}

TEST_F(Drive, PathsResolveToTheirMount) {
    // The second result is the path as seen inside the mount. For the root mount nothing is
    // stripped, so it equals the input.
    const char *inner = nullptr;
    EXPECT_EQ(filesystem_for_path("/", &inner), drive());
    EXPECT_STREQ(inner, "/");
    EXPECT_EQ(filesystem_for_path("/lib/x.py", &inner), drive());
    EXPECT_STREQ(inner, "/lib/x.py");
}

TEST_F(Drive, FileApiOpenFlags) {
    supervisor_vfs_file_t file;
    size_t n;
    // The three flag values differ by one bit each: 0x2 writes but needs an existing file, 0x4
    // added to it creates a missing one, and 0x8 on top empties an existing one.
    EXPECT_EQ(supervisor_vfs_open_file(drive(), "/new.txt", 0x2, 0, &file), FR_NO_FILE);
    ASSERT_EQ(supervisor_vfs_open_file(drive(), "/new.txt", 0x6, 0, &file), FR_OK);
    ASSERT_EQ(supervisor_vfs_write_file(&file, "abc", 3, &n), FR_OK);
    ASSERT_EQ(supervisor_vfs_close_file(&file), FR_OK);
    EXPECT_EQ(supervisor_vfs_close_file(&file), FR_OK) << "closing twice is harmless";
    ASSERT_EQ(supervisor_vfs_open_file(drive(), "/new.txt", 0x6, 0, &file), FR_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&file), 3u) << "0x6 keeps an existing file";
    supervisor_vfs_close_file(&file);
    ASSERT_EQ(supervisor_vfs_open_file(drive(), "/new.txt", 0xe, 0, &file), FR_OK);
    EXPECT_EQ(supervisor_vfs_file_size(&file), 0u) << "0xE truncates";
    supervisor_vfs_close_file(&file);
    // The handle was closed just above. Using it again gives an error from read and 0 from tell.
    EXPECT_EQ(supervisor_vfs_read_file(&file, nullptr, 0, &n), FR_INT_ERR);
    EXPECT_EQ(supervisor_vfs_tell_file(&file), 0u);
}

TEST_F(Drive, FileApiTimeStampsStatAndReaddir) {
    // 2024-01-01 12:00:00 and 2024-01-01 12:00:01 (stored to the 2 seconds below).
    const uint64_t noon = 1704110400ull * 1000000000ull;
    write_file("/stamp.txt", "x", noon + 1000000000ull);
    // The outputs start with values that are wrong for this file, so a stat that leaves one unset
    // is noticed.
    bool is_dir = true;
    size_t size = 99;
    uint64_t mtime = 0;
    ASSERT_EQ(supervisor_vfs_stat(drive(), "/stamp.txt", &is_dir, &size, &mtime), FR_OK);
    EXPECT_FALSE(is_dir);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(mtime, noon);
    ASSERT_EQ(supervisor_vfs_stat(drive(), "/lib", &is_dir, &size, nullptr), FR_OK);
    EXPECT_TRUE(is_dir);
    // The size still held 1 from the file before, so the 0 shows that stat writes it for a
    // directory as well.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(supervisor_vfs_stat(drive(), "/none", &is_dir, &size, &mtime), FR_NO_FILE);

    ASSERT_EQ(supervisor_vfs_mkdir(drive(), "/d", 0), FR_OK);
    write_file("/d/abcdefgh", "");
    supervisor_vfs_dir_t dir;
    ASSERT_EQ(supervisor_vfs_opendir(drive(), "/d", &dir), FR_OK);
    // Room for four characters and the terminator. A longer name is cut without an error, and the
    // next call moves on to the following entry instead of returning the rest of the name.
    char name[5];
    ASSERT_EQ(supervisor_vfs_readdir(&dir, name, sizeof(name), nullptr, nullptr, nullptr), FR_OK);
    EXPECT_STREQ(name, "abcd");
    ASSERT_EQ(supervisor_vfs_readdir(&dir, name, sizeof(name), nullptr, nullptr, nullptr), FR_OK);
    EXPECT_STREQ(name, "");
    supervisor_vfs_closedir(&dir);

    size_t cluster, total, free_clusters;
    ASSERT_EQ(supervisor_vfs_statfs(drive(), &cluster, &total, &free_clusters), FR_OK);
    // The cluster size is in bytes and the free count in clusters; the rewrite test below
    // multiplies the two to get a file size.
    EXPECT_EQ(cluster, 512u);
    EXPECT_GT(total, free_clusters);
}

// A write that no sync follows reaches flash from the background task once
// 1000 ticks have passed, and the dirty drive's tick request ends with it.
TEST_F(Drive, DelayedFlushAfterAThousandTicks) {
    // Starts from a clean drive. Had an earlier write left it dirty, its tick request would
    // already be in the count taken next.
    ASSERT_TRUE(filesystem_flush());
    int requests = flash_fake_tick_requests;
    uint8_t block[512];
    ASSERT_EQ(flash_read_blocks(0, block, 1, 1), 0u);  // the boot sector: written, so a rewrite stages
    block[100] ^= 1;                                   // in its boot code, which nothing reads
    ASSERT_EQ(flash_write_blocks(0, block, 1, 1), 0u);
    EXPECT_EQ(flash_fake_tick_requests, requests + 1) << "the first write asks for the tick";
    ASSERT_EQ(flash_write_blocks(0, block, 1, 1), 0u);
    EXPECT_EQ(flash_fake_tick_requests, requests + 1) << "once";
    size_t erases = flash_fake.page_erases[0];
    // filesystem_tick only counts; the flush itself is done by filesystem_background. Calling the
    // latter after 999 ticks and again after one more pins the limit at exactly 1000.
    for (int i = 0; i < 999; i++) {
        filesystem_tick();
    }
    filesystem_background();
    EXPECT_EQ(flash_fake.page_erases[0], erases) << "no flush before the countdown ends";
    filesystem_tick();
    filesystem_background();
    EXPECT_EQ(flash_fake.page_erases[0], erases + 1);
    // Back to the number from before the first write: one request was taken for the two writes and
    // one is released by the flush.
    EXPECT_EQ(flash_fake_tick_requests, requests) << "a clean drive releases the tick";
}

// Clusters freed at both ends of the drive within one sync interval leave
// the free ones between them fresh: a rewrite of more blocks than one sync
// takes whole still goes aside, so the file's old blocks stay on flash.
TEST_F(Drive, RewriteGoesAsideAfterFreesAtBothEndsOfTheDrive) {
    size_t cluster, free_clusters;
    ASSERT_EQ(supervisor_vfs_statfs(drive(), &cluster, nullptr, &free_clusters), FR_OK);
    // Builds text in which each cluster is unique: blocks('c', 2) is "c block 0 " padded with c to
    // a full cluster, then "c block 1 " padded likewise. The search through raw flash at the end
    // can therefore tell one old block from another.
    auto blocks = [&](char tag, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; i++) {
            std::string block = std::string(1, tag) + " block " + std::to_string(i) + " ";
            block.resize(cluster, tag);
            out += block;
        }
        return out;
    };
    const size_t big = 48;  // clusters, more blocks than one sync takes whole
    // a near the start, c after it, a filler up to b, the drive's last cluster.
    write_file("/a.bin", blocks('a', 1));
    // Written straight after a.bin and before the filler, so that the filler separates it from
    // b.bin.
    write_file("/c.bin", blocks('c', big));
    // The free count was taken before a.bin and c.bin were written. They use 1 and 48 clusters and
    // b.bin needs 1 more, so with 4000 free the filler would take 4000 - 48 - 2 = 3950 and leave
    // exactly one for b.bin.
    write_file("/fill.bin", std::string((free_clusters - big - 2) * cluster, 'f'));
    write_file("/b.bin", blocks('b', 1));
    ASSERT_EQ(supervisor_vfs_statfs(drive(), nullptr, nullptr, &free_clusters), FR_OK);
    // Confirms that b.bin got the last free cluster; without that, the frees below would not be at
    // both ends of the drive.
    ASSERT_EQ(free_clusters, 0u);
    ASSERT_EQ(supervisor_vfs_unlink(drive(), "/fill.bin"), FR_OK);

    // The order matters: the small files at the two ends are rewritten first, so their old places
    // are already given up when the large one is written.
    const char *paths[] = {"/a.bin", "/b.bin", "/c.bin"};
    const std::string news[] = {blocks('A', 1), blocks('B', 1), blocks('C', big)};
    supervisor_vfs_file_t files[3];
    for (int i = 0; i < 3; i++) {
        // Opened without truncation, so the old contents are replaced by overwriting. All three
        // files stay open until the last is written, because closing syncs and would split the
        // work into several sync intervals.
        ASSERT_EQ(supervisor_vfs_open_file(drive(), paths[i], SUPERVISOR_VFS_READ | SUPERVISOR_VFS_WRITE, 0,
                                           &files[i]),
                  FR_OK);
        size_t n;
        ASSERT_EQ(supervisor_vfs_write_file(&files[i], news[i].data(), news[i].size(), &n), FR_OK);
    }
    for (auto &file : files) {
        ASSERT_EQ(supervisor_vfs_close_file(&file), FR_OK);
    }
    ASSERT_TRUE(filesystem_flush());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(read_file(paths[i]), news[i]) << paths[i];
    }
    // Copies the raw partition, past the filesystem and its cache, to look for data that no file
    // refers to any more.
    std::string flash(flash_fake.mem.begin(), flash_fake.mem.begin() + flash_fake.partition_size);
    std::string old = blocks('c', big);
    for (size_t i = 0; i < big; i++) {
        // A block may be found at any offset; what counts is that its old text still exists
        // somewhere after the new text has been flushed.
        EXPECT_NE(flash.find(old.substr(i * cluster, cluster)), std::string::npos)
            << "block " << i << " of c.bin was rewritten in place";
    }
}

// A flash that refuses the write-back: the sync at close fails instead of
// reporting success, for the file API and for Python file objects alike.
TEST_F(Drive, FailedFlushReachesTheCaller) {
    write_file("/victim.txt", "first");
    supervisor_vfs_file_t file;
    ASSERT_EQ(supervisor_vfs_open_file(drive(), "/victim.txt", 0xe, 0, &file), FR_OK);
    size_t n;
    ASSERT_EQ(supervisor_vfs_write_file(&file, "second", 6, &n), FR_OK);
    // Set after the write has succeeded, so the failure can come only from the write-back that
    // closing triggers.
    flash_fake.fail_erases = true;
    EXPECT_EQ(supervisor_vfs_close_file(&file), FR_DISK_ERR);
    flash_fake.fail_erases = false;
    // Nothing is written again here: the flush succeeds with the data that the failed close left
    // in the cache.
    ASSERT_TRUE(filesystem_flush());
    EXPECT_EQ(read_file("/victim.txt"), "second") << "the data stayed cached and reached flash later";

    // f stays a global of the interpreter, which lets the next snippet close it after the flash
    // has been told to fail.
    ASSERT_EQ(run_python("f = open('/victim.txt', 'w')\n"
                         "f.write('third')\n"),
              "");
    flash_fake.fail_erases = true;
    // Errno 5 is EIO. If close does not raise, the AssertionError passes the except clause, since
    // it is no OSError, and becomes the snippet's result.
    EXPECT_EQ(run_python("try:\n"
                         "    f.close()\n"
                         "    raise AssertionError('close passed')\n"
                         "except OSError as e:\n"
                         "    assert e.errno == 5, e\n"),
              "");
    // The failed close has not discarded the data, so the drive is still dirty and a flush keeps
    // failing until the flash accepts erases again.
    EXPECT_FALSE(filesystem_flush());
    flash_fake.fail_erases = false;
    EXPECT_TRUE(filesystem_flush());
    EXPECT_EQ(read_file("/victim.txt"), "third");
}

TEST_F(Drive, ReadErrorInASourceFileRaises) {
    // The 3000 characters of comment make the file too long for a single buffer fill, so the
    // reader has to go back to the flash after reads begin to fail.
    write_file("/lib/long.py", std::string(3000, '#') + "\nx = 1\n");
    ASSERT_TRUE(filesystem_flush());  // reads now come from flash, not the page cache
    ql_reader_t reader;
    // Opened while reads still work, so that the error arises in readbyte and not at opening.
    ql_reader_new_file(&reader, qstr_from_str("/lib/long.py"));
    flash_fake.fail_all_reads = true;
    nlr_buf_t nlr;
    // Declared outside the guarded block, since the jump out of readbyte would skip the destructor
    // of a string created inside it.
    std::string error;
    if (nlr_push(&nlr) == 0) {
        while (reader.readbyte(reader.data) != QL_READER_EOF) {
        }
        nlr_pop();
    } else {
        error = exception_text(nlr.ret_val);
    }
    flash_fake.fail_all_reads = false;
    // The exception does not close the reader, so it is closed here on both paths, once the flash
    // can be read again.
    reader.close(reader.data);
    EXPECT_NE(error.find("OSError"), std::string::npos) << "got: " << error;
}

// Expects the call to raise OSError with the errno.
const char *const kRaises = "def raises(errno, fun, *args):\n"
                            "    try:\n"
                            "        fun(*args)\n"
                            "    except OSError as e:\n"
                            "        assert e.errno == errno, (errno, e, args)\n"
                            "        return\n"
                            "    raise AssertionError(('no OSError', errno, args))\n";

// Python programs on the drive.  The VFS functions that no module of this
// build lists yet are put into the program's globals under short names.
class DrivePython : public Drive {
protected:
    void SetUp() override {
        // Runs first because the table below takes drive(), which needs the filesystem mounted.
        Drive::SetUp();
        const struct { const char *name; const void *obj; } names[] = {
            {"vfs_mount", &ql_vfs_mount_obj}, {"vfs_umount", &ql_vfs_umount_obj}, {"chdir", &ql_vfs_chdir_obj},
            {"getcwd", &ql_vfs_getcwd_obj}, {"listdir", &ql_vfs_listdir_obj}, {"mkdir", &ql_vfs_mkdir_obj},
            {"remove", &ql_vfs_remove_obj}, {"rmdir", &ql_vfs_rmdir_obj}, {"rename", &ql_vfs_rename_obj},
            {"stat", &ql_vfs_stat_obj}, {"statvfs", &ql_vfs_statvfs_obj}, {"VfsFat", &ql_fat_vfs_type},
            {"drive", drive()}, {"Flash", &supervisor_flash_type},
        };
        for (const auto &n : names) {
            // These names go into the globals of the one interpreter shared by the whole run, so
            // later tests overwrite them with the same names.
            ql_store_global(qstr_from_str(n.name), QL_OBJ_FROM_PTR(n.obj));
        }
        // Each test may run alone, so each gets the helper.
        ASSERT_EQ(run_python(kRaises), "");
    }
};

TEST_F(DrivePython, ModeAndErrorTables) {
    // A mode needs exactly one of the main letters and not both b and t: 'rw' and 'rr' have two,
    // '' and 'b' have none, and 'wb+t' mixes the types. The errnos are 2 ENOENT, 17 EEXIST, 20
    // ENOTDIR, 21 EISDIR and 13 EACCES. Renaming onto an existing file replaces it, while a
    // directory as the target is refused.
    EXPECT_EQ(run_python("for m in ('rw', 'rr', 'wb+t', '', 'b', 'q'):\n"
                         "    try:\n"
                         "        open('/m.txt', m)\n"
                         "        raise AssertionError(m)\n"
                         "    except ValueError as e:\n"
                         "        assert str(e) == 'Invalid mode', e\n"
                         "raises(2, open, '/missing.txt')\n"
                         "raises(17, mkdir, '/lib')\n"
                         "raises(17, mkdir, '/')\n"
                         "raises(20, rmdir, '/code.py')\n"
                         "raises(21, remove, '/lib')\n"
                         "mkdir('/full')\n"
                         "open('/full/f', 'w').close()\n"
                         "raises(13, rmdir, '/full')\n"
                         "open('/target.txt', 'w').close()\n"
                         "rename('/full/f', '/target.txt')\n"
                         "assert listdir('/full') == []\n"
                         "raises(21, rename, '/target.txt', '/lib')\n"),
              "");
    // The device has 4057 blocks of 512 bytes, or 2077184 bytes, and 64 writes of 32768 would need
    // 2097152, so the loop has to end with 28, ENOSPC. Closing must still work on the full drive,
    // and the removal makes room for the snippets below.
    EXPECT_EQ(run_python("big = bytes(32768)\n"
                         "f = open('/big.bin', 'wb')\n"
                         "try:\n"
                         "    while True:\n"
                         "        f.write(big)\n"
                         "except OSError as e:\n"
                         "    assert e.errno == 28, e\n"
                         "f.close()\n"
                         "remove('/big.bin')\n"),
              "");
    // Together with the protection set in SetUp, this makes the drive read-only for programs:
    // errno 30 is EROFS. Reading is not affected.
    filesystem_set_internal_writable_by_usb(true);
    EXPECT_EQ(run_python("raises(30, open, '/ro.txt', 'w')\n"
                         "raises(30, mkdir, '/ro')\n"
                         "assert drive.readonly\n"
                         "assert open('/code.py').read() == 'print(\"Hello World!\")\\n'\n"),
              "");
    ASSERT_TRUE(filesystem_lock(drive()));
    EXPECT_EQ(run_python("open('/ro.txt', 'w').close()\n"), "") << "the lock holder's writes pass";
    filesystem_unlock(drive());
    filesystem_set_internal_writable_by_usb(false);
}

TEST_F(DrivePython, SeekAppendIterationAndStat) {
    // Seeking to -1 from the end of ten bytes gives 9. Mode 'r+' does not truncate, so X replaces
    // only the first character. The root has two stats: the VFS function answers with zeros, while
    // the filesystem's own method gives 946684800, the start of 2000, for its times. The size of 5
    // in st[6] is that of 'a\nb\nc'.
    EXPECT_EQ(run_python("with open('/s.txt', 'w') as f:\n"
                         "    assert f.write('0123456789') == 10\n"
                         "f = open('/s.txt')\n"
                         "assert f.seek(-1, 2) == 9 and f.tell() == 9\n"
                         "assert f.read() == '9'\n"
                         "f.seek(2)\n"
                         "assert f.read(3) == '234'\n"
                         "f.close()\n"
                         "f.close()\n"
                         "with open('/s.txt', 'a') as f:\n"
                         "    f.write('ab')\n"
                         "assert open('/s.txt').read() == '0123456789ab'\n"
                         "with open('/s.txt', 'r+') as f:\n"
                         "    f.write('X')\n"
                         "assert open('/s.txt', 'rb').read() == b'X123456789ab'\n"
                         "with open('/l.txt', 'w') as f:\n"
                         "    f.write('a\\nb\\nc')\n"
                         "assert [l for l in open('/l.txt')] == ['a\\n', 'b\\n', 'c']\n"
                         "assert open('/l.txt').readlines() == ['a\\n', 'b\\n', 'c']\n"
                         "assert repr(open('/l.txt')).startswith('<io.TextIOWrapper ')\n"
                         "assert repr(open('/l.txt', 'rb')).startswith('<io.FileIO ')\n"
                         "raises(17, open, '/l.txt', 'x')\n"
                         "assert stat('/') == (0x4000, 0, 0, 0, 0, 0, 0, 0, 0, 0)\n"
                         "assert drive.stat('/') == (0x4000, 0, 0, 0, 0, 0, 0, 946684800, 946684800, 946684800)\n"
                         "st = stat('/l.txt')\n"
                         "assert st[0] == 0x8000 and st[6] == 5, st\n"
                         "assert stat('/lib')[0] == 0x4000\n"
                         "assert drive.label == 'BRASSWICK' and not drive.readonly\n"
                         "assert statvfs('/')[0] == 512 and statvfs('/')[9] == 255\n"
                         "assert getcwd() == '/'\n"
                         "assert sorted(listdir('/')) == ['code.py', 'l.txt', 'lib', 's.txt', 'sd', 'settings.toml']\n"),
              "");
}

TEST_F(DrivePython, SecondOpenForWritingIsRefused) {
    EXPECT_EQ(run_python(kRaises), "");
    // Errno 16 is EBUSY. While a file is open for writing, a second writer, a removal and a rename
    // are all refused, but a reader is let in and sees the text once it has been flushed. Both
    // files are left as globals, so that b is still open after this snippet.
    EXPECT_EQ(run_python("a = open('/w.txt', 'w')\n"
                         "b = open('/other.txt', 'w')\n"
                         "a.write('one')\n"
                         "raises(16, open, '/w.txt', 'a')\n"
                         "raises(16, open, '/w.txt', 'w')\n"
                         "raises(16, remove, '/w.txt')\n"
                         "raises(16, rename, '/w.txt', '/v.txt')\n"
                         "a.flush()\n"
                         "assert open('/w.txt').read() == 'one'\n"
                         "a.close()\n"),
              "");
    // Each file open for writing holds one count of the mount lock: two were open and a has been
    // closed.
    EXPECT_EQ(drive()->fat.lock_count, 1) << "the other file still holds the mount lock";
    EXPECT_EQ(run_python("b.close()\n"
                         "with open('/w.txt', 'a') as f:\n"
                         "    f.write('two')\n"
                         "assert open('/w.txt').read() == 'onetwo'\n"),
              "");
    EXPECT_EQ(drive()->fat.lock_count, 0);
    // With the last writer gone, the block device must be neither locked nor exempt from write
    // protection, or the guards would stay lifted for good.
    EXPECT_EQ(drive()->common.blockdev.flags & (BLOCKDEV_LOCKED | BLOCKDEV_IGNORE_WRITE_PROTECTION), 0);
}

TEST_F(DrivePython, FlashClassShowsTheBlockDevice) {
    // Flash() returns the same object each time. Through it Python sees the same device as
    // flash_read_blocks: the record first, then the boot sector in buf[512:], whose signature also
    // sits in its last two bytes. An unknown ioctl request gives None instead of raising.
    EXPECT_EQ(run_python("fl = Flash()\n"
                         "assert fl is Flash()\n"
                         "buf = bytearray(1024)\n"
                         "assert fl.readblocks(0, buf) == 0\n"
                         "assert buf[446:462] == bytes([0, 255, 255, 255, 6, 255, 255, 255, 1, 0, 0, 0, 0xb8, 0x0f, 0, 0])\n"
                         "assert buf[510:512] == b'\\x55\\xaa'\n"
                         "assert buf[512 + 510:] == b'\\x55\\xaa', 'the boot sector follows'\n"
                         "assert fl.ioctl(4, 0) == 4057 and fl.ioctl(5, 0) == 512 and fl.ioctl(9, 0) is None\n"
                         "assert fl.writeblocks(0, bytearray(512)) == 0\n"
                         "assert fl.writeblocks(0, bytearray(1024)) == 1\n"),
              "");
}

TEST_F(DrivePython, UtimeClampsToTheFatRange) {
    // FAT stores times in steps of two seconds from 1980 on, so 1704110401 becomes 1704110400, and
    // 0 and -5 both become 315532800, the start of 1980. At the upper end 2 ** 40 becomes
    // 4294967294, the last even second that fits in 32 bits. The times must be a tuple; a list is
    // refused with TypeError.
    EXPECT_EQ(run_python("drive.utime('/code.py', (1704110401, 0))\n"
                         "assert stat('/code.py')[8] == 1704110400\n"
                         "drive.utime('/code.py', (0, 0))\n"
                         "assert stat('/code.py')[8] == 315532800, stat('/code.py')\n"
                         "drive.utime('/code.py', (-5, 0))\n"
                         "assert stat('/code.py')[8] == 315532800\n"
                         "drive.utime('/code.py', (2 ** 40, 0))\n"
                         "assert stat('/code.py')[8] == 4294967294, stat('/code.py')\n"
                         "try:\n"
                         "    drive.utime('/code.py', [0, 0])\n"
                         "    raise AssertionError('list accepted')\n"
                         "except TypeError:\n"
                         "    pass\n"),
              "");
}

TEST_F(DrivePython, RamBlockDeviceMountedAtSd) {
    ASSERT_EQ(run_python(kRaises), "");
    // A card of 128 blocks, 64 KiB, whose methods return None for success. While mounted it hides
    // the drive's own /sd, so the placeholder is readable only after the unmount. Errno 1, EPERM,
    // answers a rename across mounts and a mount inside another one. Unmounting the current
    // directory's filesystem moves back to '/', and a second unmount gives 22, EINVAL. The
    // contents live in bd, so they are there again after remounting.
    EXPECT_EQ(run_python("class RAMBlockDev:\n"
                         "    def __init__(self, blocks):\n"
                         "        self.data = bytearray(blocks * 512)\n"
                         "    def readblocks(self, n, buf):\n"
                         "        buf[:] = self.data[n * 512:n * 512 + len(buf)]\n"
                         "    def writeblocks(self, n, buf):\n"
                         "        self.data[n * 512:n * 512 + len(buf)] = buf\n"
                         "    def ioctl(self, op, arg):\n"
                         "        if op == 4:\n"
                         "            return len(self.data) // 512\n"
                         "        if op == 5:\n"
                         "            return 512\n"
                         "bd = RAMBlockDev(128)\n"
                         "VfsFat.mkfs(bd)\n"
                         "vfs_mount(bd, '/sd')\n"
                         "with open('/sd/a.txt', 'w') as f:\n"
                         "    f.write('on the card')\n"
                         "assert listdir('/sd') == ['a.txt']\n"
                         "chdir('/sd')\n"
                         "assert getcwd() == '/sd'\n"
                         "mkdir('data')\n"
                         "chdir('data')\n"
                         "assert getcwd() == '/sd/data'\n"
                         "open('b.txt', 'w').close()\n"
                         "assert listdir('/sd/data') == ['b.txt']\n"
                         "chdir('/')\n"
                         "assert getcwd() == '/'\n"
                         "names = listdir('')\n"
                         "assert names[0] == 'sd' and 'code.py' in names, names\n"
                         "raises(1, rename, '/sd/a.txt', '/a.txt')\n"
                         "other = RAMBlockDev(128)\n"
                         "VfsFat.mkfs(other)\n"
                         "raises(1, vfs_mount, other, '/sd/inner')\n"
                         "chdir('/sd')\n"
                         "vfs_umount('/sd')\n"
                         "assert getcwd() == '/'\n"
                         "assert open('code.py').read().startswith('print')\n"
                         "assert open('/sd/placeholder.txt').read().startswith('SD cards')\n"
                         "raises(22, vfs_umount, '/sd')\n"
                         "vfs_mount(bd, '/sd')\n"
                         "assert open('/sd/a.txt').read() == 'on the card'\n"),
              "");
    // The device holds a valid copy of the formatted card, but its readblocks returns True, which
    // counts as a failed read and gives errno 5. Stubborn is mounted because its umount raises, to
    // see whether the clean-up gets past it; bd is still mounted at /sd from the snippet above.
    EXPECT_EQ(run_python("class Broken(RAMBlockDev):\n"
                         "    def readblocks(self, n, buf):\n"
                         "        return True\n"
                         "bad = Broken(128)\n"
                         "VfsFat.mkfs(RAMBlockDev(128))\n"
                         "bad.data[:] = bd.data\n"
                         "raises(5, VfsFat, bad)\n"
                         "class Stubborn:\n"
                         "    def mount(self, readonly, mkfs):\n"
                         "        pass\n"
                         "    def umount(self):\n"
                         "        raise OSError(99)\n"
                         "vfs_mount(Stubborn(), '/stubborn')\n"),
              "");
    // The clean-up unmounts both, the one whose umount raises too.
    ql_vfs_unmount_heap_mounts();
    // Called without arguments, vfs_mount lists the mounts, with the path as the second item of
    // each; only the drive itself may be left.
    EXPECT_EQ(run_python("assert [m[1] for m in vfs_mount()] == ['/']\n"), "");
}

TEST_F(DrivePython, ImportsFromLibThroughTheReader) {
    write_file("/lib/helper.py", "# a module longer than one reader buffer\n"
                                 "def twice(x):\n"
                                 "    return 2 * x\n"
                                 "VALUE = twice(21)\n");
    ASSERT_EQ(supervisor_vfs_mkdir(drive(), "/lib/pkg", 0), FR_OK);
    write_file("/lib/pkg/__init__.py", "NAME = 'pkg'\n");
    // The relative import makes loading pkg.mod depend on __init__.py having run first, since NAME
    // is defined there.
    write_file("/lib/pkg/mod.py", "from . import NAME\nFULL = NAME + '.mod'\n");
    // The appended path entry stays in sys.path for the rest of the run, and the next snippet
    // relies on it being a list that it can put its own entry in front of.
    EXPECT_EQ(run_python("import sys\n"
                         "sys.path.append('/lib')\n"
                         "import helper\n"
                         "assert helper.VALUE == 42\n"
                         "from pkg.mod import FULL\n"
                         "assert FULL == 'pkg.mod'\n"
                         "try:\n"
                         "    import absent\n"
                         "    raise AssertionError('imported')\n"
                         "except ImportError:\n"
                         "    pass\n"),
              "");
    // A filesystem written in Python: an error its stat raises means the
    // module is not there; a stop (KeyboardInterrupt, SystemExit) is the
    // import's.
    EXPECT_EQ(run_python("import sys\n"
                         "class Lookup:\n"
                         "    raises = None\n"
                         "    def mount(self, readonly, mkfs):\n"
                         "        pass\n"
                         "    def umount(self):\n"
                         "        pass\n"
                         "    def stat(self, path):\n"
                         "        raise self.raises\n"
                         "fs = Lookup()\n"
                         "vfs_mount(fs, '/py')\n"
                         "sys.path.insert(0, '/py')\n"
                         "for error, raised in ((OSError(2), ImportError), (ValueError(), ImportError),\n"
                         "                      (KeyboardInterrupt(), KeyboardInterrupt), (SystemExit(), SystemExit)):\n"
                         "    fs.raises = error\n"
                         "    try:\n"
                         "        __import__('unseen')\n"
                         "        got = None\n"
                         "    except BaseException as e:\n"
                         "        got = type(e)\n"
                         "    assert got is raised, (error, got)\n"
                         "sys.path.pop(0)\n"
                         "vfs_umount('/py')\n"),
              "");
}

TEST(Calendar, TimestampsAndDates) {
    // Weekdays count from Monday as 0, so the Thursday of 1 January 1970 is 3; days of the year
    // count from 1, so 29 February is 60. Leap years come every fourth year, 2100 included:
    // 4107542400 is read as 29 February 2100, and the last second of 32 bits falls on 6 February
    // 2106.
    struct { uint32_t t; int year, mon, mday, hour, min, sec, wday, yday; } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 3, 1},
        {951782400, 2000, 2, 29, 0, 0, 0, 1, 60},
        {4294967295u, 2106, 2, 6, 6, 28, 15, 6, 37},
        {4107542400u, 2100, 2, 29, 0, 0, 0, 0, 60},
    };
    for (const auto &c : cases) {
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(c.t, &tm);
        EXPECT_EQ(tm.tm_year, c.year) << c.t;
        EXPECT_EQ(tm.tm_mon, c.mon) << c.t;
        EXPECT_EQ(tm.tm_mday, c.mday) << c.t;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.t;
        EXPECT_EQ(tm.tm_min, c.min) << c.t;
        EXPECT_EQ(tm.tm_sec, c.sec) << c.t;
        EXPECT_EQ(tm.tm_wday, c.wday) << c.t;
        EXPECT_EQ(tm.tm_yday, c.yday) << c.t;
        // The way back must give the same second for each row, so the two conversions have to
        // agree on the same calendar.
        EXPECT_EQ(timeutils_seconds_since_1970(c.year, c.mon, c.mday, c.hour, c.min, c.sec), c.t);
    }
    // Fields outside their range carry over into the next larger one: day 0 is the last day of the
    // month before, month 13 is January of the next year, and second -1 steps back over midnight,
    // here into 29 February.
    EXPECT_EQ(timeutils_mktime_1970(2024, 1, 0, 0, 0, 0), timeutils_seconds_since_1970(2023, 12, 31, 0, 0, 0));
    EXPECT_EQ(timeutils_mktime_1970(2024, 13, 1, 0, 0, 0), timeutils_seconds_since_1970(2025, 1, 1, 0, 0, 0));
    EXPECT_EQ(timeutils_mktime_1970(2024, 3, 1, 0, 0, -1), timeutils_seconds_since_1970(2024, 2, 29, 23, 59, 59));
}

TEST(BufferBounds, PythonStyleStartAndEnd) {
    // The buffer has 10 elements. A negative index counts from the end, so -3 starts at 10 - 3 = 7
    // and leaves 3; -20 is still below zero after adding 10 and becomes 0. An end past the buffer
    // stops at 10, and an end before the start gives length 0. A start of 12 is not pulled back,
    // so callers must look at the length before using it.
    struct { int32_t start, end; int32_t want_start; size_t want_len; } cases[] = {
        {-3, INT32_MAX, 7, 3}, {5, 2, 5, 0}, {12, INT32_MAX, 12, 0}, {0, -20, 0, 0}, {-20, 4, 0, 4},
    };
    for (const auto &c : cases) {
        int32_t start = c.start;
        // Goes in as the length of the buffer and comes out as the length of the selected range,
        // so it has to be set anew for each row.
        size_t len = 10;
        normalize_buffer_bounds(&start, c.end, &len);
        EXPECT_EQ(start, c.want_start) << c.start << ".." << c.end;
        EXPECT_EQ(len, c.want_len) << c.start << ".." << c.end;
    }
}

// One interpreter and one port heap for the whole run: the page cache
// keeps what it took from the port heap for the life of the process.
int run_tests(void *) {
    // The address of this local marks the top of the stack for the interpreter. It has to be taken
    // in this function, whose frame lies above those of the tests it runs.
    volatile char top = 0;
    core_host_start(4 * 1024 * 1024, 256 * 1024, 16 * 1024);
    ql_stack_set_top((char *)&top);
    // The result is kept so that the interpreter can be stopped after the last test and before
    // returning.
    int status = RUN_ALL_TESTS();
    core_host_stop();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    // Takes GoogleTest's own options out of the argument list; this has to happen before
    // RUN_ALL_TESTS is reached in run_tests.
    testing::InitGoogleTest(&argc, argv);
    // run_tests is passed on to run with 8 MiB of stack instead of being called here, and its
    // status becomes the exit code, so a failed test fails the program.
    return lowmem_run_on_low_stack(run_tests, nullptr, 8 * 1024 * 1024);
}
