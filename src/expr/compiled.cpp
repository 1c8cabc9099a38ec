// Compilation of a tree into the run's register program, and its evaluation.
#include "expr/compiled.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr uint8_t REG_ZERO = 0;
constexpr uint8_t REG_X = 1;
constexpr uint8_t REG_Y = 2;
constexpr uint8_t REG_Z = 3;
constexpr uint8_t REG_FIRST_FREE = 4;
constexpr double STOP = std::numeric_limits<double>::quiet_NaN();

struct compiler {
    compiled_formula& formula;
    int nodes = 0;
    int next_reg = REG_FIRST_FREE;
    bool ok = true;
};

bool is_function_or_power(int16_t kind) {
    return kind >= TOK_SIN && kind <= TOK_POW;
}

bool is_operation(int16_t kind) {
    return kind == TOK_ADD || kind == TOK_SUB || kind == TOK_MUL || kind == TOK_DIV;
}

uint8_t op_code(int16_t kind) {
    switch (kind) {
        case TOK_ADD:
            return COMPILED_ADD;
        case TOK_SUB:
            return COMPILED_SUB;
        case TOK_MUL:
            return COMPILED_MUL;
        default:
            return COMPILED_DIV;
    }
}

uint8_t new_reg(compiler& c) {
    return static_cast<uint8_t>(c.next_reg++);
}

void emit(compiler& c, uint8_t code, uint8_t dst, uint8_t a, uint8_t b) {
    c.formula.ops[c.formula.op_count++] = compiled_op{code, dst, a, b};
}

// Emits what evaluating the node does, children first (left, then right), and gives the
// register that holds its value as a parent uses it, narrowed to float32. The register of a
// node eval_tree gives 0 for is the zero register.
uint8_t compile_node(compiler& c, const expr_node* node);

struct operands {
    uint8_t a, b;
};

// The node's children, or a failure when the node itself cannot be compiled.
operands compile_children(compiler& c, const expr_node* node) {
    if (++c.nodes > COMPILED_MAX_NODES || is_function_or_power(node->kind) ||
        (node->kind == TOK_NUM && !std::isfinite(node->value))) {
        c.ok = false;
        return {REG_ZERO, REG_ZERO};
    }
    const uint8_t a = compile_node(c, node->left);
    const uint8_t b = compile_node(c, node->right);
    return {a, b};
}

// The register of a leaf's value (a variable, a constant, or 0 for every other kind).
uint8_t leaf_reg(compiler& c, const expr_node* node) {
    switch (node->kind) {
        case TOK_X:
            return REG_X;
        case TOK_Y:
            return REG_Y;
        case TOK_Z:
            return REG_Z;
        case TOK_NUM: {
            const uint8_t reg = new_reg(c);
            c.formula.regs[reg] = node->value;
            return reg;
        }
        default:
            return REG_ZERO;  // a parenthesis leaf, or a code the language does not compute
    }
}

uint8_t compile_node(compiler& c, const expr_node* node) {
    if (node == nullptr) return REG_ZERO;
    const operands ab = compile_children(c, node);
    if (!c.ok) return REG_ZERO;
    if (!is_operation(node->kind)) return leaf_reg(c, node);
    const uint8_t dst = new_reg(c);
    emit(c, op_code(node->kind), dst, ab.a, ab.b);
    return dst;
}

// A sum of two float32 values as the root gives it: their exact sum rounded to extended, then
// to double. When the double sum is exact (its TwoSum error is zero) that is the double sum;
// otherwise the sum is formed in extended, as eval_tree does.
double root_sum(float a, float b) {
    const double da = a;
    const double db = b;
    const double s = da + db;
    const double bb = s - da;
    const double error = (da - (s - bb)) + (db - bb);
    if (error == 0.0) [[likely]]
        return s;
    return static_cast<double>(static_cast<long double>(a) + static_cast<long double>(b));
}

}  // namespace

bool compile_formula(const expr_node* tree, compiled_formula& formula) {
    formula.op_count = 0;
    formula.root_code = COMPILED_VALUE;
    formula.root_a = REG_ZERO;
    formula.root_b = REG_ZERO;
    for (float& reg : formula.regs) reg = 0.0f;
    if (tree == nullptr) return true;
    compiler c{formula};
    const operands ab = compile_children(c, tree);
    if (!c.ok) return false;
    if (is_operation(tree->kind)) {
        formula.root_code = op_code(tree->kind);
        formula.root_a = ab.a;
        formula.root_b = ab.b;
    } else {
        formula.root_a = leaf_reg(c, tree);
    }
    return true;
}

double eval_compiled(compiled_formula& formula, float x, float y, float z) {
    float* r = formula.regs;
    r[REG_X] = x;
    r[REG_Y] = y;
    r[REG_Z] = z;
    const int count = formula.op_count;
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
            return STOP;
    }
    const float a = r[formula.root_a];
    const float b = r[formula.root_b];
    switch (formula.root_code) {
        case COMPILED_ADD:
            return root_sum(a, b);
        case COMPILED_SUB:
            return root_sum(a, -b);
        case COMPILED_MUL:
            return static_cast<double>(a) * static_cast<double>(b);
        case COMPILED_DIV:
            if (b == 0.0f) [[unlikely]]
                return STOP;
            return static_cast<double>(static_cast<long double>(a) / static_cast<long double>(b));
        default:
            return a;
    }
}
