// Exceptions: construction, printed forms, attributes, tracebacks and the
// emergency records used when the heap is exhausted.
#include <cerrno>

#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/translate.h"
#include "tests/runtime/runtime_helpers.h"

// Checks how exceptions are built, printed, matched and chained, and how they behave when no heap
// is left. Most tests create an exception with make and then either compare its text or look at
// the native record behind it. Attribute access goes through ql_obj_exception_attr, whose two-slot
// dest array says whether a load, store or delete is wanted and reports back whether it was
// handled. The last test fills the heap first, which forces creation to fall back to the record
// kept in the VM state.
class Exceptions : public CoreTest {};

static ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
    return ql_obj_new_exception_args(type, args.size(), args.begin());
}

TEST_F(Exceptions, PrintedForms) {
    // The str form depends on the argument count: none gives empty text, one gives that argument
    // alone, and two or more give the whole tuple, so KeyError(1, 2) prints as (1, 2). An OSError
    // number with no known text, such as 100000, is printed as the number.
    struct Case {
        ql_obj_t exc;
        const char *repr, *str;
    } cases[] = {
        {make(&ql_type_ValueError, {str("x")}), "ValueError('x',)", "x"},
        {make(&ql_type_ValueError, {}), "ValueError()", ""},
        {make(&ql_type_KeyError, {small(1), small(2)}), "KeyError(1, 2)", "(1, 2)"},
        {make(&ql_type_KeyError, {str("k")}), "KeyError('k',)", "k"},
        {make(&ql_type_TimeoutError, {small(2)}), "TimeoutError(2,)", "2"},
        {make(&ql_type_OSError, {small(100000)}), "OSError(100000,)", "100000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.exc), c.repr);
        EXPECT_EQ(str_of(c.exc), c.str) << c.repr;
    }
    EXPECT_EQ(exc_line(make(&ql_type_ValueError, {str("bad")})), "ValueError: bad");
}

TEST_F(Exceptions, MessageIsFormattedAtCreation) {
    ql_obj_t exc = ql_obj_new_exception_msg_varg(&ql_type_ValueError, QL_MSG(arg_must_be_in_range), q("pin"), 0, 31);
    // The single argument is already the finished string, with pin, 0 and 31 filled in, so nothing
    // the format refers to has to outlive the creation.
    EXPECT_EQ(repr(exc), "ValueError('pin must be 0-31',)");
}

TEST_F(Exceptions, ConstructorTakesNoKeywords) {
    // A keyword argument is passed as a name followed by its value, so these two slots count as no
    // positional arguments and one keyword.
    ql_obj_t args[] = {QL_OBJ_NEW_QSTR(q("k")), small(1)};
    EXPECT_EQ(raised([&] { ql_obj_exception_make_new(&ql_type_ValueError, 0, 1, args); }),
              "TypeError: function doesn't take keyword arguments");
}

TEST_F(Exceptions, AttributesByType) {
    auto attr = [](ql_obj_t exc, const char *name) {
        // Null in the first slot asks for a load. If it is still null afterwards, the type does
        // not have the attribute, which differs from an attribute whose value is None.
        ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
        ql_obj_exception_attr(exc, q(name), dest);
        return dest[0] == QL_OBJ_NULL ? std::string("<none>") : repr(dest[0]);
    };
    EXPECT_EQ(attr(make(&ql_type_StopIteration, {small(5)}), "value"), "5");
    EXPECT_EQ(attr(make(&ql_type_StopIteration, {}), "value"), "None");
    EXPECT_EQ(attr(make(&ql_type_ValueError, {small(5)}), "value"), "<none>") << "only StopIteration has value";
    ql_obj_t os2 = make(&ql_type_OSError, {small(2), str("gone")});
    EXPECT_EQ(attr(os2, "errno"), "2");
    EXPECT_EQ(attr(os2, "strerror"), "'gone'");
    EXPECT_EQ(attr(os2, "filename"), "None");
    EXPECT_EQ(attr(make(&ql_type_OSError, {}), "errno"), "None");
    EXPECT_EQ(attr(make(&ql_type_OSError, {small(2), str("s"), str("f")}), "filename"), "'f'");
    // filename2 is read from the fifth argument, so four arguments leave it None. In the next
    // check the fifth argument is 4, and that is the answer.
    EXPECT_EQ(attr(make(&ql_type_OSError, {small(2), str("s"), str("f"), str("g")}), "filename2"), "None");
    EXPECT_EQ(attr(make(&ql_type_TimeoutError, {small(9), small(1), small(2), small(3), small(4)}), "filename2"), "4")
        << "subclasses of OSError have the attributes too";
    EXPECT_EQ(attr(make(&ql_type_ValueError, {small(2)}), "errno"), "<none>");
    EXPECT_EQ(attr(make(&ql_type_ValueError, {small(2)}), "args"), "(2,)");
}

static void store(ql_obj_t exc, const char *name, ql_obj_t value) {
    // The sentinel followed by a value asks for a store. The handler sets the first slot to null
    // once it has done the work; anything else there means the attribute cannot be stored, and it
    // becomes an AttributeError here.
    ql_obj_t dest[2] = {QL_OBJ_SENTINEL, value};
    ql_obj_exception_attr(exc, q(name), dest);
    if (dest[0] != QL_OBJ_NULL) {
        ql_raise_msg(&ql_type_AttributeError, nullptr);
    }
}

TEST_F(Exceptions, ChainingAndTracebackStores) {
    ql_obj_t exc = make(&ql_type_ValueError, {});
    ql_obj_t other = make(&ql_type_KeyError, {});
    ql_obj_exception_t *native = ql_obj_exception_get_native(exc);
    store(exc, "__cause__", ql_const_none);
    // None is not kept as an object: the field goes back to null, and the suppress flag records
    // that a cause was stored.
    EXPECT_EQ(native->cause, QL_OBJ_NULL);
    EXPECT_TRUE(native->suppress_context) << "a store to __cause__ suppresses the context";
    store(exc, "__context__", other);
    EXPECT_EQ(native->context, other);
    EXPECT_EQ(raised([&] { store(exc, "__cause__", small(3)); }),
              "TypeError: __cause__ must be of type BaseException or None, not int");
    // Gives the exception a real traceback, so that the None stored next has something to replace
    // with the shared empty one.
    ql_obj_exception_add_traceback(exc, QL_QSTR__lt_module_gt_, 1, 0);
    store(exc, "__traceback__", ql_const_none);
    EXPECT_EQ(native->traceback.get(), &ql_const_empty_traceback_obj);
    EXPECT_EQ(raised([&] { store(exc, "__traceback__", small(1)); }),
              "TypeError: __traceback__ must be of type traceback or None, not int");
    EXPECT_EQ(exc_type(catch_exception([&] { store(exc, "args", ql_const_none); })), "AttributeError");
    // The sentinel followed by null is a request to delete. Because it is not handled, the first
    // slot keeps its value and the context set earlier stays.
    ql_obj_t dest[2] = {QL_OBJ_SENTINEL, QL_OBJ_NULL};
    ql_obj_exception_attr(exc, QL_QSTR___context__, dest);
    EXPECT_NE(dest[0], QL_OBJ_NULL) << "deleting __context__ is not handled";
    EXPECT_EQ(native->context, other);
}

TEST_F(Exceptions, TracebackGrowsOneEntryAtATime) {
    ql_obj_t exc = make(&ql_type_ValueError, {});
    for (int i = 0; i < 4; i++) {
        ql_obj_exception_add_traceback(exc, QL_QSTR__lt_module_gt_, (size_t)(10 + i), QL_QSTR_main);
        // One entry takes three words: file, line and block name. The capacity therefore runs 3,
        // 6, 9, 12 with no spare room.
        EXPECT_EQ(ql_obj_exception_get_native(exc)->traceback->alloc, 3 * (i + 1));
    }
    size_t n;
    ql_uint_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 12u);
    EXPECT_EQ(values[0], (ql_uint_t)QL_QSTR__lt_module_gt_);
    EXPECT_EQ(values[1], 10u) << "the first recorded entry comes first";
    EXPECT_EQ(values[2], (ql_uint_t)QL_QSTR_main);
}

// Storing all 30000 entries would take 90000 words. Recording must stop below 65536 words without
// splitting an entry, hence the test for a multiple of three, and the first entry must survive, so
// it is the later ones that are dropped.
TEST_F(Exceptions, ReraisingInALoopStopsTheTracebackAtItsBound) {
    ql_obj_t exc = make(&ql_type_ValueError, {});
    for (int i = 0; i < 30000; i++) {
        ql_obj_exception_add_traceback(exc, QL_QSTR__lt_module_gt_, (size_t)i, 0);
    }
    size_t n;
    ql_uint_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n % 3, 0u);
    EXPECT_LT(n, 65536u);
    EXPECT_GT(n, 60000u) << "entries are kept up to the bound";
    EXPECT_EQ(values[1], 0u);
}

TEST_F(Exceptions, TypeTestsFollowTheTree) {
    ql_obj_t exc = make(&ql_type_BrokenPipeError, {});
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_OSError));
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_BaseException));
    EXPECT_FALSE(ql_obj_exception_match(exc, &ql_type_ValueError));
    // The left side may be an exception type as well as an instance.
    EXPECT_TRUE(ql_obj_exception_match(QL_OBJ_FROM_PTR(&ql_type_IndentationError), &ql_type_SyntaxError));
    EXPECT_TRUE(ql_obj_is_exception_type(QL_OBJ_FROM_PTR(&ql_type_KeyboardInterrupt)));
    EXPECT_FALSE(ql_obj_is_exception_type(QL_OBJ_FROM_PTR(&ql_type_list)));
    EXPECT_FALSE(ql_obj_is_exception_instance(small(1)));
    EXPECT_EQ(repr(ql_obj_exception_get_value(make(&ql_type_SystemExit, {small(3)}))), "3");
}

// Fills the heap (and every area it can grow into) with small blocks chained
// through their first word, so that no collection can free them; answers the
// head of the chain, which the caller keeps.
static void *exhaust_heap() {
    void *head = nullptr;
    for (;;) {
        // This allocator returns null on failure instead of raising, which is what ends the loop.
        uint32_t *block = static_cast<uint32_t *>(m_malloc_maybe(16));
        if (block == nullptr) {
            return head;
        }
        // The collector follows pointers it finds inside blocks, so this link keeps the previous
        // block reachable for as long as the newest one is.
        block[0] = (uint32_t)(uintptr_t)head;
        head = block;
    }
}

TEST_F(Exceptions, EmergencyRecordStartsCleanEachTime) {
    // The volatile local keeps the head of the chain in memory on the stack, where the collector
    // can see it. Without it the compiler could drop the value after its last use, and a
    // collection would free the heap again.
    void *volatile chain = exhaust_heap();
    ASSERT_NE(chain, nullptr);
    ql_obj_t first = ql_obj_new_exception_args(&ql_type_ValueError, 0, nullptr);
    ASSERT_EQ(ql_obj_to_ptr<ql_obj_exception_t>(first), &QL_STATE_VM(ql_emergency_exception_obj));
    ql_obj_exception_t *rec = ql_obj_exception_get_native(first);
    // Dirties the fields that a new exception expects to be clear. Leftovers would give the next
    // exception a false cause, here even one that points to itself.
    rec->cause = first;
    rec->context = first;
    rec->suppress_context = true;
    rec->marked = true;
    // Reuses the record, so first and second are now the same MemoryError and the earlier
    // ValueError no longer exists.
    ql_obj_t second = ql_obj_new_exception_msg(&ql_type_MemoryError, QL_MSG(memory_allocation_failed_heap_locked));
    ASSERT_EQ(second, first) << "the same record serves again";
    EXPECT_EQ(rec->cause, QL_OBJ_NULL);
    EXPECT_EQ(rec->context, QL_OBJ_NULL);
    EXPECT_FALSE(rec->suppress_context);
    EXPECT_FALSE(rec->marked);
    EXPECT_EQ(exc_type(second), "MemoryError");
    EXPECT_EQ(exception_text(second), "MemoryError: memory allocation failed, heap is locked\n")
        << "the message is kept with no room on the heap";
    // One argument is kept, a new one replacing the last; more are dropped.
    const ql_obj_t one_arg[] = {small(EINVAL)}, two_args[] = {small(1), small(2)};
    ql_obj_t errno_exc = ql_obj_new_exception_args(&ql_type_OSError, 1, one_arg);
    ASSERT_EQ(errno_exc, first);
    EXPECT_EQ(exception_text(errno_exc), "OSError: [Errno 22] Invalid argument\n");
    ql_obj_t two = ql_obj_new_exception_args(&ql_type_KeyError, 2, two_args);
    // Neither of the two arguments was kept, and the EINVAL of the previous exception is gone as
    // well, so no text follows the colon.
    EXPECT_EQ(exception_text(two), "KeyError: \n");
}
