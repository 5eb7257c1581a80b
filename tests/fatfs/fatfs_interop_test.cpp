// Volumes of the FAT engine against the outside tools: what the engine
// formats and fills passes fsck.fat and reads back identically with
// mtools, and what dosfstools and mtools write reads back identically
// through the engine, for FAT12, FAT16 and FAT32.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/fatfs/fat_test_util.h"

namespace {

// Shared by both tables below. Engine rows use sectors and opt and have no command. Tool rows have
// a command and leave those two at 0. Both give the FAT type that the test then expects.
struct Kind {
    const char *name;
    DWORD sectors;
    BYTE opt;
    BYTE type;
    const char *host_mkfs;   // makes an image file: {} is replaced by its path
};

// Volumes the engine formats (sectors, options) and volumes the host tools
// make (command).
const Kind kEngineKinds[] = {
    {"FAT12", 4096, FM_ANY | FM_SFD, FS_FAT12, nullptr},
    {"FAT16", 32768, FM_ANY | FM_SFD, FS_FAT16, nullptr},
    {"FAT32", 81920, FM_FAT32 | FM_SFD, FS_FAT32, nullptr},
};
// The block counts of mkfs.fat are in KiB, so 2048, 16384 and 40960 give the same sizes as the
// 4096, 32768 and 81920 sectors above. One sector per cluster keeps the number of clusters on the
// 40 MiB volume high enough for FAT32.
const Kind kToolKinds[] = {
    {"FAT12", 0, 0, FS_FAT12, "mkfs.fat -F 12 -C {} 2048"},
    {"FAT16", 0, 0, FS_FAT16, "mkfs.fat -F 16 -C {} 16384"},
    {"FAT32", 0, 0, FS_FAT32, "mkfs.fat -F 32 -s 1 -C {} 40960"},
    {"FAT12_floppy", 0, 0, FS_FAT12, "mformat -C -i {} -f 1440 ::"},
};

const DWORD kStamp = host_disk_pack_time(2024, 1, 1, 12, 0, 0);
// FAT stores a time without a zone, so this comparison holds only while mtools takes the stamp as
// UTC.
const time_t kStampUnix = 1704110400;   // the same instant, UTC

// The template must contain "{}": without it, find returns npos and replace throws. The path is
// quoted because the result goes to a shell.
std::string with_path(const char *templ, const std::string &path) {
    std::string s = templ;
    return s.replace(s.find("{}"), 2, shell_quote(path));
}

// Fixes the clock of the disk layer for each test, so that the time stamps on the volume are known
// in advance, and clears it afterwards so that it does not carry over.
class FatInterop : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { host_disk_set_fattime(kStamp); }
    void TearDown() override { host_disk_set_fattime(0); }

    // fsck.fat finds nothing, and mtools extracts exactly `expect`.
    void check_with_tools(const std::string &image, const Tree &expect) {
        int status;
        std::string report = fsck_report(image, &status);
        // A complaint from fsck.fat does not end the check, because the tree that mtools reads
        // helps to find the cause. Without a successful extraction there is nothing to compare,
        // hence the ASSERT further down.
        EXPECT_EQ(status, 0) << "fsck.fat found problems:\n" << report;
        TempDir out;
        std::string log = mtools_extract(image, out.path, &status);
        ASSERT_EQ(status, 0) << "mcopy failed:\n" << log;
        Tree got = host_tree(out.path);
        EXPECT_EQ(got, expect) << "mtools reads a different tree:\n" << tree_diff(expect, got);
    }
};

// Writes the file to the volume and records it in the expected tree. Paths in the tree have no
// leading slash, so it is added for the engine. A failed ASSERT leaves this helper before the tree
// is changed, but the calling test goes on.
void put_both(FATFS *fs, Tree *expect, const std::string &path, const std::string &data) {
    ASSERT_EQ(fat_put(fs, "/" + path, data), FR_OK) << path;
    (*expect)[path] = data;
}

void mkdir_both(FATFS *fs, Tree *expect, const std::string &path) {
    // A directory is stored in the tree with a marker as its content, so a plain comparison of two
    // trees also tells files and directories apart.
    ASSERT_EQ(f_mkdir(fs, ("/" + path).c_str()), FR_OK) << path;
    (*expect)[path] = kDirMarker;
}

// Two empty classes are needed because a parameter table is attached to a suite by its name, and
// the two suites use different tables.
class EngineMade : public FatInterop {};
class ToolMade : public FatInterop {};

TEST_P(EngineMade, VolumePassesFsckAndReadsBackWithMtools) {
    const Kind &kind = GetParam();
    MemVolume vol((size_t)kind.sectors * 512);
    ASSERT_EQ(vol.mkfs(kind.opt), FR_OK);
    // The engine picks the type from the size and the options, so this makes sure that the row
    // really tests the kind it is named after.
    ASSERT_EQ(vol.fs.fs_type, kind.type);
    ASSERT_EQ(f_setlabel(&vol.fs, "Interop"), FR_OK);
    TestRng rng(11);
    Tree expect;
    // Nested directories with long and non-ASCII names.
    std::string dir;
    for (const char *level : {"Level One", "level two", "Level Three", "четвёртый уровень"}) {
        // The path grows by one level each time: "Level One", then "Level One/level two", and so
        // on. Each level also gets a file, so a directory is never just a step to the next one.
        dir += (dir.empty() ? "" : "/") + std::string(level);
        mkdir_both(&vol.fs, &expect, dir);
        put_both(&vol.fs, &expect, dir + "/note.txt", "in " + dir);
    }
    put_both(&vol.fs, &expect, "Level One/big file spanning many clusters.bin", rng.bytes(300000));
    put_both(&vol.fs, &expect, "UPPER.TXT", "upper");
    put_both(&vol.fs, &expect, "lower.txt", "lower");
    put_both(&vol.fs, &expect, "日本語 ファイル.txt", "unicode");
    // An empty file owns no cluster, while the empty directory below owns one for its "." and ".."
    // entries. fsck.fat checks both forms.
    put_both(&vol.fs, &expect, "empty", "");
    mkdir_both(&vol.fs, &expect, "empty dir");
    // A directory that grows over several clusters, then has every other
    // entry deleted and the holes refilled with longer names.
    mkdir_both(&vol.fs, &expect, "many");
    for (int i = 0; i < 80; i++) {
        put_both(&vol.fs, &expect, "many/file number " + std::to_string(i) + " with a long name.txt",
                 rng.bytes(rng.below(3000)));
    }
    // Deletes the even numbers, so each hole lies between two files that remain. A name of 34 or
    // 35 characters takes three long entries and a short one, which makes a hole of four slots.
    for (int i = 0; i < 80; i += 2) {
        std::string path = "many/file number " + std::to_string(i) + " with a long name.txt";
        ASSERT_EQ(f_unlink(&vol.fs, ("/" + path).c_str()), FR_OK);
        expect.erase(path);
    }
    // These names have 54 or 55 characters and need five long entries and a short one. Six slots
    // do not fit into a hole of four, so the engine has to look further for enough free slots in a
    // row.
    for (int i = 0; i < 30; i++) {
        put_both(&vol.fs, &expect, "many/replacement " + std::to_string(i) + " with an even longer name than before.dat",
                 rng.bytes(rng.below(5000)));
    }
    // A file rewritten shorter, then appended to.
    put_both(&vol.fs, &expect, "rewritten.log", rng.bytes(20000));
    // Going from 20000 bytes to 5 must free the rest of the old chain, or fsck.fat reports lost
    // clusters.
    put_both(&vol.fs, &expect, "rewritten.log", "short");
    FIL f;
    ASSERT_EQ(f_open(&vol.fs, &f, "/rewritten.log", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, " and more", 9, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    expect["rewritten.log"] = "short and more";

    FRESULT err = FR_OK;
    // The engine reads its own work back first. If this passes and the tools disagree later, the
    // fault is in the layout on disk and not in the sequence of operations.
    Tree engine = fat_tree(&vol.fs, &err);
    ASSERT_EQ(err, FR_OK);
    ASSERT_EQ(engine, expect) << tree_diff(expect, engine);
    // Unmounting comes before saving, so that nothing the engine still holds back is missing from
    // the image.
    ASSERT_EQ(f_umount(&vol.fs), FR_OK);
    TempDir tmp;
    std::string image = tmp.path + "/vol.img";
    ASSERT_TRUE(vol.save(image));
    check_with_tools(image, expect);
    int status;
    std::string label = run_command(std::string(kMtoolsEnv) + "mlabel -s -i " + shell_quote(image) + " ::", &status);
    // The label was set as "Interop", but FAT labels are stored in upper case.
    EXPECT_NE(label.find("Volume label is INTEROP"), std::string::npos) << label;
    TempDir out;
    // With -m, mcopy keeps the modification time of the volume. Its exit status is not checked
    // here, because a failed copy shows up in the stat below.
    run_command(std::string(kMtoolsEnv) + "mcopy -m -i " + shell_quote(image) + " ::/UPPER.TXT " +
                    shell_quote(out.path + "/u"),
                &status);
    struct stat st;
    ASSERT_EQ(stat((out.path + "/u").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kStampUnix) << "mtools reads a different modification time";
}

TEST_P(EngineMade, FullVolumePassesFsck) {
    const Kind &kind = GetParam();
    MemVolume vol((size_t)kind.sectors * 512);
    ASSERT_EQ(vol.mkfs(kind.opt), FR_OK);
    TestRng rng(5);
    Tree expect;
    bool full = false;
    // Adds files of 1000 to 200999 bytes until one no longer fits. A full volume is not an error
    // for f_write: it returns FR_OK with a smaller count, and that count ends the loop.
    for (int i = 0; !full; i++) {
        std::string path = "fill " + std::to_string(i) + ".bin";
        std::string data = rng.bytes(1000 + rng.below(200000));
        FIL f;
        ASSERT_EQ(f_open(&vol.fs, &f, ("/" + path).c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK);
        UINT bw = 0;
        ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        full = bw < data.size();
        // The last file stays on the volume cut short, so only the bytes that were written are
        // expected back.
        expect[path] = data.substr(0, bw);
    }
    // Starts at 1 so that a call which succeeds without storing a count cannot pass the check for
    // 0.
    DWORD free_count = 1;
    ASSERT_EQ(f_getfree(&vol.fs, &free_count), FR_OK);
    EXPECT_EQ(free_count, 0u);
    TempDir tmp;
    std::string image = tmp.path + "/full.img";
    ASSERT_TRUE(vol.save(image));
    check_with_tools(image, expect);
}

// Builds a host tree with the awkward cases, copies it in with mtools,
// deletes and adds through mtools so entries get reused, and reads the
// result through the engine; then changes it through the engine and hands
// it back to the tools.
TEST_P(ToolMade, VolumeReadsBackThroughEngineAndTakesItsChanges) {
    const Kind &kind = GetParam();
    TempDir tmp;
    std::string image = tmp.path + "/host.img";
    std::string src = tmp.path + "/src";
    int status;
    std::string log = run_command(with_path(std::string(kMtoolsEnv).append(kind.host_mkfs).c_str(), image), &status);
    ASSERT_EQ(status, 0) << log;
    TestRng rng(21);
    Tree tree;
    // Puts a file into the host source directory and into the expected tree in one step. The
    // parent directory has to exist already, so the calls go from the outside in.
    auto host_put = [&](const std::string &rel, const std::string &data) {
        std::ofstream(src + "/" + rel, std::ios::binary) << data;
        tree[rel] = data;
    };
    auto host_mkdir = [&](const std::string &rel) {
        ASSERT_EQ(mkdir((src + "/" + rel).c_str(), 0755), 0) << rel;
        tree[rel] = kDirMarker;
    };
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    host_mkdir("Docs");
    host_mkdir("Docs/Nested Deeper");
    host_mkdir("Docs/Nested Deeper/Ünïcödé");
    host_mkdir("empty");
    host_put("Docs/Nested Deeper/Ünïcödé/données.bin", rng.bytes(70000));
    host_put("Docs/readme.txt", "read me");
    host_put("MixedCase.Txt", "mixed");
    host_put("a", "");
    for (int i = 0; i < 40; i++) {
        host_put("Docs/entry " + std::to_string(i) + " named at length.txt", rng.bytes(rng.below(2000)));
    }
    std::string mt = std::string(kMtoolsEnv);
    log = run_command(mt + "mcopy -s -i " + shell_quote(image) + " " + shell_quote(src) + "/* ::/", &status);
    ASSERT_EQ(status, 0) << log;
    // Removes numbers 0, 3, 6 and so on up to 39, 14 files in all. The ten files copied in
    // afterwards can then take over freed entries and clusters, which a freshly filled volume
    // would not show.
    for (int i = 0; i < 40; i += 3) {
        std::string rel = "Docs/entry " + std::to_string(i) + " named at length.txt";
        log = run_command(mt + "mdel -i " + shell_quote(image) + " " + shell_quote("::/" + rel), &status);
        ASSERT_EQ(status, 0) << log;
        tree.erase(rel);
    }
    for (int i = 0; i < 10; i++) {
        std::string rel = "Docs/later " + std::to_string(i) + ".dat";
        std::string host = tmp.path + "/later";
        std::string data = rng.bytes(rng.below(9000));
        std::ofstream(host, std::ios::binary) << data;
        log = run_command(mt + "mcopy -i " + shell_quote(image) + " " + shell_quote(host) + " " +
                              shell_quote("::/" + rel),
                          &status);
        ASSERT_EQ(status, 0) << log;
        tree[rel] = data;
    }
    log = run_command(mt + "mlabel -i " + shell_quote(image) + " ::TOOLMADE", &status);
    ASSERT_EQ(status, 0) << log;

    // Starts empty, since the size of the image is known only once the file is loaded.
    MemVolume vol(0);
    ASSERT_TRUE(vol.load(image));
    ASSERT_EQ(f_mount(&vol.fs), FR_OK);
    EXPECT_EQ(vol.fs.fs_type, kind.type);
    FRESULT err = FR_OK;
    Tree got = fat_tree(&vol.fs, &err);
    EXPECT_EQ(err, FR_OK);
    EXPECT_EQ(got, tree) << "the engine reads a different tree:\n" << tree_diff(tree, got);
    char label[12];
    ASSERT_EQ(f_getlabel(&vol.fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TOOLMADE");
    DWORD free_before = 0;
    ASSERT_EQ(f_getfree(&vol.fs, &free_before), FR_OK);

    // Changes through the engine on the tools' layout (two FATs on these).
    // mtools stores "données.bin" as a short name alone, in its code page
    // with lower-case bits; the engine finds it by its lower-case name.
    // (mtools itself lists it back as "donnÉes.bin", so it goes here.)
    ASSERT_EQ(f_unlink(&vol.fs, "/Docs/Nested Deeper/Ünïcödé/données.bin"), FR_OK);
    tree.erase("Docs/Nested Deeper/Ünïcödé/données.bin");
    put_both(&vol.fs, &tree, "Docs/Nested Deeper/Ünïcödé/Écrit par le moteur.txt", "écrit");
    put_both(&vol.fs, &tree, "Docs/added by the engine.txt", rng.bytes(12345));
    ASSERT_EQ(f_unlink(&vol.fs, "/Docs/readme.txt"), FR_OK);
    tree.erase("Docs/readme.txt");
    ASSERT_EQ(f_rename(&vol.fs, "/MixedCase.Txt", "/Docs/Nested Deeper/moved.txt"), FR_OK);
    tree.erase("MixedCase.Txt");
    // The file moves without being rewritten, so it must keep the contents it got on the host.
    tree["Docs/Nested Deeper/moved.txt"] = "mixed";
    ASSERT_EQ(f_rename(&vol.fs, "/Docs/Nested Deeper", "/Renamed Nest"), FR_OK);
    Tree renamed;
    for (const auto &[path, data] : tree) {
        // "Docs/Nested Deeper" has 18 characters, so substr(18) keeps what follows it:
        // "Docs/Nested Deeper/moved.txt" becomes "Renamed Nest/moved.txt". A second tree is filled
        // because the paths are the keys.
        std::string p = path.rfind("Docs/Nested Deeper", 0) == 0 ? "Renamed Nest" + path.substr(18) : path;
        renamed[p] = data;
    }
    tree = renamed;
    mkdir_both(&vol.fs, &tree, "empty/made here");
    ASSERT_EQ(f_setlabel(&vol.fs, "CHANGED"), FR_OK);
    ASSERT_EQ(f_umount(&vol.fs), FR_OK);
    std::string changed = tmp.path + "/changed.img";
    ASSERT_TRUE(vol.save(changed));
    // Now the tools judge a volume that they made themselves and the engine changed, so both ways
    // of writing entries have to fit together in one directory.
    check_with_tools(changed, tree);
    std::string out = run_command(mt + "mlabel -s -i " + shell_quote(changed) + " ::", &status);
    EXPECT_NE(out.find("Volume label is CHANGED"), std::string::npos) << out;
}

// gtest accepts only ASCII letters, digits and underscores in these names, which is why the tables
// write "FAT12_floppy" and not a name with a space.
std::string kind_name(const ::testing::TestParamInfo<Kind> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineMade, ::testing::ValuesIn(kEngineKinds), kind_name);
INSTANTIATE_TEST_SUITE_P(Kinds, ToolMade, ::testing::ValuesIn(kToolKinds), kind_name);

}  // namespace
