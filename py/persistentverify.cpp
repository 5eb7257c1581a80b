// Verifies a bytecode blob loaded from a .qly file before anything can run
// it: every instruction decodes inside the blob with its operands in range,
// every jump lands on an instruction, and an abstract interpretation over
// the value stack and the handler records shows the stack stays within the
// frame and every word an instruction takes is of the kind it needs.
#include "py/persistentverify.h"

#include <cstdlib>
#include <cstring>

#include "py/bc.h"
#include "py/misc.h"
#include "py/obj.h"

// Operand formats of the opcodes.
enum : uint8_t {
    F_INVALID, F_NONE, F_QSTR, F_UINT, F_SINT, F_OBJ, F_CHILD, F_CHILD_BYTE, F_JUMP, F_UNWIND,
};

static uint8_t op_format(uint8_t op) {
    if (op >= QL_BC_LOAD_CONST_STRING && op <= QL_BC_IMPORT_FROM) {
        return F_QSTR;
    }
    switch (op) {
        case QL_BC_MAKE_CLOSURE:
        case QL_BC_MAKE_CLOSURE_DEFARGS:
            return F_CHILD_BYTE;
        case QL_BC_LOAD_CONST_SMALL_INT:
            return F_SINT;
        case QL_BC_LOAD_CONST_OBJ:
            return F_OBJ;
        case QL_BC_MAKE_FUNCTION:
        case QL_BC_MAKE_FUNCTION_DEFARGS:
            return F_CHILD;
        case QL_BC_UNWIND_JUMP:
            return F_UNWIND;
        case 0x41:
            return F_INVALID;
        default:
            break;
    }
    if (op >= QL_BC_LOAD_FAST_N && op <= QL_BC_CALL_METHOD_VAR_KW) {
        return F_UINT;
    }
    if (op >= QL_BC_JUMP && op <= QL_BC_FOR_ITER) {
        return F_JUMP;
    }
    if ((op >= QL_BC_LOAD_CONST_FALSE && op <= QL_BC_GET_ITER_STACK) || (op >= QL_BC_STORE_MAP && op <= QL_BC_IMPORT_STAR) ||
        (op >= QL_BC_LOAD_CONST_SMALL_INT_MULTI && op < QL_BC_UNARY_OP_MULTI + QL_BC_UNARY_OP_MULTI_NUM) ||
        (op >= QL_BC_BINARY_OP_MULTI && op < QL_BC_BINARY_OP_MULTI + QL_BC_BINARY_OP_MULTI_NUM)) {
        return F_NONE;
    }
    return F_INVALID;
}

// Bounded readers over [*p, end).
static bool get_uint(const uint8_t **p, const uint8_t *end, size_t *out) {
    uint64_t value = 0;
    for (int i = 0; i < 5 && *p < end; ++i) {
        uint8_t b = *(*p)++;
        value = (value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            *out = (size_t)value;
            return value <= UINT32_MAX;
        }
    }
    return false;
}

static bool get_sint(const uint8_t **p, const uint8_t *end) {
    if (*p >= end) {
        return false;
    }
    int64_t value = (**p & 0x40) ? -1 : 0;
    for (int i = 0; i < 5 && *p < end; ++i) {
        uint8_t b = *(*p)++;
        value = (int64_t)((uint64_t)value << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return value >= QL_SMALL_INT_MIN && value <= QL_SMALL_INT_MAX;
        }
    }
    return false;
}

// One decoded instruction.
struct insn_t {
    uint8_t op;
    uint8_t format;
    size_t arg;         // the varint operand, or the small-int opcode's local number
    size_t byte;        // the byte after a child or an unwind offset
    ptrdiff_t target;   // jump target as an offset into the blob
    const uint8_t *next;
};

static bool decode_insn(const uint8_t *code, const uint8_t *ip, const uint8_t *end, insn_t *in) {
    in->op = *ip++;
    in->format = op_format(in->op);
    in->arg = 0;
    in->byte = 0;
    in->target = -1;
    switch (in->format) {
        case F_INVALID:
            return false;
        case F_QSTR:
        case F_UINT:
        case F_OBJ:
        case F_CHILD:
            if (!get_uint(&ip, end, &in->arg)) {
                return false;
            }
            break;
        case F_CHILD_BYTE:
            if (!get_uint(&ip, end, &in->arg) || ip >= end) {
                return false;
            }
            in->byte = *ip++;
            break;
        case F_SINT:
            if (!get_sint(&ip, end)) {
                return false;
            }
            break;
        case F_JUMP:
        case F_UNWIND: {
            if (ip >= end || ((*ip & 0x80) && ip + 1 >= end)) {
                return false;
            }
            ql_int_t offset = ql_decode_jump(in->op, &ip);
            in->target = (ip - code) + offset;
            if (in->format == F_UNWIND) {
                if (ip >= end) {
                    return false;
                }
                in->byte = *ip++;
            }
            break;
        }
        default:
            break;
    }
    in->next = ip;
    return true;
}

// Kinds of value-stack words: a value, a value or null, the four words of
// an iterator built on the stack.
enum : uint8_t { K_V, K_N, K_I0, K_I1, K_I2, K_I3 };
enum : uint8_t { R_EXCEPT, R_FINALLY, R_WITH };

// A handler record: its stack position, its kind, how its handler was
// entered and its handler's offset.  Like the interpreter, the verifier
// counts a record as running (its handler code entered) at every
// instruction at or after the handler.  A finally or with block entered by
// an unwind jump or a return (unwinding set) has two words above its record
// (destination and count, or value and -1) instead of one, and its
// END_FINALLY goes on with the jump or the return instead of falling
// through; states that differ in it are kept apart.
struct rec_t {
    uint16_t depth;
    uint8_t kind;
    uint8_t unwinding;
    uint32_t handler;
};

// The abstract state before an instruction.  Stored states hold exactly
// depth kinds and n_rec records.
struct vstate_t {
    size_t depth;
    size_t n_rec;
    uint8_t *kinds;
    rec_t *recs;
};

struct verifier_t {
    const uint8_t *code;
    const uint8_t *end;
    const uint8_t *opcodes;
    size_t stack_limit;
    size_t exc_limit;
    size_t n_targets;
    size_t *targets;     // sorted offsets
    vstate_t *slots;     // kVariants states per target, kinds null when unused
    bool *queued;        // per slot
    size_t *worklist;    // slot indexes
    size_t n_work;
};

static ptrdiff_t find_target(const verifier_t *v, size_t offset) {
    size_t lo = 0, hi = v->n_targets;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (v->targets[mid] < offset) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < v->n_targets && v->targets[lo] == offset ? (ptrdiff_t)lo : -1;
}

// States reaching one target with different handler records: enough for
// finally blocks nested a few deep that each may be entered by unwinding.
static constexpr size_t kVariants = 8;

static bool same_records(const vstate_t *a, const vstate_t *b) {
    return a->n_rec == b->n_rec && memcmp(a->recs, b->recs, a->n_rec * sizeof(rec_t)) == 0;
}

static bool merge(verifier_t *v, size_t offset, const vstate_t *s) {
    ptrdiff_t t = find_target(v, offset);
    if (t < 0) {
        return false;
    }
    vstate_t *variants = &v->slots[(size_t)t * kVariants];
    size_t k = 0;
    while (k < kVariants && variants[k].kinds != nullptr && !same_records(&variants[k], s)) {
        ++k;
    }
    if (k == kVariants) {
        return false;
    }
    vstate_t *slot = &variants[k];
    bool changed = false;
    if (slot->kinds == nullptr) {
        slot->depth = s->depth;
        slot->n_rec = s->n_rec;
        slot->kinds = m_new<uint8_t>(s->depth + 1);
        slot->recs = m_new<rec_t>(s->n_rec + 1);
        memcpy(slot->kinds, s->kinds, s->depth);
        memcpy(slot->recs, s->recs, s->n_rec * sizeof(rec_t));
        changed = true;
    } else {
        if (slot->depth != s->depth) {
            return false;
        }
        for (size_t i = 0; i < s->depth; ++i) {
            uint8_t a = slot->kinds[i], b = s->kinds[i];
            if (a == b) {
                continue;
            }
            if (a > K_N || b > K_N) {
                return false;
            }
            if (a == K_V) {
                slot->kinds[i] = K_N;
                changed = true;
            }
        }
    }
    size_t index = (size_t)t * kVariants + k;
    if (changed && !v->queued[index]) {
        v->queued[index] = true;
        v->worklist[v->n_work++] = index;
    }
    return true;
}

// Pops n words that must be values (or, with allow_null, values or null).
static bool pop_kinds(vstate_t *s, size_t n, bool allow_null, size_t floor) {
    if (n > s->depth || s->depth - n < floor) {
        return false;
    }
    for (size_t i = s->depth - n; i < s->depth; ++i) {
        if (s->kinds[i] != K_V && !(allow_null && s->kinds[i] == K_N)) {
            return false;
        }
    }
    s->depth -= n;
    return true;
}

static bool push_kind(verifier_t *v, vstate_t *s, uint8_t kind) {
    if (s->depth >= v->stack_limit) {
        return false;
    }
    s->kinds[s->depth++] = kind;
    return true;
}

// Words below the stack position of a record whose body is running may not
// change: the handler finds them as they were when the record was pushed.
static size_t floor_of(const vstate_t *s, size_t offset) {
    size_t floor = 0;
    for (size_t i = 0; i < s->n_rec; ++i) {
        if (s->recs[i].handler > offset && s->recs[i].depth > floor) {
            floor = s->recs[i].depth;
        }
    }
    return floor;
}

// The state at a handler pushed now with its stack position at rec_depth,
// entered with n_words above it.
static bool merge_entry(verifier_t *v, size_t offset, const vstate_t *s, size_t rec_depth, uint8_t kind,
                        size_t n_words) {
    vstate_t h = {rec_depth + n_words, s->n_rec + 1, m_new<uint8_t>(rec_depth + n_words + 1),
                  m_new<rec_t>(s->n_rec + 1)};
    memcpy(h.kinds, s->kinds, rec_depth);
    for (size_t i = 0; i < n_words; ++i) {
        h.kinds[rec_depth + i] = K_V;
    }
    memcpy(h.recs, s->recs, s->n_rec * sizeof(rec_t));
    h.recs[s->n_rec] = {(uint16_t)rec_depth, kind, (uint8_t)(n_words == 2), (uint32_t)offset};
    bool ok = merge(v, offset, &h);
    m_free(h.kinds);
    m_free(h.recs);
    return ok;
}

// A handler is entered with one word above its record (None or the
// exception); a finally or with block also with two (unwinding).
static bool merge_handler(verifier_t *v, size_t offset, vstate_t *s, size_t rec_depth, uint8_t kind) {
    size_t n_max = kind == R_EXCEPT ? 1 : 2;
    if (s->n_rec >= v->exc_limit || rec_depth + n_max > v->stack_limit) {
        return false;
    }
    return merge_entry(v, offset, s, rec_depth, kind, 1) && (n_max == 1 || merge_entry(v, offset, s, rec_depth, kind, 2));
}

// The effect of an unwind jump leaving d handler blocks (bit 7: and a for
// loop's iterator), as the interpreter's unwinding produces it.
static bool unwind_state(vstate_t *s, size_t d, size_t offset_after) {
    for (size_t i = 0; i < (d & 0x7f); ++i) {
        if (s->n_rec == 0) {
            return false;
        }
        rec_t r = s->recs[--s->n_rec];
        if (r.kind == R_EXCEPT) {
            continue;
        }
        if (r.handler >= offset_after) {
            if (s->depth != r.depth || (r.kind == R_WITH && r.depth < 2)) {
                return false;
            }
            s->depth = r.kind == R_WITH ? r.depth - 2 : r.depth;
        } else {
            // A running block is left with the stack back at its record.
            if (s->depth < r.depth) {
                return false;
            }
            s->depth = r.depth;
        }
    }
    if (d & 0x80) {
        if (s->depth < 4 || s->kinds[s->depth - 4] != K_I0 || s->kinds[s->depth - 1] != K_I3) {
            return false;
        }
        s->depth -= 4;
    }
    return true;
}

// Runs the abstract interpreter from one reached target to the next
// transfer of control.
static bool walk(verifier_t *v, size_t start, vstate_t *s) {
    const uint8_t *ip = v->code + start;
    bool first = true;
    for (;;) {
        if (ip >= v->end) {
            return false;  // the code falls off its end
        }
        size_t offset = ip - v->code;
        if (!first && find_target(v, offset) >= 0) {
            return merge(v, offset, s);
        }
        first = false;
        insn_t in;
        decode_insn(v->code, ip, v->end, &in);
        ip = in.next;
        size_t floor = floor_of(s, offset);
        uint8_t op = in.op;
        size_t p = in.arg & 0xff, k = (in.arg >> 8) & 0xff;
        bool ok = true;
        switch (op) {
            case QL_BC_LOAD_NULL:
                ok = push_kind(v, s, K_N);
                break;
            case QL_BC_LOAD_METHOD:
                ok = pop_kinds(s, 1, false, floor) && push_kind(v, s, K_V) && push_kind(v, s, K_N);
                break;
            case QL_BC_LOAD_SUPER_METHOD:
                ok = pop_kinds(s, 3, false, floor) && push_kind(v, s, K_V) && push_kind(v, s, K_N);
                break;
            case QL_BC_STORE_ATTR:
                ok = pop_kinds(s, 1, false, floor) && pop_kinds(s, 1, true, floor);
                break;
            case QL_BC_STORE_SUBSCR:
                ok = pop_kinds(s, 2, false, floor) && pop_kinds(s, 1, true, floor);
                break;
            case QL_BC_CALL_METHOD:
                ok = pop_kinds(s, p + 2 * k, false, floor) && pop_kinds(s, 1, true, floor) &&
                     pop_kinds(s, 1, false, floor) && push_kind(v, s, K_V);
                break;
            case QL_BC_CALL_FUNCTION_VAR_KW:
            case QL_BC_CALL_METHOD_VAR_KW:
                // Keyword names may be null (a ** argument), and so may self.
                ok = pop_kinds(s, 1, false, floor);
                for (size_t i = 0; ok && i < k; ++i) {
                    ok = pop_kinds(s, 1, false, floor) && pop_kinds(s, 1, true, floor);
                }
                ok = ok && pop_kinds(s, p, false, floor);
                if (op == QL_BC_CALL_METHOD_VAR_KW) {
                    ok = ok && pop_kinds(s, 1, true, floor);
                }
                ok = ok && pop_kinds(s, 1, false, floor) && push_kind(v, s, K_V);
                break;
            case QL_BC_MAKE_FUNCTION_DEFARGS:
                ok = pop_kinds(s, 2, true, floor) && push_kind(v, s, K_V);
                break;
            case QL_BC_MAKE_CLOSURE:
                ok = pop_kinds(s, in.byte, false, floor) && push_kind(v, s, K_V);
                break;
            case QL_BC_MAKE_CLOSURE_DEFARGS:
                ok = pop_kinds(s, in.byte, false, floor) && pop_kinds(s, 2, true, floor) && push_kind(v, s, K_V);
                break;
            case QL_BC_DUP_TOP:
            case QL_BC_DUP_TOP_TWO: {
                size_t n = op == QL_BC_DUP_TOP ? 1 : 2;
                ok = s->depth >= n;
                for (size_t i = 0; ok && i < n; ++i) {
                    uint8_t kind = s->kinds[s->depth - n + i];
                    ok = kind <= K_N;
                }
                for (size_t i = 0; ok && i < n; ++i) {
                    ok = push_kind(v, s, s->kinds[s->depth - n]);
                }
                break;
            }
            case QL_BC_ROT_TWO:
            case QL_BC_ROT_THREE: {
                size_t n = op == QL_BC_ROT_TWO ? 2 : 3;
                ok = s->depth >= n && s->depth - n >= floor;
                for (size_t i = 0; ok && i < n; ++i) {
                    ok = s->kinds[s->depth - 1 - i] <= K_N;
                }
                if (ok) {
                    uint8_t *top = &s->kinds[s->depth - 1];
                    uint8_t z = top[0];
                    if (n == 2) {
                        top[0] = top[-1];
                        top[-1] = z;
                    } else {
                        top[0] = top[-1];
                        top[-1] = top[-2];
                        top[-2] = z;
                    }
                }
                break;
            }
            case QL_BC_POP_TOP:
                ok = s->depth >= 1 && s->depth - 1 >= floor;
                s->depth -= ok ? 1 : 0;
                break;
            case QL_BC_GET_ITER_STACK:
                ok = pop_kinds(s, 1, false, floor) && push_kind(v, s, K_I0) && push_kind(v, s, K_I1) &&
                     push_kind(v, s, K_I2) && push_kind(v, s, K_I3);
                break;
            case QL_BC_FOR_ITER: {
                ok = s->depth >= 4 && s->kinds[s->depth - 4] == K_I0 && s->kinds[s->depth - 1] == K_I3 &&
                     s->depth - 4 >= floor;
                if (ok) {
                    s->depth -= 4;
                    ok = merge(v, in.target, s);
                    s->depth += 4;
                }
                ok = ok && push_kind(v, s, K_V);
                break;
            }
            case QL_BC_STORE_COMP: {
                size_t index = in.arg >> 2;
                size_t n_pop = (in.arg & 3) == 1 ? 2 : 1;
                ok = (in.arg & 3) != 3 && index >= n_pop && index < s->depth &&
                     s->kinds[s->depth - 1 - index] == K_V && pop_kinds(s, n_pop, false, floor);
                break;
            }
            case QL_BC_SETUP_WITH: {
                ok = pop_kinds(s, 1, false, floor) && push_kind(v, s, K_V) && push_kind(v, s, K_N);
                if (ok) {
                    size_t rec_depth = s->depth;
                    ok = merge_handler(v, in.target, s, rec_depth, R_WITH);
                    if (ok) {
                        s->recs[s->n_rec++] = {(uint16_t)rec_depth, R_WITH, 0, (uint32_t)in.target};
                        ok = push_kind(v, s, K_V);
                    }
                }
                break;
            }
            case QL_BC_SETUP_EXCEPT:
            case QL_BC_SETUP_FINALLY: {
                uint8_t kind = op == QL_BC_SETUP_EXCEPT ? R_EXCEPT : R_FINALLY;
                ok = merge_handler(v, in.target, s, s->depth, kind);
                if (ok) {
                    s->recs[s->n_rec++] = {(uint16_t)s->depth, kind, 0, (uint32_t)in.target};
                }
                break;
            }
            case QL_BC_POP_EXCEPT_JUMP:
                if (s->n_rec == 0) {
                    return false;
                }
                s->n_rec -= 1;
                return merge(v, in.target, s);
            case QL_BC_END_FINALLY:
                if (s->n_rec > 0 && s->recs[s->n_rec - 1].unwinding) {
                    // The jump or the return goes on; a return takes the
                    // value below TOS.
                    return s->depth >= 2 && s->depth - 2 >= floor && s->kinds[s->depth - 2] == K_V &&
                           s->kinds[s->depth - 1] == K_V;
                }
                ok = s->n_rec > 0 && pop_kinds(s, 1, false, floor);
                s->n_rec -= ok ? 1 : 0;
                break;
            case QL_BC_WITH_CLEANUP: {
                // __exit__ and self below one word (None or the exception,
                // two scratch words above) or below the unwinding pair (one
                // scratch word), which moves down over them.
                bool unwinding = s->n_rec > 0 && s->recs[s->n_rec - 1].unwinding;
                size_t n_top = unwinding ? 2 : 1;
                size_t d = s->depth;
                ok = d >= n_top + 2 && d - n_top - 2 >= floor && d + 3 - n_top <= v->stack_limit &&
                     s->kinds[d - n_top - 2] == K_V && s->kinds[d - n_top - 1] <= K_N;
                for (size_t i = d - n_top; ok && i < d; ++i) {
                    ok = s->kinds[i] == K_V;
                }
                if (ok) {
                    s->depth -= 2;
                    for (size_t i = s->depth - n_top; i < s->depth; ++i) {
                        s->kinds[i] = K_V;
                    }
                }
                break;
            }
            case QL_BC_UNWIND_JUMP:
                return unwind_state(s, in.byte, in.next - v->code) && merge(v, in.target, s);
            case QL_BC_JUMP:
                return merge(v, in.target, s);
            case QL_BC_POP_JUMP_IF_TRUE:
            case QL_BC_POP_JUMP_IF_FALSE:
                ok = pop_kinds(s, 1, false, floor) && merge(v, in.target, s);
                break;
            case QL_BC_JUMP_IF_TRUE_OR_POP:
            case QL_BC_JUMP_IF_FALSE_OR_POP:
                ok = s->depth >= 1 && s->kinds[s->depth - 1] == K_V && merge(v, in.target, s) &&
                     pop_kinds(s, 1, false, floor);
                break;
            case QL_BC_RETURN_VALUE:
            case QL_BC_RAISE_OBJ:
                return pop_kinds(s, 1, false, floor);
            case QL_BC_RAISE_LAST:
                return true;
            case QL_BC_RAISE_FROM:
                return pop_kinds(s, 2, false, floor);
            default: {
                // Every other opcode pops and pushes plain values.
                size_t pops = 0, pushes = 1;
                switch (op) {
                    case QL_BC_LOAD_ATTR: case QL_BC_GET_ITER: case QL_BC_YIELD_VALUE:
                        pops = 1;
                        break;
                    case QL_BC_STORE_NAME: case QL_BC_STORE_GLOBAL: case QL_BC_STORE_FAST_N:
                    case QL_BC_STORE_DEREF: case QL_BC_IMPORT_STAR:
                        pops = 1;
                        pushes = 0;
                        break;
                    case QL_BC_DELETE_NAME: case QL_BC_DELETE_GLOBAL: case QL_BC_DELETE_FAST:
                    case QL_BC_DELETE_DEREF:
                        pushes = 0;
                        break;
                    case QL_BC_IMPORT_NAME: case QL_BC_LOAD_SUBSCR: case QL_BC_YIELD_FROM:
                        pops = 2;
                        break;
                    case QL_BC_IMPORT_FROM:
                        pops = 1;
                        pushes = 2;
                        break;
                    case QL_BC_STORE_MAP:
                        pops = 3;
                        break;
                    case QL_BC_BUILD_TUPLE: case QL_BC_BUILD_LIST: case QL_BC_BUILD_SET:
                        pops = in.arg;
                        break;
                    case QL_BC_BUILD_SLICE:
                        if (in.arg != 2 && in.arg != 3) {
                            return false;
                        }
                        pops = in.arg;
                        break;
                    case QL_BC_UNPACK_SEQUENCE:
                        pops = 1;
                        pushes = in.arg;
                        break;
                    case QL_BC_UNPACK_EX:
                        if (in.arg > 0xffff) {
                            return false;
                        }
                        pops = 1;
                        pushes = (in.arg & 0xff) + (in.arg >> 8) + 1;
                        break;
                    case QL_BC_CALL_FUNCTION:
                        pops = 1 + p + 2 * k;
                        break;
                    default:
                        if (op >= QL_BC_STORE_FAST_MULTI && op < QL_BC_UNARY_OP_MULTI) {
                            pops = 1;
                            pushes = 0;
                        } else if (op >= QL_BC_UNARY_OP_MULTI && op < QL_BC_BINARY_OP_MULTI) {
                            pops = 1;
                        } else if (op >= QL_BC_BINARY_OP_MULTI) {
                            pops = 2;
                        }
                        break;
                }
                ok = pop_kinds(s, pops, false, floor);
                for (size_t i = 0; ok && i < pushes; ++i) {
                    ok = push_kind(v, s, K_V);
                }
                break;
            }
        }
        if (!ok) {
            return false;
        }
    }
}

static size_t local_of(const insn_t *in) {
    uint8_t op = in->op;
    if (op >= QL_BC_LOAD_FAST_MULTI && op < QL_BC_STORE_FAST_MULTI) {
        return op - QL_BC_LOAD_FAST_MULTI + 1;
    }
    if (op >= QL_BC_STORE_FAST_MULTI && op < QL_BC_UNARY_OP_MULTI) {
        return op - QL_BC_STORE_FAST_MULTI + 1;
    }
    if (op >= QL_BC_LOAD_FAST_N && op <= QL_BC_DELETE_DEREF) {
        return in->arg + 1;
    }
    return 0;
}

// The prelude, bounded: no field may run past the blob, every interned-string
// index must lie in the table, and the frame must hold the parameters and
// the cells.  Answers the number of locals the prelude needs.
static bool verify_prelude(const uint8_t *code, const uint8_t *end, size_t n_qstr, ql_bc_signature_t *sig,
                           const uint8_t **opcodes, size_t *n_locals) {
    const uint8_t *p = code;
    size_t n_sig = 0;
    do {
        if (p >= end || ++n_sig > 16) {
            return false;
        }
    } while (*p++ & 0x80);
    size_t n_size = 0;
    do {
        if (p >= end || ++n_size > 6) {
            return false;
        }
    } while (*p++ & 0x80);
    p = code;
    ql_bc_decode_signature(&p, sig);
    size_t n_info, n_cell;
    ql_bc_decode_size(&p, &n_info, &n_cell);
    if (sig->n_state > 0xffff || sig->n_exc_stack > 0xffff || sig->scope_flags > QL_SCOPE_FLAG_ALL_SIG ||
        sig->n_def_pos_args > sig->n_pos_args || sig->n_pos_args > 0xff || sig->n_kwonly_args > 0xff) {
        return false;
    }
    if (n_info > (size_t)(end - p) || n_cell > (size_t)(end - p) - n_info) {
        return false;
    }
    const uint8_t *info_end = p + n_info;
    size_t n_names = 1 + sig->n_pos_args + sig->n_kwonly_args;
    for (size_t i = 0; i < n_names; ++i) {
        size_t index;
        if (!get_uint(&p, info_end, &index) || index >= n_qstr) {
            return false;
        }
    }
    size_t locals = sig->n_pos_args + sig->n_kwonly_args + ((sig->scope_flags & QL_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                    ((sig->scope_flags & QL_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    for (const uint8_t *c = info_end; c < info_end + n_cell; ++c) {
        if ((size_t)*c + 1 > locals) {
            locals = (size_t)*c + 1;
        }
    }
    *opcodes = info_end + n_cell;
    *n_locals = locals;
    return locals <= sig->n_state;
}

static int compare_size(const void *a, const void *b) {
    size_t x = *static_cast<const size_t *>(a), y = *static_cast<const size_t *>(b);
    return x < y ? -1 : x > y;
}

bool ql_bytecode_verify(const uint8_t *code, size_t len, size_t n_qstr, size_t n_obj, size_t n_children) {
    const uint8_t *end = code + len;
    ql_bc_signature_t sig;
    const uint8_t *opcodes;
    size_t n_locals;
    if (!verify_prelude(code, end, n_qstr, &sig, &opcodes, &n_locals) || opcodes >= end) {
        return false;
    }

    // Pass 1: every instruction decodes inside the blob with operands in
    // range; collect the instruction starts and the jump targets.
    size_t n_code = end - opcodes;
    bool *is_start = m_new<bool>(len);
    size_t *targets = m_new<size_t>(n_code + 1);
    size_t n_targets = 0;
    targets[n_targets++] = opcodes - code;
    for (const uint8_t *ip = opcodes; ip < end;) {
        insn_t in;
        if (!decode_insn(code, ip, end, &in)) {
            return false;
        }
        is_start[ip - code] = true;
        // Only a generator's frame can be suspended and resumed.
        if ((in.op == QL_BC_YIELD_VALUE || in.op == QL_BC_YIELD_FROM) &&
            !(sig.scope_flags & QL_SCOPE_FLAG_GENERATOR)) {
            return false;
        }
        size_t local = local_of(&in);
        if (local > n_locals) {
            n_locals = local;
        }
        switch (in.format) {
            case F_QSTR:
                if (in.arg >= n_qstr) {
                    return false;
                }
                break;
            case F_OBJ:
                if (in.arg >= n_obj) {
                    return false;
                }
                break;
            case F_CHILD:
            case F_CHILD_BYTE:
                if (in.arg >= n_children) {
                    return false;
                }
                break;
            case F_JUMP:
            case F_UNWIND:
                if (in.target < opcodes - code || in.target >= (ptrdiff_t)len) {
                    return false;
                }
                targets[n_targets++] = (size_t)in.target;
                break;
            default:
                break;
        }
        ip = in.next;
    }
    if (n_locals > sig.n_state) {
        return false;
    }
    for (size_t i = 0; i < n_targets; ++i) {
        if (!is_start[targets[i]]) {
            return false;
        }
    }
    qsort(targets, n_targets, sizeof(size_t), compare_size);
    size_t n_unique = 0;
    for (size_t i = 0; i < n_targets; ++i) {
        if (n_unique == 0 || targets[n_unique - 1] != targets[i]) {
            targets[n_unique++] = targets[i];
        }
    }
    m_free(is_start);

    // Pass 2: the value stack and the handler records along every path.
    verifier_t v;
    v.code = code;
    v.end = end;
    v.opcodes = opcodes;
    v.stack_limit = sig.n_state - n_locals;
    v.exc_limit = sig.n_exc_stack;
    v.n_targets = n_unique;
    v.targets = targets;
    v.slots = m_new<vstate_t>(n_unique * kVariants);
    v.queued = m_new<bool>(n_unique * kVariants);
    v.worklist = m_new<size_t>(n_unique * kVariants);
    v.n_work = 0;
    vstate_t s = {0, 0, m_new<uint8_t>(v.stack_limit + 1), m_new<rec_t>(v.exc_limit + 1)};
    bool ok = merge(&v, opcodes - code, &s);
    while (ok && v.n_work > 0) {
        size_t t = v.worklist[--v.n_work];
        v.queued[t] = false;
        const vstate_t *slot = &v.slots[t];
        size_t target = t / kVariants;
        s.depth = slot->depth;
        s.n_rec = slot->n_rec;
        memcpy(s.kinds, slot->kinds, slot->depth);
        memcpy(s.recs, slot->recs, slot->n_rec * sizeof(rec_t));
        ok = walk(&v, v.targets[target], &s);
    }
    for (size_t i = 0; i < n_unique * kVariants; ++i) {
        m_free(v.slots[i].kinds);
        m_free(v.slots[i].recs);
    }
    m_free(s.kinds);
    m_free(s.recs);
    m_free(v.slots);
    m_free(v.queued);
    m_free(v.worklist);
    m_free(targets);
    return ok;
}
