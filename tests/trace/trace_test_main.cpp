// The trace tests run as the application of a simulated board: main strips
// GoogleTest's flags, names a trace file (unless the command line names one)
// and the flash image in a private temporary directory, and boots the
// platform, whose main thread runs the tests in simulated time (unpaced).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/nsi.h"
#include "tests/trace/trace_file.h"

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
    if (!temp_dir.empty() && std::filesystem::remove_all(temp_dir, error) == (std::uintmax_t)-1) {
        fprintf(stderr, "could not remove %s: %s\n", temp_dir.c_str(), error.message().c_str());
    }
}

} // namespace

const char *trace_test_dir(void) {
    return temp_dir.c_str();
}

int app_main(void) {
    return RUN_ALL_TESTS();
}

int main(int argc, char *argv[]) {
    testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/bk-trace-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    temp_dir = pattern;
    atexit(remove_temp_dir);  // also after --help and test listing, which end without exit hooks
    static std::string trace_path = temp_dir + "/trace.pftrace";
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i] + strspn(argv[i], "-");
        if (strncmp(name, "trace-file", 10) == 0 && (name[10] == '=' || name[10] == ':')) {
            trace_path = name + 11;
        }
    }
    // The board's flash image goes with the trace, never into the caller's
    // directory.
    static std::string options[] = {"-no-rt", "-trace-file=" + trace_path, "-flash=" + temp_dir + "/flash.bin"};
    static std::vector<char *> args(argv, argv + argc);
    for (std::string &option : options) {
        args.insert(args.begin() + 1, option.data());
    }
    args.push_back(nullptr);
    trace_file_set_path(trace_path.c_str());
    return nsi_main((int)args.size() - 1, args.data());
}
