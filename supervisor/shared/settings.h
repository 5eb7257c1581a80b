// /settings.toml: single keys read on demand from the drive's settings file.
//
// Only the keys before the first section header count; every lookup scans
// the file from its start and closes it again.  A getter writes its output
// only on success, so a default the caller preset survives any error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/obj.h"

typedef enum {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
} settings_err_t;

// The raw value appended to `value` (escapes decoded); `quoted` tells
// whether it was a quoted string.  No warning.
settings_err_t settings_get_vstr(const char *key, vstr_t *value, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *value);
// The value NUL-terminated in `buf`; SETTINGS_ERR_LENGTH when it does not fit.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);
// Typed getters; they print a warning for a bad value, a bad escape or a
// value too long.
settings_err_t settings_get_str(const char *key, char *buf, size_t len);
settings_err_t settings_get_int(const char *key, int32_t *value);
settings_err_t settings_get_bool(const char *key, bool *value);
settings_err_t settings_get_float(const char *key, ql_float_t *value);
// The typed getters' warning for a value that parsed but cannot be used.
void settings_warn_bad_value(const char *key);
// A str, bool, int or float object of the value's own kind.
settings_err_t settings_get_obj(const char *key, ql_obj_t *value);

// Where the scan reads the file: one lookup at a time, main thread only.
// Provided over the supervisor's file API (settings_file.cpp); tests
// provide their own.
bool settings_file_open(void);
// The next byte, or -1 at the end of the file or after a read error.
int settings_file_read_byte(void);
void settings_file_close(void);
