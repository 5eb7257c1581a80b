// Helpers of the FAT engine's tests: volumes on in-memory images, file
// trees of a volume and of a host directory, and runs of the outside tools
// (fsck.fat, mtools) on image files.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "lib/fatfs/ff.h"
#include "tools/bkflash/host_disk.h"

// A volume on an image held in memory; the whole image is the device.
struct MemVolume {
    std::vector<uint8_t> image;
    HostDisk disk;
    FATFS fs;

    explicit MemVolume(size_t bytes, uint8_t fill = 0);
    MemVolume(const MemVolume &) = delete;
    MemVolume &operator=(const MemVolume &) = delete;
    // Formats (options as f_mkfs) and mounts.
    FRESULT mkfs(BYTE opt, DWORD au = 0);
    bool save(const std::string &path) const;
    bool load(const std::string &path);
};

FRESULT fat_put(FATFS *fs, const std::string &path, const std::string &data);
FRESULT fat_get(FATFS *fs, const std::string &path, std::string *data);

// Relative paths ("a/b.txt") to contents; directories map to kDirMarker.
typedef std::map<std::string, std::string> Tree;
extern const char *const kDirMarker;
// The tree under `dir` of a volume; a failing call is recorded in *error.
Tree fat_tree(FATFS *fs, FRESULT *error, const std::string &dir = "");
Tree host_tree(const std::string &dir);
// Lists paths whose presence or content differ, for failure messages.
std::string tree_diff(const Tree &expected, const Tree &actual);

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// Runs a shell command; returns its standard output and error together.
std::string run_command(const std::string &cmd, int *status);
std::string shell_quote(const std::string &s);

// fsck.fat -n on an image file whose volume starts at offset 0.
std::string fsck_report(const std::string &image, int *status);
// Copies everything out of the image with mcopy into `out_dir`.
std::string mtools_extract(const std::string &image, const std::string &out_dir, int *status);
// Prefix for mtools commands: no drive checks, UTF-8 names.
extern const char *const kMtoolsEnv;

// Deterministic pseudo-random numbers for generated contents and names.
struct TestRng {
    uint64_t state;
    explicit TestRng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next();
    uint32_t below(uint32_t n) { return next() % n; }
    std::string bytes(size_t n);
};
