// The next-code record: which file the next run starts, and when the record
// lapses.  It lives on the port heap, so it survives soft reboots.
#pragma once
#include <cstdint>

#include "py/ptr.h"

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 1,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 2,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 4,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 8,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 16,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 32,
};

// One allocation: the record, the file name and its NUL, then the working
// directory and its NUL when there is one.
struct supervisor_next_code_info_t {
    uint8_t options;
    char *working_directory;  // null when none
    char filename[];
};

// Null when there is no record.
extern supervisor_next_code_info_t *next_code_configuration;
// The traceback text of the last program run that ended with an exception
// (port heap), or null.
extern char *prev_traceback_string;
