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
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/fatfs/ff.h"
#include "platform/host_file_lock.h"
#include "platform/host_file_make.h"
#include "supervisor/shared/drive_making.h"
#include "tools/bkflash/host_disk.h"
#include "tools/bkflash/image_flash.h"

static const char *const usage_format =
    "usage: bk-flash IMAGE COMMAND [ARGS]\n"
    "  mkfs                 make a new flash image (where no file is, or over an empty file)\n"
    "                       or format an image again, its drive filled as the board does\n"
    "                       when it finds none\n"
    "  ls [PATH]            list a directory of the drive (default /)\n"
    "  put HOSTFILE PATH    copy a host file onto the drive ('-': standard input)\n"
    "  get PATH HOSTFILE    copy a file off the drive ('-': standard output)\n"
    "  mkdir PATH           make a directory\n"
    "  rm PATH              remove a file or an empty directory\n"
    "  info                 label, FAT kind, cluster size, clusters and free clusters\n"
    "  export-volume OUT    write the drive's FAT volume as a plain image file\n"
    "The drive's FAT volume starts at offset 0 of the image (%u sectors of 512 bytes on a drive\n"
    "this build makes, %u on one an earlier build made),\n"
    "so mtools ('mdir -i IMAGE', 'mcopy -i IMAGE ...') and 'fsck.fat IMAGE' work on the image directly.\n"
    "IMAGE must be a flash image (a 2 MiB file): any other file is refused, for every command,\n"
    "and so is a volume the board cannot use (another sector size, FAT32, larger than the drive,\n"
    "data under no volume's boot sector) for every command but mkfs,\n"
    "and no command writes its output over IMAGE or over a file a running board holds.\n"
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

// Writes all of `size` bytes to `fd` from its start.
static bool write_all(int fd, const uint8_t *data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, (off_t)done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

static void refuse_in_use(const char *name) {
    fprintf(stderr, "bk-flash: %s is in use by a running board; nothing was written (end the board first)\n", name);
}

// Whether `fd`, a file a command is to write, is a file another process
// holds as a running board holds its images (an exclusive lock: its flash
// or SD card image, whose content it keeps its own view of).  The lock is
// taken meanwhile and goes with the descriptor or `release`.
static bool held_by_a_board(int fd, const struct stat &st, const char *name) {
    if (S_ISREG(st.st_mode) && !host_file_lock(fd, LOCK_EX)) {
        refuse_in_use(name);
        return true;
    }
    return false;
}

// A host file a command writes ('-': standard output).  It is opened
// without truncating, not waiting for a FIFO's reader, and looked at before
// a byte changes: the image itself, by whatever name (a symbolic or hard
// link), is refused, so no command's output ever cuts its input, and so is
// a file a running board holds.
static int write_output(const char *path, const struct stat &image, const char *image_path, const uint8_t *data,
                        size_t size) {
    struct stat st;
    if (strcmp(path, "-") == 0) {
        // Standard output may be the image too (a shell's `>> IMAGE`).
        if (fstat(STDOUT_FILENO, &st) == 0 && st.st_dev == image.st_dev && st.st_ino == image.st_ino) {
            fprintf(stderr, "bk-flash: standard output is the image %s itself; nothing was written\n", image_path);
            return 1;
        }
        bool is_file = fstat(STDOUT_FILENO, &st) == 0;
        if (is_file && held_by_a_board(STDOUT_FILENO, st, "standard output")) {
            return 1;
        }
        bool ok = (size == 0 || fwrite(data, 1, size, stdout) == size) && fflush(stdout) == 0;
        if (is_file && S_ISREG(st.st_mode)) {
            flock(STDOUT_FILENO, LOCK_UN);
        }
        return ok ? 0 : fail_errno(path);
    }
    int fd = host_file_open_image(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EWOULDBLOCK) {
        refuse_in_use(path);
        return 1;
    }
    if (fd < 0 && errno == ENXIO) {
        fprintf(stderr, "bk-flash: %s: a FIFO no program reads; nothing was written\n", path);
        return 1;
    }
    if (fd < 0) {
        return fail_errno(path);
    }
    if (fstat(fd, &st) != 0) {
        int rc = fail_errno(path);
        close(fd);
        return rc;
    }
    if (st.st_dev == image.st_dev && st.st_ino == image.st_ino) {
        close(fd);
        fprintf(stderr, "bk-flash: %s is the image %s itself; nothing was written\n", path, image_path);
        return 1;
    }
    if (held_by_a_board(fd, st, path)) {
        close(fd);
        return 1;
    }
    // A FIFO with a reader, like standard output, is written as it drains.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = (!S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0);
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? (size_t)n : 0;
    }
    int rc = ok ? 0 : fail_errno(path);
    if (close(fd) != 0 && rc == 0) {
        rc = fail_errno(path);
    }
    return rc;
}

static const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// The image a command works on, opened once: read and (for a command that
// writes) written back through this one descriptor, never reopened by name.
// Only a 2 MiB regular file is an image: anything else (a note, a sound, a
// folder, a FIFO) is refused before it is read, waited on or changed, for
// every command; mkfs makes a new image only where no file is, or over an
// empty file (held locked meanwhile), and makes it whole aside
// (host_file_make.h): `made`, with fd -1 where no file was.  A running
// board holds its image exclusively (flock) and keeps its own view of the
// drive in memory, so a write beside it would be lost or would damage the
// volume: writes are refused, a read only warns (what it shows may be
// changing).  -1: refused, the reason told.
struct image_file {
    int fd;
    bool made;
    struct stat st;
};

static bool open_image(const char *path, bool writes, bool mkfs, image_file *image) {
    int flags = (writes ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    image->made = false;
    // A file another maker put in place between the open and the look is
    // opened in turn (a dangling link stays missing).
    for (int tries = 0;; tries++) {
        // A running board's lease refuses the open at once: a write is
        // refused as the board's lock refuses it; a read opens again at
        // once, waiting for the board's answer (milliseconds), and goes on
        // as below.  Tried again and again instead, each try would break
        // the board's lease anew for as long as a held lock is waited for.
        image->fd = writes ? host_file_open_image(path, flags) : open(path, flags);
        if (image->fd < 0 && errno == EWOULDBLOCK) {
            if (writes) {
                refuse_in_use(path);
                return false;
            }
            image->fd = open(path, flags & ~O_NONBLOCK);
        }
        if (image->fd >= 0 || errno != ENOENT || !mkfs) {
            break;
        }
        if (lstat(path, &image->st) != 0) {
            image->made = true;
            return true;
        }
        if (tries == 3 || S_ISLNK(image->st.st_mode)) {
            errno = ENOENT;
            break;
        }
    }
    // A file of a kind that cannot be opened as asked (a folder for writing,
    // a socket) is named by its kind, as one that opens is below.
    int err = errno;
    if (image->fd < 0 && stat(path, &image->st) == 0 && !S_ISREG(image->st.st_mode)) {
        fprintf(stderr, "bk-flash: %s: %s, not a flash image; nothing was changed\n", path,
                kind_of(image->st.st_mode));
        return false;
    }
    errno = err;
    if (image->fd < 0 || fstat(image->fd, &image->st) != 0) {
        fail_errno(path);
        return false;
    }
    if (!S_ISREG(image->st.st_mode)) {
        fprintf(stderr, "bk-flash: %s: %s, not a flash image; nothing was changed\n", path,
                kind_of(image->st.st_mode));
        return false;
    }
    image->made = mkfs && image->st.st_size == 0;
    if (!image->made && image->st.st_size != (off_t)BK_FLASH_SIZE) {
        fprintf(stderr, "bk-flash: %s: not a flash image (%lld bytes, expected %u); nothing was changed\n", path,
                (long long)image->st.st_size, BK_FLASH_SIZE);
        return false;
    }
    fcntl(image->fd, F_SETFL, fcntl(image->fd, F_GETFL) & ~O_NONBLOCK);
    // Only a write waits out a board that has just ended; a read goes on anyway.
    bool taken = writes ? host_file_lock(image->fd, LOCK_EX)
                        : flock(image->fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (!taken && writes) {
        refuse_in_use(path);
        return false;
    }
    if (!taken) {
        fprintf(stderr, "bk-flash: warning: %s is in use by a running board; what is read may be changing\n", path);
    }
    // An image waited for may have been replaced meanwhile by another
    // maker's whole image, or by the image another command wrote back
    // whole: that one is the image.
    struct stat named;
    if ((image->made || writes) && (stat(path, &named) != 0 || named.st_ino != image->st.st_ino ||
                                    named.st_dev != image->st.st_dev)) {
        close(image->fd);
        return open_image(path, writes, mkfs, image);
    }
    return true;
}

// Puts the new image in place whole: where no file was, or over the empty
// file held.  Another maker's image that took the name meanwhile is left
// as it is, and the command fails.
static int make_image_whole(const char *path, const uint8_t *image, image_file *file) {
    int fd = host_file_make_whole(path, image, BK_FLASH_SIZE, 0, file->fd >= 0 ? &file->st : nullptr);
    if (fd < 0 && errno == EEXIST) {
        fprintf(stderr, "bk-flash: %s was made by another board or bk-flash meanwhile; nothing was written\n", path);
        return 1;
    }
    if (fd < 0 && errno == EBUSY) {
        fprintf(stderr, "bk-flash: %s is being made by another board or bk-flash; nothing was written\n", path);
        return 1;
    }
    if (fd < 0 && errno == kHostFilePartInTheWay) {
        std::string part = host_file_part_name(path, file->fd >= 0);
        fprintf(stderr, "bk-flash: %s: cannot make it: %s is in the way (%s), none a killed maker left; nothing was written\n",
                path, part.c_str(), host_file_kind(part));
        return 1;
    }
    if (fd < 0) {
        return fail_errno(path);
    }
    close(fd);
    return 0;
}

// Writes the changed image back whole: made aside and put in place over
// the image held (host_file_make_whole), so a kill leaves the image as it
// was or as the command left it, never a part of each (a put whose file
// took the clusters of the one it replaced would leave neither).  An image
// of more than one name, one of another user's (whom a new file of ours
// would leave without it), or one that cannot be made beside its name (a
// folder not writable, no room for a second image), is written in place
// as before: the other names and the owner keep it.
static int write_image_back(const char *path, const uint8_t *image, const image_file *file) {
    if (file->st.st_nlink == 1 && (geteuid() == 0 || file->st.st_uid == geteuid())) {
        int fd = host_file_make_whole(path, image, BK_FLASH_SIZE, 0, &file->st);
        if (fd >= 0) {
            close(fd);
            return 0;
        }
        if (errno == EEXIST) {
            fprintf(stderr, "bk-flash: %s was replaced by another file meanwhile; nothing was written\n", path);
            return 1;
        }
    }
    return write_all(file->fd, image, BK_FLASH_SIZE) ? 0 : fail_errno(path);
}

// The image's bytes in memory.  A command is a short process whose work
// is small beside the 2 MiB it holds: its pages are all made in one call
// (MAP_POPULATE), not faulted in one by one as they are first touched,
// which costs more than the rest of a command on a host where faults are
// dear (a virtual machine).  Null when no memory is to be had.
static uint8_t *image_memory(void) {
    void *mem = mmap(nullptr, BK_FLASH_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return mem == MAP_FAILED ? nullptr : (uint8_t *)mem;
}

static bool read_image(int fd, uint8_t *out) {
    for (size_t done = 0; done < BK_FLASH_SIZE;) {
        ssize_t n = pread(fd, out + done, BK_FLASH_SIZE - done, (off_t)done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;  // shortened meanwhile
            }
            return false;
        }
        done += (size_t)n;
    }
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

static int get_file(FATFS *fs, const char *path, const char *host, const image_file &image, const char *image_path) {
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
    return write_output(host, image.st, image_path, data.data(), br);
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
    uint8_t *image = image_memory();
    if (image == nullptr) {
        return fail_errno("memory for the image");
    }
    image_file file;
    if (!open_image(image_path, command->writes, cmd == "mkfs", &file)) {
        return 1;
    }
    set_time_source();

    if (cmd == "mkfs") {
        memset(image, BK_FLASH_ERASED, BK_FLASH_SIZE);
    } else {
        if (!read_image(file.fd, image)) {
            return fail_errno(image_path);
        }
        if (!finish_pending_rewrite(image_path, image, command->writes)) {
            return 1;
        }
    }
    HostDisk disk;
    host_disk_init_board(&disk, image);
    FATFS fs;
    memset(&fs, 0, sizeof(fs));
    fs.drv = &disk;
    fs.part = 1;

    int rc;
    if (cmd == "mkfs") {
        rc = make_drive(&fs);
    } else {
        FRESULT res = f_mount(&fs);
        fat_verdict verdict = FAT_VERDICT_NONE;
        char why[160];
        if (res == FR_NO_FILESYSTEM && f_verdict(&fs, &verdict, why, sizeof why) == FR_OK &&
            verdict != FAT_VERDICT_NONE) {
            fprintf(stderr, "bk-flash: %s: a volume the board cannot use (%s); nothing was changed\n", image_path,
                    verdict == FAT_VERDICT_USABLE ? "a FAT volume it cannot mount" : why);
            return 1;
        }
        if (res != FR_OK) {
            return fail(image_path, res);
        }
        if (cmd == "ls") {
            rc = list_dir(&fs, nargs ? args[0] : "/");
        } else if (cmd == "put") {
            rc = put_file(&fs, args[0], args[1]);
        } else if (cmd == "get") {
            rc = get_file(&fs, args[0], args[1], file, image_path);
        } else if (cmd == "mkdir") {
            res = f_mkdir(&fs, args[0]);
            rc = res == FR_OK ? 0 : fail(args[0], res);
        } else if (cmd == "export-volume") {
            // Only a volume the board mounts, which lies within the drive.
            rc = write_output(args[0], file.st, image_path, image + BK_FS_PART_OFFSET,
                              (size_t)BK_DRIVE_BLOCKS * 512);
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
            rc = fail(image_path, res);
        } else if (file.made) {
            rc = make_image_whole(image_path, image, &file);
        } else {
            rc = write_image_back(image_path, image, &file);
        }
    }
    return rc;
}
