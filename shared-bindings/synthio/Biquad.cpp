// synthio.Biquad(mode, frequency, Q=0.7071067, A=None): a filter description
// whose frequency, Q and A are block inputs.
#include "shared-bindings/synthio/Biquad.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/slot_property.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/kit.h"

// Builds and exposes a filter description with a mode fixed at creation and three inputs that can
// be reassigned. This table drives argument parsing, the setting of the inputs and printing, so
// the order of its rows matters to all three. The constructor handles the mode itself and leaves
// the other rows to a shared helper; the property macros give access afterwards. The last part
// defines the filter mode enumeration, to and from which the stored mode is converted.
static const ql_arg_t biquad_properties[] = {
    {QL_QSTR_mode, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_frequency, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_NULL}},
    {QL_QSTR_Q, QL_ARG_OBJ, {.u_obj = ql_obj_new_float(0.70710678f)}},
    {QL_QSTR_A, QL_ARG_OBJ, {.u_obj = ql_const_none}},
};

static ql_obj_t synthio_biquad_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                        const ql_obj_t *all_args) {
    constexpr size_t n_props = QL_ARRAY_SIZE(biquad_properties);
    ql_arg_val_t args[n_props];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, n_props, biquad_properties, args);
    // Converted before the allocation, so an unsuitable mode raises without an object having been
    // made.
    int mode = bk_enum_value(&synthio_filter_mode_type, args[0].u_obj, QL_QSTR_mode);
    auto self = ql_obj_malloc<synthio_biquad_t>(&synthio_biquad_type);
    common_hal_synthio_biquad_init(self, (synthio_filter_mode)mode);
    ql_obj_t self_obj = QL_OBJ_FROM_PTR(self);
    // Row 0, the mode, has already gone into the init call. Table and values both shift by one and
    // the count drops from 4 to 3, which keeps frequency, Q and A paired with their own values.
    properties_construct_helper(self_obj, biquad_properties + 1, args + 1, n_props - 1);
    return self_obj;
}

// Only a getter is generated, so the mode cannot be reassigned. The stored number is turned back
// into its FilterMode member.
SYNTHIO_GETTER(synthio_biquad, synthio_biquad_t, mode, bk_enum_find(&synthio_filter_mode_type, self->mode));
// The record's field is f0 while Python sees frequency; the last argument is the public name and
// forms the object name used in the locals table.
SYNTHIO_SLOT_PROPERTY(synthio_biquad, synthio_biquad_t, f0, frequency);
SYNTHIO_SLOT_PROPERTY(synthio_biquad, synthio_biquad_t, Q, Q);
SYNTHIO_SLOT_PROPERTY(synthio_biquad, synthio_biquad_t, A, A);

static void synthio_biquad_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    // Starts at row 0, unlike the constructor's helper call, so the mode is printed too.
    properties_print_helper(print, self_in, biquad_properties, QL_ARRAY_SIZE(biquad_properties));
}

static const ql_rom_map_elem_t synthio_biquad_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_mode), QL_ROM_PTR(&synthio_biquad_mode_obj)},
    {QL_ROM_QSTR(QL_QSTR_frequency), QL_ROM_PTR(&synthio_biquad_frequency_obj)},
    {QL_ROM_QSTR(QL_QSTR_Q), QL_ROM_PTR(&synthio_biquad_Q_obj)},
    {QL_ROM_QSTR(QL_QSTR_A), QL_ROM_PTR(&synthio_biquad_A_obj)},
};
static QL_DEFINE_CONST_DICT(synthio_biquad_locals_dict, synthio_biquad_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(synthio_biquad_type, QL_QSTR_Biquad, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         synthio_biquad_make_new, print, synthio_biquad_print, locals_dict,
                         &synthio_biquad_locals_dict);

// The member name is pasted twice: LOW_PASS gives the object filter_mode_LOW_PASS_obj and picks
// the constant SYNTHIO_LOW_PASS. A new mode therefore needs a matching constant, a line here and a
// row in the table below.
#define FILTER_MODE(member, name) \
    static BK_ENUM_MEMBER(filter_mode_##member##_obj, synthio_filter_mode_type, SYNTHIO_##member, name)
FILTER_MODE(LOW_PASS, QL_QSTR_LOW_PASS);
FILTER_MODE(HIGH_PASS, QL_QSTR_HIGH_PASS);
FILTER_MODE(BAND_PASS, QL_QSTR_BAND_PASS);
FILTER_MODE(NOTCH, QL_QSTR_NOTCH);
FILTER_MODE(PEAKING_EQ, QL_QSTR_PEAKING_EQ);
FILTER_MODE(LOW_SHELF, QL_QSTR_LOW_SHELF);
FILTER_MODE(HIGH_SHELF, QL_QSTR_HIGH_SHELF);

static const ql_rom_map_elem_t synthio_filter_mode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_LOW_PASS), QL_ROM_PTR(&filter_mode_LOW_PASS_obj)},   {QL_ROM_QSTR(QL_QSTR_HIGH_PASS), QL_ROM_PTR(&filter_mode_HIGH_PASS_obj)}, {QL_ROM_QSTR(QL_QSTR_BAND_PASS), QL_ROM_PTR(&filter_mode_BAND_PASS_obj)}, {QL_ROM_QSTR(QL_QSTR_NOTCH), QL_ROM_PTR(&filter_mode_NOTCH_obj)},
    {QL_ROM_QSTR(QL_QSTR_PEAKING_EQ), QL_ROM_PTR(&filter_mode_PEAKING_EQ_obj)}, {QL_ROM_QSTR(QL_QSTR_LOW_SHELF), QL_ROM_PTR(&filter_mode_LOW_SHELF_obj)}, {QL_ROM_QSTR(QL_QSTR_HIGH_SHELF), QL_ROM_PTR(&filter_mode_HIGH_SHELF_obj)},
};
// Defined after its members, which refer to it through the extern declaration in the header.
BK_DEFINE_ENUM_TYPE(synthio_filter_mode_type, QL_QSTR_synthio, QL_QSTR_FilterMode, synthio_filter_mode_locals_table);
