// The os module's operations: paths are made absolute against the current
// directory, then handed to the filesystem of the mount that owns them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The absolute form of path (a new unscanned block on the collected heap):
// a relative path joins the current directory, and a path holding a ".."
// segment is normalised.
const char *common_hal_os_path_abspath(const char *path);
void common_hal_os_chdir(const char *path);
ql_obj_t common_hal_os_getcwd(void);
ql_obj_t common_hal_os_getenv(const char *key, ql_obj_t default_val);
ql_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ql_obj_t common_hal_os_stat(const char *path);
ql_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ql_obj_t times);
// The (key, default) arguments of os.getenv and supervisor.get_setting:
// the key's text (TypeError unless a str) and the default (None when not
// given).
const char *settings_key_args(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, ql_obj_t *default_out);
// Syncs every FAT mount; false when one could not write its data back.
bool common_hal_os_sync(void);
// Fills buf from the port's random source; false when it has none.
bool common_hal_os_urandom(uint8_t *buf, ql_uint_t length);
