// Runs every test on a thread whose stack lies in the low memory region, as
// the interpreter requires, with a fresh heap per test.
#include "tests/core/core_fixture.h"

#include "shared/runtime/lowmem.h"
#include "tools/bk-core/core_host.h"

void CoreTest::SetUp() {
    core_host_start(kPortHeap, kHeap, kPystack);
}

void CoreTest::TearDown() {
    core_host_stop();
}

static void string_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

ql_print_t string_sink(std::string *out) {
    return ql_print_t{out, string_strn};
}

std::string print_to_string(ql_obj_t o, ql_print_kind_t kind) {
    std::string out;
    ql_print_t print = string_sink(&out);
    ql_obj_print_helper(&print, o, kind);
    return out;
}

std::string exception_text(ql_obj_t exc, ql_int_t limit) {
    std::string out;
    ql_print_t print = string_sink(&out);
    ql_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

static int run_tests(void *arg) {
    (void)arg;
    return RUN_ALL_TESTS();
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    return lowmem_run_on_low_stack(run_tests, nullptr, 8 * 1024 * 1024);
}
