// bk-flash: makes and edits the board's flash image from the host.
//
// The image is the board's 2 MiB flash.  Its "filesystem" partition starts
// at offset 0 and holds the drive's FAT volume from its first byte (the
// board shows a synthesized partition table in front of it), so mtools and
// fsck.fat can work on the image file directly, or on the plain volume
// that export-volume writes.  Changes are made in memory and written back
// only when the whole command succeeded.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/fatfs/ff.h"
#include "platform/host_file_lock.h"
#include "supervisor/shared/drive_making.h"
#include "tools/bkflash/host_disk.h"
#include "tools/bkflash/image_flash.h"

static const char *const usage_format =
    "usage: bk-flash IMAGE COMMAND [ARGS]\n"
    "  mkfs                 make a new flash image whose drive is formatted and filled\n"
    "                       as the board does when it finds no drive\n"
    "  ls [PATH]            list a directory of the drive (default /)\n"
    "  put HOSTFILE PATH    copy a host file onto the drive ('-': standard input)\n"
    "  get PATH HOSTFILE    copy a file off the drive ('-': standard output)\n"
    "  mkdir PATH           make a directory\n"
    "  rm PATH              remove a file or an empty directory\n"
    "  info                 label, FAT kind, cluster size, clusters and free clusters\n"
    "  export-volume OUT    write the drive's FAT volume as a plain image file\n"
    "The drive's FAT volume starts at offset 0 of the image (%u sectors of 512 bytes on a drive\n"
    "this build makes, %u on one an earlier build made),\n"
    "so 'mtools -i IMAGE' and 'fsck.fat IMAGE' work on the image directly.\n"
    "New entries are stamped with the host's clock, or with SOURCE_DATE_EPOCH when set.\n"
    "A flash rewrite that a killed board left pending is finished first, as the board's\n"
    "next start would (a command that writes saves the finished image).\n";

static void print_usage(void) {
    fprintf(stderr, usage_format, (unsigned)BK_VOLUME_BLOCKS, (unsigned)BK_DRIVE_BLOCKS);
}

static const char *const fresult_text[] = {
    "ok", "disk error", "volume structure is damaged", "device not ready", "no such file",
    "no such directory", "invalid name", "access denied (directory full or not empty, or read-only entry)",
    "already exists", "invalid object", "write protected", "invalid drive", "not enabled",
    "no FAT volume on the drive (run mkfs)", "volume does not fit", "timeout", "locked",
    "not enough memory", "too many open files", "invalid parameter",
};

static int fail(const char *what, FRESULT res) {
    fprintf(stderr, "bk-flash: %s: %s\n", what, fresult_text[res]);
    return 1;
}

static int fail_errno(const char *what) {
    fprintf(stderr, "bk-flash: %s: %s\n", what, strerror(errno));
    return 1;
}

static bool read_host_file(const char *path, std::vector<uint8_t> *out) {
    FILE *f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!f) {
        return false;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    bool ok = !ferror(f);
    if (f != stdin) {
        fclose(f);
    }
    return ok;
}

static bool write_host_file(const char *path, const uint8_t *data, size_t size) {
    FILE *f = strcmp(path, "-") == 0 ? stdout : fopen(path, "wb");
    if (!f) {
        return false;
    }
    // An empty file has no data to hand to fwrite (a vector's null data).
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    if (f == stdout) {
        ok = fflush(f) == 0 && ok;
    } else {
        ok = fclose(f) == 0 && ok;
    }
    return ok;
}

// A running board holds its image exclusively (flock) and keeps its own view
// of the drive in memory, so a write beside it would be lost or would damage
// the volume: writes are refused.  A read only warns, since what it shows
// may be changing.  The lock stays until the process ends.  False: refused.
static bool lock_image(const char *path, bool writes) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;  // no image yet: nobody holds it
    }
    // Only a write waits out a board that has just ended; a read goes on anyway.
    bool taken = writes ? host_file_lock(fd, LOCK_EX) : flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (taken) {
        return true;
    }
    if (writes) {
        fprintf(stderr, "bk-flash: %s is in use by a running board; nothing was written (end the board first)\n",
                path);
        return false;
    }
    fprintf(stderr, "bk-flash: warning: %s is in use by a running board; what is read may be changing\n", path);
    close(fd);
    return true;
}

// A board killed in the middle of a flash rewrite leaves it pending in the
// journal, the drive's page possibly erased: it is finished (or, never
// whole, dropped) as the board's next start would, before anything reads or
// changes the drive.  A command that writes writes the finished image back;
// one that reads leaves the file for the board to finish.
static bool finish_pending_rewrite(const char *path, uint8_t *image, bool writes) {
    switch (image_flash_recover(image)) {
        case FLASH_JOURNAL_CLEAN:
            return true;
        case FLASH_JOURNAL_FINISHED:
            fprintf(stderr, "bk-flash: %s: finished a flash rewrite that a killed board left pending%s\n", path,
                    writes ? "" : " (in what is read; the board's next start finishes it in the image)");
            return true;
        case FLASH_JOURNAL_FAILED:
            break;
    }
    fprintf(stderr, "bk-flash: %s: a flash rewrite that a killed board left pending cannot be finished; "
                    "start the board once with this image to finish it\n", path);
    return false;
}

static void set_time_source(void) {
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) {
        return;
    }
    time_t t = (time_t)strtoll(epoch, nullptr, 10);
    struct tm tm;
    gmtime_r(&t, &tm);
    if (tm.tm_year >= 80) {
        host_disk_set_fattime(host_disk_pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                                  tm.tm_min, tm.tm_sec));
    }
}

// The drive the board makes when it starts without one.
static int make_drive(FATFS *fs) {
    const char *step;
    FRESULT res = drive_make(fs, FM_ANY, nullptr, &step);
    return res != FR_OK ? fail(step, res) : 0;
}

static int list_dir(FATFS *fs, const char *path) {
    FF_DIR dir;
    FRESULT res = f_opendir(fs, &dir, path);
    if (res != FR_OK) {
        return fail(path, res);
    }
    FILINFO info;
    for (;;) {
        res = f_readdir(&dir, &info);
        if (res != FR_OK) {
            f_closedir(&dir);
            return fail(path, res);
        }
        if (info.fname[0] == 0) {
            break;
        }
        printf("%c %10lu %04d-%02d-%02d %02d:%02d:%02d %s\n", (info.fattrib & AM_DIR) ? 'd' : '-',
               (unsigned long)info.fsize, 1980 + (info.fdate >> 9), (info.fdate >> 5) & 15, info.fdate & 31,
               info.ftime >> 11, (info.ftime >> 5) & 63, (info.ftime & 31) * 2, info.fname);
    }
    f_closedir(&dir);
    return 0;
}

static int put_file(FATFS *fs, const char *host, const char *path) {
    std::vector<uint8_t> data;
    if (!read_host_file(host, &data)) {
        return fail_errno(host);
    }
    FIL f;
    FRESULT res = f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return fail(path, res);
    }
    UINT bw = 0;
    res = f_write(&f, data.data(), (UINT)data.size(), &bw);
    FRESULT close_res = f_close(&f);
    if (res == FR_OK && bw < data.size()) {
        fprintf(stderr, "bk-flash: %s: drive full\n", path);
        return 1;
    }
    if (res != FR_OK || close_res != FR_OK) {
        return fail(path, res != FR_OK ? res : close_res);
    }
    return 0;
}

static int get_file(FATFS *fs, const char *path, const char *host) {
    FIL f;
    FRESULT res = f_open(fs, &f, path, FA_READ);
    if (res != FR_OK) {
        return fail(path, res);
    }
    std::vector<uint8_t> data(f_size(&f));
    UINT br = 0;
    res = f_read(&f, data.data(), (UINT)data.size(), &br);
    f_close(&f);
    if (res != FR_OK) {
        return fail(path, res);
    }
    if (!write_host_file(host, data.data(), br)) {
        return fail_errno(host);
    }
    return 0;
}

static int show_info(FATFS *fs) {
    char label[12];
    DWORD vsn = 0;
    DWORD free_clusters = 0;
    FRESULT res = f_getlabel(fs, label, &vsn);
    if (res == FR_OK) {
        res = f_getfree(fs, &free_clusters);
    }
    if (res != FR_OK) {
        return fail("info", res);
    }
    static const char *const kinds[] = {"?", "FAT12", "FAT16", "FAT32"};
    printf("label: %s\nserial: %04X-%04X\ntype: %s\ncluster bytes: %u\nclusters: %lu\nfree clusters: %lu\n", label,
           (unsigned)(vsn >> 16), (unsigned)(vsn & 0xFFFF), kinds[fs->fs_type], (unsigned)fs->csize * 512,
           (unsigned long)(fs->n_fatent - 2), (unsigned long)free_clusters);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        print_usage();
        return 2;
    }
    const char *image_path = argv[1];
    std::string cmd = argv[2];
    int nargs = argc - 3;
    char **args = argv + 3;
    struct {
        const char *name;
        int min_args, max_args;
        bool writes;
    } const commands[] = {
        {"mkfs", 0, 0, true},  {"ls", 0, 1, false},    {"put", 2, 2, true},  {"get", 2, 2, false},
        {"mkdir", 1, 1, true}, {"rm", 1, 1, true},     {"info", 0, 0, false}, {"export-volume", 1, 1, false},
    };
    const auto *command = &commands[0];
    for (;; command++) {
        if (command == std::end(commands)) {
            fprintf(stderr, "bk-flash: unknown command '%s'\n", cmd.c_str());
            print_usage();
            return 2;
        }
        if (cmd == command->name) {
            break;
        }
    }
    if (nargs < command->min_args || nargs > command->max_args) {
        print_usage();
        return 2;
    }
    if (!lock_image(image_path, command->writes)) {
        return 1;
    }
    set_time_source();

    std::vector<uint8_t> image;
    if (cmd == "mkfs") {
        image.assign(BK_FLASH_SIZE, BK_FLASH_ERASED);
    } else {
        if (!read_host_file(image_path, &image)) {
            return fail_errno(image_path);
        }
        if (image.size() != BK_FLASH_SIZE) {
            fprintf(stderr, "bk-flash: %s: not a flash image (%zu bytes, expected %u)\n", image_path, image.size(),
                    BK_FLASH_SIZE);
            return 1;
        }
        if (!finish_pending_rewrite(image_path, image.data(), command->writes)) {
            return 1;
        }
    }
    HostDisk disk;
    host_disk_init_board(&disk, image.data());
    FATFS fs;
    memset(&fs, 0, sizeof(fs));
    fs.drv = &disk;
    fs.part = 1;

    int rc;
    if (cmd == "mkfs") {
        rc = make_drive(&fs);
    } else if (cmd == "export-volume") {
        rc = write_host_file(args[0], image.data() + BK_FS_PART_OFFSET, (size_t)BK_DRIVE_BLOCKS * 512)
                 ? 0 : fail_errno(args[0]);
    } else {
        FRESULT res = f_mount(&fs);
        if (res != FR_OK) {
            return fail(image_path, res);
        }
        if (cmd == "ls") {
            rc = list_dir(&fs, nargs ? args[0] : "/");
        } else if (cmd == "put") {
            rc = put_file(&fs, args[0], args[1]);
        } else if (cmd == "get") {
            rc = get_file(&fs, args[0], args[1]);
        } else if (cmd == "mkdir") {
            res = f_mkdir(&fs, args[0]);
            rc = res == FR_OK ? 0 : fail(args[0], res);
        } else if (cmd == "rm") {
            res = f_unlink(&fs, args[0]);
            rc = res == FR_OK ? 0 : fail(args[0], res);
        } else {
            rc = show_info(&fs);
        }
    }
    if (rc == 0 && command->writes) {
        FRESULT res = f_umount(&fs);
        if (res != FR_OK) {
            return fail(image_path, res);
        }
        if (!write_host_file(image_path, image.data(), image.size())) {
            return fail_errno(image_path);
        }
    }
    return rc;
}
