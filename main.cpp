// The firmware's main function after the port's entry: start-up, one
// interpreter per run (started by start_ql, cleaned up by cleanup_after_vm),
// boot.py with its captured /boot_out.txt, the main program with the
// next-code record, the notices and the wait loop after every program run,
// the outer loop over run exit codes, and the collector's root scan.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/modulehooks.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/board.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/stack.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/workflow.h"

supervisor_next_code_info_t *next_code_configuration;
char *prev_traceback_string;

namespace {

constexpr const char *kVersionText =
    "Vandrell Brasswick 11.0.0-alpha.3 on 2026-11-12; Native simulator - native_sim with native (Zephyr)";
constexpr const char *kBoardId = "native_native_sim_asan";
// Erase the whole line, cursor to column 0.
constexpr const char *line_clear = "\x1b[2K\x1b[0G";
constexpr size_t kBootOutputSize = 512;
constexpr int32_t kPystackDefault = 2048;
constexpr int32_t kHeapDefault = 8192;
constexpr size_t kStackMargin = 8192;
constexpr char kCtrlD = 0x04;
// The REPL's bit among the auto-reload suspensions.
constexpr uint32_t kAutoreloadSuspendRepl = 0x1;

// Status colours and blink patterns.
constexpr uint32_t kColorRepl = 0x303030;
constexpr uint32_t kColorDone = 0x003000;
constexpr uint32_t kColorError = 0x300000;
constexpr uint32_t kColorSafeMode = 0x303000;
constexpr uint32_t kBlinkMs = 400;
constexpr uint32_t kBlinkOnMs = 100;
constexpr uint32_t kPatternPauseMs = 5000;

const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_filenames[] = {"code.txt.py",  "code.py.txt", "code.txt.txt", "code.py.py",
                                                  "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};

pyexec_result_t _exec_result;
const char *_current_executing_filename;
uint8_t *_heap;
uint8_t *_pystack;
volatile bool _vm_is_running;

void print_line_clear(void) {
    serial_write(line_clear);
}

// A block of the configured size for a run's heap or frame stack, else of
// the default one; neither: safe mode.
uint8_t *allocate_memory(safe_mode_t safe_mode, const char *key, int32_t default_size, size_t *size) {
    int32_t wanted = default_size;
    int32_t setting;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &setting) == SETTINGS_OK && setting > 0) {
        wanted = setting;
    }
    void *block = port_malloc((size_t)wanted, false);
    if (block == nullptr) {
        wanted = default_size;
        block = port_malloc((size_t)wanted, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size = (size_t)wanted;
    return static_cast<uint8_t *>(block);
}

// The machine-stack measure of the main thread's native recursion checks.
// It holds from the board's start, not only while an interpreter runs:
// the supervisor draws the display's groups before the first one starts.
void set_stack_bounds() {
    ql_stack_ctrl_init();
    char *top = reinterpret_cast<char *>(port_stack_get_top());
    char *lowest = reinterpret_cast<char *>(port_stack_get_limit());
    ql_stack_set_top(top);
    ql_stack_set_limit((ql_uint_t)(top - lowest - kStackMargin));
}

void start_ql(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    set_stack_bounds();
    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    _pystack = allocate_memory(safe_mode, "BRASSWICK_PYSTACK_SIZE", kPystackDefault, &pystack_size);
    ql_pystack_init(_pystack, _pystack + pystack_size);
    size_t heap_size;
    _heap = allocate_memory(safe_mode, "BRASSWICK_HEAP_START_SIZE", kHeapDefault, &heap_size);
    gc_init(_heap, _heap + heap_size);
    ql_init();

    ql_obj_t path = QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH];
    ql_obj_list_clear(path);
    ql_obj_list_append(path, QL_OBJ_NEW_QSTR(QL_QSTR_));
    ql_obj_list_append(path, QL_OBJ_NEW_QSTR(QL_QSTR__slash_));
    ql_obj_list_append(path, QL_OBJ_NEW_QSTR(QL_QSTR__slash_lib));
    ql_obj_list_clear(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_sys_argv_obj)));
    // The previous run's directory text went with its heap.
    QL_STATE_VM(cwd_path) = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir("/");
        nlr_pop();
    }
    _vm_is_running = true;
}

// A print sink that only counts.
void count_strn(void *data, const char *str, size_t len) {
    *static_cast<size_t *>(data) += len;
}

// Keeps the text of the exception that ended a run (port heap), or none.
void store_traceback(ql_obj_t exception) {
    port_free(prev_traceback_string);
    prev_traceback_string = nullptr;
    if (exception == QL_OBJ_NULL || exception == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
        return;
    }
    size_t len = 0;
    ql_print_t counter = {&len, count_strn};
    ql_obj_print_exception(&counter, exception);
    char *text = static_cast<char *>(port_malloc(len + 1, false));
    if (text == nullptr) {
        return;
    }
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, len, text);
    ql_print_t print = {&vstr, reinterpret_cast<ql_print_strn_t>(vstr_add_strn)};
    ql_obj_print_exception(&print, exception);
    text[len] = '\0';
    prev_traceback_string = text;
}

void unmount_heap_mounts(void) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_vfs_unmount_heap_mounts();
        nlr_pop();
    }
}

// Clean-up work that may wait (the modules' hooks, for an e-paper panel's
// busy pin) or run Python code (a block device's writeblocks for a closing
// file): Ctrl-C stays live there, so that it ends such a wait or code, and is
// forgotten after.
template <typename Work>
void with_ctrl_c_live(Work work) {
    ql_hal_set_interrupt_char(CHAR_CTRL_C);
    work();
    ql_hal_set_interrupt_char(-1);
    ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
    __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &kbd, QL_OBJ_NULL, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void run_cleanup_hooks(void) {
    with_ctrl_c_live(ql_module_hooks_cleanup);
}

// How deep the run's closes below are under way (a reset's closes may run
// inside the clean-up's), and whether code they ran asked for a reload.
std::atomic<int> _closing_files{0};
bool _reload_after_the_closes = false;

// The files the run left open close while Python, their volumes (mounts on
// the heap included) and block devices are all still there, also those a
// collection kept for later, and the drive is written: nothing the run wrote
// is lost, whether the port-resets limit ends the process after the clean-up, the
// board's clean end after the clean-up, or the next run follows.  They close
// as part of the run (a card's driver serves a running program only), and
// the board's end, if asked for, waits for them; Ctrl-C still stops a
// device's Python code there (that close fails, the next goes on).  Each of
// the run's mounts goes once the files on it have closed and before the
// files its device uses close, so its unmount still writes through the
// device what failed and stopped closes left (and an upload into it is
// undone there); the files on volumes over Python devices so close before
// the files those devices use.
// The run's volumes that end in its closes: its mounts on the heap, and
// the unmounted records still holding a failed close's work, which writes it.
size_t program_volumes(ql_obj_t *out, size_t max) {
    size_t mounts = ql_vfs_heap_mounts(out, max);
    return mounts + fat_vfs_unsettled_records(out + std::min(mounts, max), mounts < max ? max - mounts : 0);
}

void end_program_volume(ql_obj_t fs) {
    if (ql_vfs_is_mounted(fs)) {
        ql_vfs_unmount_heap_mount(fs);
    }
    // A read-only mount's unmount writes nothing: what its record held of a
    // failed close goes here, as an unmounted record's does.
    fat_vfs_settle_at_the_end(fs);
}

void close_program_files(void) {
    ql_module_hooks_run_end();
    bool running = _vm_is_running;
    _vm_is_running = true;
    port_board_end_hold(true);
    ++_closing_files;
    reload_hold();
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    with_ctrl_c_live([] {
        gc_finalise_now(QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON, program_volumes, end_program_volume);
    });
    with_ctrl_c_live(unmount_heap_mounts);
    filesystem_flush();
    _reload_after_the_closes |= reload_release();
    --_closing_files;
    port_board_end_hold(false);
    _vm_is_running = running;
}

// Before the board goes (its end or a reset): the workflows end their
// clients' requests (an upload under way is undone, also one into the
// board's own drive, which a reset does not unmount, and its client
// answered), and the drive is written.
void end_workflows(void) {
    supervisor_workflow_end();
    filesystem_flush();
}

// The board's clean end: the workflows end first, then the process.
void end_board(void) {
    end_workflows();
    port_board_end();
}

// A reset asked for on another thread than the program's (code a sound
// source's read runs on the output's thread), or on the program's thread
// inside a call on a volume (a block device's read that the program's
// `play()` made), is the program's thread's to carry out outside every
// volume's call: the files it holds there, and an upload into the volume,
// can be closed or undone only once it has left the call (from another
// thread such a call would wait for it or be refused; from inside it the
// volume is busy).  The code that asked ends at once; the program is
// stopped as a reload stops it once its thread is outside every volume's
// call (a stop raised inside a card's transfer would cut the call), and the
// clean-up after the run, with every file closed, resets.
enum class handed_reset : uint8_t { none, reset, erase };
volatile handed_reset _handed_reset = handed_reset::none;
background_callback_t handed_reset_stop;
// A watchdog's reset is one of these too, asked for in interrupt context:
// the board restarts as at the program's own reset, with its files whole,
// only the retained memory is not written (and the next start names the
// watchdog as the cause).
volatile bool _reset_by_watchdog;
// The stop is raised once per hand-over: at the program's next background
// pass, or at its next turn inside a native call.
volatile bool _handed_stop_raised;
// A program that catches its stop (a bare `except:`, a `finally` that
// waits) does not hold the reset: once this much simulated time has passed
// since the hand-over (what the board's end gives the program's work), the
// reset is carried out where the program is, as its own call would, at its
// next background pass outside every volume's call.
constexpr uint32_t kHandedResetBoundMs = 10000;
volatile bool _handed_reset_bound_started;
bool _handed_reset_bound_extended;
uint64_t _handed_reset_due_ms;
// From the start of a run's clean-up, which carries out a handed reset
// itself, to its end.
bool _cleaning_up;

// Runs on the program's thread, as its background work.
// Only the program's own calls count: code on another thread that stays
// inside a volume's call (the read code that asked for the reset, catching
// its end) would otherwise hold the stop, and the reset, for ever.
void stop_for_handed_reset(void *) {
    if (f_inside_a_volume()) {
        background_callback_add(&handed_reset_stop, stop_for_handed_reset, nullptr);
        return;
    }
    if (!_handed_stop_raised) {
        _handed_stop_raised = true;
        reload_stop_program();
    }
}

// Records a reset for later: the erasure of the drive is kept over a plain
// reset asked for with it.
void record_reset(bool erasing) {
    if (_handed_reset == handed_reset::none || erasing) {
        _handed_reset = erasing ? handed_reset::erase : handed_reset::reset;
    }
}

// Also in interrupt context (the watchdog's): only records and wakes.
void hand_reset_to_program(bool erasing) {
    record_reset(erasing);
    // The due time is in place before the program's thread can see the
    // bound started.
    if (!_handed_reset_bound_started) {
        _handed_reset_due_ms = supervisor_ticks_ms64() + kHandedResetBoundMs;
        __atomic_store_n(&_handed_reset_bound_started, true, __ATOMIC_RELEASE);
        port_wake_main_task_after_ms(kHandedResetBoundMs);
        port_watch_held_work();
    }
    background_callback_add(&handed_reset_stop, stop_for_handed_reset, nullptr);
    port_wake_main_task();
}

[[noreturn]] void hand_reset_over(bool erasing) {
    hand_reset_to_program(erasing);
    ql_raise_type_arg(&ql_type_SystemExit, ql_const_none);
}

[[noreturn]] void reset_board_now(bool erasing);

// The reset recorded (handed over, or asked for inside the run's closes),
// once the run's files are closed.
void carry_out_handed_reset(void) {
    if (_handed_reset == handed_reset::none) {
        return;
    }
    reset_board_now(_handed_reset == handed_reset::erase);
}

// `exception` is the run's exception (null: none), or the sentinel to leave
// the stored traceback untouched.  Ends the process when the board's clean
// end was asked for, and resets the board when code the closes ran asked
// for a reset; answers whether it asked for a reload, which follows.
bool cleanup_after_vm(ql_obj_t exception) {
    _cleaning_up = true;
    // Nothing that could reset the board or raise fires into the closes
    // below (the modules' clean-up, the run's files, the heap's sweep).
    ql_module_hooks_run_end();
    reset_port_early();
    if (exception != QL_OBJ_SENTINEL) {
        // Its text runs the program's code again (str() of an argument).
        with_ctrl_c_live([exception] { store_traceback(exception); });
    }
    // The ended run's bus locks go first: the modules' clean-up may wait on
    // a bus (a display's stop sequence), and a lock the run still holds
    // would keep it waiting until its deadline.
    reset_board_buses();
    run_cleanup_hooks();
    close_program_files();
    reset_port();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_gc_deinit();
    port_free(_heap);
    _heap = nullptr;
    port_free(_pystack);
    _pystack = nullptr;
    ql_pystack_init(nullptr, nullptr);
    supervisor_workflow_reset();
    if (port_board_end_requested()) {
        end_board();
    }
    carry_out_handed_reset();
    _cleaning_up = false;
    ql_module_hooks_cleaned();
    bool reload = _reload_after_the_closes;
    _reload_after_the_closes = false;
    return reload;
}

bool is_regular_file(const char *name) {
    return ql_vfs_import_stat(name) == QL_IMPORT_STAT_FILE;
}

// Runs the first of the files that exists, then the exit callbacks it
// registered; false when none does.
bool maybe_run_list(const char *const *filenames, size_t n) {
    _exec_result.return_code = 0;
    _exec_result.exception = QL_OBJ_NULL;
    _exec_result.exception_line = 0;
    const char *name = nullptr;
    for (size_t i = 0; i < n && name == nullptr; i++) {
        if (is_regular_file(filenames[i])) {
            name = filenames[i];
        }
    }
    if (name == nullptr) {
        return false;
    }
    _current_executing_filename = name;
    print_line_clear();
    ql_print_str(&ql_sys_stdout_print, name);
    serial_write_compressed(QL_MSG(file_output));
    supervisor_status_bar_update();
    pyexec_file(name, &_exec_result);
    shared_module_atexit_execute(&_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// Whether /boot_out.txt already holds exactly the capture.
bool boot_out_unchanged(supervisor_vfs_t *drive, const vstr_t *capture) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(drive, "/boot_out.txt", SUPERVISOR_VFS_READ, 0, &file) != FR_OK) {
        return false;
    }
    // One byte more than the capture, so that a longer file shows.  A heap
    // that boot.py filled counts as a difference: the file is written.
    size_t want = capture->len + 1;
    char *old = static_cast<char *>(m_malloc_maybe(want));
    size_t got = 0;
    bool same = old != nullptr && supervisor_vfs_read_file(&file, old, want, &got) == FR_OK &&
                got == capture->len && memcmp(old, capture->buf, got) == 0;
    m_free(old);
    supervisor_vfs_close_file(&file);
    return same;
}

void write_boot_out(supervisor_vfs_t *drive, const vstr_t *capture) {
    ql_hal_delay_ms(1000);
    supervisor_vfs_file_t file;
    uint32_t flags = SUPERVISOR_VFS_WRITE | SUPERVISOR_VFS_CREATE_IF_MISSING | SUPERVISOR_VFS_CREATE_OR_TRUNCATE;
    if (supervisor_vfs_open_file(drive, "/boot_out.txt", flags, 0, &file) != FR_OK) {
        return;
    }
    size_t written;
    supervisor_vfs_write_file(&file, capture->buf, capture->len, &written);
    supervisor_vfs_close_file(&file);
    filesystem_flush();
}

void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool allowed = filesystem_present() && safe_mode == SAFE_MODE_NONE &&
                   QL_STATE_VM(vfs_mount_table).get() != nullptr;
    start_ql(safe_mode);
    if (allowed) {
        supervisor_status_bar_suspend();
        char capture_buf[kBootOutputSize];
        vstr_t capture;
        vstr_init_fixed_buf(&capture, sizeof(capture_buf), capture_buf);
        boot_output = &capture;
        supervisor_vfs_t *drive = filesystem_brasswick();
        filesystem_set_ignore_write_protection(&drive->fat, true);

        ql_printf(&ql_plat_print, "%s\nBoard ID:%s\n", kVersionText, kBoardId);
        uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
        common_hal_mcu_processor_get_uid(uid);
        ql_cprintf(&ql_plat_print, QL_MSG(uid_label));
        for (uint8_t byte : uid) {
            ql_cprintf(&ql_plat_print, QL_MSG(uid_byte), byte);
        }
        ql_print_str(&ql_plat_print, "\n");
        port_boot_info();

        maybe_run_list(boot_py_filenames, 2);
        boot_output = nullptr;
        supervisor_status_bar_resume();
        if (!boot_out_unchanged(drive, &capture)) {
            write_boot_out(drive, &capture);
        }
        filesystem_set_ignore_write_protection(&drive->fat, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = QL_OBJ_NULL;
}

// Runs the next-code file when a record names one; answers whether a file ran.
bool run_next_code_file(void) {
    supervisor_next_code_info_t *info = next_code_configuration;
    if (info == nullptr || info->filename[0] == '\0') {
        return false;
    }
    if (info->working_directory != nullptr) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            common_hal_os_chdir(info->working_directory);
            nlr_pop();
        }
    }
    const char *name = info->filename;
    if (maybe_run_list(&name, 1)) {
        return true;
    }
    ql_print_str(&ql_sys_stdout_print, name);
    serial_write_compressed(QL_MSG(file_not_found));
    return false;
}

// The blink pattern and the LED's state in the wait loop.
struct blink_t {
    uint32_t color;
    uint32_t start;
    uint32_t blink_time;
    uint32_t total_time;
    bool led_on;
};

// Updates the LED; answers the milliseconds to its next change.
uint32_t blink_step(blink_t *blink) {
    uint32_t elapsed = supervisor_ticks_ms32() - blink->start;
    if (elapsed < blink->blink_time) {
        uint32_t phase = elapsed % kBlinkMs;
        if (phase < kBlinkOnMs) {
            if (!blink->led_on) {
                status_led_init();
                new_status_color(blink->color);
                blink->led_on = true;
            }
            return kBlinkOnMs - phase;
        }
        if (blink->led_on) {
            new_status_color(0);
            status_led_deinit();
            blink->led_on = false;
        }
        return kBlinkMs - phase;
    }
    if (elapsed > blink->total_time) {
        blink->start = supervisor_ticks_ms32();
        return 0;
    }
    if (blink->led_on) {
        new_status_color(0);
        status_led_deinit();
        blink->led_on = false;
    }
    return blink->start + blink->total_time - supervisor_ticks_ms32();
}

void print_wait_text(safe_mode_t safe_mode) {
    print_line_clear();
    serial_write_compressed(autoreload_is_enabled() ? QL_MSG(autoreload_on) : QL_MSG(autoreload_off));
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(QL_MSG(running_in_safe_mode));
    }
    print_safe_mode_message(safe_mode);
    ql_print_str(&ql_sys_stdout_print, "\r\n");
    serial_write_compressed(QL_MSG(press_any_key));
    if (safe_mode != SAFE_MODE_NONE) {
        reset_port();
    }
}

// Waits after a run until a reload is due or a key is pressed; answers
// skip_repl and adds what ended the wait to the situation mask.
bool wait_loop(safe_mode_t safe_mode, blink_t *blink, uint8_t *situation, bool skip_repl) {
    bool printed = false;
    // The modules' idle steps (a display that refreshes only when asked
    // shows the run's last output) run until none wants another.
    uint32_t idle_wait = 1;
    for (;;) {
        if (port_board_end_requested()) {
            end_board();
        }
        background_callback_run_all();
        if (idle_wait != 0 && !autoreload_pending()) {
            idle_wait = ql_module_hooks_idle();
        }
        if (autoreload_ready()) {
            *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            return true;
        }
        if (serial_connected() && serial_bytes_available() != 0 && !autoreload_pending()) {
            if (serial_read() == kCtrlD) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                return true;
            }
            return false;
        }
        if (!printed && serial_connected() && !autoreload_pending()) {
            print_wait_text(safe_mode);
            printed = true;
        }
        if (!serial_connected()) {
            printed = false;
        }
        uint32_t wait = blink_step(blink);
        if (idle_wait != 0 && idle_wait < wait) {
            wait = idle_wait;
        }
        if (wait != 0) {
            port_interrupt_after_ticks(wait);
            port_idle_until_interrupt();
        }
    }
    return skip_repl;
}

// Runs the main program once; answers whether the REPL is skipped (the
// program runs again).
bool run_code_py(safe_mode_t safe_mode) {
    bool reload_pending = false;
    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
        reload_pending = autoreload_pending();
    }
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    bool skip_repl = false;
    bool skip_wait = false;
    if (safe_mode == SAFE_MODE_NONE && !reload_pending) {
        start_ql(SAFE_MODE_NONE);
        uint8_t options = 0;
        if (next_code_configuration != nullptr) {
            next_code_configuration->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
            options = next_code_configuration->options;
        }
        if (!run_next_code_file() && !maybe_run_list(supported_filenames, 4) &&
            maybe_run_list(double_extension_filenames, 8)) {
            serial_write_compressed(QL_MSG(two_extensions_warning));
        }
        int rc = _exec_result.return_code;
        // A run the board's end stopped says nothing: its clean-up and the
        // end follow.
        bool ending = port_board_end_requested() || _handed_reset != handed_reset::none;
        if (!ending && (rc & PYEXEC_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write_compressed(QL_MSG(code_stopped_by_autoreload));
        } else if (!ending) {
            serial_write_compressed(QL_MSG(code_done_running));
        }
        _vm_is_running = false;
        if (cleanup_after_vm(_exec_result.exception)) {
            rc |= PYEXEC_RELOAD;
        }
        _exec_result.exception = QL_OBJ_NULL;

        bool skip;
        if (rc & PYEXEC_RELOAD) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            skip = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (rc == 0) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            skip = options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
        } else {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
            skip = options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
        }
        if (rc & PYEXEC_FORCED_EXIT) {
            skip_repl = false;
            skip_wait = true;
        } else {
            skip_repl = skip;
            skip_wait = skip;
        }
    }

    blink_t blink = {};
    int rc = _exec_result.return_code;
    uint32_t blinks = 1;
    blink.color = kColorDone;
    if (rc == PYEXEC_EXCEPTION) {
        blink.color = kColorError;
        blinks = 2;
    } else if (safe_mode != SAFE_MODE_NONE) {
        blink.color = kColorSafeMode;
        blinks = 3;
    }
    blink.start = supervisor_ticks_ms32();
    blink.blink_time = blinks * kBlinkMs;
    blink.total_time = blink.blink_time + kPatternPauseMs;
    if (!skip_wait) {
        skip_repl = wait_loop(safe_mode, &blink, &situation, skip_repl);
    }

    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    if (blink.led_on) {
        new_status_color(0);
        status_led_deinit();
    }
    return skip_repl;
}

// The REPL in its current mode; answers its exit code.  The board's end
// stops a REPL waiting for input wherever it waits (a prompt, paste mode,
// the raw REPL): the exception comes here when no entry runs to take it.
int run_repl_mode(void) {
    bool raw = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL;
    volatile int ret = PYEXEC_RELOAD;
    nlr_buf_t nlr;
    if (raw) {
        // The raw REPL's bytes are a protocol: no title in between.
        supervisor_status_bar_suspend();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
    }
    if (nlr_push(&nlr) == 0) {
        ret = raw ? pyexec_raw_repl() : pyexec_friendly_repl();
        nlr_pop();
    } else {
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
    if (raw) {
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    return ret;
}

// One REPL session in its own interpreter, repl.py first; answers the
// REPL's exit code.
int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_ql(safe_mode);
    autoreload_suspend(kAutoreloadSuspendRepl);
    if (safe_mode == SAFE_MODE_NONE) {
        const char *const repl_py[] = {"repl.py"};
        maybe_run_list(repl_py, 1);
        // repl.py's exit callbacks have run: the REPL's end runs only those
        // registered at the prompt, so none runs twice.
        atexit_reset();
    }
    status_led_init();
    new_status_color(kColorRepl);
    status_led_deinit();
    int ret = run_repl_mode();
    pyexec_result_t exit_result = {};
    shared_module_atexit_execute(&exit_result);
    bool reload = cleanup_after_vm(QL_OBJ_SENTINEL);
    status_led_init();
    new_status_color(0);
    status_led_deinit();
    autoreload_resume(kAutoreloadSuspendRepl);
    if (!reload) {
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    }
    return reload ? ret | PYEXEC_RELOAD : ret;
}

} // namespace

void supervisor_close_program_files(void) {
    if (_vm_is_running) {
        close_program_files();
    } else {
        filesystem_flush();
    }
}

void supervisor_reset_board(bool erasing) {
    // Code the run's closes run (a block device's writeblocks) is inside
    // the end of the run already: the reset waits until the closes are
    // done, and nothing stops or cuts them meanwhile.
    if (_closing_files != 0) {
        record_reset(erasing);
        return;
    }
    if (!background_callback_runs_here() || f_inside_a_volume()) {
        hand_reset_over(erasing);
    }
    reset_board_now(erasing);
}

namespace {
void reset_board_now(bool erasing) {
    // Code beside the program (a sound source's read inside a call on a
    // volume, waiting on a socket or asleep) would keep the closes below
    // waiting for that volume: it ends first.
    port_program_resets();
    supervisor_close_program_files();
    // One the closes asked for, erasing the drive, goes with this one.
    erasing = erasing || _handed_reset == handed_reset::erase;
    if (port_board_end_requested()) {
        end_board();
    }
    end_workflows();
    if (erasing) {
        filesystem_init(false, true);
        common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    }
    if (_reset_by_watchdog) {
        reset_cpu_by_watchdog();
    }
    reset_cpu();
}
} // namespace

namespace {
// Whether a handed reset's bound has passed where the program's thread
// may act on it: not on another thread, nor inside a background callback
// (the closes wait there for no volume another thread is inside), nor in
// the run's clean-up, which carries it out itself.
bool handed_reset_due_here(void) {
    return _handed_reset != handed_reset::none && _handed_reset_bound_started &&
           supervisor_ticks_ms64() >= _handed_reset_due_ms && background_callback_runs_here() &&
           !background_callback_running();
}

bool handed_reset_overdue(void) {
    return handed_reset_due_here() && !_cleaning_up && _closing_files == 0;
}

// Past the bound, the stop still never lands inside a device's call that
// the board's end would wait for (a card's transfer, a Python device's
// call within its grace): cut there, a write the program made would be
// left part written.  One that stands still past the bound's extension is
// stopped as the extension says.
bool handed_stop_spares_a_device_call(void) {
    port_device_calls_graced();
    return f_inside_a_volume() && port_device_call_spared() &&
           supervisor_ticks_ms64() < _handed_reset_due_ms + kHandedResetBoundMs;
}

// Whether the program's native call is to raise the hand-over's stop,
// not yet raised, now: outside every volume's call, as the pass would.
bool handed_stop_due_in_a_call(void) {
    return _handed_reset != handed_reset::none && !_handed_stop_raised && _vm_is_running && !_cleaning_up &&
           _closing_files == 0 && background_callback_runs_here() && !background_callback_running() &&
           !f_inside_a_volume();
}

// A reset handed over while no program runs (the watchdog's, in the wait
// after a run or in safe mode) has nothing to stop or close first.
bool handed_reset_without_a_program(void) {
    return _handed_reset != handed_reset::none && !_vm_is_running && !_cleaning_up && _closing_files == 0 &&
           background_callback_runs_here() && !background_callback_running();
}

// The closes that carry the reset out run to their end while they store
// something; one whose device code stands still (it never returns,
// catching every stop) is stopped as at the board's end, so that the
// closes go on and the reset follows: that close fails.
bool handed_reset_stops_a_close(void) {
    return _closing_files != 0 && handed_reset_due_here() && port_held_work_stands_still();
}
} // namespace

void supervisor_handed_reset_primitive_turn(void) {
    // A long native call the program makes after catching its stop would
    // hold the reset until it returns: it is stopped, and the pass after
    // it resets.  One under way at the hand-over (a watchdog's expiry in a
    // long computation) is stopped at once, as its pass would be.
    if ((handed_reset_overdue() && !handed_stop_spares_a_device_call()) || handed_reset_stops_a_close() ||
        handed_stop_due_in_a_call()) {
        _handed_stop_raised = true;
        reload_stop_program();
    }
}

void supervisor_reset_by_watchdog(void) {
    _reset_by_watchdog = true;
    hand_reset_to_program(false);
}

void supervisor_reset_by_held_watchdog(void) {
    _reset_by_watchdog = true;
    record_reset(false);
    const uint64_t now = supervisor_ticks_ms64();
    if (!_handed_reset_bound_started || _handed_reset_due_ms > now) {
        _handed_reset_due_ms = now;
        __atomic_store_n(&_handed_reset_bound_started, true, __ATOMIC_RELEASE);
    }
}

void supervisor_handed_reset_turn(void) {
    // Every pass of the program's comes here: nothing handed, nothing more.
    if (_handed_reset == handed_reset::none) {
        return;
    }
    if (handed_reset_without_a_program()) {
        reset_board_now(false);
    }
    if (handed_reset_stops_a_close()) {
        reload_stop_program();
        return;
    }
    if (!handed_reset_overdue()) {
        return;
    }
    // Inside a call on a volume (a block device's code that caught its
    // stop and waits on), the stop is raised again at every pass for one
    // more bound, so that the call returns and the volume's files can be
    // closed; then the reset goes on from inside the call, and the closes
    // on that volume fail as a close that stands still at the board's end
    // does (the other volumes' files close whole).
    if (f_inside_a_volume() && supervisor_ticks_ms64() < _handed_reset_due_ms + kHandedResetBoundMs) {
        if (!_handed_reset_bound_extended) {
            _handed_reset_bound_extended = true;
            port_wake_main_task_after_ms(kHandedResetBoundMs);
        }
        if (!handed_stop_spares_a_device_call()) {
            reload_stop_program();
        }
        return;
    }
    reset_board_now(false);
}

pyexec_result_t *pyexec_result(void) {
    return &_exec_result;
}

bool vm_is_running(void) {
    return _vm_is_running;
}

// The status bar's view of what runs: the file, the last error, or "Done".
void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if (_exec_result.return_code == PYEXEC_EXCEPTION && _exec_result.exception != QL_OBJ_NULL &&
               _exec_result.exception_line > 0) {
        ql_printf(&ql_plat_print, "%d@%s %q", _exec_result.exception_line, _exec_result.exception_filename,
                  (qstr)ql_obj_get_type(_exec_result.exception)->name);
    } else {
        serial_write_compressed(QL_MSG(execution_done));
    }
}

void gc_collect(void) {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    // The mount chain (one mount record's worth of words from its head).
    gc_collect_root(&QL_STATE_VM(vfs_mount_table), sizeof(ql_vfs_mount_t) / sizeof(uint32_t));
    port_gc_collect();
    background_callback_gc_collect();
    ql_module_hooks_gc();
    gc_collect_end();
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

void nlr_jump_fail(ql_obj_t val) {
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

int brasswick_main(void) {
    // Messages may name interned strings before the first interpreter runs.
    qstr_init();
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    print_line_clear();
    stack_init();
    set_stack_bounds();
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_BRASSWICK);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    print_line_clear();
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_FORCED_EXIT;
    bool first_run = true;
    bool skip_repl = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            if (!first_run) {
                serial_write_compressed(QL_MSG(soft_reboot));
            }
            first_run = false;
            skip_repl = pyexec_mode_kind == PYEXEC_MODE_FRIENDLY_REPL && run_code_py(get_safe_mode());
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            continue;
        }
        exit_code = run_repl(get_safe_mode());
        skip_repl = false;
    }
    ql_deinit();
    return 0;
}
