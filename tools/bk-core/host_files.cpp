// Files on the host, relative to the current directory: the module reader
// and the import machinery's probe.  Programs get no open (no filesystem).
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/port.h"
#include "py/reader.h"
#include "py/runtime.h"


// The whole file is read first, then copied into the collected heap and read
// from there, so no host file or host buffer is left behind however the
// reader's user ends.
void ql_reader_new_file(ql_reader_t *reader, qstr filename) {
    FILE *f = fopen(qstr_str(filename), "rb");
    if (f == nullptr) {
        ql_raise_OSError(errno);
    }
    char *host_buf = nullptr;
    size_t len = 0;
    size_t alloc = 0;
    bool failed = false;
    for (;;) {
        if (len == alloc) {
            alloc = alloc ? 2 * alloc : 4096;
            char *grown = static_cast<char *>(realloc(host_buf, alloc));
            if (grown == nullptr) {
                failed = true;
                break;
            }
            host_buf = grown;
        }
        size_t n = fread(host_buf + len, 1, alloc - len, f);
        if (n == 0) {
            failed = ferror(f) != 0;
            break;
        }
        len += n;
    }
    fclose(f);
    uint8_t *buf = failed ? nullptr : static_cast<uint8_t *>(m_malloc_maybe(len ? len : 1));
    if (buf != nullptr) {
        memcpy(buf, host_buf, len);
    }
    free(host_buf);
    if (failed) {
        ql_raise_OSError(EIO);
    }
    if (buf == nullptr) {
        m_malloc_fail(len);
    }
    // A non-zero free length makes the reader free the buffer when closed.
    ql_reader_new_mem(reader, buf, len, len ? len : 1);
}

// What a path names, for the import machinery's probes.
ql_import_stat_t ql_vfs_import_stat(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return QL_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? QL_IMPORT_STAT_FILE : QL_IMPORT_STAT_NO_EXIST;
}

const ql_obj_fun_builtin_var_t *const ql_port_open_obj = nullptr;
