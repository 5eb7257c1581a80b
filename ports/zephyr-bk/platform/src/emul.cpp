// The emulator registry: the program's emulators, gathered by the linker,
// and those attached at boot; bus controllers and the simulator's controls
// look them up.
#include <cstring>

#include "platform/drivers/emul.h"
#include "platform/src/kernel_private.h"

LINKER_SET_DECLARE(emul_records, const struct emul);

namespace {

constexpr int kMaxAttached = 4;
const struct emul *attached[kMaxAttached];
int attached_count;

// Calls f on each emulator until it answers true; answers that emulator.
template <typename F>
const struct emul *find_emulator(F f) {
    for (const struct emul *emul : LINKER_SET_ITEMS(emul_records)) {
        if (f(emul)) {
            return emul;
        }
    }
    for (int i = 0; i < attached_count; i++) {
        if (f(attached[i])) {
            return attached[i];
        }
    }
    return nullptr;
}

} // namespace

void emul_attach(const struct emul *emul) {
    if (attached_count == kMaxAttached) {
        nsi_print_error_and_exit("too many device emulators");
    }
    attached[attached_count++] = emul;
}

const struct emul *emul_get_binding(const char *name) {
    return find_emulator([&](const struct emul *emul) { return name != nullptr && strcmp(emul->name, name) == 0; });
}

const struct emul *emul_find_on_bus(const char *bus_name, bool (*fn)(const struct emul *emul, void *ctx), void *ctx) {
    return find_emulator(
        [&](const struct emul *emul) { return strcmp(emul->bus_name, bus_name) == 0 && fn(emul, ctx); });
}
