// Named tuples: the type made by namedtuple(), construction by position and
// keyword, attribute access to fields, and printing as name=value pairs.
// Everything else is the tuple type's own slots.
#include "py/objnamedtuple.h"

#include "py/misc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"

// Builds tuple types whose items can also be found by name. namedtuple() collects the field names,
// ql_obj_new_namedtuple_base interns them into a record, and ql_obj_namedtuple_init_type then
// fills the type header at the front of that record. Because the header comes first,
// namedtuple_type_of can turn an instance's type pointer back into the record, which holds only
// for types laid out this way. A field's position in the record is also its position in the
// instance, which links construction, lookup and printing.
static const ql_obj_namedtuple_type_t *namedtuple_type_of(const ql_obj_type_t *type) {
    return reinterpret_cast<const ql_obj_namedtuple_type_t *>(type);
}

size_t ql_obj_namedtuple_find_field(const ql_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return i;
        }
    }
    return (size_t)-1;
}

void ql_obj_namedtuple_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_namedtuple_t *o = ql_obj_to_ptr<ql_obj_namedtuple_t>(o_in);
    const ql_obj_type_t *type = o->base.type;
    ql_printf(print, "%q", (qstr)type->name);
    ql_obj_attrtuple_print_helper(print, namedtuple_type_of(type)->fields, o);
}

ql_obj_t ql_obj_namedtuple_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_namedtuple_type_t *type = namedtuple_type_of(type_in);
    size_t num_fields = type->n_fields;
    // An exact total is enough to fill every field, since the loop below refuses unknown and
    // repeated names. With fields x and y, T(1, x=2) passes this count of 2 but fails there, as x
    // is already set.
    if (n_args + n_kw != num_fields) {
        ql_raise_TypeError_varg(QL_MSG(function_takes_n_positional_arguments_but_m_were_given), (int)num_fields,
                                (int)(n_args + n_kw));
    }
    ql_obj_namedtuple_t *tuple =
        ql_obj_malloc<ql_obj_namedtuple_t>(type_in, m_checked_size(num_fields, sizeof(ql_obj_t)));
    tuple->len = (ql_uint_t)num_fields;
    for (size_t i = 0; i < n_args; i++) {
        tuple->items[i] = args[i];
    }
    for (size_t i = 0; i < n_kw; i++) {
        // Keywords follow the positional values as name and value pairs: with n_args 1, the first
        // name is args[1] and its value args[2].
        qstr kw = ql_obj_str_get_qstr(args[n_args + 2 * i]);
        size_t id = ql_obj_namedtuple_find_field(type, kw);
        if (id == (size_t)-1) {
            ql_raise_TypeError_varg(QL_MSG(unexpected_keyword_argument), kw);
        }
        // A null item means not yet given, so this relies on the new record's items starting out
        // null.
        if (tuple->items[id] != QL_OBJ_NULL) {
            ql_raise_TypeError_varg(QL_MSG(namedtuple_multiple_values), kw);
        }
        tuple->items[id] = args[n_args + 2 * i + 1];
    }
    return QL_OBJ_FROM_PTR(tuple);
}

// Fields read by name; the fields of a tuple never change.
void ql_obj_namedtuple_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        ql_raise_AttributeError(QL_MSG(cant_set_attribute_plain));
    }
    ql_obj_namedtuple_t *self = ql_obj_to_ptr<ql_obj_namedtuple_t>(self_in);
    size_t id = ql_obj_namedtuple_find_field(namedtuple_type_of(self->base.type), attr);
    // An unknown name leaves dest[0] null, so the caller sees that nothing was found.
    if (id != (size_t)-1) {
        dest[0] = self->items[id];
    }
}

ql_obj_namedtuple_type_t *ql_obj_new_namedtuple_base(size_t n_fields, const ql_obj_t *fields) {
    ql_obj_namedtuple_type_t *o = static_cast<ql_obj_namedtuple_type_t *>(
        m_malloc(m_checked_size(n_fields, sizeof(qstr), sizeof(ql_obj_namedtuple_type_t))));
    o->n_fields = (ql_uint_t)n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        o->fields[i] = ql_obj_str_get_qstr(fields[i]);
    }
    return o;
}

void ql_obj_namedtuple_init_type(ql_obj_namedtuple_type_t *o, qstr name, ql_make_new_fun_t make_new) {
    const ql_type_slot_t slots[] = QL_TYPE_SLOTS(
        make_new, make_new, print, ql_obj_namedtuple_print, unary_op, ql_obj_tuple_unary_op,
        binary_op, ql_obj_tuple_binary_op, attr, ql_obj_namedtuple_attr, subscr, ql_obj_tuple_subscr,
        iter, ql_obj_tuple_getiter, parent, &ql_type_tuple);
    // The header reserves room for exactly this many slots, with n_fields and the names behind it,
    // so a slot added above needs the constant raised as well.
    static_assert(std::size(slots) == QL_NAMEDTUPLE_TYPE_SLOTS);
    // Equality goes to the tuple operator even against a plain tuple.
    ql_obj_type_init(o->type(), QL_TYPE_FLAG_EQ_ANY_TYPE, name, slots);
}

static ql_obj_t new_namedtuple_type(qstr name, size_t n_fields, const ql_obj_t *fields) {
    ql_obj_namedtuple_type_t *o = ql_obj_new_namedtuple_base(n_fields, fields);
    ql_obj_namedtuple_init_type(o, name, ql_obj_namedtuple_make_new);
    return QL_OBJ_FROM_PTR(o->type());
}

// Field names in one str are split at white space only; commas are part of
// the names.
static ql_obj_t namedtuple(ql_obj_t name_in, ql_obj_t fields_in) {
    qstr name = ql_obj_str_get_qstr(name_in);
    if (ql_obj_is_exact_str(fields_in)) {
        // The variable serves as the one-element argument array and then takes the result: "x y,z"
        // becomes the two names x and y,z.
        fields_in = ql_obj_str_split(1, &fields_in);
    }
    ql_obj_items_t fields = ql_obj_get_items(fields_in);
    return new_namedtuple_type(name, fields.size(), fields.data());
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_namedtuple_obj, namedtuple);
