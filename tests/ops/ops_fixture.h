// Helpers of the operator, call, attribute, iteration and function tests:
// native types made at test time, a recording native function, and short
// forms for texts and exceptions.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "tests/core/core_fixture.h"

// A type object built at run time in static storage (so that its address is
// a valid handle), with the slots given as (slot id, value) pairs.
struct NativeType {
    alignas(8) uint8_t storage[sizeof(ql_obj_type_t) + 12 * sizeof(void *)];
    ql_obj_type_t *type() { return reinterpret_cast<ql_obj_type_t *>(storage); }
    ql_obj_t obj() { return QL_OBJ_FROM_PTR(type()); }
    void make(const char *name, uint16_t flags, std::initializer_list<ql_type_slot_t> slots);
};

// A constant-style locals dict over a table filled at test time.
struct LocalsDict {
    ql_map_elem_t table[8];
    ql_obj_dict_t dict;
    void make(std::initializer_list<std::pair<const char *, ql_obj_t>> entries);
};

// An object of a native type: the type word and three free words.
struct Probe {
    ql_obj_base_t base;
    ql_obj_t a;
    ql_obj_t b;
    ql_obj_t c;
};
ql_obj_t new_probe(NativeType *type, ql_obj_t a = QL_OBJ_NULL, ql_obj_t b = QL_OBJ_NULL, ql_obj_t c = QL_OBJ_NULL);
Probe *probe(ql_obj_t o);

// The next function of a countdown iterator (a Probe): counts down from
// word a; when it ends, word b is left as the end's value.
ql_obj_t countdown_next(ql_obj_t self_in);

// The interned string of a text (interned at run time: test sources are not
// scanned for constant strings).
qstr qs(const char *text);
ql_obj_t qobj(const char *text);
// repr of an object.
std::string repr(ql_obj_t o);
// "Type: message" of an exception, without the line end.
std::string exc_line(ql_obj_t exc);
// The value of a small int.
ql_int_t small(ql_obj_t o);

// What the recording function received in its last call.
struct RecordedCall {
    std::vector<ql_obj_t> args;
    std::vector<std::pair<std::string, ql_obj_t>> kw;
    int calls = 0;
};
extern RecordedCall g_recorded;
// A built-in taking any positional arguments and keywords, which records
// them and answers None.
QL_DECLARE_CONST_FUN_OBJ_KW(record_call_obj);
// A built-in of one argument that answers it.
QL_DECLARE_CONST_FUN_OBJ_1(answer_self_obj);
// The positional arguments of the last recorded call as text: "1, 2, 3".
std::string recorded_args();
// The keywords of the last recorded call as text: "x=1, y=2".
std::string recorded_kw();

class OpsTest : public CoreTest {
protected:
    void SetUp() override;
};
