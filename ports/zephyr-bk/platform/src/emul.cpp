// The emulator registry: emulators add themselves before main; bus
// controllers and the simulator's controls look them up.
#include <cstring>

#include "platform/drivers/emul.h"
#include "platform/src/kernel_private.h"

namespace {

constexpr int kMaxEmulators = 16;
const struct emul *emulators[kMaxEmulators];
int emulator_count;

} // namespace

void emul_register(const struct emul *emul) {
    if (emulator_count == kMaxEmulators) {
        nsi_print_error_and_exit("too many device emulators");
    }
    emulators[emulator_count++] = emul;
}

const struct emul *emul_get_binding(const char *name) {
    for (int i = 0; i < emulator_count; i++) {
        if (name != nullptr && strcmp(emulators[i]->name, name) == 0) {
            return emulators[i];
        }
    }
    return nullptr;
}

const struct emul *emul_find_on_bus(const char *bus_name, bool (*fn)(const struct emul *emul, void *ctx), void *ctx) {
    for (int i = 0; i < emulator_count; i++) {
        if (strcmp(emulators[i]->bus_name, bus_name) == 0 && fn(emulators[i], ctx)) {
            return emulators[i];
        }
    }
    return nullptr;
}
