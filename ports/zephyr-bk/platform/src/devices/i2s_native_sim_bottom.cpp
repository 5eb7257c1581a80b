// Host file access of the file-backed I2S devices: the board's host files.
#include "platform/src/devices/i2s_native_sim_bottom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_file.h"
#include "platform/nsi.h"

// Thin wrappers over host file calls, passing failures back as negative values; opening reads
// errno straight after the failed call, before anything can overwrite it.
int ns_i2s_open_file_bottom(const char *option, const char *path, bool rx) {
    int fd = nsi_open_host_file(option, path, rx ? NSI_FILE_READ : NSI_FILE_WRITE, false);
    return fd >= 0 ? fd : -errno;
}

ssize_t ns_i2s_read_bottom(int fd, void *buffer, size_t size) {
    return read(fd, buffer, size);
}

ssize_t ns_i2s_write_bottom(int fd, const void *buffer, size_t size) {
    // All or nothing: the result is the full size or -1, not a partial count.
    return nsi_write_host_file(fd, buffer, size) ? (ssize_t)size : -1;
}

void ns_i2s_close_bottom(int fd) {
    close(fd);
}
