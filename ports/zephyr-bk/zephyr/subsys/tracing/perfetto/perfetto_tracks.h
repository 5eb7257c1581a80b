// Every track uuid of the trace, in one table.
//
// Each writer of the trace (the kernel hooks, the device track modules, the
// collected heap, the port heap, the PWM emulator) takes its uuids from the
// constants here, so that no two tracks can share one.  `perfetto_uuid_ranges`
// lists every range; the ranges are checked disjoint at compile time.
#pragma once
#include <cstddef>
#include <cstdint>

// Fixed tracks of the tree.
constexpr uint64_t PERFETTO_UUID_PROCESS = 1;   // "Zephyr", instants "Idle"
constexpr uint64_t PERFETTO_UUID_ISR = 2;       // "ISR" slices
constexpr uint64_t PERFETTO_UUID_TRACE = 3;     // "Trace": GPIO and PWM groups
constexpr uint64_t PERFETTO_UUID_EMULATED = 4;  // "Emulated": UART, I2S, DAC groups
constexpr uint64_t PERFETTO_UUID_UART = 5;
constexpr uint64_t PERFETTO_UUID_I2S = 6;
constexpr uint64_t PERFETTO_UUID_DAC = 7;

// A thread's track is its kernel record's address plus this.  Every record
// lies below 1 GiB (the executable is not position independent and thread
// stacks and heaps come from the low memory region), above the executable's
// load address.
constexpr uint64_t PERFETTO_THREAD_UUID_OFFSET = 0x1000;
constexpr uint64_t PERFETTO_THREAD_ADDRESS_MIN = 0x400000;
constexpr uint64_t PERFETTO_THREAD_ADDRESS_END = (uint64_t)1 << 30;

// GPIO: pin p of "gpio_emul" at the base plus p, the port's group apart.
constexpr uint64_t PERFETTO_UUID_GPIO_PIN_BASE = 0x2900;
constexpr unsigned PERFETTO_GPIO_PINS = 32;
constexpr uint64_t PERFETTO_UUID_GPIO_GROUP = 0x2A00;

// UART n: its group at the base plus 4n, TX and RX right after it.
constexpr uint64_t PERFETTO_UUID_UART_BASE = 8300;
constexpr unsigned PERFETTO_UART_COUNT = 2;

// Heap counters: the group "Brasswick", the collected heap and the port heap.
constexpr uint64_t PERFETTO_UUID_HEAP_GROUP = 0x3000;
constexpr uint64_t PERFETTO_UUID_VM_HEAP = 0x3001;
constexpr uint64_t PERFETTO_UUID_OUTER_HEAP = 0x3002;

// I2S "i2s_sdl": left, right, then the group.  (Kept clear of the heap
// tracks, which once shared these numbers.)
constexpr uint64_t PERFETTO_UUID_I2S_BASE = 0x3100;

// DAC channel n at the base plus n, the group after the eight channels.
constexpr uint64_t PERFETTO_UUID_DAC_BASE = 0x4000;
constexpr unsigned PERFETTO_DAC_CHANNELS = 8;
constexpr uint64_t PERFETTO_UUID_DAC_GROUP = 0x4008;

// PWM: the group, then period and pulse of channel n at +1 + 2n and +2 + 2n.
constexpr uint64_t PERFETTO_UUID_PWM_GROUP = 0x50000000;
constexpr unsigned PERFETTO_PWM_CHANNELS = 32;

constexpr uint64_t perfetto_gpio_pin_uuid(unsigned pin) {
    return PERFETTO_UUID_GPIO_PIN_BASE + pin;
}
constexpr uint64_t perfetto_uart_uuid(unsigned port) {
    return PERFETTO_UUID_UART_BASE + 4 * (uint64_t)port;
}
constexpr uint64_t perfetto_dac_channel_uuid(unsigned channel) {
    return PERFETTO_UUID_DAC_BASE + channel;
}
constexpr uint64_t perfetto_pwm_period_uuid(unsigned channel) {
    return PERFETTO_UUID_PWM_GROUP + 1 + 2 * (uint64_t)channel;
}
constexpr uint64_t perfetto_pwm_pulse_uuid(unsigned channel) {
    return PERFETTO_UUID_PWM_GROUP + 2 + 2 * (uint64_t)channel;
}

// One row per owner: the uuids [first, first + count) are its alone.
struct perfetto_uuid_range {
    const char *owner;
    uint64_t first;
    uint64_t count;
};

constexpr perfetto_uuid_range perfetto_uuid_ranges[] = {
    {"process", PERFETTO_UUID_PROCESS, 1},
    {"isr", PERFETTO_UUID_ISR, 1},
    {"trace group", PERFETTO_UUID_TRACE, 1},
    {"emulated group", PERFETTO_UUID_EMULATED, 1},
    {"uart group", PERFETTO_UUID_UART, 1},
    {"i2s group", PERFETTO_UUID_I2S, 1},
    {"dac group", PERFETTO_UUID_DAC, 1},
    {"gpio pins", PERFETTO_UUID_GPIO_PIN_BASE, PERFETTO_GPIO_PINS},
    {"gpio group", PERFETTO_UUID_GPIO_GROUP, 1},
    {"uart tracks", PERFETTO_UUID_UART_BASE, 4 * PERFETTO_UART_COUNT},
    {"heap tracks", PERFETTO_UUID_HEAP_GROUP, 3},
    {"i2s tracks", PERFETTO_UUID_I2S_BASE, 3},
    {"dac channels", PERFETTO_UUID_DAC_BASE, PERFETTO_DAC_CHANNELS},
    {"dac group", PERFETTO_UUID_DAC_GROUP, 1},
    {"threads", PERFETTO_THREAD_ADDRESS_MIN + PERFETTO_THREAD_UUID_OFFSET,
     PERFETTO_THREAD_ADDRESS_END - PERFETTO_THREAD_ADDRESS_MIN},
    {"pwm tracks", PERFETTO_UUID_PWM_GROUP, 1 + 2 * (uint64_t)PERFETTO_PWM_CHANNELS},
};

// The row that holds `uuid`, or null.
constexpr const perfetto_uuid_range *perfetto_uuid_owner(uint64_t uuid) {
    for (const perfetto_uuid_range &range : perfetto_uuid_ranges) {
        if (uuid >= range.first && uuid - range.first < range.count) {
            return &range;
        }
    }
    return nullptr;
}

constexpr bool perfetto_uuid_ranges_disjoint(void) {
    for (const perfetto_uuid_range &a : perfetto_uuid_ranges) {
        for (const perfetto_uuid_range &b : perfetto_uuid_ranges) {
            if (&a != &b && a.first < b.first + b.count && b.first < a.first + a.count) {
                return false;
            }
        }
    }
    return true;
}
static_assert(perfetto_uuid_ranges_disjoint(), "two trace tracks share a uuid");
