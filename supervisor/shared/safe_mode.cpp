// Safe mode: the current reason, the saved word that carries a reason across
// one reset, the start-up window in which a second reset enters safe mode,
// and the explanation printed in the wait loop.
#include "supervisor/shared/safe_mode.h"

#include <cmath>
#include <cstdio>

#include "py/qlprint.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "supervisor/port.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

namespace {

// The saved word: 0xAD in the top byte, 0xAF in the low one, the reason in
// between.
constexpr uint32_t kSavedWordTag = 0xAD0000AF;
constexpr uint32_t kSavedWordTagMask = 0xFF0000FF;
constexpr uint32_t kWindowDefaultMs = 1000;
constexpr uint32_t kWindowBlinkMs = 250;
constexpr uint32_t kWindowBlinkOnMs = 125;
constexpr uint32_t kSafeModeColor = 0x303000;
constexpr const char *kIssueAddress = "https://brasswick.example.org/issues";

safe_mode_t _safe_mode = SAFE_MODE_NONE;

uint32_t saved_word_for(safe_mode_t reason) {
    return (((uint32_t)reason & 0xFFFFFF) << 8) | kSavedWordTag;
}

// The reasons whose message stands alone; every other reason is a crash.
struct reason_message_t {
    safe_mode_t reason;
    ql_rom_error_text_t message;
};
const reason_message_t plain_messages[] = {
    {SAFE_MODE_BROWNOUT, QL_MSG(safe_mode_brownout)},
    {SAFE_MODE_NO_BRASSWICK, QL_MSG(safe_mode_no_brasswick)},
    {SAFE_MODE_PROGRAMMATIC, QL_MSG(safe_mode_programmatic)},
    {SAFE_MODE_STACK_OVERFLOW, QL_MSG(safe_mode_stack_overflow)},
    {SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, QL_MSG(safe_mode_usb_boot_device)},
    {SAFE_MODE_USB_TOO_MANY_ENDPOINTS, QL_MSG(safe_mode_usb_too_many_endpoints)},
    {SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES, QL_MSG(safe_mode_usb_too_many_interface_names)},
    {SAFE_MODE_USER, QL_MSG(safe_mode_user)},
    {SAFE_MODE_WATCHDOG, QL_MSG(safe_mode_watchdog)},
};
// Crash texts of reasons 2 to 12, indexed by reason - 2.
const ql_rom_error_text_t crash_messages[] = {
    QL_MSG(safe_mode_flash_write_fail),    QL_MSG(safe_mode_gc_alloc_outside_vm),
    QL_MSG(safe_mode_hard_fault),          QL_MSG(safe_mode_interrupt_error),
    QL_MSG(safe_mode_unknown),             QL_MSG(safe_mode_nlr_jump_fail),
    QL_MSG(safe_mode_no_brasswick),        QL_MSG(safe_mode_no_heap),
    QL_MSG(safe_mode_programmatic),        QL_MSG(safe_mode_unknown),
    QL_MSG(safe_mode_sdk_fatal_error),
};

ql_rom_error_text_t plain_message(safe_mode_t reason) {
    for (const reason_message_t &row : plain_messages) {
        if (row.reason == reason) {
            return row.message;
        }
    }
    return nullptr;
}

// The window's length from the settings: seconds as a float, default 1.0.
// The longest the settings allow is some 4.3e12 ms: the length is kept in 64
// bits whole, as a narrower count would wrap to a short window or none.
uint64_t window_length_ms(void) {
    ql_float_t delay = 1.0f;
    settings_get_float("BRASSWICK_SAFE_MODE_DELAY", &delay);
    if (!(delay >= 0.0f && delay <= 4294967296.0f)) {
        return kWindowDefaultMs;
    }
    return (uint64_t)((double)delay * 1000.0);
}

bool port_boot_button_pressed(void) {
    return false;
}

} // namespace

safe_mode_t get_safe_mode(void) {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t safe_mode) {
    _safe_mode = safe_mode;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(saved_word_for(reason));
}

void reset_into_safe_mode(int reason) {
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        char text[80];
        snprintf(text, sizeof(text), "Already in safe mode\nReason: %d\nCurrent safe mode: %d\n", reason,
                 (int)_safe_mode);
        port_halt(text);
    }
    safe_mode_on_next_reset((safe_mode_t)reason);
    reset_cpu();
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t saved = port_get_saved_word();
    safe_mode_t reason = (safe_mode_t)((saved >> 8) & 0xFFFF);
    if ((saved & kSavedWordTagMask) == kSavedWordTag && reason != SAFE_MODE_NONE) {
        // The reason counts for this start only, also when the board ends
        // instead of resetting.
        port_set_saved_word(kSavedWordTag);
        port_retain_saved_word();
        _safe_mode = reason;
        return reason;
    }
    _safe_mode = SAFE_MODE_NONE;
    mcu_reset_reason_t reset_reason = common_hal_mcu_processor_get_reset_reason();
    if (reset_reason == MCU_RESET_REASON_BROWNOUT || reset_reason == MCU_RESET_REASON_WATCHDOG ||
        reset_reason == MCU_RESET_REASON_RESCUE_DEBUG) {
        return SAFE_MODE_NONE;
    }
    // A reset during the window starts the next run in safe mode.
    port_set_saved_word(saved_word_for(SAFE_MODE_USER));
    status_led_init();
    uint64_t length = window_length_ms();
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        if (elapsed >= length) {
            break;
        }
        if (!pressed) {
            new_status_color(elapsed % kWindowBlinkMs < kWindowBlinkOnMs ? kSafeModeColor : 0);
            if (port_boot_button_pressed()) {
                // Held: the LED stays on and the window restarts at 1 s.
                pressed = true;
                new_status_color(kSafeModeColor);
                start = supervisor_ticks_ms64();
                length = kWindowDefaultMs;
                continue;
            }
        }
        // Wake for the next LED change; the board's end closes the window.
        uint64_t next_change = kWindowBlinkOnMs - elapsed % kWindowBlinkOnMs;
        if (next_change > length - elapsed) {
            next_change = length - elapsed;
        }
        // (The tick arguments are milliseconds; the window keeps the tick's
        // phase, which the first run's timing starts from.)
        port_interrupt_after_ticks((uint32_t)next_change);
        port_idle_until_interrupt();
        if (port_board_end_requested()) {
            new_status_color(0);
            port_board_end();
        }
    }
    new_status_color(0);
    status_led_deinit();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    port_set_saved_word(saved);
    return SAFE_MODE_NONE;
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(QL_MSG(safe_mode_header));
    ql_rom_error_text_t message = plain_message(reason);
    if (message != nullptr) {
        serial_write_compressed(message);
    } else {
        serial_write_compressed(QL_MSG(safe_mode_crashed));
        bool listed = reason >= SAFE_MODE_FLASH_WRITE_FAIL && reason <= SAFE_MODE_SDK_FATAL_ERROR;
        serial_write_compressed(listed ? crash_messages[reason - SAFE_MODE_FLASH_WRITE_FAIL]
                                       : QL_MSG(safe_mode_unknown));
        serial_write_compressed(QL_MSG(safe_mode_file_issue));
        ql_print_str(&ql_sys_stdout_print, kIssueAddress);
    }
    serial_write_compressed(QL_MSG(safe_mode_press_reset));
}
