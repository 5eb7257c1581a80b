/*
 * Builds native types, locals dicts and probe objects for tests, and turns objects, exceptions and
 * recorded calls into plain text that is easy to compare. A fixture makes its types and dicts
 * first; new_probe then allocates objects of them, whose words native functions such as
 * countdown_next reach through probe. Calls of record_call_obj go into the one global g_recorded,
 * which recorded_args and recorded_kw print. OpsTest::SetUp empties that record, so a test sees
 * its own calls alone.
 */
#include "tests/ops/ops_fixture.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objstr.h"

void NativeType::make(const char *name, uint16_t flags, std::initializer_list<ql_type_slot_t> slots) {
    // A static type is made again for the next test, so no slot of the earlier one may remain.
    memset(storage, 0, sizeof(storage));
    ql_obj_type_init(type(), flags, qs(name), slots);
}

// The table has eight places and n is not checked against it, so pass at most eight entries.
void LocalsDict::make(std::initializer_list<std::pair<const char *, ql_obj_t>> entries) {
    size_t n = 0;
    for (auto &entry : entries) {
        table[n].key = qobj(entry.first);
        table[n].value = entry.second;
        n++;
    }
    dict.base.type = &ql_type_dict;
    ql_map_init_fixed_table(&dict.map, n, table);
}

ql_obj_t new_probe(NativeType *type, ql_obj_t a, ql_obj_t b, ql_obj_t c) {
    Probe *p = ql_obj_malloc<Probe>(type->type());
    p->a = a;
    p->b = b;
    p->c = c;
    return QL_OBJ_FROM_PTR(p);
}

Probe *probe(ql_obj_t o) {
    return ql_obj_to_ptr<Probe>(o);
}

qstr qs(const char *text) {
    return qstr_from_str(text);
}

ql_obj_t qobj(const char *text) {
    return QL_OBJ_NEW_QSTR(qs(text));
}

std::string repr(ql_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

std::string exc_line(ql_obj_t exc) {
    if (exc == QL_OBJ_NULL) {
        return "(no exception)";
    }
    std::string text = exception_text(exc);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

ql_int_t small(ql_obj_t o) {
    EXPECT_TRUE(ql_obj_is_small_int(o)) << repr(o) << " is no small int";
    return QL_OBJ_SMALL_INT_VALUE(o);
}

ql_obj_t countdown_next(ql_obj_t self_in) {
    Probe *self = probe(self_in);
    // With word a at 2 the calls answer 2, 1 and then the end; a stays 0, so later calls end
    // again.
    ql_int_t n = QL_OBJ_SMALL_INT_VALUE(self->a);
    if (n == 0) {
        QL_STATE_THREAD(stop_iteration_arg) = self->b;
        return QL_OBJ_NULL;
    }
    self->a = QL_OBJ_NEW_SMALL_INT(n - 1);
    return QL_OBJ_NEW_SMALL_INT(n);
}

RecordedCall g_recorded;

static ql_obj_t record_call(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    g_recorded.args.assign(args, args + n_args);
    g_recorded.kw.clear();
    // Filled slots may have gaps between them, so the walk covers the whole allocation.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (ql_map_slot_is_filled(kw_args, i)) {
            g_recorded.kw.emplace_back(ql_obj_str_get_str(kw_args->table[i].key), kw_args->table[i].value);
        }
    }
    g_recorded.calls++;
    return ql_const_none;
}

QL_DEFINE_CONST_FUN_OBJ_KW(record_call_obj, 0, record_call);

static ql_obj_t answer_self(ql_obj_t self) {
    return self;
}
QL_DEFINE_CONST_FUN_OBJ_1(answer_self_obj, answer_self);

std::string recorded_args() {
    std::string text;
    for (ql_obj_t arg : g_recorded.args) {
        text += (text.empty() ? "" : ", ") + repr(arg);
    }
    return text;
}

std::string recorded_kw() {
    std::string text;
    for (auto &kw : g_recorded.kw) {
        text += (text.empty() ? "" : ", ") + kw.first + "=" + repr(kw.second);
    }
    return text;
}

void OpsTest::SetUp() {
    CoreTest::SetUp();
    g_recorded = RecordedCall();
}
