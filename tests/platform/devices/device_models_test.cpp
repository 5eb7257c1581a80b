// The watchdog counter and RTC emulator models, checked in simulated time:
// the RTC's unset state, its refusals and its counting; the watchdog's
// channel rules, error answers, and a callback channel's expiry postponed by
// feeding.  An application of its own; it prints each failed check and
// exits 1 then.  (Expiry without a callback resets the process: the board
// tests cover that.)
#include <cstdio>

#include "platform/app.h"
#include "platform/drivers/rtc.h"
#include "platform/drivers/watchdog.h"
#include "platform/kernel.h"
#include "platform/nsi.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

rtc_time date(int year, int mon, int mday, int hour, int min, int sec, int nsec) {
    return rtc_time{sec, min, hour, mday, mon - 1, year - 1900, 0, 0, 0, nsec};
}

void rtc_counts_simulated_time(void) {
    const struct device *rtc = device_get_binding("rtc");
    rtc_time t;
    CHECK_EQ(rtc_get_time(rtc, &t), -ENODATA);
    const rtc_time refused[] = {
        date(2023, 2, 29, 0, 0, 0, 0),  date(2024, 13, 1, 0, 0, 0, 0), date(1969, 12, 31, 0, 0, 0, 0),
        date(2024, 1, 1, 24, 0, 0, 0),  date(2024, 1, 1, 0, 0, 60, 0), date(2024, 1, 0, 0, 0, 0, 0),
        date(2024, 1, 1, 0, 0, 0, 1000000000),
    };
    for (const rtc_time &bad : refused) {
        CHECK_EQ(rtc_set_time(rtc, &bad), -EINVAL);
    }
    CHECK_EQ(rtc_get_time(rtc, &t), -ENODATA);
    rtc_time leap_eve = date(2024, 2, 29, 23, 59, 59, 500000000);
    CHECK_EQ(rtc_set_time(rtc, &leap_eve), 0);
    k_sleep(K_MSEC(600));
    CHECK_EQ(rtc_get_time(rtc, &t), 0);
    CHECK_EQ(t.tm_year, 124);
    CHECK_EQ(t.tm_mon, 2);
    CHECK_EQ(t.tm_mday, 1);
    CHECK_EQ(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec, 0);
    CHECK_EQ(t.tm_wday, 5);  // a Friday
    CHECK_EQ(t.tm_yday, 60);
    CHECK_EQ(t.tm_isdst, -1);
    CHECK_EQ(t.tm_nsec, 100000000);
}

int expiries;
uint64_t expired_at_us;
void count_expiry(const struct device *dev, int channel_id) {
    expiries++;
    expired_at_us = nsi_hws_get_time();
}

void watchdog_channels(void) {
    const struct device *wdt = device_get_binding("wdt-counter");
    CHECK_EQ(wdt != nullptr, true);
    wdt_timeout_cfg windowed = {{5, 50}, count_expiry, WDT_FLAG_RESET_NONE};
    wdt_timeout_cfg zero = {{0, 0}, count_expiry, WDT_FLAG_RESET_NONE};
    CHECK_EQ(wdt_install_timeout(wdt, &windowed), -EINVAL);
    CHECK_EQ(wdt_install_timeout(wdt, &zero), -EINVAL);
    CHECK_EQ(wdt_setup(wdt, 0), -EINVAL);
    CHECK_EQ(wdt_disable(wdt), -EFAULT);
    CHECK_EQ(wdt_feed(wdt, 0), -EINVAL);

    wdt_timeout_cfg cfg = {{0, 50}, count_expiry, WDT_FLAG_RESET_SOC};
    for (int channel = 0; channel < 4; channel++) {
        CHECK_EQ(wdt_install_timeout(wdt, &cfg), channel);
    }
    CHECK_EQ(wdt_install_timeout(wdt, &cfg), -ENOMEM);
    CHECK_EQ(wdt_disable(wdt), -EFAULT);  // installed, not running: nothing to stop, channels kept
    CHECK_EQ(wdt_setup(wdt, WDT_OPT_PAUSE_IN_SLEEP), -ENOTSUP);
    CHECK_EQ(wdt_setup(wdt, 0), 0);
    CHECK_EQ(wdt_setup(wdt, 0), -EBUSY);
    CHECK_EQ(wdt_install_timeout(wdt, &cfg), -EBUSY);
    CHECK_EQ(wdt_disable(wdt), 0);
    CHECK_EQ(wdt_feed(wdt, 0), -EINVAL);  // disabling forgets the channels

    // One channel fed after 30 ms expires 50 ms after the feed, once.
    CHECK_EQ(wdt_install_timeout(wdt, &cfg), 0);
    uint64_t start = nsi_hws_get_time();
    CHECK_EQ(wdt_setup(wdt, 0), 0);
    k_busy_wait(30000);
    CHECK_EQ(wdt_feed(wdt, 0), 0);
    k_busy_wait(30000);
    CHECK_EQ(expiries, 0);
    k_sleep(K_MSEC(200));
    CHECK_EQ(expiries, 1);
    CHECK_EQ(expired_at_us - start, 80000);
    // Fed again it counts down again; disabled it never fires.
    CHECK_EQ(wdt_feed(wdt, 0), 0);
    k_sleep(K_MSEC(100));
    CHECK_EQ(expiries, 2);
    CHECK_EQ(wdt_feed(wdt, 0), 0);
    CHECK_EQ(wdt_disable(wdt), 0);
    k_sleep(K_MSEC(100));
    CHECK_EQ(expiries, 2);
}

} // namespace

int app_main(void) {
    rtc_counts_simulated_time();
    watchdog_channels();
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
