// Host file access of the file-backed I2S devices: plain descriptors.
#include "platform/src/devices/i2s_native_sim_bottom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/nsi.h"

int ns_i2s_open_file_bottom(const char *path, bool rx) {
    int fd = rx ? open(path, O_RDONLY | O_CLOEXEC) : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        int error = errno;
        nsi_print_warning("%s could not be opened (%s)\n", path, strerror(error));
        return -error;
    }
    return fd;
}

ssize_t ns_i2s_read_bottom(int fd, void *buffer, size_t size) {
    return read(fd, buffer, size);
}

ssize_t ns_i2s_write_bottom(int fd, const void *buffer, size_t size) {
    return write(fd, buffer, size);
}

void ns_i2s_close_bottom(int fd) {
    close(fd);
}
