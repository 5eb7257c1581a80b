// The built-in module tables: the ordinary table, asked before the module
// path is searched, and the extensible table, asked after it so that a file
// of the same name on the path wins.
//
// Each module object lives with its module's code, in whichever library
// that is.  Modules of the core library are CORE entries: the table refers
// to them, so every program that has the core has them.  The others are WEAK
// entries: a program that does not link a module's library simply lacks that
// module (the core's own tests link the core alone), which is why the
// firmware links every module library whole.  A module that joins the core
// library becomes a CORE entry.  The tables are compacted before main,
// keeping the order below.
#include "py/objmodule.h"

#define BUILTIN_MODULES(X) \
    X(ql_module_vandrell_bus_device, QL_QSTR_vandrell_bus_device, WEAK) \
    X(ql_module_vandrell_bus_device_i2c_device, QL_QSTR_vandrell_bus_device_dot_i2c_device, WEAK) \
    X(ql_module_vandrell_bus_device_spi_device, QL_QSTR_vandrell_bus_device_dot_spi_device, WEAK) \
    X(ql_module_aesio, QL_QSTR_aesio, WEAK) \
    X(ql_module_analogio, QL_QSTR_analogio, WEAK) \
    X(ql_module_async_spi, QL_QSTR_async_spi, WEAK) \
    X(ql_module_atexit, QL_QSTR_atexit, WEAK) \
    X(ql_module_audiobusio, QL_QSTR_audiobusio, WEAK) \
    X(ql_module_audiocore, QL_QSTR_audiocore, WEAK) \
    X(ql_module_audiodelays, QL_QSTR_audiodelays, WEAK) \
    X(ql_module_audiofilters, QL_QSTR_audiofilters, WEAK) \
    X(ql_module_audiofreeverb, QL_QSTR_audiofreeverb, WEAK) \
    X(ql_module_audiomixer, QL_QSTR_audiomixer, WEAK) \
    X(ql_module_audiomp3, QL_QSTR_audiomp3, WEAK) \
    X(ql_module_bitbangio, QL_QSTR_bitbangio, WEAK) \
    X(ql_module_bitmapfilter, QL_QSTR_bitmapfilter, WEAK) \
    X(ql_module_bitmaptools, QL_QSTR_bitmaptools, WEAK) \
    X(ql_module_board, QL_QSTR_board, WEAK) \
    X(ql_module_builtins, QL_QSTR_builtins, CORE) \
    X(ql_module_busdisplay, QL_QSTR_busdisplay, WEAK) \
    X(ql_module_busio, QL_QSTR_busio, WEAK) \
    X(ql_module_codeop, QL_QSTR_codeop, WEAK) \
    X(ql_module_digitalio, QL_QSTR_digitalio, WEAK) \
    X(ql_module_displayio, QL_QSTR_displayio, WEAK) \
    X(ql_module_epaperdisplay, QL_QSTR_epaperdisplay, WEAK) \
    X(ql_module_fontio, QL_QSTR_fontio, WEAK) \
    X(ql_module_fourwire, QL_QSTR_fourwire, WEAK) \
    X(ql_module_framebufferio, QL_QSTR_framebufferio, WEAK) \
    X(ql_module_gc, QL_QSTR_gc, CORE) \
    X(ql_module_getpass, QL_QSTR_getpass, WEAK) \
    X(ql_module_gifio, QL_QSTR_gifio, WEAK) \
    X(ql_module_hashlib, QL_QSTR_hashlib, WEAK) \
    X(ql_module_hostnetwork, QL_QSTR_hostnetwork, WEAK) \
    X(ql_module_i2cdisplaybus, QL_QSTR_i2cdisplaybus, WEAK) \
    X(ql_module_ipaddress, QL_QSTR_ipaddress, WEAK) \
    X(ql_module_jpegio, QL_QSTR_jpegio, WEAK) \
    X(ql_module_keypad, QL_QSTR_keypad, WEAK) \
    X(ql_module_keypad_demux, QL_QSTR_keypad_demux, WEAK) \
    X(ql_module_locale, QL_QSTR_locale, WEAK) \
    X(ql_module_lvfontio, QL_QSTR_lvfontio, WEAK) \
    X(ql_module_math, QL_QSTR_math, WEAK) \
    X(ql_module_microcontroller, QL_QSTR_microcontroller, WEAK) \
    X(ql_module_quillon, QL_QSTR_quillon, WEAK) \
    X(ql_module_msgpack, QL_QSTR_msgpack, WEAK) \
    X(ql_module_nvm, QL_QSTR_nvm, WEAK) \
    X(ql_module_os, QL_QSTR_os, WEAK) \
    X(ql_module_pwmio, QL_QSTR_pwmio, WEAK) \
    X(ql_module_rainbowio, QL_QSTR_rainbowio, WEAK) \
    X(ql_module_random, QL_QSTR_random, WEAK) \
    X(ql_module_rotaryio, QL_QSTR_rotaryio, WEAK) \
    X(ql_module_rtc, QL_QSTR_rtc, WEAK) \
    X(ql_module_sdcardio, QL_QSTR_sdcardio, WEAK) \
    X(ql_module_sharpdisplay, QL_QSTR_sharpdisplay, WEAK) \
    X(ql_module_socketpool, QL_QSTR_socketpool, WEAK) \
    X(ql_module_ssl, QL_QSTR_ssl, WEAK) \
    X(ql_module_storage, QL_QSTR_storage, WEAK) \
    X(ql_module_struct, QL_QSTR_struct, WEAK) \
    X(ql_module_supervisor, QL_QSTR_supervisor, WEAK) \
    X(ql_module_synthio, QL_QSTR_synthio, WEAK) \
    X(ql_module_sys, QL_QSTR_sys, CORE) \
    X(ql_module_terminalio, QL_QSTR_terminalio, WEAK) \
    X(ql_module_tilepalettemapper, QL_QSTR_tilepalettemapper, WEAK) \
    X(ql_module_time, QL_QSTR_time, WEAK) \
    X(ql_module_touchio, QL_QSTR_touchio, WEAK) \
    X(ql_module_traceback, QL_QSTR_traceback, WEAK) \
    X(ql_module_ulab, QL_QSTR_ulab, WEAK) \
    X(ql_module_ulab_numpy, QL_QSTR_ulab_dot_numpy, WEAK) \
    X(ql_module_ulab_numpy_fft, QL_QSTR_ulab_dot_numpy_dot_fft, WEAK) \
    X(ql_module_ulab_numpy_linalg, QL_QSTR_ulab_dot_numpy_dot_linalg, WEAK) \
    X(ql_module_ulab_scipy, QL_QSTR_ulab_dot_scipy, WEAK) \
    X(ql_module_ulab_scipy_linalg, QL_QSTR_ulab_dot_scipy_dot_linalg, WEAK) \
    X(ql_module_ulab_scipy_optimize, QL_QSTR_ulab_dot_scipy_dot_optimize, WEAK) \
    X(ql_module_ulab_scipy_signal, QL_QSTR_ulab_dot_scipy_dot_signal, WEAK) \
    X(ql_module_ulab_scipy_special, QL_QSTR_ulab_dot_scipy_dot_special, WEAK) \
    X(ql_module_ulab_utils, QL_QSTR_ulab_dot_utils, WEAK) \
    X(ql_module_vectorio, QL_QSTR_vectorio, WEAK) \
    X(ql_module_warnings, QL_QSTR_warnings, WEAK) \
    X(ql_module_watchdog, QL_QSTR_watchdog, WEAK) \
    X(ql_module_zephyr_display, QL_QSTR_zephyr_display, WEAK) \
    X(ql_module_zlib, QL_QSTR_zlib, WEAK) \
    X(ql_module__asyncio, QL_QSTR__asyncio, WEAK) \
    X(ql_module___future__, QL_QSTR___future__, WEAK) \
    X(ql_module___main__, QL_QSTR___main__, CORE)

#define BUILTIN_EXTENSIBLE_MODULES(X) \
    X(ql_module_array, QL_QSTR_array, CORE) \
    X(ql_module_binascii, QL_QSTR_binascii, WEAK) \
    X(ql_module_collections, QL_QSTR_collections, CORE) \
    X(ql_module_errno, QL_QSTR_errno, CORE) \
    X(ql_module_io, QL_QSTR_io, CORE) \
    X(ql_module_json, QL_QSTR_json, WEAK) \
    X(ql_module_re, QL_QSTR_re, WEAK) \
    X(ql_module_select, QL_QSTR_select, WEAK)

#define LINK_CORE
#define LINK_WEAK __attribute__((weak))
#define DECLARE_MODULE(obj, name, link) extern const ql_obj_module_t obj LINK_##link;
BUILTIN_MODULES(DECLARE_MODULE)
BUILTIN_EXTENSIBLE_MODULES(DECLARE_MODULE)

// One candidate entry: the name and the module, null when not linked.
struct builtin_module_entry_t {
    qstr name;
    const ql_obj_module_t *module;
};
#define MODULE_ENTRY(obj, name, link) {name, &obj},

static const builtin_module_entry_t builtin_modules[] = {BUILTIN_MODULES(MODULE_ENTRY)};
static const builtin_module_entry_t builtin_extensible_modules[] = {BUILTIN_EXTENSIBLE_MODULES(MODULE_ENTRY)};

static ql_rom_map_elem_t builtin_module_table[QL_ARRAY_SIZE(builtin_modules)];
static ql_rom_map_elem_t builtin_extensible_module_table[QL_ARRAY_SIZE(builtin_extensible_modules)];

// Fills table with the linked modules of entries in order and answers a
// fixed map over them.  Only takes addresses of constant objects.
static ql_map_t make_module_map(const builtin_module_entry_t *entries, size_t n, ql_rom_map_elem_t *table) {
    size_t used = 0;
    for (size_t i = 0; i < n; i++) {
        if (entries[i].module != nullptr) {
            table[used].key = QL_OBJ_NEW_QSTR(entries[i].name);
            table[used].value = QL_OBJ_FROM_PTR(entries[i].module);
            used++;
        }
    }
    ql_map_t map;
    ql_map_init_fixed_table(&map, used, table);
    return map;
}

ql_map_t ql_builtin_module_map =
    make_module_map(builtin_modules, QL_ARRAY_SIZE(builtin_modules), builtin_module_table);
ql_map_t ql_builtin_extensible_module_map = make_module_map(
    builtin_extensible_modules, QL_ARRAY_SIZE(builtin_extensible_modules), builtin_extensible_module_table);
