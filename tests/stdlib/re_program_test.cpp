// The regular-expression compiler's program bytes: the search prefix, the
// code of each construct, and that measuring and emitting agree.
#include <string>
#include <vector>

#include "lib/re1.5/re1.5.h"
#include "tests/core/core_fixture.h"

namespace {

// The program of a pattern, or an empty vector when it is refused.
std::vector<int> program(const char *pattern) {
    // The first pass only measures. A negative size means the pattern is refused, and nothing is
    // then compiled.
    int size = re1_5_sizecode(pattern);
    if (size < 0) {
        return {};
    }
    // The program's bytes follow the ByteProg header in the same block, so the storage must hold
    // both.
    std::vector<char> storage(sizeof(ByteProg) + size);
    ByteProg *prog = reinterpret_cast<ByteProg *>(storage.data());
    EXPECT_EQ(re1_5_compilecode(prog, pattern), 0) << pattern;
    EXPECT_EQ(prog->bytelen, size) << "the two passes disagree on " << pattern;
    return std::vector<int>(prog->insts, prog->insts + prog->bytelen);
}

// The pattern's own code, between the prefix with Save 0 and Save 1, Match.
std::vector<int> body(const char *pattern) {
    std::vector<int> code = program(pattern);
    // The prefix takes 7 bytes and the ending 3. The -1 keeps a refused pattern apart from one
    // whose own code is empty.
    if (code.size() < 10) {
        return {-1};
    }
    return std::vector<int>(code.begin() + 7, code.end() - 3);
}

} // namespace

class RegexProgram : public CoreTest {};

TEST_F(RegexProgram, EmptyPatternIsThePrefixAndTheWholeMatchSlots) {
    // Jumps count from the byte after their operand: RSplit 3 lands on the first Save, and Jmp -5
    // goes from offset 5 back to 0. This loop steps over one character at a time to search.
    EXPECT_EQ(program(""), (std::vector<int>{RSplit, 3, Any, Jmp, -5, Save, 0, Save, 1, Match}));
}

TEST_F(RegexProgram, EachConstructCompilesToItsInstructions) {
    // In a|b|c the outer Split at offset 0 jumps to 2 + 10 = 12, where Char 'c' stands. A class
    // stores a count of pairs, each a range, with a single character as both ends and a named
    // class as 0 and its letter.
    struct {
        const char *pattern;
        std::vector<int> code;
    } cases[] = {
        {"a", {Char, 'a'}},
        {"a|b", {Split, 4, Char, 'a', Jmp, 2, Char, 'b'}},
        {"a|b|c", {Split, 10, Split, 4, Char, 'a', Jmp, 2, Char, 'b', Jmp, 2, Char, 'c'}},
        {"a?", {Split, 2, Char, 'a'}},
        {"a??", {RSplit, 2, Char, 'a'}},
        {"a*", {Split, 4, Char, 'a', Jmp, -6}},
        {"a*?", {RSplit, 4, Char, 'a', Jmp, -6}},
        {"a+", {Char, 'a', RSplit, -4}},
        {"a+?", {Char, 'a', Split, -4}},
        {"(a)", {Save, 2, Char, 'a', Save, 3}},
        {"(?:a)", {Char, 'a'}},
        {".^$", {Any, Bol, Eol}},
        {"\\d\\n", {NamedClass, 'd', Char, '\n'}},
        {"[^a-c\\w]", {ClassNot, 2, 'a', 'c', 0, 'w'}},
        {"[]", {Class, 0}},
        {"[0-\\n]", {Class, 2, '0', '\\', 'n', 'n'}},
        {"()*", {Split, 6, Save, 2, Save, 3, Jmp, -8}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(body(c.pattern), c.code) << c.pattern;
    }
}

TEST_F(RegexProgram, OneByteFieldsBoundClassesGroupsAndJumps) {
    EXPECT_FALSE(program(("[" + std::string(127, 'a') + "]").c_str()).empty());
    EXPECT_TRUE(program(("[" + std::string(128, 'a') + "]").c_str()).empty());
    std::string groups;
    // Group n saves slots 2n and 2n + 1, so the 63rd uses 126 and 127, the last that fit.
    for (int i = 0; i < 63; i++) {
        groups += "()";
    }
    EXPECT_FALSE(program(groups.c_str()).empty());
    EXPECT_TRUE(program((groups + "()").c_str()).empty());
    // A loop body of 62 literals jumps back 128 bytes, the farthest.
    EXPECT_FALSE(program(("(?:" + std::string(62, 'a') + ")*").c_str()).empty());
    // 63 literals take 126 bytes, and with Split and Jmp the way back is 130, beyond a signed
    // byte.
    EXPECT_TRUE(program(("(?:" + std::string(63, 'a') + ")*").c_str()).empty());
}

TEST_F(RegexProgram, MatcherRecordsTheSucceedingPath) {
    std::vector<int> code = program("(a|ab)(c|bcd)(d*)");
    std::vector<char> storage(sizeof(ByteProg) + code.size());
    ByteProg *prog = reinterpret_cast<ByteProg *>(storage.data());
    re1_5_compilecode(prog, "(a|ab)(c|bcd)(d*)");
    const char *text = "xabcd";
    Subject subj = {text, text, text + 5};
    re1_5_cap_t caps[8] = {};
    ASSERT_EQ(re1_5_recursiveloopprog(prog, &subj, caps, 8, 0), 1);
    int offsets[8];
    for (int i = 0; i < 8; i++) {
        offsets[i] = (const char *)caps[i] - text;
    }
    // The pairs are the whole match and three groups. After 'a' the branch 'c' fails at 'b', so
    // 'bcd' matches and d* is left empty at offset 5.
    EXPECT_EQ(std::vector<int>(offsets, offsets + 8), (std::vector<int>{1, 5, 1, 2, 2, 5, 5, 5}));
    re1_5_cap_t anchored[2] = {};
    // Anchored at the start, the match fails on 'x'.
    EXPECT_EQ(re1_5_recursiveloopprog(prog, &subj, anchored, 2, 1), 0);
}
