// The compiler: identifier analysis and slots as the preludes show them,
// the code of the statement and expression forms, and the syntax errors.
#include <string>
#include <vector>

#include "tests/compiler/compiler_fixture.h"

namespace {

// The size is compared first because the subtraction is unsigned: with a longer tail it would
// wrap, and compare would throw for a position past the end.
bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct ErrorCase {
    const char *src;
    const char *expected; // "SyntaxError: message at line N in BLOCK"
};

// N is deduced from the array reference, so a table can grow without a separate count to keep in
// step.
template <size_t N>
void expect_errors(const ErrorCase (&rows)[N]) {
    for (const ErrorCase &row : rows) {
        EXPECT_EQ(compile_error(row.src), row.expected) << "source: " << row.src;
    }
}

// One statement and the code it compiles to at module level, without the
// module's closing "return None".
struct CodeCase {
    const char *src;
    const char *code;
};

// The argument after is code that follows every row's own code, such as the POP_TOP of an
// expression statement.
template <size_t N>
void expect_module_code(const CodeCase (&rows)[N], const std::string &after = "") {
    for (const CodeCase &row : rows) {
        Compiled c = compile_source(std::string(row.src) + "\n");
        // The whole module is compared, so an extra instruction fails the test just as a missing
        // one does.
        EXPECT_EQ(disassemble(c, c.rc), std::string(row.code) + after + "LOAD_CONST_NONE\nRETURN_VALUE\n")
            << "source: " << row.src;
    }
}

// --- identifiers, slots and preludes ---------------------------------------------------

TEST_F(CompilerTest, StarParameterTakesTheSlotAfterThePlainOnes) {
    // The slots of f start as a, args, b, kw. The star parameter then swaps with b, which gives
    // a=0, b=1, args=2, kw=3, and the body loads 2 and 3. In the flags 0x4 marks *args and 0x2
    // marks **kw, so f has 0x6.
    Compiled c = compile_source("def f(a, *args, b, **kw):\n    return args, kw\n"
                                "def g(x, *args, a, b):\n    return args\n");
    EXPECT_EQ(prelude_text(c, child(c.rc, 0)), "name=f pos=1 kwonly=1 defpos=0 flags=0x6 args=a,b cells=");
    EXPECT_EQ(disassemble(c, child(c.rc, 0)), "LOAD_FAST 2\nLOAD_FAST 3\nBUILD_TUPLE 2\nRETURN_VALUE\n");
    // The star parameter trades places with the last plain parameter.
    EXPECT_EQ(prelude_text(c, child(c.rc, 1)), "name=g pos=1 kwonly=2 defpos=0 flags=0x4 args=x,b,a cells=");
    // For g the order x, args, a, b becomes x, b, a, args, so args is read from slot 3 and the
    // prelude lists b before a.
    EXPECT_EQ(disassemble(c, child(c.rc, 1)), "LOAD_FAST 3\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, BareStarMakesKeywordOnlyParametersWithoutVarargs) {
    // A bare star collects nothing, so flag 0x4 stays clear and a keeps slot 0, with no swap.
    Compiled c = compile_source("def f(*, a): pass\n");
    EXPECT_EQ(prelude_text(c, child(c.rc, 0)), "name=f pos=0 kwonly=1 defpos=0 flags=0x0 args=a cells=");
}

TEST_F(CompilerTest, NameBoundAnywhereInAFunctionIsLocalThroughout) {
    // The store in the last line makes x local for the whole body, so the earlier read is already
    // LOAD_FAST 0 and not a global lookup. print is never bound here and stays global.
    Compiled c = compile_source("def f():\n    print(x)\n    x = 1\n");
    EXPECT_EQ(disassemble(c, child(c.rc, 0)),
              "LOAD_GLOBAL print\nLOAD_FAST 0\nCALL_FUNCTION 1\nPOP_TOP\n"
              "LOAD_CONST_SMALL_INT 1\nSTORE_FAST 0\nLOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, ReadOnlyNamesAreByNameInModulesAndGlobalInFunctions) {
    // Names in a module are looked up in its locals first. In a function, a name that is never
    // bound cannot be a local, so its load goes straight to the globals.
    Compiled c = compile_source("y\ndef f():\n    y\n");
    EXPECT_TRUE(has_insn(disassemble(c, c.rc), "LOAD_NAME y"));
    EXPECT_TRUE(has_insn(disassemble(c, child(c.rc, 0)), "LOAD_GLOBAL y"));
}

TEST_F(CompilerTest, CapturedVariableIsACellInItsOwnerAndFreeInTheInnerFunction) {
    Compiled c = compile_source("def f():\n    a = 0\n    x = 1\n    def g():\n        return x\n    return g\n");
    const ql_raw_code_t *f = child(c.rc, 0);
    // a takes slot 0, g slot 1; the cell of x comes after the plain locals.
    EXPECT_EQ(prelude_text(c, f), "name=f pos=0 kwonly=0 defpos=0 flags=0x0 args= cells=2");
    // Slot 2 holds the cell, not the value of x. STORE_DEREF 2 writes through the cell, while
    // LOAD_FAST 2 pushes the cell itself so that MAKE_CLOSURE can hand it to g. Its operands are
    // child 0 and one captured cell.
    EXPECT_EQ(disassemble(c, f),
              "LOAD_CONST_SMALL_INT 0\nSTORE_FAST 0\nLOAD_CONST_SMALL_INT 1\nSTORE_DEREF 2\n"
              "LOAD_FAST 2\nMAKE_CLOSURE 0 1\nSTORE_FAST 1\nLOAD_FAST 1\nRETURN_VALUE\n");
    // The free variable is g's slot 0 and counts as a leading argument.
    EXPECT_EQ(prelude_text(c, child(f, 0)), "name=g pos=1 kwonly=0 defpos=0 flags=0x0 args=* cells=");
    EXPECT_EQ(disassemble(c, child(f, 0)), "LOAD_DEREF 0\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, MiddleFunctionPassesACellThrough) {
    Compiled c = compile_source("def f():\n    v = 1\n    def g():\n        def h():\n            return v\n"
                                "        return h\n    return g\n");
    // g never reads v itself, yet it has to take the cell as a hidden first argument because h
    // needs it. LOAD_FAST 0 passes on the cell, not the value, so that f, g and h share one
    // variable.
    const ql_raw_code_t *g = child(child(c.rc, 0), 0);
    EXPECT_EQ(prelude_text(c, g), "name=g pos=1 kwonly=0 defpos=0 flags=0x0 args=* cells=");
    EXPECT_TRUE(has_insn(disassemble(c, g), "LOAD_FAST 0\nMAKE_CLOSURE 0 1"));
}

TEST_F(CompilerTest, ClassBodyReturnsItsClassCellOnlyWhenAMethodUsesSuper) {
    Compiled plain = compile_source("class A:\n    def f(self): pass\n");
    EXPECT_TRUE(ends_with(disassemble(plain, child(plain.rc, 0)), "STORE_NAME f\nLOAD_CONST_NONE\nRETURN_VALUE\n"));

    // Here super() makes f refer to the class, so the class body owns a cell for it and returns
    // that cell. The code that builds the class can then store the finished class there.
    Compiled with_super = compile_source("class A(B):\n    def f(self):\n        return super().f()\n");
    const ql_raw_code_t *cls = child(with_super.rc, 0);
    // The class body has no slots of its own: the cell takes slot 0.
    EXPECT_EQ(prelude_text(with_super, cls), "name=A pos=0 kwonly=0 defpos=0 flags=0x0 args= cells=0");
    EXPECT_TRUE(ends_with(disassemble(with_super, cls), "STORE_NAME f\nLOAD_FAST 0\nRETURN_VALUE\n"));
    // The captured class cell takes slot 0 and moves self to slot 1. The pair super().f() is
    // compiled as one method load and one call, with no separate call of super.
    EXPECT_EQ(disassemble(with_super, child(cls, 0)),
              "LOAD_GLOBAL super\nLOAD_DEREF 0\nLOAD_FAST 1\nLOAD_SUPER_METHOD f\nCALL_METHOD 0\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, ComprehensionAssignmentExpressionBindsInTheEnclosingScope) {
    // The comprehension is a function of its own, so its := has to reach outside it. At module
    // level that is a global store.
    Compiled module = compile_source("[y := x for x in a]\n");
    EXPECT_TRUE(has_insn(disassemble(module, child(module.rc, 0)), "STORE_GLOBAL y"));
    Compiled fun = compile_source("def f(a):\n    [y := x for x in a]\n    return y\n");
    const ql_raw_code_t *f = child(fun.rc, 0);
    // In a function the target becomes a cell shared with the comprehension. a takes slot 0 and y
    // slot 1 in f, while inside the comprehension the same cell is free variable 0.
    EXPECT_EQ(prelude_text(fun, f), "name=f pos=1 kwonly=0 defpos=0 flags=0x0 args=a cells=1");
    EXPECT_TRUE(has_insn(disassemble(fun, child(f, 0)), "STORE_DEREF 0"));
}

// Past a handful of names a scope, the module's string table and its
// constants are looked up by hash: the slots, the star parameter's move,
// cells and free variables, and the table indexes come out as for few names.
TEST_F(CompilerTest, ManyNamesKeepTheirSlotsAndTableIndexes) {
    std::string params, expected_args;
    // Twenty plain parameters fill slots 0 to 19, which puts the later slots beyond the short
    // LOAD_FAST form.
    for (int i = 0; i < 20; i++) {
        params += "p" + std::to_string(i) + ", ";
        expected_args += "p" + std::to_string(i) + ",";
    }
    Compiled c = compile_source("def f(" + params + "*args, k1, k2):\n    v = k2\n    def g():\n"
                                "        return v, p19\n    return args, g, k1\n");
    const ql_raw_code_t *f = child(c.rc, 0);
    // After p0 to p19 come args, k1, k2 in slots 20 to 22. Swapping args with k2 gives k2=20,
    // k1=21, args=22. Of the other locals, g takes 23 and the captured v goes last, to 24. The
    // captured parameter p19 keeps slot 19, hence the cells 19 and 24.
    EXPECT_EQ(prelude_text(c, f), "name=f pos=20 kwonly=2 defpos=0 flags=0x4 args=" + expected_args + "k2,k1 cells=19,24");
    EXPECT_EQ(disassemble(c, f),
              "LOAD_FAST_N 20\nSTORE_DEREF 24\nLOAD_FAST_N 19\nLOAD_FAST_N 24\nMAKE_CLOSURE 0 2\nSTORE_FAST_N 23\n"
              "LOAD_FAST_N 22\nLOAD_FAST_N 23\nLOAD_FAST_N 21\nBUILD_TUPLE 3\nRETURN_VALUE\n");
    // Free variables follow the slot order of the owner, not the order of use: p19 (19) comes
    // before v (24), so v is read from 1 and p19 from 0.
    EXPECT_EQ(disassemble(c, child(f, 0)), "LOAD_DEREF 1\nLOAD_DEREF 0\nBUILD_TUPLE 2\nRETURN_VALUE\n");

    // 300 names stored in turn from 40 float constants, then the first 40
    // names again: each name keeps its index in the module's string table
    // (after the file and "<module>"), each value its constant.
    std::string src, expected;
    // From i = 300 on the names start again at n0, but the constants do not start again with them:
    // 300 % 40 is 20, so n0 is first given 0.5 and later 20.5. A name or a constant matched to the
    // wrong entry would show up here.
    for (int i = 0; i < 340; i++) {
        std::string name = "n" + std::to_string(i % 300);
        src += name + " = " + std::to_string(i % 40) + ".5\n";
        expected += "LOAD_CONST_OBJ " + std::to_string(i % 40) + ".5\nSTORE_NAME " + name + "\n";
    }
    Compiled m = compile_source(src);
    EXPECT_EQ(disassemble(m, m.rc), expected + "LOAD_CONST_NONE\nRETURN_VALUE\n");
    // The disassembly prints names and not their indexes, so the table is read directly to check
    // the order of first use.
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(qstr_str(m.context->constants.qstr_table[2 + i]), "n" + std::to_string(i));
    }
}

// Constants met again as equal objects of their own (each literal is one)
// share the first one's entry, found by a hash of the value: text and bytes
// of the same bytes, 0.0 and -0.0, and 1.0 and True stay apart although
// they hash alike, across the growth of the hash table; a constant after
// them all takes the next entry.
TEST_F(CompilerTest, EqualConstantsShareTheirEntryAmongThousands) {
    // These values are close to each other in pairs: equal numbers of different types, zeros that
    // differ only in sign, and tuples that differ in order or in the type of an item.
    std::vector<std::string> values = {"0.0", "-0.0", "1.0", "(True,)", "(1.0,)", "(1, 2.5)", "(2.5, 1)"};
    // Each pass adds four distinct constants, so with the seven above there are 2407.
    for (int i = 0; i < 600; i++) {
        std::string text = "constant number " + std::to_string(i);
        values.push_back("'" + text + "'");
        values.push_back("b'" + text + "'");
        values.push_back(std::to_string(i) + ".25");
        // The zeros make the number far too big for a machine word, so it has to be a constant
        // object. Using i + 1 avoids a number made up of zeros alone.
        values.push_back(std::to_string(i + 1) + "0000000000000000000000");
    }
    std::string src, expected;
    // The second round uses the same values again and must add no entries.
    for (int round = 0; round < 2; round++) {
        for (const std::string &v : values) {
            src += "x = " + v + "\n";
            expected += "LOAD_CONST_OBJ " + v + "\nSTORE_NAME x\n";
        }
    }
    src += "x = 'the last constant'\n";
    expected += "LOAD_CONST_OBJ 'the last constant'\nSTORE_NAME x\nLOAD_CONST_NONE\nRETURN_VALUE\n";
    Compiled m = compile_source(src);
    EXPECT_EQ(disassemble(m, m.rc), expected);
    // Entries stand in the order of their first use.
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_EQ(print_to_string(m.context->constants.obj_table[i], PRINT_REPR), values[i]) << i;
    }
    // The last constant is found right after the 2407 distinct values, which shows that the second
    // round added nothing to the table.
    EXPECT_EQ(print_to_string(m.context->constants.obj_table[values.size()], PRINT_REPR), "'the last constant'");
}

// --- code of statements and expressions ----------------------------------------------

TEST_F(CompilerTest, ConstantStatementsProduceNoCodeOutsideTheRepl) {
    // The value of a constant statement cannot be seen in a file, so it is dropped, the leading
    // string included.
    Compiled c = compile_source("'doc'\n42\n1.5\n");
    EXPECT_EQ(disassemble(c, c.rc), "LOAD_CONST_NONE\nRETURN_VALUE\n");
    // At the prompt the value has to be shown, so the same kind of statement is kept and passed to
    // __repl_print__. The sum is folded to 2 at compile time.
    Compiled repl = compile_source("1 + 1\n", QL_PARSE_SINGLE_INPUT);
    EXPECT_EQ(disassemble(repl, repl.rc),
              "LOAD_NAME __repl_print__\nLOAD_CONST_SMALL_INT 2\nCALL_FUNCTION 1\nPOP_TOP\n"
              "LOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, EvalInputReturnsItsValue) {
    // The end of the expression may be a newline, the end of the text, or a backslash with nothing
    // after it.
    for (const char *src : {"a + 1", "a + 1\n", "a \\"}) {
        Compiled c = compile_source(src, QL_PARSE_EVAL_INPUT);
        EXPECT_TRUE(disassemble(c, c.rc).find("RETURN_VALUE\n") != std::string::npos) << "source: " << src;
        // The closing "return None" of a module must not appear, as it would replace the value.
        EXPECT_FALSE(has_insn(disassemble(c, c.rc), "LOAD_CONST_NONE")) << "source: " << src;
    }
}

TEST_F(CompilerTest, BlankModulesReturnNone) {
    // None of these texts holds a statement, so only the module's closing return is left.
    for (const char *src : {"", " ", "\n", "# comment\n\n"}) {
        Compiled c = compile_source(src);
        EXPECT_EQ(disassemble(c, c.rc), "LOAD_CONST_NONE\nRETURN_VALUE\n") << "source: " << src;
    }
}

TEST_F(CompilerTest, SourceNameIsTheFirstStringOfEveryModule) {
    Compiled c = compile_source("pass\n");
    EXPECT_STREQ(qstr_str(c.context->constants.qstr_table[0]), "test.py");
}

// Deleting an item or an attribute is a store of LOAD_NULL, so it shares the store instructions,
// while a plain name has its own DELETE_NAME. Nested targets of del are taken apart one by one,
// without unpacking at run time.
TEST_F(CompilerTest, AssignmentForms) {
    // Two values are swapped with ROT_TWO and three go through a tuple. The operand of UNPACK_EX
    // holds the targets before the star in its low byte and those after it in the next: "a, *b"
    // gives 1, and "*a, b, c" gives 2 * 256 = 512. Augmented targets are duplicated first, so the
    // object and index are evaluated only once.
    CodeCase rows[] = {
        {"a, b = b, a", "LOAD_NAME b\nLOAD_NAME a\nROT_TWO\nSTORE_NAME a\nSTORE_NAME b\n"},
        {"a, b, c = c, b, a", "LOAD_NAME c\nLOAD_NAME b\nLOAD_NAME a\nBUILD_TUPLE 3\nUNPACK_SEQUENCE 3\n"
                              "STORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"a, *b = c", "LOAD_NAME c\nUNPACK_EX 1\nSTORE_NAME a\nSTORE_NAME b\n"},
        {"*a, b, c = d", "LOAD_NAME d\nUNPACK_EX 512\nSTORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"x = y = f()", "LOAD_NAME f\nCALL_FUNCTION 0\nDUP_TOP\nSTORE_NAME x\nSTORE_NAME y\n"},
        {"[] = c", "LOAD_NAME c\nUNPACK_SEQUENCE 0\n"},
        {"[a] = c", "LOAD_NAME c\nUNPACK_SEQUENCE 1\nSTORE_NAME a\n"},
        {"a.b.c += 1", "LOAD_NAME a\nLOAD_ATTR b\nDUP_TOP\nLOAD_ATTR c\nLOAD_CONST_SMALL_INT 1\nBINARY_OP 14\n"
                       "ROT_TWO\nSTORE_ATTR c\n"},
        {"a[i] -= 1", "LOAD_NAME a\nLOAD_NAME i\nDUP_TOP_TWO\nLOAD_SUBSCR\nLOAD_CONST_SMALL_INT 1\nBINARY_OP 15\n"
                      "ROT_THREE\nSTORE_SUBSCR\n"},
        {"x: int", ""},
        {"x: int = 5", "LOAD_CONST_SMALL_INT 5\nSTORE_NAME x\n"},
        {"del a[i], b.c, (d, (e,))", "LOAD_NAME a\nLOAD_NAME i\nLOAD_NULL\nROT_THREE\nSTORE_SUBSCR\n"
                                     "LOAD_NAME b\nLOAD_NULL\nROT_TWO\nSTORE_ATTR c\nDELETE_NAME d\nDELETE_NAME e\n"},
    };
    expect_module_code(rows);
}

TEST_F(CompilerTest, AnnotatedNameWithoutValueMakesAFunctionLocal) {
    // The annotation produces no code but still counts as a binding, so x is read from slot 0 and
    // not as a global.
    Compiled c = compile_source("def f():\n    x: int\n    return x\n");
    EXPECT_EQ(disassemble(c, child(c.rc, 0)), "LOAD_FAST 0\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, ImportForms) {
    // The first operand is the number of leading dots, 0 for an absolute import and 3 for "from
    // ... import". The second is the tuple of wanted names, or None. "import a.b.c" binds only a,
    // whereas "import a.b as c" has to step from a to b with LOAD_ATTR. The from form drops the
    // module at the end with POP_TOP.
    CodeCase rows[] = {
        {"import a.b.c", "LOAD_CONST_SMALL_INT 0\nLOAD_CONST_NONE\nIMPORT_NAME a.b.c\nSTORE_NAME a\n"},
        {"import a.b as c", "LOAD_CONST_SMALL_INT 0\nLOAD_CONST_NONE\nIMPORT_NAME a.b\nLOAD_ATTR b\nSTORE_NAME c\n"},
        {"from . import x", "LOAD_CONST_SMALL_INT 1\nLOAD_CONST_STRING x\nBUILD_TUPLE 1\nIMPORT_NAME \n"
                            "IMPORT_FROM x\nSTORE_NAME x\nPOP_TOP\n"},
        {"from ... import x as y", "LOAD_CONST_SMALL_INT 3\nLOAD_CONST_STRING x\nBUILD_TUPLE 1\nIMPORT_NAME \n"
                                   "IMPORT_FROM x\nSTORE_NAME y\nPOP_TOP\n"},
        {"from ..a import b", "LOAD_CONST_SMALL_INT 2\nLOAD_CONST_STRING b\nBUILD_TUPLE 1\nIMPORT_NAME a\n"
                              "IMPORT_FROM b\nSTORE_NAME b\nPOP_TOP\n"},
        {"from m import *", "LOAD_CONST_SMALL_INT 0\nLOAD_CONST_STRING *\nBUILD_TUPLE 1\nIMPORT_NAME m\n"
                            "IMPORT_STAR\n"},
    };
    expect_module_code(rows);
}

TEST_F(CompilerTest, AssertLoadsAssertionErrorAsAGlobal) {
    // Other names at module level load with LOAD_NAME. The global load keeps a class body that
    // binds AssertionError itself from changing what assert raises.
    Compiled c = compile_source("assert x, 'm'\n");
    EXPECT_EQ(disassemble(c, c.rc),
              "LOAD_NAME x\nPOP_JUMP_IF_TRUE ->11\nLOAD_GLOBAL AssertionError\nLOAD_CONST_STRING m\n"
              "CALL_FUNCTION 1\nRAISE_OBJ\nLOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, ForOverRangeCountsWithoutARangeObject) {
    // The loop keeps a counter on its own and compares it with the end, so neither the name range
    // nor an iterator appears in the code.
    Compiled c = compile_source("for i in range(10):\n    f(i)\n");
    std::string code = disassemble(c, c.rc);
    EXPECT_FALSE(has_insn(code, "LOAD_NAME range"));
    EXPECT_FALSE(has_insn(code, "GET_ITER"));
    EXPECT_TRUE(has_insn(code, "BINARY_OP 0")); // less than
    // A negative constant step counts down, so the comparison turns round.
    Compiled down = compile_source("for i in range(a, b, -2):\n    pass\n");
    EXPECT_TRUE(has_insn(disassemble(down, down.rc), "BINARY_OP 1")); // greater than
    // These forms cannot take the short way: the sign of n is unknown at compile time, starred and
    // keyword arguments hide which value is which, and a tuple target has to unpack each item.
    for (const char *src : {"for i in range(0, 10, n): pass\n", "for i in range(*a): pass\n",
                            "for i in range(x=3): pass\n", "for a, b in range(3): pass\n"}) {
        Compiled generic = compile_source(src);
        EXPECT_TRUE(has_insn(disassemble(generic, generic.rc), "GET_ITER_STACK")) << "source: " << src;
    }
}

TEST_F(CompilerTest, ConstantConditionsRemoveCode) {
    // A condition known to be true needs no test, only the jump back.
    Compiled w = compile_source("while True:\n    f()\n");
    EXPECT_FALSE(has_insn(disassemble(w, w.rc), "POP_JUMP_IF"));
    // The body can never run, but the else part of a loop that ends without break always does, so
    // it remains as plain code.
    Compiled w0 = compile_source("while 0:\n    f()\nelse:\n    g()\n");
    EXPECT_EQ(disassemble(w0, w0.rc), "LOAD_NAME g\nCALL_FUNCTION 0\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    Compiled i0 = compile_source("if 0:\n    f()\nelse:\n    g()\n");
    EXPECT_EQ(disassemble(i0, i0.rc), "LOAD_NAME g\nCALL_FUNCTION 0\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    // A true elif makes the else branch unreachable, while the first test on x still has to stay.
    Compiled elif1 = compile_source("if x:\n    f()\nelif 1:\n    g()\nelse:\n    h()\n");
    EXPECT_FALSE(has_insn(disassemble(elif1, elif1.rc), "LOAD_NAME h"));
}

TEST_F(CompilerTest, ConditionsCompileToJumpsOnly) {
    // The not is handled by exchanging the jump targets, so no UNARY_OP is needed.
    // JUMP_IF_FALSE_OR_POP would keep a value on the stack, which a condition has no use for.
    Compiled c = compile_source("if not (a and b):\n    f()\n");
    std::string code = disassemble(c, c.rc);
    EXPECT_FALSE(has_insn(code, "UNARY_OP"));
    EXPECT_FALSE(has_insn(code, "JUMP_IF_FALSE_OR_POP"));
}

// In a < b < c, b is evaluated once: DUP_TOP and ROT_THREE keep a copy under the operands for the
// second comparison. When the first comparison fails, that copy is still on the stack, and ROT_TWO
// with POP_TOP removes it from under the result.
TEST_F(CompilerTest, ExpressionForms) {
    // A dict display evaluates each value before its key, the order STORE_MAP expects. For
    // OrderedDict the items are stored straight into the new object, so no plain dict comes
    // between. Calls with stars carry a bit mask of the starred positions: in f(*a, b) bit 0 is
    // set, giving 1. The keyword count sits in the high byte, so f(k=1, **d) has 2 * 256 = 512,
    // with LOAD_NULL as the key for **d.
    CodeCase rows[] = {
        {"o.m(x)", "LOAD_NAME o\nLOAD_METHOD m\nLOAD_NAME x\nCALL_METHOD 1\n"},
        {"x is not y", "LOAD_NAME x\nLOAD_NAME y\nBINARY_OP 7\nUNARY_OP 3\n"},
        {"x not in y", "LOAD_NAME x\nLOAD_NAME y\nBINARY_OP 6\nUNARY_OP 3\n"},
        {"x[1:2]", "LOAD_NAME x\nLOAD_CONST_SMALL_INT 1\nLOAD_CONST_SMALL_INT 2\nBUILD_SLICE 2\nLOAD_SUBSCR\n"},
        {"x[::2]", "LOAD_NAME x\nLOAD_CONST_NONE\nLOAD_CONST_NONE\nLOAD_CONST_SMALL_INT 2\nBUILD_SLICE 3\n"
                   "LOAD_SUBSCR\n"},
        {"x[:]", "LOAD_NAME x\nLOAD_CONST_NONE\nLOAD_CONST_NONE\nBUILD_SLICE 2\nLOAD_SUBSCR\n"},
        {"{}", "BUILD_MAP 0\n"},
        {"{a}", "LOAD_NAME a\nBUILD_SET 1\n"},
        {"{1: f(), 2: g()}", "BUILD_MAP 2\nLOAD_NAME f\nCALL_FUNCTION 0\nLOAD_CONST_SMALL_INT 1\nSTORE_MAP\n"
                             "LOAD_NAME g\nCALL_FUNCTION 0\nLOAD_CONST_SMALL_INT 2\nSTORE_MAP\n"},
        {"OrderedDict({'b': 1})", "LOAD_NAME OrderedDict\nCALL_FUNCTION 0\nLOAD_CONST_SMALL_INT 1\n"
                                  "LOAD_CONST_STRING b\nSTORE_MAP\n"},
        {"f(*a, b)", "LOAD_NAME f\nLOAD_NAME a\nLOAD_NAME b\nLOAD_CONST_SMALL_INT 1\nCALL_FUNCTION_VAR_KW 2\n"},
        {"f(k=1, **d)", "LOAD_NAME f\nLOAD_CONST_STRING k\nLOAD_CONST_SMALL_INT 1\nLOAD_NULL\nLOAD_NAME d\n"
                        "LOAD_CONST_SMALL_INT 0\nCALL_FUNCTION_VAR_KW 512\n"},
        {"a < b < c", "LOAD_NAME a\nLOAD_NAME b\nDUP_TOP\nROT_THREE\nBINARY_OP 0\nJUMP_IF_FALSE_OR_POP ->14\n"
                      "LOAD_NAME c\nBINARY_OP 0\nJUMP ->16\nROT_TWO\nPOP_TOP\n"},
        {"super()", "LOAD_NAME super\nCALL_FUNCTION 0\n"},
    };
    expect_module_code(rows, "POP_TOP\n"); // the expression statement drops its value
}

TEST_F(CompilerTest, ComprehensionsStoreIntoTheirCollection) {
    // The operand is the distance to the collection times 4, plus its kind. Two nested loops give
    // 9 * 4 + 0 = 36.
    Compiled c = compile_source("[(x, y) for x in a for y in b]\n");
    EXPECT_TRUE(has_insn(disassemble(c, child(c.rc, 0)), "STORE_COMP 36")); // 9 slots down, a list
    // One loop fewer takes four slots off, and a dict adds one because key and value are both on
    // the stack: 6 * 4 + 1 = 25.
    Compiled d = compile_source("{k: v for k, v in a}\n");
    EXPECT_TRUE(has_insn(disassemble(d, child(d.rc, 0)), "STORE_COMP 25")); // 5 + 1 slots down, a dict
    // The outermost iterable is evaluated and turned into an iterator outside the generator, then
    // passed as its only argument. An error in y therefore shows up where the expression stands,
    // not at the first item.
    Compiled g = compile_source("(x for x in y)\n");
    EXPECT_EQ(disassemble(g, g.rc),
              "MAKE_FUNCTION 0\nLOAD_NAME y\nGET_ITER\nCALL_FUNCTION 1\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    EXPECT_EQ(prelude_text(g, child(g.rc, 0)), "name=<genexpr> pos=1 kwonly=0 defpos=0 flags=0x1 args=* cells=");
}

TEST_F(CompilerTest, DefaultsAndKeywordOnlyDefaults) {
    // Defaults of plain parameters go into a tuple and those of keyword-only ones into a map by
    // name; d has none and appears in neither.
    Compiled c = compile_source("def f(a, b=1, *c, d, e=2, **kw): pass\n");
    EXPECT_EQ(disassemble(c, c.rc),
              "LOAD_CONST_SMALL_INT 1\nBUILD_TUPLE 1\nBUILD_MAP 0\nLOAD_CONST_SMALL_INT 2\nLOAD_CONST_STRING e\n"
              "STORE_MAP\nMAKE_FUNCTION_DEFARGS 0\nSTORE_NAME f\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    // The star parameter c swaps with e, so the prelude reads a, b, e, d. Flags 0xe are 0x8 for
    // keyword-only defaults, 0x4 for *c and 0x2 for **kw.
    EXPECT_EQ(prelude_text(c, child(c.rc, 0)), "name=f pos=2 kwonly=2 defpos=1 flags=0xe args=a,b,e,d cells=");
    // MAKE_FUNCTION_DEFARGS expects both the tuple and the map, so a null stands in when there are
    // no plain defaults.
    Compiled kw_only = compile_source("def f(*, a=1): pass\n");
    EXPECT_TRUE(has_insn(disassemble(kw_only, kw_only.rc), "LOAD_NULL\nBUILD_MAP 0"));
    // A lambda in a default value keeps its own counts; it is made first.
    Compiled nested = compile_source("g = lambda x=lambda y=1: y: x\n");
    EXPECT_EQ(prelude_text(nested, child(nested.rc, 0)),
              "name=<lambda> pos=1 kwonly=0 defpos=1 flags=0x0 args=y cells=");
    EXPECT_EQ(prelude_text(nested, child(nested.rc, 1)),
              "name=<lambda> pos=1 kwonly=0 defpos=1 flags=0x0 args=x cells=");
}

TEST_F(CompilerTest, ClassWithEmptyParenthesesCompilesAsWithout) {
    Compiled a = compile_source("class A(): pass\n");
    Compiled b = compile_source("class A: pass\n");
    EXPECT_EQ(disassemble(a, a.rc), disassemble(b, b.rc));
    Compiled kw = compile_source("class A(B, metaclass=M): pass\n");
    // The keyword count is in the high byte: 1 * 256 + 3 = 259. The three positional arguments are
    // the body, the name and B.
    EXPECT_TRUE(has_insn(disassemble(kw, kw.rc), "CALL_FUNCTION 259")); // 3 positional, 1 keyword
}

TEST_F(CompilerTest, DecoratorsAreEvaluatedFirstAndAppliedBottomUp) {
    // Both decorators are on the stack before the function is made. The first call then applies c,
    // and the second applies the result of a.b(1) to what c returned.
    Compiled c = compile_source("@a.b(1)\n@c\ndef f(): pass\n");
    EXPECT_EQ(disassemble(c, c.rc),
              "LOAD_NAME a\nLOAD_ATTR b\nLOAD_CONST_SMALL_INT 1\nCALL_FUNCTION 1\nLOAD_NAME c\nMAKE_FUNCTION 0\n"
              "CALL_FUNCTION 1\nCALL_FUNCTION 1\nSTORE_NAME f\nLOAD_CONST_NONE\nRETURN_VALUE\n");
    // These decorators are instructions to the compiler, so they leave no load or call behind.
    Compiled builtin = compile_source("@quillon.native(optional=True)\n@quillon.bytecode\ndef f(): pass\n");
    EXPECT_EQ(disassemble(builtin, builtin.rc), "MAKE_FUNCTION 0\nSTORE_NAME f\nLOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, AsyncDefAndYieldingLambdaMarkTheirCode) {
    Compiled c = compile_source("async def f():\n    await x\n");
    EXPECT_TRUE(child(c.rc, 0)->is_generator);
    EXPECT_TRUE(child(c.rc, 0)->is_async);
    // A bare yield hands out None. Whatever is sent back in is dropped by POP_TOP, and the lambda
    // then returns None, since the return value of a generator is not its body's value.
    Compiled lam = compile_source("g = lambda: (yield)\n");
    EXPECT_EQ(disassemble(lam, child(lam.rc, 0)),
              "LOAD_CONST_NONE\nYIELD_VALUE\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n");
}

TEST_F(CompilerTest, ExceptAsUnbindsTheNameHoweverTheHandlerIsLeft) {
    // e is set to None before it is deleted, so the deletion still finds the name when the handler
    // has already deleted it. The two steps stand in a finally part, which also runs when g(e)
    // raises.
    Compiled c = compile_source("try:\n    f()\nexcept E as e:\n    g(e)\n");
    std::string code = disassemble(c, c.rc);
    EXPECT_TRUE(has_insn(code, "LOAD_CONST_NONE\nSTORE_NAME e\nDELETE_NAME e\nEND_FINALLY")) << code;
}

TEST_F(CompilerTest, BreakLeavesTheBlocksBetweenItAndItsLoop) {
    Compiled c = compile_source("for x in y:\n    try:\n        with a:\n            break\n    finally:\n        pass\n");
    std::string code = disassemble(c, c.rc);
    // The instruction prints its jump target first and then the number of blocks to leave.
    size_t at = code.find("UNWIND_JUMP");
    // Two blocks, leaving a for loop: 2 | 0x80.
    EXPECT_EQ(code.substr(code.find(' ', code.find(' ', at) + 1) + 1, 3), "130");
}

// --- syntax errors ----------------------------------------------------------------------

TEST_F(CompilerTest, SyntaxErrorsOfScopesAndParameters) {
    // The block named in a message tells which scope found the error. Duplicate and misplaced star
    // parameters belong to f, but the order of defaults is reported in <module>, because default
    // values are evaluated in the scope around the def.
    ErrorCase rows[] = {
        {"def f(**kw, a): pass", "SyntaxError: invalid * or ** parameter at line 1 in f"},
        {"def f(*a, *b): pass", "SyntaxError: invalid * or ** parameter at line 1 in f"},
        {"def f(a, a): pass", "SyntaxError: duplicate parameter name at line 1 in f"},
        {"def f(a=1, b): pass", "SyntaxError: non-default argument follows default argument at line 1 in <module>"},
        {"def f(a=1, *, b): pass", ""},
        {"def f():\n    x = 1\n    global x", "SyntaxError: name used or bound before global declaration at line 3 in f"},
        {"def f():\n    x = 1\n    nonlocal x",
         "SyntaxError: name used or bound before nonlocal declaration at line 3 in f"},
        {"nonlocal x", "SyntaxError: nonlocal declaration not allowed at module level at line 1 in <module>"},
        {"x = 1\ndef f():\n    nonlocal x", "SyntaxError: no binding for nonlocal found at line 3 in f"},
        {"class A:\n    [y := 1 for x in a]", "SyntaxError: no binding for nonlocal found at line 2 in <listcomp>"},
        {"y\n[y := 1 for x in a if y]",
         "SyntaxError: name used or bound before global declaration at line 2 in <listcomp>"},
    };
    expect_errors(rows);
}

TEST_F(CompilerTest, SyntaxErrorsOfStatements) {
    ErrorCase rows[] = {
        {"1 = x", "SyntaxError: can't assign to expression at line 1 in <module>"},
        {"f() = 1", "SyntaxError: can't assign to expression at line 1 in <module>"},
        {"() = 1", "SyntaxError: can't assign to expression at line 1 in <module>"},
        {"(a for a in b) = 1", "SyntaxError: can't assign to expression at line 1 in <module>"},
        {"a, b += 1", "SyntaxError: can't assign to expression at line 1 in <module>"},
        {"(a.b := 1)", "SyntaxError: can't assign to expression at line 1 in <module>"},
        {"a, *b, *c = d", "SyntaxError: multiple *x in assignment at line 1 in <module>"},
        {"del [a]", "SyntaxError: can't delete expression at line 1 in <module>"},
        {"del f()", "SyntaxError: can't delete expression at line 1 in <module>"},
        {"del ()", "SyntaxError: can't delete expression at line 1 in <module>"},
        {"return 1", "SyntaxError: 'return' outside function at line 1 in <module>"},
        {"class A:\n    return", "SyntaxError: 'return' outside function at line 2 in A"},
        {"def f():\n    from m import *", "SyntaxError: import * only allowed at module level at line 2 in f"},
        {"break", "SyntaxError: 'break' or 'continue' outside loop at line 1 in <module>"},
        {"while x:\n    def f():\n        continue",
         "SyntaxError: 'break' or 'continue' outside loop at line 3 in f"},
        {"for x in y:\n    pass\nelse:\n    break", "SyntaxError: 'break' or 'continue' outside loop at line 4 in <module>"},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass",
         "SyntaxError: default 'except' must be last at line 3 in <module>"},
        {"def f():\n    async for x in y: pass",
         "SyntaxError: 'async for' or 'async with' outside async function at line 2 in f"},
        {"@quillon.native\ndef f(): pass", "SyntaxError: invalid quillon decorator at line 1 in <module>"},
        {"@quillon.foo\ndef f(): pass", "SyntaxError: invalid quillon decorator at line 1 in <module>"},
        {"@quillon.native.x(optional=True)\ndef f(): pass", "SyntaxError: invalid quillon decorator at line 1 in <module>"},
    };
    expect_errors(rows);
}

TEST_F(CompilerTest, SyntaxErrorsOfExpressions) {
    // The first item decides whether braces make a set or a dict, so a later item of the other
    // kind gives one of two messages. A comprehension is a scope of its own, which is why a yield
    // in it is reported in <listcomp> and not in the module.
    ErrorCase rows[] = {
        {"x = [*a]", "SyntaxError: can't use starred expression here at line 1 in <module>"},
        {"{a, b: c}", "SyntaxError: expecting just a value for set at line 1 in <module>"},
        {"{a: b, c}", "SyntaxError: expecting key:value for dict at line 1 in <module>"},
        {"class A:\n    def f():\n        super()", "SyntaxError: super() can't find self at line 3 in f"},
        {"f(**k, *a)", "SyntaxError: * argument after ** argument at line 1 in <module>"},
        {"f(k=1, *a)", "SyntaxError: * argument after keyword argument at line 1 in <module>"},
        {"f(**k, a)", "SyntaxError: positional argument follows keyword argument unpacking at line 1 in <module>"},
        {"f(k=1, a)", "SyntaxError: positional argument follows keyword argument at line 1 in <module>"},
        {"f(1=2)", "SyntaxError: keyword argument name isn't an identifier at line 1 in <module>"},
        {"yield 1", "SyntaxError: 'yield' outside function at line 1 in <module>"},
        {"class A:\n    x = yield", "SyntaxError: 'yield' outside function at line 2 in A"},
        {"[(yield) for x in y]", "SyntaxError: 'yield' outside function at line 1 in <listcomp>"},
        {"async def f():\n    yield from x", "SyntaxError: 'yield from' inside async function at line 2 in f"},
        {"await x", "SyntaxError: 'await' outside function at line 1 in <module>"},
        {"def f():\n    await x", ""},
        {"f(*a, b)", ""},
    };
    expect_errors(rows);
}

// Scopes are compiled after the scope that defines them: an error in the
// module's own code is found before one inside a function.
TEST_F(CompilerTest, FirstErrorWinsAndCarriesTheLineOfItsStatement) {
    // The line is that of the del statement, 4, and not that of the def.
    EXPECT_EQ(compile_error("def f():\n    a = 1\n    b = 2\n    del 1\n    return\n"),
              "SyntaxError: can't delete expression at line 4 in f");
    EXPECT_EQ(compile_error("def f():\n    del 1\nbreak\n"),
              "SyntaxError: 'break' or 'continue' outside loop at line 3 in <module>");
    // Both statements are wrong, and only the first one is reported.
    EXPECT_EQ(compile_error("x = 1\nbreak\nreturn\n"),
              "SyntaxError: 'break' or 'continue' outside loop at line 2 in <module>");
}

// Counts the bytecode packs into one byte are refused, not truncated.
TEST_F(CompilerTest, CountsBeyondTheirOneByteFieldsAreSyntaxErrors) {
    // Builds a list such as "a0, a1, a2" with n distinct names.
    auto names = [](const char *prefix, int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s += (i ? ", " : "") + std::string(prefix) + std::to_string(i);
        }
        return s;
    };
    // 255 is the largest count a byte can hold, so 256 is the first one refused.
    EXPECT_EQ(compile_error("f(" + names("a", 255) + ")"), "");
    EXPECT_EQ(compile_error("f(" + names("a", 256) + ")"), "SyntaxError: too many arguments at line 1 in <module>");
    std::string keywords;
    // Keyword arguments are counted in a byte of their own and meet the same limit without any
    // positional ones.
    for (int i = 0; i < 256; i++) {
        keywords += (i ? ", k" : "k") + std::to_string(i) + "=0";
    }
    EXPECT_EQ(compile_error("f(" + keywords + ")"), "SyntaxError: too many arguments at line 1 in <module>");
    // A star is recorded as a bit at its argument's position. After 29 names it is at position 29,
    // which still fits; after 30 names it is at position 30 and is refused.
    EXPECT_EQ(compile_error("f(" + names("a", 29) + ", *b)"), "");
    EXPECT_EQ(compile_error("f(" + names("a", 30) + ", *b)"), "SyntaxError: too many arguments at line 1 in <module>");
    // A class's body and name count as the call's first two arguments.
    EXPECT_EQ(compile_error("class A(" + names("a", 28) + ", *b): pass"),
              "SyntaxError: too many arguments at line 1 in <module>");
    // The targets before the star and those after it have a byte each, so either side fails on its
    // own at 256.
    EXPECT_EQ(compile_error(names("a", 255) + ", *b = c"), "");
    EXPECT_EQ(compile_error(names("a", 256) + ", *b = c"),
              "SyntaxError: too many targets in assignment at line 1 in <module>");
    EXPECT_EQ(compile_error("*b, " + names("a", 256) + " = c"),
              "SyntaxError: too many targets in assignment at line 1 in <module>");
}

// A frame's word count is 16 bits: a display deeper than the value stack
// may grow is refused.
TEST_F(CompilerTest, ValueStackBeyondTheFrameFieldsIsASyntaxError) {
    // A display keeps all its items on the value stack until it is built, so its length sets the
    // depth the frame needs.
    std::string ok = "x = [";
    for (int i = 0; i < 1000; i++) {
        ok += "0,";
    }
    EXPECT_EQ(compile_error(ok + "]\n"), "");
    // The closing bracket is left off so that the cases below can add further items first.
    std::string big = "x = [";
    for (int i = 0; i < 0x8001; i++) {
        big += "a,";
    }
    EXPECT_EQ(compile_error(big + "]\n"), "SyntaxError: function too large at line 1 in <module>");
    // A function made once the depth is refused still takes its place on
    // the stack the rest of the pass counts on.
    std::string decorators;
    // Each decorator waits on the stack until the function is made, so a long row of them reaches
    // the same depth without a display.
    for (int i = 0; i < 0x8001; i++) {
        decorators += "@d\n";
    }
    // The cases make a function with and without defaults, plain and async, at the refused depth.
    // The last one puts the display into a default value, and substr(4) cuts off "x = " to leave
    // only the display.
    for (const std::string &text : {big + "lambda: 0]\n", big + "lambda a=1, *, b=2: 0, 1]\n",
                                    decorators + "def f(): pass\n", decorators + "async def f(a=1): pass\n",
                                    "def f(x=" + big.substr(4) + "lambda: 0]): pass\n"}) {
        // Only the first eight characters go into the failure message, as the sources are very
        // long.
        EXPECT_EQ(compile_error(text), "SyntaxError: function too large at line 1 in <module>") << text.substr(0, 8);
    }
}

TEST_F(CompilerTest, DeepNestingRaisesInsteadOfCrashing) {
    // Either error is accepted, since the recursion limit or the memory may run out first. Calling
    // rfind with position 0 matches only at the start of the text.
    std::string deep = "x = " + std::string(20000, '[') + std::string(20000, ']') + "\n";
    std::string text = compile_error(deep);
    EXPECT_TRUE(text.rfind("RuntimeError: maximum recursion depth exceeded", 0) == 0 ||
                text.rfind("MemoryError", 0) == 0)
        << text;
    std::string nots = "x = ";
    // A chain of not nests just as deeply without a single bracket, so it checks that the limit
    // also holds for prefix operators.
    for (int i = 0; i < 200000; i++) {
        nots += "not ";
    }
    nots += "y\n";
    text = compile_error(nots);
    EXPECT_TRUE(text.rfind("RuntimeError: maximum recursion depth exceeded", 0) == 0 ||
                text.rfind("MemoryError", 0) == 0)
        << text;
}

} // namespace
