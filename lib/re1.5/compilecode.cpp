// The regular-expression compiler: pattern text to a matcher program in two
// passes that run the same routine, one measuring, one emitting, so that the
// program is allocated once at its exact size.
#include <cstring>

#include "lib/re1.5/re1.5.h"
#include "py/runtime.h"

#define PC (prog->bytelen)

// The bounded store: every relative offset, capture slot and class count
// must fit a signed byte, in both passes, so the measuring pass refuses what
// the emitting pass could not encode.
static void _emit_checked(int at, char *code, int value, bool *err) {
    if (value < -128 || value > 127) {
        *err = true;
    }
    if (code != nullptr) {
        code[at] = (char)value;
    }
}

static void emit(ByteProg *prog, char *code, int value) {
    if (code != nullptr) {
        code[PC] = (char)value;
    }
    PC++;
}

// Opens two bytes at pos for an instruction that goes before code already
// emitted (a quantifier's split, an alternation's split).
static void insert2(ByteProg *prog, char *code, int pos) {
    if (code != nullptr) {
        memmove(code + pos + 2, code + pos, PC - pos);
    }
    PC += 2;
}

static char unescape(char c) {
    switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'v': return '\v';
        case 'r': return '\r';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'a': return '\a';
        default: return c;
    }
}

static bool is_named_class(char c) {
    return c != 0 && strchr("dDsSwW", c) != nullptr;
}

// Reads the items of a class after '[' and an optional '^', emitting them;
// answers the position of the closing ']' and the item count, or null for an
// unclosed class.
static const char *compile_class_items(const char *re, ByteProg *prog, char *code, int *count) {
    int cnt = 0;
    for (; *re != ']'; re++) {
        char low = *re;
        if (low == '\\') {
            low = *++re;
            if (is_named_class(low)) {
                emit(prog, code, 0);
                emit(prog, code, low);
                cnt++;
                continue;
            }
            low = unescape(low);
        }
        if (low == 0) {
            return nullptr;
        }
        char high = low;
        if (re[1] == '-' && re[2] != ']') {
            high = re[2];
            if (high == 0) {
                return nullptr;
            }
            re += 2;
        }
        emit(prog, code, low);
        emit(prog, code, high);
        cnt++;
    }
    *count = cnt;
    return re;
}

// Compiles one sequence from re up to the terminating NUL or a ')' and
// answers where it stopped, or null on error.  sizecode selects measuring:
// nothing is written, only the counters advance.
static const char *_compilecode(const char *re, ByteProg *prog, int sizecode) {
    char *code = sizecode ? nullptr : prog->insts;
    int start = PC;
    int term = PC;      // where the atom a quantifier applies to begins
    int alt_label = 0;  // operand of the last alternation jump
    bool err = false;

    ql_cstack_check();
    for (; *re != 0 && *re != ')'; re++) {
        switch (*re) {
            case '\\':
                re++;
                if (*re == 0) {
                    return nullptr;
                }
                term = PC;
                if (is_named_class(*re)) {
                    emit(prog, code, NamedClass);
                    emit(prog, code, *re);
                } else {
                    emit(prog, code, Char);
                    emit(prog, code, unescape(*re));
                }
                prog->len++;
                break;
            case '.':
                term = PC;
                emit(prog, code, Any);
                prog->len++;
                break;
            case '[': {
                term = PC;
                re++;
                if (*re == '^') {
                    emit(prog, code, ClassNot);
                    re++;
                } else {
                    emit(prog, code, Class);
                }
                PC++; // the count, stored below
                prog->len++;
                int cnt;
                re = compile_class_items(re, prog, code, &cnt);
                if (re == nullptr) {
                    return nullptr;
                }
                _emit_checked(term + 1, code, cnt, &err);
                break;
            }
            case '(': {
                term = PC;
                int sub = 0;
                bool capture = re[1] != '?' || re[2] != ':';
                if (capture) {
                    sub = ++prog->sub;
                    emit(prog, code, Save);
                    _emit_checked(PC++, code, 2 * sub, &err);
                    prog->len++;
                } else {
                    re += 2;
                }
                re = _compilecode(re + 1, prog, sizecode);
                if (re == nullptr || *re != ')') {
                    return nullptr;
                }
                if (capture) {
                    emit(prog, code, Save);
                    _emit_checked(PC++, code, 2 * sub + 1, &err);
                    prog->len++;
                }
                break;
            }
            case '?':
                if (PC == term) {
                    return nullptr;
                }
                insert2(prog, code, term);
                if (re[1] == '?') {
                    if (code != nullptr) {
                        code[term] = RSplit;
                    }
                    re++;
                } else if (code != nullptr) {
                    code[term] = Split;
                }
                _emit_checked(term + 1, code, PC - term - 2, &err);
                prog->len++;
                term = PC;
                break;
            case '*':
                if (PC == term) {
                    return nullptr;
                }
                insert2(prog, code, term);
                emit(prog, code, Jmp);
                _emit_checked(PC, code, term - PC - 1, &err);
                PC++;
                if (re[1] == '?') {
                    if (code != nullptr) {
                        code[term] = RSplit;
                    }
                    re++;
                } else if (code != nullptr) {
                    code[term] = Split;
                }
                _emit_checked(term + 1, code, PC - term - 2, &err);
                prog->len += 2;
                term = PC;
                break;
            case '+':
                if (PC == term) {
                    return nullptr;
                }
                if (re[1] == '?') {
                    emit(prog, code, Split);
                    re++;
                } else {
                    emit(prog, code, RSplit);
                }
                _emit_checked(PC, code, term - PC - 1, &err);
                PC++;
                prog->len++;
                term = PC;
                break;
            case '|':
                if (alt_label != 0) {
                    _emit_checked(alt_label, code, PC - alt_label - 1, &err);
                }
                insert2(prog, code, start);
                emit(prog, code, Jmp);
                alt_label = PC++;
                if (code != nullptr) {
                    code[start] = Split;
                }
                _emit_checked(start + 1, code, PC - start - 2, &err);
                prog->len += 2;
                term = PC;
                break;
            case '^':
                emit(prog, code, Bol);
                prog->len++;
                term = PC;
                break;
            case '$':
                emit(prog, code, Eol);
                prog->len++;
                term = PC;
                break;
            default:
                term = PC;
                emit(prog, code, Char);
                emit(prog, code, *re);
                prog->len++;
                break;
        }
    }
    if (alt_label != 0) {
        _emit_checked(alt_label, code, PC - alt_label - 1, &err);
    }
    return err ? nullptr : re;
}

int re1_5_sizecode(const char *re) {
    // The prefix (5 bytes), Save 0, Save 1 and Match.
    ByteProg dummyprog = {5 + 2 + 3, 0, 0};
    if (_compilecode(re, &dummyprog, 1) == nullptr) {
        return -1;
    }
    return dummyprog.bytelen;
}

int re1_5_compilecode(ByteProg *prog, const char *re) {
    static const char prefix[] = {RSplit, 3, Any, Jmp, -5, Save, 0};
    prog->len = 0;
    prog->bytelen = 0;
    prog->sub = 0;
    memcpy(prog->insts, prefix, sizeof(prefix));
    prog->bytelen = sizeof(prefix);
    prog->len = 4;
    re = _compilecode(re, prog, 0);
    if (re == nullptr || *re != 0) {
        return 1;
    }
    char *code = prog->insts;
    code[PC++] = Save;
    code[PC++] = 1;
    code[PC++] = Match;
    prog->len += 2;
    return 0;
}
