// The forms the compiler gives its jumps: the same bytes as the compile
// that settled them by emitting the scope again until no size changed (the
// digests below are that compile's), for code whose jumps sit at the edge of
// the short form, where shortening one brings the next within reach.
#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/compiler/compiler_fixture.h"

namespace {

std::string repeat(const std::string &text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// `lines` statements `if x: y = (x, ... x)` of 59 loads: each jump's offset
// is exactly the largest short one, so that settling them pass by pass
// shortens one per pass.
std::string edge_ifs(size_t lines) {
    return "def f(x):\n" + repeat("    if x: y = (" + repeat("x, ", 59) + ")\n", lines) + "    return y\n";
}

// Functions of nested statements of every jump kind (if, else, while, for,
// try/except, try/finally, with, and/or, break and continue through a
// handler), with bodies of sizes drawn around the short form's limits, so
// that the forms of inner jumps decide those of the outer ones.
class NestedSource {
public:
    explicit NestedSource(uint32_t seed) : state_(seed) {}

    std::string make(size_t functions) {
        for (size_t f = 0; f < functions; ++f) {
            line(0, "def f" + std::to_string(f) + "(x):");
            block(1, 60 + (int)next(160));
            line(1, "return x");
        }
        return out_;
    }

private:
    uint32_t next(uint32_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

    void line(int depth, const std::string &text) { out_ += std::string(4 * depth, ' ') + text + "\n"; }

    // A statement of about `size` bytes: a tuple of loads stored.
    void filler(int depth, int size) { line(depth, "y = (" + repeat("x, ", (size_t)std::max(size - 3, 1)) + ")"); }

    void block(int depth, int budget) {
        int n = 1 + (int)next(3);
        for (int i = 0; i < n; ++i) {
            statement(depth, budget / n);
        }
    }

    void statement(int depth, int budget) {
        if (depth >= 6 || budget < 12) {
            filler(depth, 2 + (int)next((uint32_t)std::max(budget, 1)));
            return;
        }
        int inner = budget - 4 - (int)next(8);
        switch (next(9)) {
            case 0:
                line(depth, "if x:");
                block(depth + 1, inner);
                break;
            case 1:
                line(depth, "if x:");
                block(depth + 1, inner / 2);
                line(depth, "else:");
                block(depth + 1, inner / 2);
                break;
            case 2:
                line(depth, "while x:");
                block(depth + 1, inner);
                line(depth + 1, next(2) ? "break" : "continue");
                break;
            case 3:
                line(depth, "for i in x:");
                block(depth + 1, inner);
                break;
            case 4:
                line(depth, "try:");
                block(depth + 1, inner / 2);
                line(depth, "except ValueError:");
                block(depth + 1, inner / 2);
                break;
            case 5:
                line(depth, "try:");
                block(depth + 1, inner / 2);
                line(depth, "finally:");
                block(depth + 1, inner / 2);
                break;
            case 6:
                line(depth, "with x:");
                block(depth + 1, inner);
                break;
            case 7:
                line(depth, "y = x and (" + repeat("x, ", (size_t)std::max(inner / 2, 1)) + ") or (" +
                                repeat("x, ", (size_t)std::max(inner / 2, 1)) + ")");
                break;
            default:
                line(depth, "for i in x:");
                line(depth + 1, "try:");
                block(depth + 2, inner);
                line(depth + 2, next(2) ? "break" : "continue");
                line(depth + 1, "finally:");
                filler(depth + 2, 4);
                break;
        }
    }

    uint32_t state_;
    std::string out_;
};

} // namespace

TEST_F(CompilerTest, JumpsAtTheEdgeOfTheShortFormKeepTheirBytes) {
    struct Case {
        const char *name;
        std::string src;
        uint64_t digest;
    };
    const Case cases[] = {
        {"600 edge ifs", edge_ifs(600), 12134066019107812042ull},
        {"nested, seed 1", NestedSource(1).make(120), 18291867806670757498ull},
        {"nested, seed 2", NestedSource(2).make(120), 8825698529019484531ull},
        {"nested, seed 3", NestedSource(3).make(120), 7100992108541904500ull},
    };
    for (const Case &c : cases) {
        Compiled compiled = compile_source(c.src);
        ASSERT_NE(compiled.rc, nullptr) << c.name;
        EXPECT_EQ(module_digest(compiled), c.digest) << c.name;
    }
}

