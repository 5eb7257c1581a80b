// The backtracking matcher: depth first, one level of recursion per Split,
// RSplit and Save on the current path, capture slots restored on the way
// back.  It allocates nothing; the stack check bounds the depth.
#include <cassert>

#include "lib/re1.5/re1.5.h"
#include "py/runtime.h"

static int recursiveloop(const char *pc, const char *sp, const Subject *input, re1_5_cap_t *subp, int nsubp) {
    ql_cstack_check();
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

int re1_5_recursiveloopprog(const ByteProg *prog, const Subject *input, re1_5_cap_t *subp, int nsubp,
                            int is_anchored) {
    const char *start = prog->insts + (is_anchored ? RE1_5_ANCHORED_START : 0);
    return recursiveloop(start, input->begin, input, subp, nsubp);
}
