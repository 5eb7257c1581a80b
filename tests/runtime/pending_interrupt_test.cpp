// A Ctrl-C made pending before a native call that no bytecode separates
// from it: a call whose length the program sizes must raise it from inside
// (a turn of its own loop, or of the zeroing of its new memory) rather than
// return.  (Over SIGINT, how soon it does is a figure of
// bench/interrupt_latency; here the turn itself is checked, with no race.)
#include <cstring>
#include <functional>

#include "py/loopcheck.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/parsecompile.h"
#include "tests/runtime/runtime_helpers.h"
#include "tools/bk-core/core_host.h"

class PendingInterrupt : public testing::Test {
protected:
    void SetUp() override { core_host_start(32 * 1024 * 1024, 16 * 1024 * 1024, 4096); }
    void TearDown() override {
        QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
        core_host_stop();
    }
    // Runs src with `names` as globals and locals; answers what it raised
    // (null when nothing).
    static ql_obj_t run_in(ql_obj_t names, const char *src) {
        return catch_exception([&] {
            ql_parse_compile_execute(ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, src, strlen(src), 0),
                                     QL_PARSE_FILE_INPUT, ql_obj_to_ptr<ql_obj_dict_t>(names),
                                     ql_obj_to_ptr<ql_obj_dict_t>(names));
        });
    }
    // Runs src with a dict of its own as globals and locals; answers it.
    static ql_obj_t run(const char *src) {
        ql_obj_t names = ql_obj_new_dict(4);
        ql_obj_t exc = run_in(names, src);
        EXPECT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
        return names;
    }
};

static ql_obj_t name(ql_obj_t names, const char *key) {
    return ql_obj_dict_get(names, QL_OBJ_NEW_QSTR(q(key)));
}

// ulab's arrays here are short enough (100 000 items, 400 kB) that their
// results are zeroed at once: only the element loop can take the turn.
static const char *const kArrays =
    "from ulab import numpy as np\n"
    "a = np.ones(100_000)\n"
    "b = np.ones(100_000, dtype=np.uint8)\n"
    "column = np.ones((100_000, 1))\n"
    "short = np.ones((20_000, 1))\n"
    "xp = np.linspace(0, 1, 10)\n";

TEST_F(PendingInterrupt, SizedCallsRaiseItFromInside) {
    ql_obj_t names = run(kArrays);
    ql_obj_t np = name(names, "np");
    auto np_fn = [&](const char *fn) { return ql_load_attr(np, q(fn)); };
    const struct {
        const char *what;
        std::function<void()> call;
    } rows[] = {
        {"a universal function", [&] { call(np_fn("sin"), {name(names, "a")}); }},
        {"a universal function over a column", [&] { call(np_fn("exp"), {name(names, "column")}); }},
        {"a float operator", [&] { ql_binary_op(QL_BINARY_OP_ADD, name(names, "a"), name(names, "a")); }},
        {"an in-place operator", [&] { ql_binary_op(QL_BINARY_OP_INPLACE_MULTIPLY, name(names, "a"), small(2)); }},
        {"an integer operator", [&] { ql_binary_op(QL_BINARY_OP_TRUE_DIVIDE, name(names, "b"), name(names, "b")); }},
        {"a broadcast operator", [&] { ql_binary_op(QL_BINARY_OP_SUBTRACT, name(names, "short"), name(names, "xp")); }},
        {"a negation", [&] { ql_unary_op(QL_UNARY_OP_NEGATIVE, name(names, "b")); }},
        {"interp", [&] { call(np_fn("interp"), {name(names, "a"), name(names, "xp"), name(names, "xp")}); }},
        // Memory a program sizes: zeroed in steps, each a turn.
        {"bytes of n zeros", [] { call(QL_OBJ_FROM_PTR(&ql_type_bytes), {small(4 * 1024 * 1024)}); }},
        {"a tuple of n items", [] { ql_obj_new_tuple(1024 * 1024, nullptr); }},
        {"a raw block", [] { m_malloc(4 * 1024 * 1024); }},
    };
    for (const auto &row : rows) {
        // A full count, as long after the interrupt came: the turns of the
        // call and its conversions (a unit each) do not check, only a loop
        // that counts its work does.
        ql_sched_keyboard_interrupt();
        ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;
        EXPECT_EQ(exc_type(catch_exception(row.call)), "KeyboardInterrupt") << row.what;
        QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    }
}

// A digest, a cipher, a checksum and an inflater over a megabyte: each
// turns between the pieces of its work.
TEST_F(PendingInterrupt, DigestsCiphersAndChecksumsRaiseItFromInside) {
    ql_obj_t names = run("import aesio, binascii, hashlib, zlib\n"
                         "data = bytes(1 << 20)\n"
                         "out = bytearray(1 << 20)\n"
                         "sha = hashlib.new('sha256')\n"
                         "cbc = aesio.AES(b'k' * 16, aesio.MODE_CBC, b'i' * 16)\n"
                         "ctr = aesio.AES(b'k' * 16, aesio.MODE_CTR, b'i' * 16)\n"
                         // A megabyte of zeros in raw deflate, made by the host's zlib.
                         "packed = bytes.fromhex('edc13101000000c2a0f54f6d085fa0') + bytes(1016) + b'\\x3e\\x03'\n");
    ql_obj_t data = name(names, "data"), out = name(names, "out");
    auto attr = [&](const char *obj, const char *a) { return ql_load_attr(name(names, obj), q(a)); };
    const struct {
        const char *what;
        std::function<void()> call;
    } rows[] = {
        {"sha256 update", [&] { call(attr("sha", "update"), {data}); }},
        {"CBC encrypt_into", [&] { call(attr("cbc", "encrypt_into"), {data, out}); }},
        {"CBC decrypt_into", [&] { call(attr("cbc", "decrypt_into"), {data, out}); }},
        {"CTR encrypt_into", [&] { call(attr("ctr", "encrypt_into"), {data, out}); }},
        {"crc32", [&] { call(attr("binascii", "crc32"), {data}); }},
        {"decompress", [&] { call(attr("zlib", "decompress"), {name(names, "packed"), small(-15)}); }},
    };
    for (const auto &row : rows) {
        ql_sched_keyboard_interrupt();
        ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;
        EXPECT_EQ(exc_type(catch_exception(row.call)), "KeyboardInterrupt") << row.what;
        QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    }
    // A stopped call leaves the state it works on as it was before it: the
    // digest and the chaining values go on as if it had not been made.
    const char *check = "import aesio, hashlib\n"
                        "def first_block(aes, mode):\n"
                        "    got, fresh = bytearray(16), bytearray(16)\n"
                        "    aes.encrypt_into(b'p' * 16, got)\n"
                        "    aesio.AES(b'k' * 16, mode, b'i' * 16).encrypt_into(b'p' * 16, fresh)\n"
                        "    return got == fresh\n"
                        "same = [sha.digest() == hashlib.new('sha256').digest(),\n"
                        "        first_block(cbc, aesio.MODE_CBC), first_block(ctr, aesio.MODE_CTR)]\n";
    ql_obj_t exc = run_in(names, check);
    ASSERT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
    EXPECT_EQ(repr(name(names, "same")), "[True, True, True]") << "sha256, CBC, CTR after the stopped calls";
}

// Ctrl-C typed while a native call runs: it lands after the call's last
// check, and the call returns.
static ql_obj_t ctrl_c_lands(ql_obj_t arg) {
    ql_sched_keyboard_interrupt();
    return arg;
}
static QL_DEFINE_CONST_FUN_OBJ_1(ctrl_c_lands_obj, ctrl_c_lands);

// A Ctrl-C that lands while a `with` statement's manager is made (a file's
// open, its write lock taken), or in a block that then raises or is left by
// a jump, is raised where the manager's __exit__ still runs: a manager
// dropped on the way would keep what it holds until it is collected.
TEST_F(PendingInterrupt, WithBlocksExitWhereverItLands) {
    ql_obj_t names = ql_obj_new_dict(4);
    ql_obj_dict_store(names, QL_OBJ_NEW_QSTR(q("ctrl_c_lands")), QL_OBJ_FROM_PTR(&ctrl_c_lands_obj));
    const char *src = "class M:\n"
                      "    def __init__(self):\n"
                      "        self.log = []\n"
                      "    def __enter__(self):\n"
                      "        return self\n"
                      "    def __exit__(self, *exc):\n"
                      "        self.log.append('exit')\n"
                      "rows = []\n"
                      "for where in ('made', 'raised', 'left'):\n"
                      "    m = M()\n"
                      "    try:\n"
                      "        if where == 'made':\n"
                      "            with ctrl_c_lands(m):\n"
                      "                pass\n"
                      "        elif where == 'raised':\n"
                      "            with m:\n"
                      "                ctrl_c_lands(None)\n"
                      "                raise ValueError\n"
                      "        else:\n"
                      "            for _ in (1,):\n"
                      "                with m:\n"
                      "                    ctrl_c_lands(None)\n"
                      "                    break\n"
                      "    except BaseException as e:\n"
                      "        m.log.append(type(e).__name__)\n"
                      "    rows.append((where, m.log))\n";
    ql_obj_t exc = run_in(names, src);
    ASSERT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
    EXPECT_EQ(repr(name(names, "rows")),
              "[('made', ['exit', 'KeyboardInterrupt']), ('raised', ['exit', 'KeyboardInterrupt']), "
              "('left', ['exit', 'KeyboardInterrupt'])]");
}

TEST_F(PendingInterrupt, AllocationsThatMustNotRaiseKeepItPending) {
    ql_sched_keyboard_interrupt();
    ql_obj_t exc = catch_exception([] {
        EXPECT_NE(m_malloc_maybe(4 * 1024 * 1024), nullptr);
        EXPECT_NE(m_malloc(64 * 1024), nullptr) << "a short block has no turn";
    });
    EXPECT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
    EXPECT_TRUE(ql_hal_is_interrupted());
}

TEST_F(PendingInterrupt, BlocksZeroedInStepsAreZeroWhole) {
    // The first fit puts the second block where the first, written over,
    // was; an odd size leaves a part of a last block.
    const size_t n = 3 * 1024 * 1024 + 5;
    uint8_t *first = static_cast<uint8_t *>(m_malloc(n));
    memset(first, 0xab, gc_nbytes(first));
    m_free(first);
    uint8_t *second = static_cast<uint8_t *>(m_malloc(n));
    ASSERT_EQ(second, first);
    size_t whole = gc_nbytes(second);
    for (size_t i = 0; i < whole; i++) {
        ASSERT_EQ(second[i], 0) << "byte " << i << " of " << whole;
    }
}
