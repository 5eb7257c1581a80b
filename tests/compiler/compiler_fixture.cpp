/*
 * Runs Python source through the lexer, parser and compiler, then turns the outcome into text or a
 * hash that a test can compare. One entry point reports an exception as a test failure and the
 * other returns it as a string, so tests of good and of bad source share the same pipeline.
 * Compiled code is read back by a single decoding pass, which yields both the listing and the
 * facts the digest needs: how far the code reaches and how many children it refers to. Operands
 * are numbers into the module's tables, so a raw code must be read together with the Compiled it
 * came from.
 */
#include "tests/compiler/compiler_fixture.h"

#include <algorithm>
#include <cstring>

#include "py/bc.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"

namespace {

// The index is a position in this module's own table, so the same number can name different
// strings in different modules.
std::string qstr_text(const Compiled &c, ql_uint_t index) {
    return qstr_str(c.context->constants.qstr_table[index]);
}

// Returns nullptr for an opcode without an entry, which makes walk print its number and read no
// operand. Opcodes that carry their operand in the opcode byte are handled in walk before this
// lookup. A new opcode with an operand needs a case here and a matching branch in walk, or its
// operand bytes would be read as instructions.
const char *opcode_name(uint8_t op) {
    switch (op) {
        case QL_BC_LOAD_CONST_STRING: return "LOAD_CONST_STRING";
        case QL_BC_LOAD_NAME: return "LOAD_NAME";
        case QL_BC_LOAD_GLOBAL: return "LOAD_GLOBAL";
        case QL_BC_LOAD_ATTR: return "LOAD_ATTR";
        case QL_BC_LOAD_METHOD: return "LOAD_METHOD";
        case QL_BC_LOAD_SUPER_METHOD: return "LOAD_SUPER_METHOD";
        case QL_BC_STORE_NAME: return "STORE_NAME";
        case QL_BC_STORE_GLOBAL: return "STORE_GLOBAL";
        case QL_BC_STORE_ATTR: return "STORE_ATTR";
        case QL_BC_DELETE_NAME: return "DELETE_NAME";
        case QL_BC_DELETE_GLOBAL: return "DELETE_GLOBAL";
        case QL_BC_IMPORT_NAME: return "IMPORT_NAME";
        case QL_BC_IMPORT_FROM: return "IMPORT_FROM";
        case QL_BC_MAKE_CLOSURE: return "MAKE_CLOSURE";
        case QL_BC_MAKE_CLOSURE_DEFARGS: return "MAKE_CLOSURE_DEFARGS";
        case QL_BC_LOAD_CONST_SMALL_INT: return "LOAD_CONST_SMALL_INT";
        case QL_BC_LOAD_CONST_OBJ: return "LOAD_CONST_OBJ";
        case QL_BC_LOAD_FAST_N: return "LOAD_FAST_N";
        case QL_BC_LOAD_DEREF: return "LOAD_DEREF";
        case QL_BC_STORE_FAST_N: return "STORE_FAST_N";
        case QL_BC_STORE_DEREF: return "STORE_DEREF";
        case QL_BC_DELETE_FAST: return "DELETE_FAST";
        case QL_BC_DELETE_DEREF: return "DELETE_DEREF";
        case QL_BC_BUILD_TUPLE: return "BUILD_TUPLE";
        case QL_BC_BUILD_LIST: return "BUILD_LIST";
        case QL_BC_BUILD_MAP: return "BUILD_MAP";
        case QL_BC_BUILD_SET: return "BUILD_SET";
        case QL_BC_BUILD_SLICE: return "BUILD_SLICE";
        case QL_BC_STORE_COMP: return "STORE_COMP";
        case QL_BC_UNPACK_SEQUENCE: return "UNPACK_SEQUENCE";
        case QL_BC_UNPACK_EX: return "UNPACK_EX";
        case QL_BC_MAKE_FUNCTION: return "MAKE_FUNCTION";
        case QL_BC_MAKE_FUNCTION_DEFARGS: return "MAKE_FUNCTION_DEFARGS";
        case QL_BC_CALL_FUNCTION: return "CALL_FUNCTION";
        case QL_BC_CALL_FUNCTION_VAR_KW: return "CALL_FUNCTION_VAR_KW";
        case QL_BC_CALL_METHOD: return "CALL_METHOD";
        case QL_BC_CALL_METHOD_VAR_KW: return "CALL_METHOD_VAR_KW";
        case QL_BC_UNWIND_JUMP: return "UNWIND_JUMP";
        case QL_BC_JUMP: return "JUMP";
        case QL_BC_POP_JUMP_IF_TRUE: return "POP_JUMP_IF_TRUE";
        case QL_BC_POP_JUMP_IF_FALSE: return "POP_JUMP_IF_FALSE";
        case QL_BC_JUMP_IF_TRUE_OR_POP: return "JUMP_IF_TRUE_OR_POP";
        case QL_BC_JUMP_IF_FALSE_OR_POP: return "JUMP_IF_FALSE_OR_POP";
        case QL_BC_SETUP_WITH: return "SETUP_WITH";
        case QL_BC_SETUP_EXCEPT: return "SETUP_EXCEPT";
        case QL_BC_SETUP_FINALLY: return "SETUP_FINALLY";
        case QL_BC_POP_EXCEPT_JUMP: return "POP_EXCEPT_JUMP";
        case QL_BC_FOR_ITER: return "FOR_ITER";
        case QL_BC_LOAD_CONST_FALSE: return "LOAD_CONST_FALSE";
        case QL_BC_LOAD_CONST_NONE: return "LOAD_CONST_NONE";
        case QL_BC_LOAD_CONST_TRUE: return "LOAD_CONST_TRUE";
        case QL_BC_LOAD_NULL: return "LOAD_NULL";
        case QL_BC_LOAD_BUILD_CLASS: return "LOAD_BUILD_CLASS";
        case QL_BC_LOAD_SUBSCR: return "LOAD_SUBSCR";
        case QL_BC_STORE_SUBSCR: return "STORE_SUBSCR";
        case QL_BC_DUP_TOP: return "DUP_TOP";
        case QL_BC_DUP_TOP_TWO: return "DUP_TOP_TWO";
        case QL_BC_POP_TOP: return "POP_TOP";
        case QL_BC_ROT_TWO: return "ROT_TWO";
        case QL_BC_ROT_THREE: return "ROT_THREE";
        case QL_BC_WITH_CLEANUP: return "WITH_CLEANUP";
        case QL_BC_END_FINALLY: return "END_FINALLY";
        case QL_BC_GET_ITER: return "GET_ITER";
        case QL_BC_GET_ITER_STACK: return "GET_ITER_STACK";
        case QL_BC_STORE_MAP: return "STORE_MAP";
        case QL_BC_RETURN_VALUE: return "RETURN_VALUE";
        case QL_BC_RAISE_LAST: return "RAISE_LAST";
        case QL_BC_RAISE_OBJ: return "RAISE_OBJ";
        case QL_BC_RAISE_FROM: return "RAISE_FROM";
        case QL_BC_YIELD_VALUE: return "YIELD_VALUE";
        case QL_BC_YIELD_FROM: return "YIELD_FROM";
        case QL_BC_IMPORT_STAR: return "IMPORT_STAR";
        default: return nullptr;
    }
}

// The range test relies on the opcode numbering: whatever lies from QL_BC_JUMP to QL_BC_FOR_ITER
// is decoded as having a jump offset.
bool is_jump(uint8_t op) {
    return op == QL_BC_UNWIND_JUMP || (op >= QL_BC_JUMP && op <= QL_BC_FOR_ITER);
}

} // namespace

Compiled compile_source(const std::string &src, ql_parse_input_kind_t kind) {
    // Both pointers start null and are set after the compiler has returned, so a compile that
    // raises hands back a null rc.
    Compiled result = {};
    ql_obj_t exc = catch_exception([&] {
        ql_lexer_t *lex = ql_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
        ql_parse_tree_t tree = ql_parse(lex, kind);
        ql_compiled_module_t cm;
        ql_compile_to_raw_code(&tree, qstr_from_str("test.py"), kind == QL_PARSE_SINGLE_INPUT, &cm);
        result.context = cm.context;
        result.rc = cm.rc;
    });
    // ADD_FAILURE records the failure without leaving the test, so a caller should check rc before
    // it follows the pointer.
    if (exc != QL_OBJ_NULL) {
        ADD_FAILURE() << "compiling raised:\n" << exception_text(exc) << "source:\n" << src;
    }
    return result;
}

const ql_raw_code_t *child(const ql_raw_code_t *rc, size_t index) {
    return rc->children[index];
}

std::string prelude_text(const Compiled &c, const ql_raw_code_t *rc) {
    ql_bc_prelude_t p;
    ql_bc_prelude_decode(rc->fun_data, &p);
    std::string out = "name=" + qstr_text(c, p.qstr_block_name_idx);
    out += " pos=" + std::to_string(p.sig.n_pos_args) + " kwonly=" + std::to_string(p.sig.n_kwonly_args) +
           " defpos=" + std::to_string(p.sig.n_def_pos_args);
    // Room for the nine characters of " flags=0x", six hex digits and the terminator; snprintf
    // would cut off anything longer.
    char flags[16];
    snprintf(flags, sizeof(flags), " flags=0x%x", p.sig.scope_flags);
    out += flags;
    out += " args=";
    // The names lie one after another as variable-length numbers, positional and keyword-only in
    // one run. Each decode moves the pointer to the next name, so they have to be read in order.
    const uint8_t *a = p.arg_names;
    for (size_t i = 0; i < p.sig.n_pos_args + p.sig.n_kwonly_args; i++) {
        out += (i ? "," : "") + qstr_text(c, ql_decode_uint(&a));
    }
    out += " cells=";
    for (size_t i = 0; i < p.n_cell; i++) {
        out += (i ? "," : "") + std::to_string(p.cells[i]);
    }
    return out;
}

namespace {

// One code blob read instruction by instruction.
struct Listing {
    std::string text;   // as disassemble gives it
    size_t length = 0;  // bytes from the blob's start to the end of its last instruction
    // One more than the highest child index an instruction names, or 0 when none does: indices 0
    // and 2 give 3.
    size_t n_children = 0;
};

// Decodes from the first opcode on, with each branch consuming exactly its instruction's operands,
// since one byte too few or too many would garble the rest. The text feeds module_digest as well
// as disassemble, so a change of wording here changes the digests that tests expect.
Listing walk(const Compiled &c, const ql_raw_code_t *rc) {
    ql_bc_prelude_t p;
    ql_bc_prelude_decode(rc->fun_data, &p);
    const uint8_t *base = p.opcodes;
    // The blob's block is zero-filled past its end, and 0 is no opcode.
    const uint8_t *end = rc->fun_data.get() + gc_nbytes(rc->fun_data.get());
    Listing listing;
    const uint8_t *ip = base;
    // The zero test applies at instruction starts, so a zero inside an operand does not stop the
    // loop. The bound on end covers a blob that fills its block and leaves no zero after it.
    while (ip < end && *ip != 0) {
        uint8_t op = *ip++;
        std::string line;
        // The value sits in the opcode byte, offset by 0x80: 0x83 reads as 3 and 0x7F as -1. The
        // text matches that of the form with a separate operand, so a listing does not show which
        // encoding was chosen.
        if (op >= QL_BC_LOAD_CONST_SMALL_INT_MULTI && op < QL_BC_LOAD_FAST_MULTI) {
            line = "LOAD_CONST_SMALL_INT " + std::to_string((int)op - 0x80);
        } else if (op >= QL_BC_LOAD_FAST_MULTI && op < QL_BC_STORE_FAST_MULTI) {
            line = "LOAD_FAST " + std::to_string(op - QL_BC_LOAD_FAST_MULTI);
        } else if (op >= QL_BC_STORE_FAST_MULTI && op < QL_BC_UNARY_OP_MULTI) {
            line = "STORE_FAST " + std::to_string(op - QL_BC_STORE_FAST_MULTI);
        } else if (op >= QL_BC_UNARY_OP_MULTI && op < QL_BC_UNARY_OP_MULTI + QL_BC_UNARY_OP_MULTI_NUM) {
            line = "UNARY_OP " + std::to_string(op - QL_BC_UNARY_OP_MULTI);
        } else if (op >= QL_BC_BINARY_OP_MULTI && op < QL_BC_BINARY_OP_MULTI + QL_BC_BINARY_OP_MULTI_NUM) {
            line = "BINARY_OP " + std::to_string(op - QL_BC_BINARY_OP_MULTI);
        } else if (const char *name = opcode_name(op)) {
            line = name;
            if (is_jump(op)) {
                // Decoding moves ip past the offset, and the target counts from there, so this
                // must come before the sum. With ip 10 bytes after base and an offset of -4, the
                // line shows "->6".
                ql_int_t rel = ql_decode_jump(op, &ip);
                line += " ->" + std::to_string((ip - base) + rel);
                // This jump has one more byte after its offset. It is taken after the target is
                // worked out, so it does not shift the target.
                if (op == QL_BC_UNWIND_JUMP) {
                    line += " " + std::to_string(*ip++);
                }
            } else if (op >= QL_BC_LOAD_CONST_STRING && op <= QL_BC_IMPORT_FROM) {
                line += " " + qstr_text(c, ql_decode_uint(&ip));
            } else if (op == QL_BC_LOAD_CONST_SMALL_INT) {
                line += " " + std::to_string(ql_decode_sint(&ip));
            } else if (op == QL_BC_LOAD_CONST_OBJ) {
                // The repr keeps constants of different types apart, such as the string '1' and
                // the integer 1.
                line += " " + print_to_string(c.context->constants.obj_table[ql_decode_uint(&ip)], PRINT_REPR);
            } else if (op == QL_BC_MAKE_CLOSURE || op == QL_BC_MAKE_CLOSURE_DEFARGS) {
                ql_uint_t index = ql_decode_uint(&ip);
                listing.n_children = std::max(listing.n_children, (size_t)index + 1);
                line += " " + std::to_string(index);
                // A closure has a single raw byte after the child index, which must be consumed
                // here too.
                line += " " + std::to_string(*ip++);
            } else if (op == QL_BC_MAKE_FUNCTION || op == QL_BC_MAKE_FUNCTION_DEFARGS) {
                ql_uint_t index = ql_decode_uint(&ip);
                listing.n_children = std::max(listing.n_children, (size_t)index + 1);
                line += " " + std::to_string(index);
            } else if (op >= QL_BC_MAKE_CLOSURE && op <= QL_BC_CALL_METHOD_VAR_KW) {
                line += " " + std::to_string(ql_decode_uint(&ip));
            }
        } else {
            line = "?" + std::to_string(op);
        }
        listing.text += line + "\n";
    }
    // Measured from the start of the blob rather than from base, so it includes the prelude.
    listing.length = (size_t)(ip - rc->fun_data.get());
    return listing;
}

// Folds a raw code and then its children, depth first, into the running hash. Each byte is xored
// in before the multiplication, FNV-1a style, and the product wraps at 64 bits, so the order of
// the bytes matters.
void digest_code(const Compiled &c, const ql_raw_code_t *rc, uint64_t *hash) {
    auto add = [hash](const void *data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            *hash = (*hash ^ static_cast<const uint8_t *>(data)[i]) * 0x100000001B3ull;
        }
    };
    Listing listing = walk(c, rc);
    add(&listing.length, sizeof(listing.length));
    // Stops at the last instruction, so the block's zero padding stays out of the digest.
    add(rc->fun_data.get(), listing.length);
    // The names and constants the operands number, as text.
    add(listing.text.data(), listing.text.size());
    for (size_t i = 0; i < listing.n_children; ++i) {
        digest_code(c, rc->children[i], hash);
    }
}

} // namespace

std::string disassemble(const Compiled &c, const ql_raw_code_t *rc) {
    return walk(c, rc).text;
}

uint64_t module_digest(const Compiled &c) {
    uint64_t hash = 0xCBF29CE484222325ull;
    digest_code(c, c.rc, &hash);
    return hash;
}

// Compares prefixes at line starts, so "LOAD_FAST 1" also matches "LOAD_FAST 12". Ending `insn`
// with a newline asks for the whole line. An empty listing has no match.
bool has_insn(const std::string &listing, const std::string &insn) {
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t eol = listing.find('\n', pos);
        if (listing.compare(pos, insn.size(), insn) == 0) {
            return true;
        }
        pos = eol == std::string::npos ? listing.size() : eol + 1;
    }
    return false;
}

// Compiles as file input and drops the result, since the exception alone matters.
std::string compile_error(const std::string &src) {
    ql_obj_t exc = catch_exception([&] {
        ql_lexer_t *lex = ql_lexer_new_from_str_len(qstr_from_str("test.py"), src.data(), src.size(), 0);
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        ql_compiled_module_t cm;
        ql_compile_to_raw_code(&tree, qstr_from_str("test.py"), false, &cm);
    });
    if (exc == QL_OBJ_NULL) {
        return "";
    }
    // "  File "test.py", line N, in BLOCK" then "Type: message".
    std::string text = exception_text(exc);
    std::string where;
    size_t at = text.find(", line ");
    if (at != std::string::npos) {
        size_t eol = text.find('\n', at);
        std::string loc = text.substr(at + 2, eol - at - 2); // "line N, in BLOCK"
        size_t comma = loc.find(", in ");
        where = " at " + loc.substr(0, comma) + " in " + loc.substr(comma + 5);
    }
    // Starting at size - 2 passes over the final newline, so the search finds the one before the
    // last line. If there is none, npos + 1 wraps to 0 and the whole text is the message.
    size_t last = text.rfind('\n', text.size() - 2);
    std::string message = text.substr(last + 1);
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message + where;
}
