// Argument counts, descriptor-table parsing and the validators.
#include <cmath>

#include "py/argcheck.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "tests/runtime/runtime_helpers.h"

// Adds nothing to CoreTest; it gives these tests a name of their own.
class ArgCheck : public CoreTest {};

// A signature packs the least and greatest positional count and whether keywords are allowed. When
// the two counts are equal the message names the exact number, otherwise it speaks of missing
// arguments or of a maximum. The sixth row is within 1 to 3 positional arguments and is still
// refused, for its one keyword.
TEST_F(ArgCheck, CountsAgainstPackedSignatures) {
    struct Case {
        uint32_t sig;
        size_t n_args, n_kw;
        const char *expected;
    } cases[] = {
        {QL_OBJ_FUN_MAKE_SIG(1, 1, false), 1, 0, ""},
        {QL_OBJ_FUN_MAKE_SIG(1, 1, false), 0, 0, "TypeError: function takes 1 positional arguments but 0 were given"},
        {QL_OBJ_FUN_MAKE_SIG(1, 1, false), 2, 0, "TypeError: function takes 1 positional arguments but 2 were given"},
        {QL_OBJ_FUN_MAKE_SIG(1, 3, false), 0, 0, "TypeError: function missing 1 required positional arguments"},
        {QL_OBJ_FUN_MAKE_SIG(1, 3, false), 4, 0, "TypeError: function expected at most 3 arguments, got 4"},
        {QL_OBJ_FUN_MAKE_SIG(1, 3, false), 2, 1, "TypeError: function doesn't take keyword arguments"},
        {QL_OBJ_FUN_MAKE_SIG(1, 3, true), 2, 1, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(raised([&] { ql_arg_check_num_sig(c.n_args, c.n_kw, c.sig); }), c.expected)
            << "signature " << std::hex << c.sig << std::dec << " with " << c.n_args << " positional";
    }
}

// start required, stop = 5, step keyword-only.
static const ql_arg_t xyz_args[] = {
    {QL_QSTR_start, QL_ARG_REQUIRED | QL_ARG_INT, {.u_int = 0}},
    {QL_QSTR_stop, QL_ARG_INT, {.u_int = 5}},
    {QL_QSTR_step, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
};

// Parses a call array of positional values and keyword pairs against the start/stop/step table.
static std::string parse_xyz(std::initializer_list<ql_obj_t> pos, std::initializer_list<std::pair<const char *, ql_obj_t>> kw,
                             ql_arg_val_t *vals) {
    // A keyword takes two slots, its name and its value, so positional values plus twice the
    // keywords must not exceed 8. The fullest call below uses 4.
    ql_obj_t args[8];
    call_args(args, pos, kw);
    // The 3 is the length of xyz_args, and the caller's vals must have as many entries. Results
    // are stored in table order, whatever order the keywords came in, and mean nothing if the
    // parse raised.
    return raised([&] { ql_arg_parse_all_kw_array(pos.size(), kw.size(), args, 3, xyz_args, vals); });
}

TEST_F(ArgCheck, ParsesPositionalThenKeywordsAndDefaults) {
    ql_arg_val_t vals[3];
    // The values go to start and stop in table order. step is not given, so its default of None
    // arrives as an object.
    ASSERT_EQ(parse_xyz({small(1), small(2)}, {}, vals), "");
    EXPECT_EQ(vals[0].u_int, 1);
    EXPECT_EQ(vals[1].u_int, 2);
    EXPECT_EQ(vals[2].u_obj, ql_const_none);
    // With no positional values, the keywords fill entries 0 and 2, and stop between them falls
    // back to 5.
    ASSERT_EQ(parse_xyz({}, {{"start", small(7)}, {"step", small(9)}}, vals), "");
    EXPECT_EQ(vals[0].u_int, 7);
    EXPECT_EQ(vals[1].u_int, 5) << "the default is delivered as written";
    EXPECT_EQ(vals[2].u_obj, small(9));
}

TEST_F(ArgCheck, ReportsMissingSurplusAndUnexpectedArguments) {
    ql_arg_val_t vals[3];
    // Only start and stop accept a position, so the third value has no parameter to go to.
    EXPECT_EQ(parse_xyz({small(1), small(2), small(3)}, {}, vals), "TypeError: extra positional arguments given")
        << "step is keyword-only";
    // The positional 1 has already filled start, so the keyword is left over and is reported just
    // like a name the table does not have.
    EXPECT_EQ(parse_xyz({small(1)}, {{"start", small(2)}}, vals), "TypeError: unexpected keyword argument 'start'")
        << "a keyword naming a parameter already given positionally";
    // A valid keyword for stop does not make up for the missing start.
    EXPECT_EQ(parse_xyz({}, {{"stop", small(2)}}, vals), "TypeError: 'start' argument required");
    EXPECT_EQ(parse_xyz({small(1)}, {{"w", small(4)}}, vals), "TypeError: unexpected keyword argument 'w'");
}

// A bool parameter takes an object of another type and keeps its truth value, while an int
// parameter converts only what counts as an integer.
TEST_F(ArgCheck, ConvertsByKind) {
    static const ql_arg_t kinds[] = {
        {QL_QSTR_key, QL_ARG_BOOL, {.u_bool = true}},
        {(uint16_t)q("value"), QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t vals[2];
    ql_obj_t args[] = {new_list({}), ql_const_true};
    ql_arg_parse_all(2, args, nullptr, 2, kinds, vals);
    EXPECT_FALSE(vals[0].u_bool) << "an empty list is false";
    EXPECT_EQ(vals[1].u_int, 1) << "True is 1";
    // False is fine for the first parameter. None is refused for the second instead of being read
    // as 0, so a caller that wants to allow None has to declare an object parameter.
    ql_obj_t none_arg[] = {ql_const_false, ql_const_none};
    EXPECT_EQ(raised([&] { ql_arg_parse_all(2, none_arg, nullptr, 2, kinds, vals); }),
              "TypeError: can't convert NoneType to int");
}

TEST_F(ArgCheck, ValidatorsNameTheArgument) {
    // Both ends belong to the range: 5 is returned for 0 to 5, and 6 is refused.
    EXPECT_EQ(ql_arg_validate_int_range(5, 0, 5, q("value")), 5);
    EXPECT_EQ(raised([] { ql_arg_validate_int_range(6, 0, 5, q("value")); }), "ValueError: value must be 0-5");
    EXPECT_EQ(raised([] { ql_arg_validate_int_min(-1, 0, q("size")); }), "ValueError: size must be >= 0");
    EXPECT_EQ(raised([] { ql_arg_validate_int_max(9, 8, q("size")); }), "ValueError: size must be <= 8");
    EXPECT_EQ(raised([] { ql_arg_validate_int(7, 8, q("bits")); }), "ValueError: bits must be 8");
    EXPECT_EQ(raised([] { ql_arg_validate_length(3, 4, q("buffer")); }), "ValueError: buffer length must be 4");
    EXPECT_EQ(raised([] { ql_arg_validate_length_min(3, 4, q("buffer")); }),
              "ValueError: buffer length must be >= 4");
    EXPECT_EQ(raised([] { ql_arg_validate_length_range(9, 1, 8, q("buffer")); }),
              "ValueError: buffer length must be 1-8");
    // The index check takes a name like the others, but its message does not show it, and it
    // raises IndexError rather than ValueError.
    EXPECT_EQ(raised([] { ql_arg_validate_index_range(4, 0, 3, q("index")); }), "IndexError: index out of range");
    // The two error helpers test nothing: calling them always raises.
    EXPECT_EQ(raised([] { ql_arg_error_invalid(q("frequency")); }), "ValueError: Invalid frequency");
    EXPECT_EQ(raised([] { ql_arg_error_unimpl_kw(); }),
              "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
}

TEST_F(ArgCheck, FloatValidatorsTestTheDefaultAndLetNaNPass) {
    // QL_OBJ_NULL stands for an argument that was not given. The default then takes its place and
    // goes through the same check, so a default of -1 raises.
    EXPECT_EQ(raised([] { ql_arg_validate_obj_float_non_negative(QL_OBJ_NULL, -1.0f, q("timeout")); }),
              "ValueError: timeout must be >= 0");
    EXPECT_EQ(ql_arg_validate_obj_float_non_negative(QL_OBJ_NULL, 2.0f, q("timeout")), 2.0f);
    // NaN compares false with every bound, so neither a minimum nor a range stops it. A caller
    // that cannot work with NaN has to test for it itself.
    EXPECT_TRUE(std::isnan(ql_arg_validate_obj_float_non_negative(ql_obj_new_float(NAN), 0.0f, q("timeout"))));
    EXPECT_TRUE(std::isnan(ql_arg_validate_float_range(NAN, 0, 1, q("value"))));
    EXPECT_EQ(raised([] { ql_arg_validate_obj_float_range(ql_obj_new_float(1.5f), 0, 1, q("value")); }),
              "ValueError: value must be 0-1");
    EXPECT_EQ(raised([] { ql_arg_validate_type_float(ql_const_none, q("value")); }),
              "TypeError: value must be of type float, not NoneType");
}

TEST_F(ArgCheck, TypeValidatorsAreExact) {
    ql_obj_t list = new_list({});
    // The validator returns the object it was given, so its result can be used directly in place
    // of the argument.
    EXPECT_EQ(ql_arg_validate_type(list, &ql_type_list, q("items")), list);
    // A tuple is a sequence too, but it is neither accepted nor converted.
    EXPECT_EQ(raised([] { ql_arg_validate_type(new_tuple({small(1)}), &ql_type_list, q("items")); }),
              "TypeError: items must be of type list, not tuple");
    // The same check worded for an element: the name is that of the container, and the message
    // speaks of an object in it.
    EXPECT_EQ(raised([] { ql_arg_validate_type_in(small(1), &ql_type_list, q("items")); }),
              "TypeError: object in items must be of type list, not int");
    EXPECT_EQ(ql_arg_validate_type_or_none(ql_const_none, &ql_type_list, q("items")), ql_const_none);
    EXPECT_EQ(raised([] { ql_arg_validate_type_or_none(small(1), &ql_type_list, q("items")); }),
              "TypeError: items must be of type list or None, not int");
    // Text is not parsed as a number, even when it holds one.
    EXPECT_EQ(raised([] { ql_arg_validate_type_int(str("3"), q("count")); }),
              "TypeError: count must be of type int, not str");
    // The int check is the exception to exact types: True passes and comes back as 1.
    EXPECT_EQ(ql_arg_validate_type_int(ql_const_true, q("count")), 1);
}

// An interned string is held in the object value itself and a heap string is reached by pointer,
// so the validator has two cases to recognise. Both come back unchanged.
TEST_F(ArgCheck, StringValidatorTakesInternedAndHeapStringsButNotBytes) {
    ql_obj_t interned = QL_OBJ_NEW_QSTR(QL_QSTR_name);
    ql_obj_t heap = str("a text that is not interned");
    // Makes sure the second string really takes the heap path; if it were interned, the test would
    // cover the same case twice.
    ASSERT_FALSE(ql_obj_is_qstr(heap));
    EXPECT_EQ(ql_arg_validate_type_string(interned, q("name")), interned);
    EXPECT_EQ(ql_arg_validate_type_string(heap, q("name")), heap);
    // Bytes are refused even when they hold plain ASCII text.
    EXPECT_EQ(raised([] { ql_arg_validate_type_string(ql_obj_new_bytes((const uint8_t *)"ab", 2), q("name")); }),
              "TypeError: name must be of type str, not bytes");
}
