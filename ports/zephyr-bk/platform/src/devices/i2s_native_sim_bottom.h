// Host file access of the file-backed I2S devices.
#pragma once
#include <cstddef>
#include <sys/types.h>

// Opens `path`, the file of option `option`, for reading (rx) or for
// writing, created and truncated (platform/host_file.h).  The descriptor, or
// the negated error number after a warning.
int ns_i2s_open_file_bottom(const char *option, const char *path, bool rx);
ssize_t ns_i2s_read_bottom(int fd, void *buffer, size_t size);
ssize_t ns_i2s_write_bottom(int fd, const void *buffer, size_t size);
void ns_i2s_close_bottom(int fd);
