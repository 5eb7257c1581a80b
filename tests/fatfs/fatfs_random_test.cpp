// Randomized differential test: the same random sequence of file and
// directory operations (fixed seeds) runs on a volume of the engine and on
// a host directory.  After every step both trees must hold the same names
// and bytes and every operation must succeed or fail on both sides alike;
// at the end fsck.fat must accept the volume and mtools must read the same
// tree back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/fatfs/fat_test_util.h"

namespace {

struct RandomCase {
    const char *name;
    DWORD sectors;
    BYTE opt;
    // Cluster size in bytes for mkfs, or 0 to leave the choice to the engine.
    DWORD au;
    uint64_t seed;
    int steps;
};

// The last row leaves out FM_SFD, so its volume sits in a partition and does not start at sector 0
// of the image. The 4096-byte clusters of the second row span eight sectors each, unlike a volume
// with one sector per cluster.
const RandomCase kCases[] = {
    {"FAT12_seed1", 4096, FM_ANY | FM_SFD, 0, 1, 800},
    {"FAT12_4k_clusters_seed2", 16384, FM_FAT | FM_SFD, 4096, 2, 800},
    {"FAT16_seed3", 32768, FM_ANY | FM_SFD, 0, 3, 800},
    {"FAT32_seed4", 81920, FM_FAT32 | FM_SFD, 0, 4, 800},
    {"FAT12_partitioned_seed5", 4096, FM_ANY, 0, 5, 600},
};

// Names of every kind: 8.3 in either case, long, with spaces and dots,
// non-ASCII in and beyond the BMP.  A number keeps each name unique.
const char *const kStems[] = {
    "f%d.txt", "F%d.BIN", "Long name with spaces %d.txt", "ünïcödé %d.dat", "日本語 %d.bin",
    "emoji \xF0\x9F\x99\x82 %d.txt", "MiXeD%d.CaSe", "archive.%d.tar.gz", "a+b=c;d %d",
    "very_long_name_that_goes_on_and_on_and_on_for_quite_a_while_number_%d.data", "%d",
};

// Holds one volume, one host directory and the lists of paths that should exist in both. An
// operation draws its choices from rng_, runs on the engine and then on the host, updates the
// lists and hands both outcomes to agree. As the choices come from the seed, a case can be
// replayed exactly.
class Differential {
public:
    Differential(const RandomCase &c) : vol_((size_t)c.sectors * 512), rng_(c.seed) {
        // File data is kept to about a third of the volume, because the host would not run full at
        // the same point and the two sides would then disagree. For 4096 sectors that is 2097152 /
        // 3 = 699050 bytes.
        budget_ = (size_t)c.sectors * 512 / 3;
        // The result is kept for the test to check, as a constructor cannot use ASSERT.
        ok_ = vol_.mkfs(c.opt, c.au) == FR_OK;
        dirs_.push_back("");
    }

    bool ok() const { return ok_; }
    const std::string &host_root() const { return host_.path; }
    MemVolume &vol() { return vol_; }

    // Runs one random operation; returns its description, or "" when the
    // two sides disagreed (failure already recorded).
    std::string step() {
        // The weights add up to 72, so creating a file has a chance of 14 in 72. Their order must
        // match the cases of the switch below.
        static const int weights[] = {14, 8, 8, 6, 6, 5, 6, 5, 4, 4, 6};
        int total = 0;
        for (int w : weights) {
            total += w;
        }
        int pick = (int)rng_.below(total);
        int op = 0;
        // Finds the range that pick falls into. With 25, the first weight leaves 11, the second
        // leaves 3, and 3 is below the third weight of 8, so operation 2 runs.
        while (pick >= weights[op]) {
            pick -= weights[op++];
        }
        // Operations 1 to 6 pick an existing file and would draw from an empty list. Operation 10
        // also needs one but checks for itself.
        if (files_.empty() && op >= 1 && op <= 6) {
            op = 0;
        }
        switch (op) {
            case 0: return create_file(false);
            case 1: return create_file(true);
            case 2: return append_file();
            case 3: return seek_write();
            case 4: return truncate_file();
            case 5: return rename_file();
            case 6: return delete_file();
            case 7: return make_dir();
            case 8: return remove_dir();
            case 9: return rename_dir();
            default: return read_at();
        }
    }

private:
    MemVolume vol_;
    TempDir host_;
    TestRng rng_;
    size_t budget_;
    bool ok_;
    int counter_ = 0;
    // Paths are relative and have no leading slash. The first directory is "", the root, which
    // stays in the list for good, so there is always a directory to pick.
    std::vector<std::string> dirs_, files_;

    std::string host(const std::string &rel) const { return host_.path + "/" + rel; }
    static std::string fat(const std::string &rel) { return "/" + rel; }

    // The counter goes up with each name, even when the operation is then refused, so a number
    // never comes back. Names that differ only in case therefore cannot collide on the volume,
    // where case does not count.
    std::string new_name(const std::string &dir) {
        char buf[160];
        snprintf(buf, sizeof(buf), kStems[rng_.below(sizeof(kStems) / sizeof(kStems[0]))], counter_++);
        return dir.empty() ? buf : dir + "/" + buf;
    }
    // The list must not be empty. The result refers into the vector, so callers copy it before
    // they change the list.
    template <typename T>
    const T &pick(const std::vector<T> &v) {
        return v[rng_.below((uint32_t)v.size())];
    }
    // Takes the sizes from the host, which is the reference, so a mistake of the engine cannot
    // distort the budget.
    size_t used_bytes() const {
        size_t n = 0;
        for (const std::string &f : files_) {
            struct stat st;
            if (stat(host(f).c_str(), &st) == 0) {
                n += (size_t)st.st_size;
            }
        }
        return n;
    }
    // Returns up to max bytes, cut to what the budget leaves. Once the budget is used up the data
    // is empty, and the operation still runs with zero bytes.
    std::string data(size_t max) {
        size_t room = budget_ > used_bytes() ? budget_ - used_bytes() : 0;
        size_t n = rng_.below((uint32_t)max + 1);
        return rng_.bytes(std::min(n, room));
    }
    // Writes in pieces of random sizes so that partial and whole sectors mix.
    bool fat_write_pieces(FIL *f, const std::string &d) {
        for (size_t pos = 0; pos < d.size();) {
            UINT n = std::min<UINT>(1 + rng_.below(5000), (UINT)(d.size() - pos));
            UINT bw = 0;
            // A full volume shows up as a short count with FR_OK, so both values have to be
            // checked.
            if (f_write(f, d.data() + pos, n, &bw) != FR_OK || bw != n) {
                return false;
            }
            pos += n;
        }
        return true;
    }
    // With empty data pwrite returns 0, which equals the size, so writing nothing counts as
    // success, just as it does in fat_write_pieces.
    static bool host_write(int fd, const std::string &d, off_t at) {
        return fd >= 0 && pwrite(fd, d.data(), d.size(), at) == (ssize_t)d.size();
    }
    // Turns the two outcomes into the result of the step. A refusal by both sides counts as
    // agreement, and the empty string is reserved for a disagreement, so a description must never
    // be empty.
    std::string agree(const std::string &what, bool fat_ok, bool host_ok) {
        if (fat_ok != host_ok) {
            ADD_FAILURE() << what << ": the engine " << (fat_ok ? "succeeded" : "failed") << " but the host "
                          << (host_ok ? "succeeded" : "failed");
            return "";
        }
        return what + (fat_ok ? "" : " (refused by both)");
    }

    std::string create_file(bool overwrite) {
        std::string path = overwrite && !files_.empty() ? pick(files_) : new_name(pick(dirs_));
        std::string d = data(40000);
        FIL f;
        bool fat_ok = f_open(&vol_.fs, &f, fat(path).c_str(), FA_WRITE | FA_CREATE_ALWAYS) == FR_OK;
        fat_ok = fat_ok && fat_write_pieces(&f, d);
        // f_close stands first in the condition so that it also runs after a failed write. Its own
        // result counts too, because closing can still write data.
        fat_ok = f_close(&f) == FR_OK && fat_ok;
        int fd = open(host(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool host_ok = host_write(fd, d, 0);
        close(fd);
        // A file that was overwritten is in the list already. Adding it again would leave a stale
        // path behind after its deletion.
        if (fat_ok && !overwrite) {
            files_.push_back(path);
        }
        return agree((overwrite ? "overwrite " : "create ") + path + " with " + std::to_string(d.size()), fat_ok,
                     host_ok);
    }

    std::string append_file() {
        std::string path = pick(files_);
        std::string d = data(20000);
        FIL f;
        // Both sides find the end by themselves, the engine by its append mode and the host by
        // O_APPEND, so a wrong size in the directory entry would put the data in the wrong place.
        bool fat_ok = f_open(&vol_.fs, &f, fat(path).c_str(), FA_WRITE | FA_OPEN_APPEND) == FR_OK;
        fat_ok = fat_ok && fat_write_pieces(&f, d);
        fat_ok = f_close(&f) == FR_OK && fat_ok;
        int fd = open(host(path).c_str(), O_WRONLY | O_APPEND);
        bool host_ok = fd >= 0 && write(fd, d.data(), d.size()) == (ssize_t)d.size();
        close(fd);
        return agree("append " + std::to_string(d.size()) + " to " + path, fat_ok, host_ok);
    }

    std::string seek_write() {
        std::string path = pick(files_);
        struct stat st;
        stat(host(path).c_str(), &st);
        // The position may be up to 5999 bytes past the end. The host fills such a gap with zeros,
        // and the comparison of the trees expects the same bytes from the engine.
        FSIZE_t at = rng_.below((uint32_t)st.st_size + 6000);
        std::string d = data(8000);
        // A gap takes up space as well. If it would exceed the budget, the write starts at the end
        // of the file instead.
        if (used_bytes() + (at > (FSIZE_t)st.st_size ? at - st.st_size : 0) > budget_) {
            at = (FSIZE_t)st.st_size;
        }
        FIL f;
        bool fat_ok = f_open(&vol_.fs, &f, fat(path).c_str(), FA_READ | FA_WRITE) == FR_OK;
        // f_tell is checked because a seek that stops short would otherwise put the data at
        // another offset than on the host.
        fat_ok = fat_ok && f_lseek(&f, at) == FR_OK && f_tell(&f) == at && fat_write_pieces(&f, d);
        fat_ok = f_close(&f) == FR_OK && fat_ok;
        int fd = open(host(path).c_str(), O_RDWR);
        bool host_ok = host_write(fd, d, (off_t)at);
        close(fd);
        return agree("write " + std::to_string(d.size()) + " at " + std::to_string(at) + " of " + path, fat_ok,
                     host_ok);
    }

    std::string truncate_file() {
        std::string path = pick(files_);
        struct stat st;
        stat(host(path).c_str(), &st);
        // The range includes both ends: 0 empties the file and the full size leaves it unchanged.
        // f_truncate cuts at the current position, so the seek has to come first.
        FSIZE_t at = rng_.below((uint32_t)st.st_size + 1);
        FIL f;
        bool fat_ok = f_open(&vol_.fs, &f, fat(path).c_str(), FA_WRITE) == FR_OK;
        fat_ok = fat_ok && f_lseek(&f, at) == FR_OK && f_truncate(&f) == FR_OK;
        fat_ok = f_close(&f) == FR_OK && fat_ok;
        bool host_ok = truncate(host(path).c_str(), (off_t)at) == 0;
        return agree("truncate " + path + " at " + std::to_string(at), fat_ok, host_ok);
    }

    // Renames a file into any directory, or changes the case of its name.
    std::string rename_file() {
        size_t i = rng_.below((uint32_t)files_.size());
        std::string from = files_[i];
        std::string to;
        if (rng_.below(4) == 0) {
            size_t slash = from.rfind('/');
            to = from;
            // Changes only the last part of the path, since the directories keep their names. Only
            // ASCII letters are swapped: "ünïcödé 4.dat" becomes "üNïCöDé 4.DAT". A name of digits
            // alone stays the same, and renaming it to itself has to work on both sides.
            for (size_t k = slash == std::string::npos ? 0 : slash + 1; k < to.size(); k++) {
                char c = to[k];
                to[k] = (char)(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
        } else {
            to = new_name(pick(dirs_));
        }
        bool fat_ok = f_rename(&vol_.fs, fat(from).c_str(), fat(to).c_str()) == FR_OK;
        bool host_ok = rename(host(from).c_str(), host(to).c_str()) == 0;
        if (fat_ok && host_ok) {
            // Replaced in place, so the list keeps its order and its length.
            files_[i] = to;
        }
        return agree("rename " + from + " to " + to, fat_ok, host_ok);
    }

    std::string delete_file() {
        size_t i = rng_.below((uint32_t)files_.size());
        std::string path = files_[i];
        bool fat_ok = f_unlink(&vol_.fs, fat(path).c_str()) == FR_OK;
        bool host_ok = unlink(host(path).c_str()) == 0;
        if (fat_ok && host_ok) {
            files_.erase(files_.begin() + (long)i);
        }
        return agree("delete " + path, fat_ok, host_ok);
    }

    std::string make_dir() {
        std::string path = new_name(pick(dirs_));
        bool fat_ok = f_mkdir(&vol_.fs, fat(path).c_str()) == FR_OK;
        bool host_ok = mkdir(host(path).c_str(), 0755) == 0;
        if (fat_ok && host_ok) {
            dirs_.push_back(path);
        }
        return agree("mkdir " + path, fat_ok, host_ok);
    }

    // The slash after the prefix is required, so that "a/b1" is not taken for something inside
    // "a/b". The directory itself does not count as being under itself.
    static bool under(const std::string &path, const std::string &dir) {
        return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
    }

    // Removes a directory, which both sides refuse while it holds anything.
    std::string remove_dir() {
        // With only the root in the list there is nothing to remove, so the step makes a directory
        // instead of passing idly.
        if (dirs_.size() < 2) {
            return make_dir();
        }
        // Starts at 1 because index 0 is the root, which must stay.
        size_t i = 1 + rng_.below((uint32_t)dirs_.size() - 1);
        std::string path = dirs_[i];
        bool fat_ok = f_unlink(&vol_.fs, fat(path).c_str()) == FR_OK;
        bool host_ok = rmdir(host(path).c_str()) == 0;
        if (fat_ok && host_ok) {
            // No other path needs a change, because a removed directory was empty.
            dirs_.erase(dirs_.begin() + (long)i);
        }
        return agree("rmdir " + path, fat_ok, host_ok);
    }

    // Moves a directory, sometimes into its own subtree, which both refuse.
    std::string rename_dir() {
        if (dirs_.size() < 2) {
            return make_dir();
        }
        size_t i = 1 + rng_.below((uint32_t)dirs_.size() - 1);
        std::string from = dirs_[i];
        std::string to = new_name(pick(dirs_));
        bool fat_ok = f_rename(&vol_.fs, fat(from).c_str(), fat(to).c_str()) == FR_OK;
        bool host_ok = rename(host(from).c_str(), host(to).c_str()) == 0;
        if (fat_ok && host_ok) {
            // What lies inside moves along, so its paths get the new prefix in both lists: when "d
            // 1" becomes "d 2", "d 1/x.txt" becomes "d 2/x.txt". from is a copy, so it stays valid
            // while its own list entry is rewritten.
            for (auto *list : {&dirs_, &files_}) {
                for (std::string &p : *list) {
                    if (p == from || under(p, from)) {
                        p = to + p.substr(from.size());
                    }
                }
            }
        }
        return agree("move directory " + from + " to " + to, fat_ok, host_ok);
    }

    std::string read_at() {
        if (files_.empty()) {
            return create_file(false);
        }
        std::string path = pick(files_);
        struct stat st;
        stat(host(path).c_str(), &st);
        // May start up to 99 bytes past the end, where both sides have to deliver nothing. The
        // buffer is often longer than the rest of the file, so short reads are compared as well.
        FSIZE_t at = rng_.below((uint32_t)st.st_size + 100);
        std::string got(rng_.below(10000), '\0');
        std::string want(got.size(), '\0');
        FIL f;
        UINT br = 0;
        bool fat_ok = f_open(&vol_.fs, &f, fat(path).c_str(), FA_READ) == FR_OK;
        fat_ok = fat_ok && f_lseek(&f, at) == FR_OK && f_read(&f, got.data(), (UINT)got.size(), &br) == FR_OK;
        fat_ok = f_close(&f) == FR_OK && fat_ok;
        // Both strings are cut to the bytes actually read, so the comparison covers the count as
        // well as the contents.
        got.resize(br);
        int fd = open(host(path).c_str(), O_RDONLY);
        ssize_t n = fd >= 0 ? pread(fd, want.data(), want.size(), (off_t)at) : -1;
        close(fd);
        want.resize(n > 0 ? (size_t)n : 0);
        EXPECT_EQ(got, want) << "read at " << at << " of " << path;
        return agree("read at " + std::to_string(at) + " of " + path, fat_ok, n >= 0);
    }
};

// mtools shows a character outside the BMP (two UTF-16 units on disk) as "__".
std::string as_mtools_shows(const std::string &path) {
    std::string out;
    for (size_t i = 0; i < path.size(); i++) {
        // A UTF-8 character outside the BMP has four bytes, and its first byte matches 11110xxx.
        // Three more bytes are skipped here and the loop steps over the fourth, so "emoji
        // \xF0\x9F\x99\x82 5.txt" becomes "emoji __ 5.txt".
        if (((unsigned char)path[i] & 0xF8) == 0xF0) {
            out += "__";
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

class FatRandom : public ::testing::TestWithParam<RandomCase> {
protected:
    // With a fixed clock the images of a case do not depend on when the test runs.
    void SetUp() override { host_disk_set_fattime(host_disk_pack_time(2024, 1, 1, 12, 0, 0)); }
    void TearDown() override { host_disk_set_fattime(0); }
};

TEST_P(FatRandom, OperationsMatchAHostDirectory) {
    const RandomCase &c = GetParam();
    Differential run(c);
    ASSERT_TRUE(run.ok()) << "mkfs failed";
    std::string last;
    for (int i = 0; i < c.steps; i++) {
        std::string what = run.step();
        // The message adds the step before, because a disagreement often comes from what that step
        // left behind.
        ASSERT_FALSE(what.empty()) << "step " << i << " (after: " << last << ")";
        FRESULT err = FR_OK;
        // Both trees are read in full after each step. That costs time, but it names the step that
        // did the damage, where a single check at the end would not.
        Tree fat = fat_tree(&run.vol().fs, &err);
        ASSERT_EQ(err, FR_OK) << "listing the volume failed after step " << i << ": " << what;
        Tree host = host_tree(run.host_root());
        ASSERT_EQ(fat, host) << "trees differ after step " << i << ": " << what << "\n" << tree_diff(host, fat);
        last = what;
    }
    ASSERT_EQ(f_umount(&run.vol().fs), FR_OK);
    // The outside tools get the volume alone, cut out of a partitioned image.
    TempDir tmp;
    std::string image = tmp.path + "/random.img";
    // volbase is the first sector of the volume within the image. It is 0 without a partition
    // table, and then the whole image is written.
    size_t start = (size_t)run.vol().fs.volbase * 512;
    {
        std::ofstream out(image, std::ios::binary);
        out.write((const char *)run.vol().image.data() + start, (std::streamsize)(run.vol().image.size() - start));
    }
    int status;
    std::string report = fsck_report(image, &status);
    EXPECT_EQ(status, 0) << "fsck.fat found problems:\n" << report;
    TempDir out;
    std::string log = mtools_extract(image, out.path, &status);
    Tree host = host_tree(run.host_root());
    // Without a single item there is nothing for mcopy to match, and its exit status says nothing
    // about the volume. The comparison of the trees below still runs.
    if (!host.empty()) {
        ASSERT_EQ(status, 0) << log;
    }
    Tree expect;
    for (const auto &[path, data] : host) {
        // The names are converted on the expected side only. Two of them cannot become equal, as
        // each keeps its own number.
        expect[as_mtools_shows(path)] = data;
    }
    Tree got = host_tree(out.path);
    EXPECT_EQ(got, expect) << "mtools reads a different tree:\n" << tree_diff(expect, got);
}

// The table supplies the test names, so a failing case can be run alone by the name that shows its
// FAT type and seed.
INSTANTIATE_TEST_SUITE_P(Seeds, FatRandom, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RandomCase> &info) { return std::string(info.param.name); });

}  // namespace
