// Host image files behind the board's non-volatile memories: a file of a
// fixed size mapped shared, so that every write reaches the file and a reset
// or a later run finds it.  Bytes a new or short file lacks read as erased.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ports/zephyr-bk/platform/src/kernel_private.h"

bool z_host_image_open(z_host_image *image, const char *path, size_t size, uint8_t erased) {
    image->fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st;
    if (image->fd < 0 || fstat(image->fd, &st) != 0) {
        nsi_print_warning("cannot open the image file %s: %s\n", path, strerror(errno));
        z_host_image_close(image);
        return false;
    }
    size_t old_size = (size_t)st.st_size;
    if (old_size != size && ftruncate(image->fd, (off_t)size) != 0) {
        nsi_print_warning("cannot size the image file %s: %s\n", path, strerror(errno));
        z_host_image_close(image);
        return false;
    }
    void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, image->fd, 0);
    if (mem == MAP_FAILED) {
        nsi_print_warning("cannot map the image file %s: %s\n", path, strerror(errno));
        z_host_image_close(image);
        return false;
    }
    image->mem = static_cast<uint8_t *>(mem);
    image->size = size;
    if (old_size < size) {
        memset(image->mem + old_size, erased, size - old_size);
    }
    return true;
}

void z_host_image_close(z_host_image *image) {
    if (image->mem != nullptr) {
        msync(image->mem, image->size, MS_SYNC);
        munmap(image->mem, image->size);
        image->mem = nullptr;
    }
    if (image->fd >= 0) {
        close(image->fd);
    }
    image->fd = -1;
}
