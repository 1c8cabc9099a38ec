// How often the elementary functions of a processor without the x87 change what the program
// computes. There, sin, cos, tan, atan, exp, log and '^' are taken in binary128 and rounded
// once to the 64-bit significand; here libquadmath's binary128 functions stand in for them,
// beside the x87's own. Prints:
//   - each function alone on float32 arguments in [-30, 30] (the power with bases in (0, 30]):
//     how often the two differ at extended precision, after rounding to double, and to float32;
//   - generated formulas with functions, evaluated at random points the program's way (operands
//     float32, each operation in extended, results double): how often the value differs;
//   - generated systems of three such formulas run by the Euler method: how many runs differ at
//     all and at which step a run first takes another point (or ends otherwise).
// The x87 side is checked against the program's own eval_tree at every value it computes.
// Usage: function_diff [FORMULAS [RUNS]]
#include <quadmath.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "machine/backend.h"
#include "machine/process.h"
#include "machine/soft_extended.h"
#include "plot/plot.h"
#include "support/bits.h"

#if LDBL_MANT_DIG != 64
#error "function_diff compares with the x87's functions: build it on x86"
#endif

namespace {

using LD = long double;

// Evaluates the same formula tree twice, once for each of these values, and counts where the
// results part. The choice reaches only function_of; the operand rounding, the special cases and
// the faults in eval are common to both sides, so a difference comes from the functions alone.
// Random texts go through compiled into trees, which formula_values evaluates at independent
// points and whole_runs feeds step by step into step. The machine's backend and exit hook must be
// set before the first tree is compiled, because a rejected formula or a fault in the program
// leaves through that hook.
enum class library { x87, binary128 };

// Where the program would end with a fault.
struct fault {};

// Lets compiled and check_against_program catch what would otherwise end the tool: a formula the
// program rejects, or a fault in eval_tree.
[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// Drops the text it is given, so that the thousands of random formulas the program complains about
// do not flood the terminal.
struct quiet_backend final : backend {
    void wait_input(input_wait) override {}
    void poll_input() override {}
    void stderr_text(const char*) override {}
};

LD rounded_once(__float128 q) {
    uint64_t words[2];
    std::memcpy(words, &q, sizeof words);
    // On x86 the low word lies first in memory, while from_binary128 takes the high one first. The
    // rounding to 64 bits is the program's own, done by soft_extended and not by a compiler cast.
    return static_cast<LD>(soft_extended::from_binary128({words[1], words[0]}));
}

// The functions of one argument take it in r. For the power, r is the exponent and l the base, and
// every kind not listed in the switches is treated as the power.
LD function_of(library lib, int16_t kind, LD r, LD l = 0) {
    if (lib == library::x87) {
        switch (kind) {
            case TOK_SIN:
                return sinl(r);
            case TOK_COS:
                return cosl(r);
            case TOK_TAN:
                return tanl(r);
            case TOK_ATAN:
                return atanl(r);
            case TOK_EXP:
                return expl(r);
            case TOK_LOG:
                return logl(r);
            default:
                return powl(l, r);
        }
    }
    // Widening is exact, so the only rounding on this side is the one in rounded_once.
    const __float128 q = r;
    switch (kind) {
        case TOK_SIN:
            return rounded_once(sinq(q));
        case TOK_COS:
            return rounded_once(cosq(q));
        case TOK_TAN:
            return rounded_once(tanq(q));
        case TOK_ATAN:
            return rounded_once(atanq(q));
        case TOK_EXP:
            return rounded_once(expq(q));
        case TOK_LOG:
            return rounded_once(logq(q));
        default:
            return rounded_once(powq(static_cast<__float128>(l), q));
    }
}

using support::bits;
bool same(LD a, LD b) {
    // An 80-bit value fills 10 bytes of the 16 a long double occupies; the rest is padding with no
    // fixed content. Comparing bytes also tells -0 from 0 and one NaN from another.
    return std::memcmp(&a, &b, 10) == 0;
}

// --- The evaluation, by the program's rules, with either library -----------------------------

float narrowed(double v) {
    const float f = static_cast<float>(v);
    // Only a finite value too large for a float faults, such as 1e39; an infinity or a NaN passes.
    // The DBL_MAX that clamped returns therefore survives at the root of a formula but faults as
    // the operand of another node.
    if (std::isinf(f) && !std::isinf(v)) throw fault{};
    return f;
}
double checked(LD v) {
    // Only a NaN faults here; an infinity would be passed on.
    if (std::isnan(v)) throw fault{};
    return static_cast<double>(v);
}
double clamped(LD v) {
    const double d = static_cast<double>(v);
    // For example exp(1000) is finite in extended but infinite as a double, and so becomes
    // DBL_MAX. A NaN is returned as it is.
    if (std::isinf(d)) return std::signbit(d) ? -DBL_MAX : DBL_MAX;
    return d;
}

double eval(const expr_node* n, double x, double y, double z, library lib) {
    if (n == nullptr) return 0.0;
    // Both children are evaluated before the kind is looked at, so a fault in either ends the
    // whole evaluation. A missing child counts as 0.
    const float l = n->left != nullptr ? narrowed(eval(n->left, x, y, z, lib)) : 0.0f;
    const float r = n->right != nullptr ? narrowed(eval(n->right, x, y, z, lib)) : 0.0f;
    switch (n->kind) {
        case TOK_X:
            return x;
        case TOK_Y:
            return y;
        case TOK_Z:
            return z;
        case TOK_NUM:
            return n->value;
        case TOK_ADD:
            // The floats are widened first, so the sum is taken in extended and then rounded to
            // double: 16777216 + 1 gives 16777217 here, and only a parent node's narrowing makes
            // it 16777216 again.
            return checked(LD{l} + LD{r});
        case TOK_SUB:
            return checked(LD{l} - LD{r});
        case TOK_MUL:
            return checked(LD{l} * LD{r});
        case TOK_DIV:
            if (r == 0.0f) throw fault{};
            return checked(LD{l} / LD{r});
        case TOK_POW:
            // Gives 0 for a negative base with a fractional or huge exponent (2^64 and up), and
            // for a zero base with an exponent not above zero: (-8)^0.5 and 0^0 are 0, while
            // (-2)^3 goes on to the library and gives -8.
            if ((l < 0.0f && (std::floor(r) != r || std::fabs(r) >= 18446744073709551616.0f)) ||
                (l == 0.0f && r <= 0.0f))
                return 0.0;
            return clamped(function_of(lib, TOK_POW, r, l));
        case TOK_SIN:
        case TOK_COS:
        case TOK_TAN:
            // Beyond 2^31 in size the result is 0 with either library; 2^31 itself is still
            // computed.
            if (std::fabs(r) > 2147483648.0f) return 0.0;
            return static_cast<double>(function_of(lib, n->kind, r));
        case TOK_ATAN:
            return static_cast<double>(function_of(lib, TOK_ATAN, r));
        case TOK_EXP:
            return clamped(function_of(lib, TOK_EXP, r));
        case TOK_LOG:
            // No fault at this node, but a parent's narrowing of -DBL_MAX to float will fault.
            if (r <= 0.0f) return -DBL_MAX;
            return static_cast<double>(function_of(lib, TOK_LOG, r));
        case TOK_ABS:
            return static_cast<double>(fabsl(LD{r}));
        case TOK_SQRT:
            if (r < 0.0f) return 0.0;
            return static_cast<double>(sqrtl(LD{r}));
        default:
            return 0.0;
    }
}

// The x87 side must be the program's own evaluation.
void check_against_program(const expr_node* tree, double x, double y, double z, double value) {
    double program = 0.0;
    try {
        // Called only for points where the model gave a value, so an exit from here already means
        // that the two disagree.
        program = eval_tree(tree, x, y, z);
    } catch (const program_exit&) {
        std::fprintf(stderr, "function_diff: the program faults where the model does not\n");
        std::exit(1);
    }
    // Compared as bits, so a zero of the wrong sign also stops the tool; the figures would mean
    // nothing if the model were not the program's arithmetic.
    if (bits(program) != bits(value)) {
        std::fprintf(stderr, "function_diff: the model's value is not the program's\n");
        std::exit(1);
    }
}

bool has_function(const expr_node* n) {
    if (n == nullptr) return false;
    // Relies on the order of the token kinds, with the functions and the power at or below
    // TOK_POW. abs and sqrt are left out because eval computes them alike for both libraries.
    if (n->kind <= TOK_POW && n->kind != TOK_ABS && n->kind != TOK_SQRT) return true;
    return has_function(n->left) || has_function(n->right);
}

// A formula of random tokens, with at least one function that the two libraries compute.
std::string random_formula(std::mt19937& random) {
    // An entry listed twice is drawn twice as often: x has 2 chances in 34, tan( has 1. Nothing
    // makes the text well formed; the callers throw away what they cannot use.
    static const char* const TOKENS[] = {"x",    "y",      "z",    "1",    "2",     "10",   "0.5",
                                         "28",   "2.6666", "+",    "-",    "*",     "/",    "-",
                                         "*",    "+",      "(",    ")",    "^",     "sin(", "cos(",
                                         "tan(", "atan(",  "exp(", "log(", "sqrt(", "abs(", "sin(",
                                         "exp(", "x",      "y",    "z",    "3",     "0.1"};
    std::string text;
    const int length = 2 + static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) text += TOKENS[random() % std::size(TOKENS)];
    // Leaves room for the terminating zero in a buffer of FORMULA_SIZE; the cut may fall inside a
    // token.
    if (text.size() > FORMULA_SIZE - 1) text.resize(FORMULA_SIZE - 1);
    return text;
}

// A formula whose root is a function (or a power), of a random formula.
std::string rooted_formula(std::mt19937& random) {
    static const char* const ROOTS[] = {"sin(", "cos(", "tan(", "atan(", "exp(", "log(", "x^("};
    std::string inner = random_formula(random);
    // The inner text can close the bracket early: sin( around x)+(y gives sin(x)+(y), whose root
    // is the sum. Callers therefore test the compiled tree with function_at_root.
    std::string text = ROOTS[random() % std::size(ROOTS)] + inner + ")";
    if (text.size() > FORMULA_SIZE - 1) text.resize(FORMULA_SIZE - 1);
    return text;
}

bool function_at_root(const expr_node* n) {
    return n != nullptr && n->kind <= TOK_POW && n->kind != TOK_ABS && n->kind != TOK_SQRT;
}

expr_node* compiled(const std::string& text) {
    // Working space for the compiler only; the tree is used long after this buffer is gone.
    int16_t token_buf[TOKEN_BUF_SIZE];
    try {
        return compile_expr(text.c_str(), token_buf);
    } catch (const program_exit&) {
        // A formula on which the program would exit becomes a null tree, which has_function and
        // function_at_root both answer with false.
        return nullptr;
    }
}

double percent(long part, long whole) {
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// --- 1. Each function alone --------------------------------------------------------------------

void single_functions() {
    std::printf(
        "Each function on 10^6 float32 arguments in [-30, 30] (the power: bases in (0, "
        "30], powers in [-30, 30]):\n");
    std::printf("  %-5s %10s %12s %12s\n", "", "extended", "double", "float32");
    const int16_t kinds[] = {TOK_SIN, TOK_COS, TOK_TAN, TOK_ATAN, TOK_EXP, TOK_LOG, TOK_POW};
    const char* const names[] = {"sin", "cos", "tan", "atan", "exp", "log", "pow"};
    for (int i = 0; i < 7; ++i) {
        // A fixed seed for each function, 100 for sin up to 106 for pow, so every run of the tool
        // sees the same arguments.
        std::mt19937 random(100 + i);
        std::uniform_real_distribution<float> argument(-30.0f, 30.0f);
        std::uniform_real_distribution<float> base(0.0f, 30.0f);
        long in_extended = 0, in_double = 0, in_float = 0;
        const long count = 1000000;
        for (long k = 0; k < count; ++k) {
            float r = argument(random);
            float l = 0.0f;
            // The logarithm is thus measured on the sizes of the arguments, from 0 to 30, and a
            // zero is skipped below.
            if (kinds[i] == TOK_LOG) r = std::fabs(r);
            if (kinds[i] == TOK_POW) l = base(random);
            if ((kinds[i] == TOK_LOG || kinds[i] == TOK_POW) && (r == 0.0f || l < 0.0f)) continue;
            if (kinds[i] == TOK_POW && l == 0.0f) continue;
            const LD a = function_of(library::x87, kinds[i], r, l);
            const LD b = function_of(library::binary128, kinds[i], r, l);
            // Counted at three precisions because most of a difference in the last extended bit is
            // lost in rounding; it shows in double or float32 only when the two values fall on
            // different sides of a rounding boundary.
            in_extended += !same(a, b);
            in_double += bits(static_cast<double>(a)) != bits(static_cast<double>(b));
            in_float += bits(static_cast<float>(a)) != bits(static_cast<float>(b));
        }
        std::printf("  %-5s %9.2f%% %9ld ppm %9ld ppm\n", names[i], percent(in_extended, count),
                    in_double * 1000000 / count, in_float * 1000000 / count);
    }
}

// --- 2. Formulas at points ---------------------------------------------------------------------

void formula_values(int formula_count, bool rooted) {
    std::mt19937 random(rooted ? 8 : 7);
    std::uniform_real_distribution<float> coordinate(-30.0f, 30.0f);
    constexpr int POINTS = 100;
    long values = 0, differing = 0, faults_differ = 0, formulas = 0, formulas_differing = 0;
    // Counts accepted formulas only, so the loop draws until it has formula_count of them, however
    // many are rejected.
    while (formulas < formula_count) {
        expr_node* tree = compiled(rooted ? rooted_formula(random) : random_formula(random));
        if (tree == nullptr || !has_function(tree) || (rooted && !function_at_root(tree))) {
            free_tree(tree);
            continue;
        }
        ++formulas;
        bool any = false;
        for (int p = 0; p < POINTS; ++p) {
            // Drawn as floats and widened exactly, in the order x, y, z, which keeps the points
            // reproducible.
            const double x = coordinate(random), y = coordinate(random), z = coordinate(random);
            bool fault_a = false, fault_b = false;
            double a = 0.0, b = 0.0;
            try {
                a = eval(tree, x, y, z, library::x87);
            } catch (const fault&) {
                fault_a = true;
            }
            try {
                b = eval(tree, x, y, z, library::binary128);
            } catch (const fault&) {
                fault_b = true;
            }
            if (!fault_a) check_against_program(tree, x, y, z, a);
            ++values;
            // A fault on one side leaves no pair of values to compare, so it is counted apart,
            // though it still marks the formula. Faults on both sides count as agreement.
            if (fault_a != fault_b) {
                ++faults_differ;
                any = true;
            } else if (!fault_a && bits(a) != bits(b)) {
                ++differing;
                any = true;
            }
        }
        // Adds 1 at most, however many of the points differed.
        formulas_differing += any;
        free_tree(tree);
    }
    std::printf("\n%d generated formulas with functions%s, %d random points each in [-30, 30]^3:\n",
                formula_count, rooted ? ", a function at the root" : "", POINTS);
    std::printf(
        "  values that differ (as doubles): %ld of %ld (%.3f%%); a fault in one only: %ld\n",
        differing, values, percent(differing, values), faults_differ);
    std::printf("  formulas with a differing value at some point: %ld (%.1f%%)\n",
                formulas_differing, percent(formulas_differing, formula_count));
}

// --- 3. Whole runs -----------------------------------------------------------------------------

struct run_point {
    float x, y, z;
    bool ended;  // by a fault
};

// One step of the run from the point, by the program's rules; ended when a fault ends it.
run_point step(const run_point& p, expr_node* const trees[3], float h, library lib) {
    // A diverged point is returned unchanged, so it stays frozen for the rest of the run.
    if (diverged(p.x, p.y, p.z)) return p;
    try {
        // All three formulas see the point as it was before the step; using next[0] for the second
        // one would be another method.
        const float old[3] = {p.x, p.y, p.z};
        float next[3];
        for (int i = 0; i < 3; ++i) {
            const double f = eval(trees[i], old[0], old[1], old[2], lib);
            // The formula's double goes in unnarrowed and the step is computed in extended, with a
            // single rounding to float below. A finite sum outside the float range faults, as with
            // f = DBL_MAX, where the product is about 9e305.
            const LD sum = LD{old[i]} + LD{h} * LD{f};
            if (std::isnan(sum)) throw fault{};
            next[i] = static_cast<float>(sum);
            if (std::isinf(next[i]) && !std::isinf(sum)) throw fault{};
        }
        return {next[0], next[1], next[2], false};
    } catch (const fault&) {
        // Keeps the old point and drops the coordinates already computed, so a fault never leaves
        // a half-made step.
        return {p.x, p.y, p.z, true};
    }
}

void whole_runs(int run_count, bool rooted) {
    constexpr int STEPS = 8000;
    constexpr float H = 0.005f;
    std::mt19937 random(rooted ? 12 : 11);
    std::uniform_real_distribution<float> start(-5.0f, 5.0f);
    int runs = 0, differing = 0;
    long steps_taken = 0;
    std::vector<int> first_steps;
    while (runs < run_count) {
        expr_node* trees[3] = {};
        bool with_function = false;
        for (expr_node*& tree : trees) {
            // The loop variable is a reference, so its address tells whether this is the first
            // tree, the one that gets the rooted formula.
            tree = compiled(rooted && &tree == &trees[0] ? rooted_formula(random)
                                                         : random_formula(random));
            // One function among the three is enough. A formula that did not compile stays as a
            // null tree, which eval takes as 0, so its coordinate stands still.
            with_function = with_function || has_function(tree);
        }
        if (rooted && !function_at_root(trees[0])) with_function = false;
        run_point a{start(random), start(random), start(random), false};
        if (!with_function) {
            for (expr_node* tree : trees) free_tree(tree);
            continue;
        }
        run_point b = a;
        int first = -1;
        int taken = 0;
        for (int s = 0; s < STEPS && !a.ended && !b.ended; ++s) {
            if (diverged(a.x, a.y, a.z) && diverged(b.x, b.y, b.z)) break;  // both frozen
            a = step(a, trees, H, library::x87);
            b = step(b, trees, H, library::binary128);
            ++taken;
            // Checked after each step, so the loop stops at the first difference. If both sides
            // fault in the same step from equal points, first stays -1 and the run counts as
            // equal.
            if (bits(a.x) != bits(b.x) || bits(a.y) != bits(b.y) || bits(a.z) != bits(b.z) ||
                a.ended != b.ended) {
                first = s;
                break;
            }
        }
        // Only runs that move count: a system whose point stands still or ends at once tells
        // nothing.
        if (taken >= 10) {
            ++runs;
            steps_taken += taken;
            if (first >= 0) {
                ++differing;
                first_steps.push_back(first);
            }
        }
        for (expr_node* tree : trees) free_tree(tree);
    }
    std::sort(first_steps.begin(), first_steps.end());
    auto quantile = [&](double q) {
        // Needs the sorted list and rounds the index down: with 4 entries the median is at 1.5, so
        // entry 1 is taken. With no differing run the answer is -1.
        return first_steps.empty() ? -1
                                   : first_steps[static_cast<size_t>(
                                         q * static_cast<double>(first_steps.size() - 1))];
    };
    auto within = [&](int n) {
        // Steps are numbered from 0, so s < n means within the first n steps.
        return std::count_if(first_steps.begin(), first_steps.end(), [n](int s) { return s < n; });
    };
    std::printf(
        "\n%d runs of generated systems with functions%s (H = 0.005, up to %d steps, "
        "from random points in [-5, 5]^3, runs of at least 10 steps):\n",
        run_count, rooted ? ", F1 with a function at its root" : "", STEPS);
    std::printf("  runs that differ somewhere: %d (%.1f%%)\n", differing,
                percent(differing, run_count));
    std::printf("  first differing step among them: median %d, quartiles %d and %d\n",
                quantile(0.5), quantile(0.25), quantile(0.75));
    std::printf("  runs that differ within 10, 100, 1000 steps: %.1f%%, %.1f%%, %.1f%%\n",
                percent(within(10), run_count), percent(within(100), run_count),
                percent(within(1000), run_count));
    std::printf("  (%.0f steps a run on average before it differs, freezes or ends)\n",
                static_cast<double>(steps_taken) / run_count);
}

}  // namespace

int main(int argc, char** argv) {
    const int formulas = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 2000;
    quiet_backend quiet;
    machine_set_backend(&quiet);
    machine_set_exit_hook(throw_exit);
    single_functions();
    // Each part seeds its own generators, so changing FORMULAS does not alter the systems that
    // whole_runs draws.
    for (const bool rooted : {false, true}) {
        formula_values(formulas, rooted);
        whole_runs(runs, rooted);
    }
    // The machine must not keep a pointer to quiet, which ends with main.
    machine_set_backend(nullptr);
    return 0;
}
