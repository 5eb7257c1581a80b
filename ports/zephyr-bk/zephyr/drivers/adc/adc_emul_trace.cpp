// ADC replay: each conversion of channel n of the emulated ADC reads the
// input trace's "adc.n" counter track (millivolts) at the conversion's
// simulated time.  Negative levels read as 0 mV; without an input trace, or
// before a track's first value, a channel reads 0 mV.
#include <cstdio>

#include "platform/drivers/adc_emul.h"
#include "platform/logging.h"
#include "platform/nsi.h"
#include "zephyr/native_sim/nsi_perfetto_trace.h"

LOG_MODULE_REGISTER(adc_emul_trace);

int adc_emul_trace_read(const struct device *dev, unsigned int chan, void *data, uint32_t *result) {
    char name[16];
    snprintf(name, sizeof(name), "adc.%u", chan);
    int64_t value;
    *result = 0;
    if (nsi_perfetto_trace_get_counter_int(name, nsi_hws_get_time() * 1000, &value) && value > 0) {
        *result = value > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)value;
    }
    return 0;
}

int adc_emul_trace_init(void) {
    const struct device *adc = device_get_binding("adc");
    if (adc == nullptr) {
        LOG_WRN("emulated ADC not ready; trace inputs disabled");
        return 0;
    }
    for (unsigned chan = 0; chan < ADC_EMUL_CHANNELS; chan++) {
        int ret = adc_emul_value_func_set(adc, chan, adc_emul_trace_read, nullptr);
        if (ret != 0) {
            LOG_WRN("failed to wire channel %u to the input trace: %d", chan, ret);
        }
    }
    return 0;
}
SYS_INIT(adc_emul_trace_init, INIT_APPLICATION, 0);
