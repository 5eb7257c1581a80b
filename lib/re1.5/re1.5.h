// The regular-expression engine: the program format, the two-pass compiler
// and the backtracking matcher.  It works on plain byte strings; only the re
// module deals with Python objects.
#pragma once
#include "py/ptr.h"

// Opcodes.  Every opcode below ASSERTS consumes exactly one input byte.
enum {
    CONSUMERS = 1,
    Char = CONSUMERS, // operand: the byte
    Any,              // no operand
    Class,            // count n, then n (low, high) pairs
    ClassNot,         // as Class, negated
    NamedClass,       // operand: the class letter d D s S w W
    ASSERTS = 0x50,
    Bol = ASSERTS,    // at the start of the subject
    Eol,              // at the end of the subject
    JUMPS = 0x60,
    Jmp = JUMPS,      // signed offset from the byte after the operand
    Split,            // tries the next instruction first, then the target
    RSplit,           // tries the target first, then the next instruction
    Save = 0x7e,      // operand: capture slot
    Match,
};

// Where an anchored match starts: after the search prefix, at Save 0.
#define RE1_5_ANCHORED_START (5)

// A compiled program: counters, then bytelen code bytes.
struct ByteProg {
    int bytelen; // code bytes
    int len;     // instructions (for information only)
    int sub;     // capturing groups
    char insts[];
};

// The text being matched.  Bol succeeds only at begin_line, Eol only at
// end; matching starts at begin.
struct Subject {
    const char *begin_line;
    const char *begin;
    const char *end;
};

// A capture slot: a position in the subject, or null when its group took no
// part.  Slots live in match objects and frame-stack storage, hence 32 bits.
typedef ql_ptr<const char> re1_5_cap_t;

// First pass: the code length of the NUL-terminated pattern, or -1 when the
// pattern is refused.  Raises RuntimeError when groups nest too deeply.
int re1_5_sizecode(const char *re);
// Second pass into prog, whose insts has room for the measured length: 0 on
// success, 1 on failure (an unmatched ')' at the top level).
int re1_5_compilecode(ByteProg *prog, const char *re);
// Runs prog over input from input->begin, unanchored (search) or anchored
// (match); 1 on a match, with the positions of the succeeding path in the
// nsubp slots of subp (cleared by the caller), else 0.  Raises RuntimeError
// when backtracking nests deeper than the stack allows.
int re1_5_recursiveloopprog(const ByteProg *prog, const Subject *input, re1_5_cap_t *subp, int nsubp,
                            int is_anchored);

// The class tests at match time: pc points at the class's count byte, or at
// a named class's letter.
int _re1_5_classmatch(const char *pc, const char *sp);
int _re1_5_namedclassmatch(const char *pc, const char *sp);
