// The emitter's encodings: small-int operands, the prelude's signature and
// size fields, short and long jumps, the line-number table, operator
// sequences and the module's constant table.
#include <gtest/gtest.h>

#include "tests/vm/vm_helpers.h"

// Modules under construction live on the test's own stack, which the
// collector scans, never in the fixture object.
class EmitTest : public CoreTest {};

// The opcode bytes of a parameterless scope with the given body.
template <class F>
static std::vector<uint8_t> emit_ops(TestModule &m, F body) {
    // Locals and positional parameters are both 0, so the opcodes come from the body alone. m.emit
    // is still needed to find where they start, so the bytes have to be taken from the module that
    // emitted them.
    scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, body);
    return opcode_bytes(rc, m.emit);
}

static std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    // Two digits, a space and the terminating NUL fill the four bytes exactly.
    char buf[4];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof(buf), "%02X ", b);
        out += buf;
    }
    return out;
}

// Values from -16 to 47 fit in the opcode itself as 0x80 plus the value: 47 gives 0xAF and -16
// gives 0x70. Others follow 0x22 in groups of seven bits, highest first, with the top bit set on
// all but the last byte. Bit 6 of the first group is the sign, which is why 100 (0x64) needs a
// leading 0x80, while 63 does not. For 200 the groups are 1 and 72, hence 0x81 0x48; for -200 they
// are -2 and 56, hence 0xFE 0x38.
TEST_F(EmitTest, SmallIntOperandsUseTheShortestEncodingAndRunBackToTheirValue) {
    TestModule m;
    test_module_init(&m);
    struct Case {
        ql_int_t value;
        std::vector<uint8_t> ops;
    };
    const Case cases[] = {
        {100, {0x22, 0x80, 0x64}},  {-100, {0x22, 0xFF, 0x1C}}, {200, {0x22, 0x81, 0x48}},
        {-200, {0x22, 0xFE, 0x38}}, {-16, {0x70}},              {47, {0xAF}},
        {-17, {0x22, 0x6F}},        {48, {0x22, 0x30}},         {63, {0x22, 0x3F}},
        {64, {0x22, 0x80, 0x40}},   {-64, {0x22, 0x40}},        {-65, {0x22, 0xFF, 0x3F}},
        {QL_SMALL_INT_MAX, {0x22, 0x83, 0xFF, 0xFF, 0xFF, 0x7F}},
        {QL_SMALL_INT_MIN, {0x22, 0xFC, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        test_module_init(&m);
        scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 0, 0);
        const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
            ql_emit_bc_load_const_small_int(e, c.value);
            ql_emit_bc_return_value(e);
        });
        std::vector<uint8_t> expected = c.ops;
        expected.push_back(QL_BC_RETURN_VALUE);
        // The comparison goes through hex so that a failure shows readable bytes. Running the same
        // code afterwards checks the decoder independently of the expected bytes, as a table that
        // merely agreed with a faulty emitter would not.
        EXPECT_EQ(hex(opcode_bytes(rc, m.emit)), hex(expected)) << "value " << c.value;
        test_module_finish(&m);
        ql_obj_t result = run_code(&m, rc);
        EXPECT_EQ(QL_OBJ_SMALL_INT_VALUE(result), c.value) << "the interpreter decodes another value";
    }
}

// The stored number is n_state - 1. Sixteen locals and the single stack slot for the constant make
// 17 state words, so 16 is stored, the first value whose set bit falls outside the first byte.
TEST_F(EmitTest, SignatureOfSeventeenStateWordsTakesASecondByte) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 16, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_load_const_small_int(e, 1);
        ql_emit_bc_return_value(e);
    });
    const uint8_t *code = rc->fun_data;
    EXPECT_EQ(code[0], 0x80) << "n_state - 1 = 16 has no bits in the first byte, and a byte follows";
    EXPECT_EQ(code[1], 0x10) << "bit 4 of the second byte is bit 4 of n_state - 1";
    ql_bc_signature_t sig;
    // The decoder moves the pointer it is given, so it works on a copy and code keeps pointing at
    // the first byte.
    const uint8_t *ip = code;
    ql_bc_decode_signature(&ip, &sig);
    EXPECT_EQ(sig.n_state, 17u);
}

// The encoders hand out their result byte by byte through this callback; env is the address of the
// vector that gathers it.
static void collect(void *env, uint8_t b) {
    static_cast<std::vector<uint8_t> *>(env)->push_back(b);
}

// The first byte carries six bits of n_info above one bit of n_cell, and so does each following
// byte, with the top bit telling that another follows. 5000 splits into 8 + 14 * 64 + 1 * 4096,
// and n_cell 3 gives one bit to each of the first two bytes: 0x80 + 16 + 1 = 0x91, 0x80 + 28 + 1 =
// 0x9D, then 0x02.
TEST(BytecodeFormat, SizeAndSignatureFieldsRoundTrip) {
    struct SizeCase {
        size_t n_info, n_cell;
        std::vector<uint8_t> bytes;
    };
    const SizeCase sizes[] = {
        {64, 0, {0x80, 0x02}}, {63, 1, {0x7F}}, {0, 0, {0x00}}, {0, 2, {0x80, 0x01}}, {5000, 3, {0x91, 0x9D, 0x02}},
    };
    for (const SizeCase &c : sizes) {
        std::vector<uint8_t> out;
        ql_bc_encode_size(&out, collect, c.n_info, c.n_cell);
        EXPECT_EQ(hex(out), hex(c.bytes)) << "n_info " << c.n_info << " n_cell " << c.n_cell;
        const uint8_t *p = out.data();
        size_t n_info, n_cell;
        ql_bc_decode_size(&p, &n_info, &n_cell);
        EXPECT_EQ(n_info, c.n_info);
        EXPECT_EQ(n_cell, c.n_cell);
        // The decoder has to consume exactly the bytes written, otherwise whatever follows the
        // field would be read from the wrong place.
        EXPECT_EQ(p, out.data() + out.size());
    }
    const ql_bc_signature_t sigs[] = {
        {1, 0, 0, 0, 0, 0}, {17, 1, 0x1f, 3, 0, 2}, {300, 9, 0x05, 40, 7, 33}, {65535, 255, 0x12, 255, 255, 255},
    };
    // No byte values are given for signatures: a set passes if the six fields come back unchanged
    // and the decoder ends where the encoder did.
    for (const ql_bc_signature_t &sig : sigs) {
        std::vector<uint8_t> out;
        ql_bc_encode_signature(&out, collect, &sig);
        ql_bc_signature_t back;
        const uint8_t *p = out.data();
        ql_bc_decode_signature(&p, &back);
        EXPECT_EQ(back.n_state, sig.n_state);
        EXPECT_EQ(back.n_exc_stack, sig.n_exc_stack);
        EXPECT_EQ(back.scope_flags, sig.scope_flags);
        EXPECT_EQ(back.n_pos_args, sig.n_pos_args);
        EXPECT_EQ(back.n_kwonly_args, sig.n_kwonly_args);
        EXPECT_EQ(back.n_def_pos_args, sig.n_def_pos_args);
        EXPECT_EQ(p, out.data() + out.size()) << "the decoder stops at the last byte";
    }
}

// Filler of exactly n opcode bytes that leaves the stack as it was.
static void filler(emit_t *e, size_t n) {
    // The building block below is two bytes long, so an odd length is first made even with a
    // three-byte one. 48 is the smallest positive value that needs an operand byte. An odd n must
    // be at least 3, because n is unsigned and 1 - 3 would wrap to a huge count.
    if (n % 2 == 1) {
        ql_emit_bc_load_const_small_int(e, 48);  // two bytes
        ql_emit_bc_pop_top(e);
        n -= 3;
    }
    for (; n > 0; n -= 2) {
        ql_emit_bc_load_null(e);
        ql_emit_bc_pop_top(e);
    }
}

// Each case puts n filler bytes between a jump and its label, on either side of the limit.
// Backward, 62 filler bytes and a two-byte jump give -64, the lowest short offset. Forward, the
// label still counts the jump's longer form, so 62 is judged as 63 and fits, while 63 is judged as
// 64 and does not. The conditional jump has an unsigned offset, which moves its limit to 126 + 1 =
// 127.
TEST_F(EmitTest, JumpsTakeTheShortFormExactlyWhenTheOffsetFits) {
    TestModule m;
    test_module_init(&m);
    struct Case {
        uint8_t opcode;
        bool backward;
        size_t filler;
        bool is_short;
    };
    const Case cases[] = {
        // Labels ahead are placed with the previous pass's offsets, in which
        // the jump itself still had its long form.
        {QL_BC_JUMP, false, 62, true},  {QL_BC_JUMP, false, 63, false},
        {QL_BC_JUMP, true, 62, true},   {QL_BC_JUMP, true, 63, false},  // offsets -64 and -65
        {QL_BC_JUMP, true, 58, true},   {QL_BC_JUMP, true, 98, false},  // loop bodies of 60 and 100 bytes
        {QL_BC_JUMP_IF_TRUE_OR_POP, false, 126, true},
        {QL_BC_JUMP_IF_TRUE_OR_POP, false, 127, false},
    };
    for (const Case &c : cases) {
        test_module_init(&m);
        std::vector<uint8_t> ops = emit_ops(m, [&](emit_t *e) {
            if (c.backward) {
                ql_emit_bc_label_assign(e, 0);
                filler(e, c.filler);
                ql_emit_bc_jump(e, 0);
                ql_emit_bc_label_assign(e, 1);
            } else if (c.opcode == QL_BC_JUMP) {
                ql_emit_bc_jump(e, 0);
                // Code after an unconditional jump counts as unreachable until a label is placed.
                // Without this unused label the filler would be dropped and the distance would be
                // lost.
                ql_emit_bc_label_assign(e, 1);
                filler(e, c.filler);
                ql_emit_bc_label_assign(e, 0);
            } else {
                ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_TRUE);
                ql_emit_bc_jump_if_or_pop(e, true, 0);
                filler(e, c.filler);
                ql_emit_bc_label_assign(e, 0);
                // The taken jump keeps its value on the stack, whereas falling through pops it.
                // The emitter has followed only the second path, so its depth is raised by one
                // here before the pop.
                ql_emit_bc_adjust_stack_size(e, 1);
                ql_emit_bc_pop_top(e);
            }
            ql_emit_bc_load_const_small_int(e, 7);
            ql_emit_bc_return_value(e);
        });
        // Position of the jump's opcode: behind the filler when the label comes first, at 0 for
        // the plain forward jump, and at 1 for the conditional one, which follows the one-byte
        // load of True.
        size_t at = c.backward ? c.filler : (c.opcode == QL_BC_JUMP ? 0 : 1);
        ASSERT_EQ(ops[at], c.opcode);
        const uint8_t *p = &ops[at + 1];
        ql_int_t offset = ql_decode_jump(c.opcode, &p);
        EXPECT_EQ(p - &ops[at + 1] == 1, c.is_short) << "filler " << c.filler << " opcode " << (int)c.opcode;
        // Offsets count from the byte after the operand, where p now stands. With 62 filler bytes
        // backward, p is at 64 and the offset is -64, which leads to 0; the unsigned addition
        // wraps round to the right result.
        size_t target = (size_t)(p - ops.data()) + offset;
        size_t expected = c.backward ? 0 : (size_t)(p - ops.data()) + c.filler;
        EXPECT_EQ(target, expected) << "the jump lands elsewhere; filler " << c.filler;
    }
}

// A clear top bit marks the one-byte form. In the long form the low seven bits come first and the
// second byte counts 128s. The plain jump is signed by a bias, 64 in the short form and 16384 in
// the long one: 0xBF 0x7F is 63 + 127 * 128 - 16384 = -65. The loop opcode has no bias, so 0x80
// 0x01 is simply 128.
TEST(BytecodeFormat, JumpOffsetsDecodeInBothForms) {
    struct Case {
        uint8_t opcode;
        std::vector<uint8_t> bytes;
        ql_int_t offset;
    };
    const Case cases[] = {
        {QL_BC_JUMP, {0x00}, -64},           {QL_BC_JUMP, {0x7F}, 63},
        {QL_BC_JUMP, {0xBF, 0x7F}, -65},     {QL_BC_JUMP, {0xC0, 0x80}, 64},
        {QL_BC_JUMP, {0x80, 0x00}, -16384},  {QL_BC_JUMP, {0xFF, 0xFF}, 16383},
        {QL_BC_FOR_ITER, {0x7F}, 127},       {QL_BC_FOR_ITER, {0x80, 0x01}, 128},
        {QL_BC_FOR_ITER, {0xFF, 0xFF}, 32767},
    };
    for (const Case &c : cases) {
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(ql_decode_jump(c.opcode, &p), c.offset) << hex(c.bytes);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
}

TEST_F(EmitTest, ForwardJumpOverLongFillerRuns) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_jump(e, 0);
        ql_emit_bc_label_assign(e, 1);
        // A jump that fell through would return 1, so the result 7 proves that it was taken over
        // the whole 300 bytes, far beyond the short form's reach.
        ql_emit_bc_load_const_small_int(e, 1);
        ql_emit_bc_return_value(e);
        ql_emit_bc_label_assign(e, 2);
        filler(e, 300);
        ql_emit_bc_label_assign(e, 0);
        ql_emit_bc_load_const_small_int(e, 7);
        ql_emit_bc_return_value(e);
    });
    test_module_finish(&m);
    EXPECT_EQ(run_code(&m, rc), QL_OBJ_NEW_SMALL_INT(7));
}

TEST_F(EmitTest, LineTableCarriesALongGapInTwoLongEntries) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_set_source_line(e, 3001);
        ql_emit_bc_pop_top(e);
        ql_emit_bc_set_source_line(e, 3003);
        filler(e, 40);
        ql_emit_bc_set_source_line(e, 3002);  // not greater: nothing recorded
        ql_emit_bc_set_source_line(e, 3004);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(rc->fun_data, &prelude);
    std::vector<uint8_t> table(prelude.line_info, prelude.line_info_top);
    // 1 byte and 2047 lines; 0 bytes and 953 lines; 1 byte and 2 lines;
    // 31 bytes then 9 bytes with 1 line.
    EXPECT_EQ(hex(table), hex({0xF1, 0xFF, 0xB0, 0xB9, 0x41, 0x1F, 0x29}));
    struct Probe {
        size_t offset, line;
    };
    for (Probe p : {Probe{0, 1}, Probe{1, 3001}, Probe{2, 3003}, Probe{41, 3003}, Probe{43, 3004}}) {
        EXPECT_EQ(ql_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, p.offset), p.line)
            << "offset " << p.offset;
    }
}

TEST_F(EmitTest, OperatorSequencesAndDeletes) {
    TestModule m;
    test_module_init(&m);
    std::vector<uint8_t> ops = emit_ops(m, [&](emit_t *e) {
        ql_emit_bc_load_null(e);
        ql_emit_bc_load_null(e);
        // The negated operators are emitted as the plain one followed by a separate not, 0xD3. The
        // code is never run, so nulls will do as operands; only the stack depth has to work out.
        ql_emit_bc_binary_op(e, QL_BINARY_OP_IS_NOT);
        ql_emit_bc_load_null(e);
        ql_emit_bc_binary_op(e, QL_BINARY_OP_NOT_IN);
        ql_emit_bc_load_null(e);
        // Deleting an item loads one more null (0x53) and then emits 0x5B and 0x56; it uses up the
        // two values left on the stack.
        ql_emit_bc_subscr(e, 2);
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
    });
    EXPECT_EQ(hex(ops), hex({0x53, 0x53, 0xDE, 0xD3, 0x53, 0xDD, 0xD3, 0x53, 0x53, 0x5B, 0x56, 0x51, 0x63}));
}

TEST_F(EmitTest, DeadCodeIsDroppedButItsStackDepthCounts) {
    TestModule m;
    test_module_init(&m);
    scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 0, 0);
    const ql_raw_code_t *rc = emit_scope(&m, s, 0, [&](emit_t *e) {
        ql_emit_bc_load_const_tok(e, QL_TOKEN_KW_NONE);
        ql_emit_bc_return_value(e);
        for (int i = 0; i < 3; ++i) {
            ql_emit_bc_load_const_small_int(e, i);
        }
        for (int i = 0; i < 3; ++i) {
            ql_emit_bc_pop_top(e);
        }
    });
    EXPECT_EQ(hex(opcode_bytes(rc, m.emit)), hex({0x51, 0x63}));
    // The live code needs a single slot. The depth of 3 comes from the three loads after the
    // return, which left no bytes behind.
    EXPECT_EQ(s->stack_size, 3);
}

TEST_F(EmitTest, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    TestModule m;
    test_module_init(&m);
    ql_obj_t pair_a[2] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2)};
    ql_obj_t pair_b[2] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2)};
    ql_obj_t pair_c[2] = {QL_OBJ_NEW_SMALL_INT(1), ql_const_true};
    // The two equal tuples are separate objects, so a shared index shows that contents are
    // compared and not addresses.
    size_t t1 = ql_emit_common_use_const_obj(&m.common, ql_obj_new_tuple(2, pair_a));
    size_t t2 = ql_emit_common_use_const_obj(&m.common, ql_obj_new_tuple(2, pair_b));
    size_t t3 = ql_emit_common_use_const_obj(&m.common, ql_obj_new_tuple(2, pair_c));
    size_t z1 = ql_emit_common_use_const_obj(&m.common, ql_obj_new_float(0.0f));
    // Zero and minus zero compare equal as floats, so a plain value comparison would merge them
    // and the code would load a zero of the wrong sign.
    size_t z2 = ql_emit_common_use_const_obj(&m.common, ql_obj_new_float(-0.0f));
    size_t z3 = ql_emit_common_use_const_obj(&m.common, ql_obj_new_float(0.0f));
    EXPECT_EQ(t1, t2) << "equal tuples share one entry";
    EXPECT_NE(t1, t3) << "True is not the same constant as 2";
    EXPECT_NE(z1, z2) << "0.0 and -0.0 must stay apart";
    EXPECT_EQ(z1, z3);
    qstr name = qstr_from_str("spam");
    EXPECT_EQ(ql_emit_common_use_qstr(&m.common, name), ql_emit_common_use_qstr(&m.common, name));
    EXPECT_EQ(ql_emit_common_use_qstr(&m.common, qstr_from_str("test.py")), 0u) << "the file name is entry 0";
}

TEST_F(EmitTest, ClosureOverMoreThan255VariablesIsRefused) {
    TestModule m;
    test_module_init(&m);
    scope_t *inner = test_scope(qstr_from_str("inner"), 0, 0);
    // The refusal comes while the scope is being emitted, so the whole emission runs inside the
    // catch. The count of 256 is the first one above the limit.
    ql_obj_t exc = catch_exception([&] {
        scope_t *s = test_scope(QL_QSTR__lt_module_gt_, 0, 0);
        emit_scope(&m, s, 1, [&](emit_t *e) {
            ql_emit_bc_make_closure(e, inner, 256, 0, 0);
            ql_emit_bc_return_value(e);
        });
    });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_RuntimeError)) << exc_summary(exc);
}
