// A formula flattened for the Euler run: the tree, once per run, becomes a short program of
// three-address operations on float32 registers (variables and constants preloaded), so that a
// step walks no tree.
//
// It gives eval_tree's value bit for bit. An inner operation's result is narrowed to float32 by
// its parent, and for +, -, * and / on two float32 operands "exact result, rounded to extended,
// to double, to float32" is one correctly rounded float32 operation (both intermediate formats
// carry at least 2 x 24 + 2 bits), so it runs as one float operation. The root's result is used
// as a double: a product of two float32 values is exact in double, a sum or a difference is
// formed in double when its rounding error is zero and in extended otherwise, a quotient always
// in extended. The elementary functions and '^' are not compiled (they report errors as they go).
//
// A formula of at most SHAPE_MAX_OPS operations of +, - and * is also given its shape: a
// function written for that tree shape and those operations, which reads its leaves from the
// registers. It computes the same values with no program to walk.
//
// Faults are not raised here. From finite operands an overflow to float32 gives an infinity, an
// invalid operation a NaN and a division by zero an infinity or a NaN, so one test of each
// result finds every operation at which eval_tree would end the program; the evaluation then
// stops and gives NaN, and the caller evaluates again with eval_tree, which ends the program as
// it always does.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "expr/expr.h"
#include "machine/extended.h"

// Nodes a compiled formula can hold; a tree the builder makes has at most one per token.
inline constexpr int COMPILED_MAX_NODES = 96;
// Registers: zero, x, y, z, then one per constant or operation.
inline constexpr int COMPILED_MAX_REGS = 4 + COMPILED_MAX_NODES;

// One operation r[dst] = r[a] op r[b] in float32.
struct compiled_op {
    uint8_t code;  // COMPILED_ADD, COMPILED_SUB, COMPILED_MUL or COMPILED_DIV
    uint8_t dst;
    uint8_t a;
    uint8_t b;
};

inline constexpr uint8_t COMPILED_ADD = 0;
inline constexpr uint8_t COMPILED_SUB = 1;
inline constexpr uint8_t COMPILED_MUL = 2;
inline constexpr uint8_t COMPILED_DIV = 3;
// The root's own form: one of the four operations above, or a register's value as it stands.
inline constexpr uint8_t COMPILED_VALUE = 4;

// Operations a shaped formula may hold, its root's included; the nodes of such a tree.
inline constexpr int SHAPE_MAX_OPS = 4;
inline constexpr int SHAPE_MAX_NODES = 2 * SHAPE_MAX_OPS + 1;

// A tree's shape: its nodes in preorder (a node, then its left and its right subtree), each a
// leaf or one of the three operations.
inline constexpr uint8_t SHAPE_LEAF = 0;
inline constexpr uint8_t SHAPE_ADD = 1;
inline constexpr uint8_t SHAPE_SUB = 2;
inline constexpr uint8_t SHAPE_MUL = 3;

struct formula_shape {
    uint8_t count;  // nodes
    uint8_t kind[SHAPE_MAX_NODES];
    constexpr bool operator==(const formula_shape&) const = default;
};

// The root's value of a shaped formula from its leaves, regs[leaf_regs[0]], regs[leaf_regs[1]],
// ... in preorder, with x, y and z in registers 1 to 3: eval_compiled's value where that is
// finite, and an infinity or a NaN where eval_compiled gives NaN.
using shaped_eval = double (*)(const float* regs, const uint8_t* leaf_regs);

// The function written for a shape, or nullptr when the shape has none.
shaped_eval find_shaped_eval(const formula_shape& shape);

// How much of the compilation a caller wants: the tests take the register program alone too.
enum class compiled_forms { shaped_and_program, program_only };

struct compiled_formula {
    // The shape's function, or nullptr: then the register program computes the formula.
    shaped_eval shaped;
    uint8_t leaf_regs[SHAPE_MAX_NODES];  // the registers of the shape's leaves, in preorder
    int16_t op_count;  // operations before the root's, in the order eval_tree performs them
    bool checks_each;  // every result is tested: an infinity could vanish before the root
                       // (a division, also the root's, or a node that drops its children)
    uint8_t root_code;
    uint8_t root_a;  // the root's operands, or with COMPILED_VALUE the register it gives
    uint8_t root_b;
    compiled_op ops[COMPILED_MAX_NODES];
    float regs[COMPILED_MAX_REGS];  // constants from compilation, the point and working values
};

// Compiles a tree (null included). False when the tree holds a function, '^', a constant that
// is not finite or more than COMPILED_MAX_NODES nodes: then only eval_tree computes it. A node of
// any other kind, with or without children, computes what eval_tree makes of it.
bool compile_run_formula(const expr_node* tree, compiled_formula& formula,
                         compiled_forms forms = compiled_forms::shaped_and_program);

// A sum of two float32 values as the root gives it: their exact sum rounded to extended, then
// to double. When the double sum is exact that is the double sum; otherwise the sum is formed in
// extended, as eval_tree does (the two round differently: 1 - 2^-54 (1 + 2^-23) gives 1 through
// extended, 1 - 2^-53 in one double rounding). The double sum s is exact exactly when
// s - a == b and s - b == a: for the operand of the larger magnitude (a, say) s - a is exact and
// b - (s - a) is the rounding error. The test keeps the step in SSE registers, where a sum
// formed in extended would go through memory twice.
inline double compiled_root_sum(float a, float b) {
    const double da = a;
    const double db = b;
    const double s = da + db;
    if (s - da == db && s - db == da) [[likely]]
        return s;
    return static_cast<double>(static_cast<extended>(a) + static_cast<extended>(b));
}

// The formula's value at a point of finite float32 coordinates: eval_tree's value there, or NaN
// where eval_tree ends the program with a fault. It writes no message and never ends the program.
// Inline, so that the run's step holds it.
[[gnu::always_inline]] inline double eval_compiled(compiled_formula& formula, float x, float y,
                                                   float z) {
    float* r = formula.regs;
    r[1] = x;
    r[2] = y;
    r[3] = z;
    if (formula.shaped != nullptr) {
        const double value = formula.shaped(formula.regs, formula.leaf_regs);
        return std::fabs(value) <= DBL_MAX ? value : std::numeric_limits<double>::quiet_NaN();
    }
    const int count = formula.op_count;
    if (!formula.checks_each) {
        // Where every value is an operand of +, - or * up to the root, an infinity or a NaN of
        // any operation reaches the root's result: those turn it into an infinity or a NaN again.
        for (int i = 0; i < count; ++i) {
            const compiled_op op = formula.ops[i];
            const float a = r[op.a];
            const float b = r[op.b];
            r[op.dst] = op.code == COMPILED_MUL ? a * b : op.code == COMPILED_ADD ? a + b : a - b;
        }
    } else {
        // A quotient by an infinity is 0, and a dropped value is gone: every result is looked at
        // as it comes.
        for (int i = 0; i < count; ++i) {
            const compiled_op op = formula.ops[i];
            const float a = r[op.a];
            const float b = r[op.b];
            float v;
            switch (op.code) {
                case COMPILED_ADD:
                    v = a + b;
                    break;
                case COMPILED_SUB:
                    v = a - b;
                    break;
                case COMPILED_MUL:
                    v = a * b;
                    break;
                default:
                    v = a / b;
                    break;
            }
            r[op.dst] = v;
            // An infinity or a NaN from finite operands: overflow, invalid or division by zero.
            if (!(std::fabs(v) <= FLT_MAX)) [[unlikely]]
                return std::numeric_limits<double>::quiet_NaN();
        }
    }
    const float a = r[formula.root_a];
    const float b = r[formula.root_b];
    double value;
    switch (formula.root_code) {
        case COMPILED_ADD:
            value = compiled_root_sum(a, b);
            break;
        case COMPILED_SUB:
            value = compiled_root_sum(a, -b);
            break;
        case COMPILED_MUL:
            value = static_cast<double>(a) * static_cast<double>(b);
            break;
        case COMPILED_DIV:
            if (b == 0.0f) [[unlikely]]
                return std::numeric_limits<double>::quiet_NaN();
            value = static_cast<double>(static_cast<extended>(a) / static_cast<extended>(b));
            break;
        default:
            value = a;
            break;
    }
    // From finite operands the root's operation gives a finite value (a quotient of two float32
    // values stays far inside the double range).
    if (!(std::fabs(value) <= DBL_MAX)) [[unlikely]]
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}
