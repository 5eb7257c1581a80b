// The .qly loader on files assembled by hand from the format description:
// the header checks, the interned-string and constant entries, the code
// tree, a file cut at every length, and code that must be refused before it
// can run.
#include <gtest/gtest.h>

#include "py/objfun.h"
#include "py/objstr.h"
#include "py/persistentcode.h"
#include "tests/vm/vm_helpers.h"

// Builds .qly images as byte vectors, hands them to the loader and checks either the loaded code
// or the error that came back. The builders nest: a blob is prelude plus opcodes, a record puts
// its length in front, and a module puts the header and tables before the record. load() fills a
// compiled module and answers the exception, and run_loaded() turns the module's raw code into a
// function and calls it. Code may be run only after load() has answered null, so the tests that
// run something assert that first. Tests of refused images stop after the load.
class LoaderTest : public CoreTest {};

typedef std::vector<uint8_t> bytes_t;

// Loads the bytes; answers the exception, or null with *cm filled.
static ql_obj_t load(const bytes_t &file, ql_compiled_module_t *cm) {
    return catch_exception([&] {
        // The context has to exist before the load, since the string and constant tables end up in
        // it, and the functions made later run with the globals set here.
        cm->context = m_new<ql_module_context_t>(1);
        cm->context->module.base.type = &ql_type_module;
        cm->context->module.globals = ql_obj_to_ptr<ql_obj_dict_t>(ql_obj_new_dict(1));
        ql_raw_code_load_mem(file.data(), file.size(), cm);
    });
}

// An escaped exception is recorded as a failure without leaving the test. The result then stays
// null, so the caller's comparison with a real value fails as well.
static ql_obj_t run_loaded(ql_compiled_module_t *cm) {
    ql_obj_t result = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] {
        ql_obj_t fun = ql_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
        result = ql_call_function_n_kw(fun, 0, 0, nullptr);
    });
    if (exc != QL_OBJ_NULL) {
        ADD_FAILURE() << exception_text(exc);
    }
    return result;
}

// Header, one interned string ("mod.py"), no constants, then the code.
static bytes_t module_with(const bytes_t &code_record, const bytes_t &header = {'B', 6, 0, 31}) {
    bytes_t file = header;
    // The string entry begins with 0x0C = 6 << 1: a clear low bit means that text follows, here 6
    // bytes and a closing zero.
    bytes_t rest = {0x01, 0x00, 0x0C, 'm', 'o', 'd', '.', 'p', 'y', 0x00};
    file.insert(file.end(), rest.begin(), rest.end());
    file.insert(file.end(), code_record.begin(), code_record.end());
    return file;
}

// A varint of up to 14 bits.
static bytes_t varint(size_t v) {
    // The high part goes first, with its top bit set to say that another byte follows: 164 = 1 *
    // 128 + 36 becomes 0x81 0x24. From 16384 on the high part would no longer fit its 7 bits.
    if (v >= 0x80) {
        return {(uint8_t)(0x80 | (v >> 7)), (uint8_t)(v & 0x7f)};
    }
    return {(uint8_t)v};
}

// A raw-code record without children: varint (length << 3), then the blob.
static bytes_t record(const bytes_t &blob) {
    // The three low bits stay clear for plain bytecode without children; the 5 bytes of the
    // smallest blob give 5 << 3 = 0x28.
    bytes_t out = varint(blob.size() << 3);
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

// A blob for n_state 2, no handler, the name at index 0, no line table.
static bytes_t blob(const bytes_t &ops, uint8_t signature = 0x08) {
    // Callers replace the signature when the code needs a deeper frame (0x28) or a handler (0x0C);
    // the name index 0 relies on the module having at least one interned string.
    bytes_t out = {signature, 0x02, 0x00};
    out.insert(out.end(), ops.begin(), ops.end());
    return out;
}

// The smallest module: return 1.
static const bytes_t kReturnOne = module_with(record(blob({0x81, 0x63})));

TEST_F(LoaderTest, SmallestModuleLoadsAndRuns) {
    ql_compiled_module_t cm;
    ASSERT_EQ(load(kReturnOne, &cm), QL_OBJ_NULL);
    EXPECT_EQ(qstr_str(cm.context->constants.qstr_table[0]), std::string("mod.py"));
    EXPECT_EQ(run_loaded(&cm), QL_OBJ_NEW_SMALL_INT(1));
}

TEST_F(LoaderTest, InternedStringEntriesByNumberAndByText) {
    // Entry 1 is v = 15: the fixed-number string 7; entry 2 is v = 6: "abc".
    bytes_t file = {'B', 6, 0, 31, 0x03, 0x00, 0x0C, 'm', 'o', 'd', '.', 'p', 'y', 0x00, 0x0F, 0x06, 'a', 'b', 'c', 0x00};
    // name index 1; LOAD_CONST_STRING 2; RETURN_VALUE
    bytes_t code = record({0x08, 0x02, 0x01, 0x10, 0x02, 0x63});
    file.insert(file.end(), code.begin(), code.end());
    ql_compiled_module_t cm;
    ASSERT_EQ(load(file, &cm), QL_OBJ_NULL);
    ql_obj_t fun = ql_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    // The blob's name index 1 selects table entry 1, whose v = 15 is odd and so means the fixed
    // string 15 >> 1 = 7, with no text in the file.
    EXPECT_EQ(qstr_str(ql_obj_fun_bc_get_name(fun)), std::string("<module>"));
    // Entry 2 has the even v = 6, so 6 >> 1 = 3 bytes of text follow. This call makes a second
    // function from the same raw code and context.
    EXPECT_EQ(print_to_string(run_loaded(&cm), PRINT_REPR), "'abc'");
}

// Constants of every kind and a child function; the module returns
// (child(), constants...).
static const bytes_t kConstants = [] {
    bytes_t file = {'B', 6, 0x02, 31, 0x01, 0x05, 0x0C, 'm', 'o', 'd', '.', 'p', 'y', 0x00};
    // Each entry is a kind byte, then a length and the bytes. Strings and bytes objects carry a
    // closing zero that the length leaves out, while numbers are bare digits. A tuple gives its
    // item count and then complete entries, which may be tuples again.
    bytes_t consts = {
        0x06, 0x00, 0x00,                                // b''
        0x0A, 0x02, 0x07, 0x01, '7', 0x0A, 0x01, 0x01,   // (7, (None,))
        0x05, 0x02, 'h', 'i', 0x00,                      // 'hi'
        0x07, 0x14, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
        '0',                                             // a long int
        0x08, 0x03, '2', '.', '5',                       // 2.5
    };
    file.insert(file.end(), consts.begin(), consts.end());
    // Module: MAKE_FUNCTION 0, CALL_FUNCTION 0, LOAD_CONST_OBJ 0..4,
    // BUILD_TUPLE 6, RETURN_VALUE; n_state 7.
    bytes_t top = {0x30, 0x02, 0x00, 0x32, 0x00, 0x34, 0x00, 0x23, 0x00, 0x23, 0x01,
                   0x23, 0x02, 0x23, 0x03, 0x23, 0x04, 0x2A, 0x06, 0x63};
    bytes_t child = {0x08, 0x02, 0x00, 0x52, 0x63};  // returns True
    // Bit 2 says that children follow the blob. With 20 bytes of code the value is 20 << 3 | 4 =
    // 164, which needs the two-byte form.
    bytes_t k = varint(top.size() << 3 | 4);
    file.insert(file.end(), k.begin(), k.end());
    file.insert(file.end(), top.begin(), top.end());
    // The child count comes after the parent's blob, and the child records follow it.
    file.push_back(0x01);
    // One byte is enough here because 5 << 3 = 40; a child of 16 bytes or more would need
    // varint().
    file.push_back((uint8_t)(child.size() << 3));
    file.insert(file.end(), child.begin(), child.end());
    return file;
}();

TEST_F(LoaderTest, ConstantsAndChildrenLoad) {
    ql_compiled_module_t cm;
    ASSERT_EQ(load(kConstants, &cm), QL_OBJ_NULL);
    EXPECT_EQ(cm.context->constants.obj_table[0], ql_const_empty_bytes) << "the shared empty bytes object";
    // True is the child's answer, so this one line covers making and calling the child as well as
    // the value and order of the five constants.
    EXPECT_EQ(print_to_string(run_loaded(&cm), PRINT_REPR),
              "(True, b'', (7, (None,)), 'hi', 12345678901234567890, 2.5)");
}

TEST_F(LoaderTest, HeaderChecksInOrder) {
    struct Case {
        bytes_t header;
        const char *expected;  // null: loads
    };
    // The two texts differ in more than case, so comparing them in full shows which of the header
    // checks refused the file.
    const char *other = "ValueError: Incompatible .qly file. Please update all .qly files.";
    const char *incompatible = "ValueError: incompatible .qly file";
    // The third byte holds the sub-version in its two low bits and the architecture above them.
    // 0x04 is architecture 1 with sub-version 0 and fails the version check; 0x07 is architecture
    // 1 with sub-version 3, passes it and reaches the native-code error. The last byte may be
    // below 31 but not above.
    const Case cases[] = {
        {{'Q', 6, 0, 31}, other},
        {{'B', 5, 0, 31}, incompatible},
        {{'C', 6, 0, 31}, incompatible},
        {{'B', 6, 0, 63}, incompatible},
        {{'B', 6, 0x40, 31}, incompatible},   // bit 6 alone: no architecture, still refused
        {{'B', 6, 0x04, 31}, incompatible},   // native architecture with another sub-version
        {{'B', 6, 0x07, 31}, "ValueError: native code in .qly unsupported"},
        {{'B', 6, 0x01, 31}, nullptr},        // any sub-version for bytecode only
        {{'B', 6, 0x03, 30}, nullptr},
    };
    for (const Case &c : cases) {
        ql_compiled_module_t cm;
        ql_obj_t exc = load(module_with(record(blob({0x81, 0x63})), c.header), &cm);
        if (c.expected == nullptr) {
            EXPECT_EQ(exc, QL_OBJ_NULL) << exc_summary(exc);
        } else {
            // A file that loads by mistake becomes the text "loaded", so the comparison fails with
            // a readable message and no null exception is printed.
            EXPECT_EQ(exc != QL_OBJ_NULL ? exc_summary(exc) : "loaded", c.expected)
                << "header " << (int)c.header[0] << " " << (int)c.header[1] << " " << (int)c.header[2] << " "
                << (int)c.header[3];
        }
    }
    ql_compiled_module_t cm;
    EXPECT_EQ(exc_summary(load({'Q'}, &cm)), other) << "a lone 'Q' is still the other family's file";
}

TEST_F(LoaderTest, MalformedEntriesAreRefused) {
    struct Case {
        const char *what;
        bytes_t file;
    };
    // The same code as the smallest module, but with 5 << 3 | 1 = 0x29 as its record head. An
    // unknown code kind counts as incompatible, not as malformed.
    bytes_t kind_odd_code = module_with({0x29, 0x08, 0x02, 0x00, 0x81, 0x63});  // code kind 1
    // The kinds 0 and 11 lie just outside the accepted range. 0x83 0x33 reads as 3 * 128 + 51 =
    // 435, which is odd and so names fixed string 217. Without interned strings the code's name
    // index 0 has nothing to select.
    const Case cases[] = {
        {"constant kind 0", {'B', 6, 0, 31, 0x01, 0x01, 0x02, 'm', 0x00, 0x00}},
        {"constant kind 11", {'B', 6, 0, 31, 0x01, 0x01, 0x02, 'm', 0x00, 0x0B}},
        {"fixed string number 217", {'B', 6, 0, 31, 0x01, 0x00, 0x83, 0x33}},
        {"no interned strings", {'B', 6, 0, 31, 0x00, 0x00, 0x28, 0x08, 0x02, 0x00, 0x81, 0x63}},
        {"varint of six bytes", {'B', 6, 0, 31, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        ql_compiled_module_t cm;
        EXPECT_EQ(exc_summary(load(c.file, &cm)), "ValueError: malformed .qly file") << c.what;
    }
    ql_compiled_module_t cm;
    EXPECT_EQ(exc_summary(load(kind_odd_code, &cm)), "ValueError: incompatible .qly file");
    bytes_t bad_int = {'B', 6, 0, 31, 0x01, 0x01, 0x02, 'm', 0x00, 0x07, 0x02, '1', 'x'};
    EXPECT_TRUE(ql_obj_exception_match(load(bad_int, &cm), &ql_type_ValueError)) << "the number parser's error";
}

TEST_F(LoaderTest, FileCutAtEveryLengthIsRefusedWithoutHarm) {
    for (const bytes_t *whole : {&kReturnOne, &kConstants}) {
        for (size_t len = 0; len < whole->size(); ++len) {
            // The cut is a separate copy, so a read past its end cannot find the bytes that belong
            // there and succeed by luck.
            bytes_t cut(whole->begin(), whole->begin() + len);
            ql_compiled_module_t cm;
            ql_obj_t exc = load(cut, &cm);
            EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_ValueError))
                << "cut at " << len << ": " << (exc ? exc_summary(exc) : "loaded");
        }
        ql_compiled_module_t cm;
        // The uncut file must load, which shows that the cut alone caused the refusals above.
        EXPECT_EQ(load(*whole, &cm), QL_OBJ_NULL);
    }
}

TEST_F(LoaderTest, CodeThatCouldBreakItsFrameIsRefused) {
    struct Case {
        const char *what;
        bytes_t blob;
    };
    // With n_state 2 and a module of one string, no constants and no children, small numbers are
    // already out of range: a third push has no slot, and constant 0 and child 0 do not exist. The
    // backward jump operand 0x3C means 0x3C - 0x40 = -4, from offset 5 to offset 1, inside the
    // operand of the first opcode. The loop case gets the larger frame so that its four pushes fit
    // and the missing iterator is what gets it refused.
    const Case cases[] = {
        {"jump past the end", blob({0x42, 0x7F, 0x51, 0x63})},
        {"jump into an operand", blob({0x22, 0x80, 0x64, 0x42, 0x3C, 0x63})},
        {"jump before the first opcode", blob({0x42, 0x00, 0x51, 0x63})},
        {"stack deeper than the frame", blob({0x51, 0x51, 0x51, 0x59, 0x59, 0x63})},
        {"local beyond the frame", blob({0x24, 0x05, 0x63})},
        {"one-byte local beyond the frame", blob({0xB7, 0x63})},
        {"byte that is no opcode", blob({0x60, 0x51, 0x63})},
        {"string index out of range", blob({0x11, 0x05, 0x63})},
        {"constant index out of range", blob({0x23, 0x00, 0x63})},
        {"child index out of range", blob({0x32, 0x00, 0x63})},
        {"code that runs off its end", blob({0x51, 0x59})},
        {"loop over words no iterator made", blob({0x51, 0x51, 0x51, 0x51, 0x4B, 0x01, 0x59, 0x51, 0x63}, 0x28)},
        {"handler block beyond the frame's count", blob({0x48, 0x00, 0x51, 0x63})},
        {"end of a block never opened", blob({0x51, 0x5D, 0x51, 0x63})},
        {"call through a null method", blob({0x53, 0x53, 0x36, 0x00, 0x63})},
        {"popping more than was pushed", blob({0x59, 0x51, 0x63})},
        {"defaults for more parameters than there are", bytes_t{0x88, 0x01, 0x02, 0x00, 0x51, 0x63}},
        {"empty code", bytes_t{}},
        {"signature running on forever", bytes_t(40, 0x80)},
        {"cell beyond the frame", bytes_t{0x08, 0x03, 0x00, 0x09, 0x51, 0x63}},
        {"yield in a function that is no generator", blob({0x51, 0x67, 0x63})},
    };
    for (const Case &c : cases) {
        ql_compiled_module_t cm;
        ql_obj_t exc = load(module_with(record(c.blob)), &cm);
        // Nothing is run here: the refusal has to come from the load itself.
        EXPECT_EQ(exc != QL_OBJ_NULL ? exc_summary(exc) : "loaded", "ValueError: malformed .qly file") << c.what;
    }
}

TEST_F(LoaderTest, WellFormedHandlersPassTheVerifier) {
    // SETUP_FINALLY to the handler (n_exc_stack 1), LOAD_CONST_NONE, handler:
    // END_FINALLY, LOAD_CONST_NONE, RETURN_VALUE.
    bytes_t code = blob({0x49, 0x01, 0x51, 0x5D, 0x51, 0x63}, 0x0C);
    ql_compiled_module_t cm;
    ASSERT_EQ(load(module_with(record(code)), &cm), QL_OBJ_NULL);
    // The accepted counterpart of the block cases above. END_FINALLY finds the None pushed on the
    // normal path, so it raises nothing and the code goes on to its return.
    EXPECT_EQ(run_loaded(&cm), ql_const_none);
}
