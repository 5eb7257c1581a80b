// Helpers of the FAT engine's tests (see fat_test_util.h).
#include "tests/fatfs/fat_test_util.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

// A Tree holds this string as a directory's content, so tree_diff compares files and directories
// with one string comparison.
const char *const kDirMarker = "<dir>";
const char *const kMtoolsEnv = "MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC ";

// The disk works on image's buffer, so whatever reallocates image must run host_disk_init again,
// as load does.
MemVolume::MemVolume(size_t bytes, uint8_t fill) : image(bytes, fill) {
    host_disk_init(&disk, image.data(), image.size());
    memset(&fs, 0, sizeof(fs));
    fs.drv = &disk;
}

// Mounting right after the format fills in fs, so tests can read fields such as fs_type and csize
// at once; a failed format is returned without a mount.
FRESULT MemVolume::mkfs(BYTE opt, DWORD au) {
    BYTE work[FF_SECTOR_SIZE];
    FRESULT res = f_mkfs(&fs, opt, au, work, sizeof(work));
    return res == FR_OK ? f_mount(&fs) : res;
}

bool MemVolume::save(const std::string &path) const {
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)image.data(), (std::streamsize)image.size());
    return (bool)out;
}

bool MemVolume::load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets failbit without eofbit, so load returns here with image,
    // disk and fs unchanged.
    if (!in.eof() && in.fail()) {
        return false;
    }
    // The assignment can move image's buffer, so the disk is set up again on the new address and
    // its write protection is carried over by hand.
    image = data;
    HostDisk old = disk;
    host_disk_init(&disk, image.data(), image.size());
    disk.write_protected = old.write_protected;
    // Type 0 marks the volume as not mounted, so state read from the old image does not stand for
    // the new one.
    fs.fs_type = 0;
    return true;
}

FRESULT fat_put(FATFS *fs, const std::string &path, const std::string &data) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    UINT bw = 0;
    res = f_write(&f, data.data(), (UINT)data.size(), &bw);
    FRESULT close_res = f_close(&f);
    // f_write answers FR_OK with a short count when the volume is full; the count turns that into
    // FR_DENIED. The file is closed either way, and a write error wins over the close's.
    if (res == FR_OK && bw != data.size()) {
        res = FR_DENIED;
    }
    return res != FR_OK ? res : close_res;
}

FRESULT fat_get(FATFS *fs, const std::string &path, std::string *data) {
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_READ);
    if (res != FR_OK) {
        return res;
    }
    data->assign(f_size(&f), '\0');
    UINT br = 0;
    res = f_read(&f, data->data(), (UINT)data->size(), &br);
    data->resize(br);
    FRESULT close_res = f_close(&f);
    return res != FR_OK ? res : close_res;
}

// *error is written on failure alone, so the caller sets it to FR_OK first; a later failure
// replaces an earlier one.
Tree fat_tree(FATFS *fs, FRESULT *error, const std::string &dir) {
    Tree tree;
    FF_DIR d;
    FRESULT res = f_opendir(fs, &d, ("/" + dir).c_str());
    if (res != FR_OK) {
        *error = res;
        return tree;
    }
    // One record serves every level of the recursion: each level copies its names into entries and
    // closes its directory before it goes deeper.
    static FILINFO info;
    std::vector<std::pair<std::string, bool>> entries;
    for (;;) {
        res = f_readdir(&d, &info);
        if (res != FR_OK) {
            *error = res;
            break;
        }
        if (info.fname[0] == 0) {
            break;
        }
        entries.emplace_back(info.fname, (info.fattrib & AM_DIR) != 0);
    }
    f_closedir(&d);
    for (const auto &[name, is_dir] : entries) {
        std::string rel = dir.empty() ? name : dir + "/" + name;
        if (is_dir) {
            tree[rel] = kDirMarker;
            Tree sub = fat_tree(fs, error, rel);
            tree.insert(sub.begin(), sub.end());
        } else {
            std::string data;
            res = fat_get(fs, "/" + rel, &data);
            if (res != FR_OK) {
                *error = res;
            }
            tree[rel] = data;
        }
    }
    return tree;
}

static void host_tree_into(const std::string &root, const std::string &rel, Tree *tree) {
    std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR *d = opendir(dir.c_str());
    if (!d) {
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        // Following "." or ".." would recurse without end.
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    for (const std::string &name : names) {
        std::string sub = rel.empty() ? name : rel + "/" + name;
        std::string full = root + "/" + sub;
        struct stat st;
        // stat follows links, so a dangling link is left out of the tree.
        if (stat(full.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            (*tree)[sub] = kDirMarker;
            host_tree_into(root, sub, tree);
        } else {
            std::ifstream in(full, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            (*tree)[sub] = ss.str();
        }
    }
}

Tree host_tree(const std::string &dir) {
    Tree tree;
    host_tree_into(dir, "", &tree);
    return tree;
}

std::string tree_diff(const Tree &expected, const Tree &actual) {
    std::string out;
    for (const auto &[path, data] : expected) {
        auto it = actual.find(path);
        if (it == actual.end()) {
            out += "  missing: " + path + "\n";
        } else if (it->second != data) {
            out += "  differs: " + path + " (expected " + std::to_string(data.size()) + " bytes, got " +
                   std::to_string(it->second.size()) + ")\n";
        }
    }
    for (const auto &[path, data] : actual) {
        if (!expected.count(path)) {
            out += "  unexpected: " + path + "\n";
        }
    }
    return out;
}

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/bk-fat-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    // mkdtemp replaces the Xs in place, hence the writable, terminated copy. On failure path stays
    // empty and the destructor removes nothing.
    if (mkdtemp(buf.data())) {
        path = buf.data();
    }
}

TempDir::~TempDir() {
    if (!path.empty()) {
        int status;
        run_command("rm -rf " + shell_quote(path), &status);
    }
}

std::string shell_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string opened again: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// *status gets the exit code, or -1 when popen fails or the shell did not exit normally.
std::string run_command(const std::string &cmd, int *status) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string fsck_report(const std::string &image, int *status) {
    return run_command("fsck.fat -n " + shell_quote(image), status);
}

std::string mtools_extract(const std::string &image, const std::string &out_dir, int *status) {
    // The pattern is quoted so that mcopy, not the host shell, expands it.
    return run_command(std::string(kMtoolsEnv) + "mcopy -s -n -m -i " + shell_quote(image) + " '::/*' " +
                           shell_quote(out_dir + "/"),
                       status);
}

// A xorshift step whose product's high half is the result. A zero state would stay zero; seed 0
// starts from state 1.
uint32_t TestRng::next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (uint32_t)((state * 0x2545F4914F6CDD1Dull) >> 32);
}

std::string TestRng::bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        s[i] = (char)next();
    }
    return s;
}
