// The RTOS log: one line per message, stamped with simulated time, to
// standard output, or to standard error when the console UART uses standard
// output.  A file registers its module once and logs under its name:
//
//   LOG_MODULE_REGISTER(iobroker);               // errors, warnings, info
//   LOG_MODULE_REGISTER(flash, LOG_LEVEL_DBG);   // also debug lines
//   LOG_WRN("gpio allocate: package pin %u already claimed", pin);
//
// prints "[00:00:01.250,000] <wrn> iobroker: gpio allocate: ...".
#pragma once
#include <cstdarg>

#define LOG_LEVEL_NONE 0
#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WRN 2
#define LOG_LEVEL_INF 3
#define LOG_LEVEL_DBG 4

// A library compiles several files as one unit (tools/cmake/bk.cmake), each
// with an id of its own there, so each file's registration has names of its
// own.
#ifdef BK_UNIT_FILE_ID
#define Z_LOG_FILE_NAME(name) Z_LOG_PASTE(name, BK_UNIT_FILE_ID)
#else
#define Z_LOG_FILE_NAME(name) name
#endif
#define Z_LOG_PASTE(a, b) Z_LOG_PASTE_EXPANDED(a, b)
#define Z_LOG_PASTE_EXPANDED(a, b) a##_##b

#define LOG_MODULE_REGISTER(name, ...)                                               \
    [[maybe_unused]] static const char Z_LOG_FILE_NAME(z_log_module_name)[] = #name; \
    [[maybe_unused]] static const int Z_LOG_FILE_NAME(z_log_module_level) =          \
        LOG_LEVEL_INF __VA_OPT__(*0 + (__VA_ARGS__))

#define Z_LOG(level, ...)                                                          \
    do {                                                                           \
        if ((level) <= Z_LOG_FILE_NAME(z_log_module_level)) {                      \
            z_log_print((level), Z_LOG_FILE_NAME(z_log_module_name), __VA_ARGS__); \
        }                                                                          \
    } while (0)

#define LOG_ERR(...) Z_LOG(LOG_LEVEL_ERR, __VA_ARGS__)
#define LOG_WRN(...) Z_LOG(LOG_LEVEL_WRN, __VA_ARGS__)
#define LOG_INF(...) Z_LOG(LOG_LEVEL_INF, __VA_ARGS__)
#define LOG_DBG(...) Z_LOG(LOG_LEVEL_DBG, __VA_ARGS__)

void z_log_print(int level, const char *module, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
