// Helpers for the compiler's tests: source text to compiled code that the
// tests read as text (one line per instruction), and the errors a user sees.
#pragma once
#include <cstdint>
#include <string>

#include "py/compile.h"
#include "py/emitglue.h"
#include "tests/core/core_fixture.h"

// The compiler works on a larger heap than the core's tests need.
class CompilerTest : public CoreTest {};

// A compiled module: its tables and top-level code.
struct Compiled {
    const ql_module_context_t *context;
    const ql_raw_code_t *rc;
};

// Compiles `src` as input of the given kind from a file named "test.py" (a
// REPL line in REPL mode); fails the test with the exception's text when
// compiling raises.
Compiled compile_source(const std::string &src, ql_parse_input_kind_t kind = QL_PARSE_FILE_INPUT);

// The child at `index` of a raw code's child table.
const ql_raw_code_t *child(const ql_raw_code_t *rc, size_t index);

// The prelude as text: "name=f pos=1 kwonly=1 defpos=0 flags=0x6 args=a,b
// cells=3" (cells lists the local numbers of the cell section).
std::string prelude_text(const Compiled &c, const ql_raw_code_t *rc);

// The opcodes as text, one instruction per line: the opcode's name, then its
// operand (names for string operands, numbers otherwise, "->N" with the
// target offset for jumps).
std::string disassemble(const Compiled &c, const ql_raw_code_t *rc);

// A digest of every byte compiled for a module: each code blob (prelude and
// opcodes up to its last instruction, then its children's) with the names
// and constants its operands number.
uint64_t module_digest(const Compiled &c);

// True when the disassembly has a line that begins with `insn`.
bool has_insn(const std::string &listing, const std::string &insn);

// What compiling `src` raises as "Type: message" followed by " at line N in
// BLOCK" from its one traceback entry, or "" when it compiles.
std::string compile_error(const std::string &src);
