// The device-model tests run as the application of a simulated board: main
// strips GoogleTest's flags, moves into a private temporary directory (the
// file-backed I2S devices' default files land there), adds the options the
// models need (unpaced, earless, the WAV capture in that directory) and
// boots the platform, whose main thread runs the tests in simulated time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app.h"
#include "tests/platform/devices/device_test.h"

int nsi_main(int argc, char *argv[]);

#ifdef BK_SANITIZE
// Test discovery runs the binary outside CTest's environment.
extern "C" const char *__asan_default_options(void) {
    return "detect_leaks=0:detect_stack_use_after_return=0";
}
#endif

namespace {

std::string temp_dir;

void remove_temp_dir(void) {
    std::error_code error;
    std::filesystem::remove_all(temp_dir, error);
}

} // namespace

std::string device_test_path(const char *name) {
    return temp_dir + "/" + name;
}

int app_main(void) {
    return RUN_ALL_TESTS();
}

int main(int argc, char *argv[]) {
    testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/bk-devices-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
        perror("temporary directory");
        return 1;
    }
    temp_dir = pattern;
    atexit(remove_temp_dir);
    static std::string options[] = {"-no-rt", "-i2s_earless", "-i2s_capture=" + device_test_path("capture.wav"),
                                    "-flash=" + device_test_path("flash.bin")};
    static std::vector<char *> args(argv, argv + argc);
    for (std::string &option : options) {
        args.insert(args.begin() + 1, option.data());
    }
    args.push_back(nullptr);
    return nsi_main((int)args.size() - 1, args.data());
}
