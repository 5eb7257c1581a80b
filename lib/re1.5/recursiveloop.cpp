// The backtracking matcher: depth first, one level of recursion per Split,
// RSplit and Save on the current path, capture slots restored on the way
// back.  It allocates nothing; the stack check bounds the depth, and a
// pending exception (Ctrl-C) ends any search.
#include <cassert>

#include "lib/re1.5/re1.5.h"
#include "py/loopcheck.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// The stack check of every level, in line: a greedy loop takes one level per
// byte.
static inline void check_stack(void) {
    char here;
    if ((size_t)(QL_STATE_THREAD(stack_top) - &here) >= QL_STATE_THREAD(stack_limit)) {
        ql_raise_recursion_depth();
    }
}

static int recursiveloop(const char *pc, const char *sp, const Subject *input, re1_5_cap_t *subp, int nsubp) {
    check_stack();
    // Backtracking can take exponential time: each level is a turn that
    // lets Ctrl-C and the board's end through.
    ql_loop_turn();
    for (;;) {
        if (*pc < ASSERTS && sp >= input->end) {
            return 0;
        }
        int off;
        switch (*pc++) {
            case Char:
                if (*sp != *pc++) {
                    return 0;
                }
                sp++;
                continue;
            case Any:
                sp++;
                continue;
            case Class:
            case ClassNot:
                if (!_re1_5_classmatch(pc, sp)) {
                    return 0;
                }
                pc += (unsigned char)*pc * 2 + 1;
                sp++;
                continue;
            case NamedClass:
                if (!_re1_5_namedclassmatch(pc, sp)) {
                    return 0;
                }
                pc++;
                sp++;
                continue;
            case Bol:
                if (sp != input->begin_line) {
                    return 0;
                }
                continue;
            case Eol:
                if (sp != input->end) {
                    return 0;
                }
                continue;
            case Jmp:
                off = (signed char)*pc++;
                pc += off;
                continue;
            case Split:
                off = (signed char)*pc++;
                if (recursiveloop(pc, sp, input, subp, nsubp)) {
                    return 1;
                }
                pc += off;
                continue;
            case RSplit:
                off = (signed char)*pc++;
                if (recursiveloop(pc + off, sp, input, subp, nsubp)) {
                    return 1;
                }
                continue;
            case Save: {
                off = (unsigned char)*pc++;
                if (off >= nsubp) {
                    continue;
                }
                re1_5_cap_t old = subp[off];
                subp[off] = sp;
                if (recursiveloop(pc, sp, input, subp, nsubp)) {
                    return 1;
                }
                subp[off] = old;
                return 0;
            }
            case Match:
                return 1;
            default:
                assert(!"bad opcode in a regular-expression program");
                return 0;
        }
    }
}

// Whether the consuming instruction at pc accepts the byte at sp (before
// the end).
static bool consumer_accepts(const char *pc, const char *sp) {
    switch (*pc) {
        case Char:
            return *sp == pc[1];
        case Any:
            return true;
        case Class:
        case ClassNot:
            return _re1_5_classmatch(pc + 1, sp);
        default:
            return _re1_5_namedclassmatch(pc + 1, sp);
    }
}

// The search prefix (RSplit to the body, Any, Jmp back) is run here as a
// loop over the start positions.  When the body's first instruction after
// its Saves consumes a byte, a start where that byte is refused cannot
// match, and the body is not tried there: it would store its Saves, refuse
// the byte, restore them and fail.
int re1_5_recursiveloopprog(const ByteProg *prog, const Subject *input, re1_5_cap_t *subp, int nsubp,
                            int is_anchored) {
    check_stack();
    const char *body = prog->insts + RE1_5_ANCHORED_START;
    const char *first = body;
    while (*first == Save) {
        first += 2;
    }
    bool filter = *first >= CONSUMERS && *first < ASSERTS;
    const char *sp = input->begin;
    for (;;) {
        if (!filter || (sp < input->end && consumer_accepts(first, sp))) {
            if (recursiveloop(body, sp, input, subp, nsubp)) {
                return 1;
            }
        }
        if (is_anchored || sp >= input->end) {
            return 0;
        }
        sp++;
    }
}
