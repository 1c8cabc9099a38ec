// Compilation of a tree into the run's register program, and its evaluation.
#include "expr/compiled.h"

#include <cmath>

namespace {

constexpr uint8_t REG_ZERO = 0;
constexpr uint8_t REG_X = 1;
constexpr uint8_t REG_Y = 2;
constexpr uint8_t REG_Z = 3;
constexpr uint8_t REG_FIRST_FREE = 4;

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
    if (code == COMPILED_DIV) c.formula.checks_each = true;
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
    // A node that is no operation drops its children's values, infinities included.
    if (!is_operation(node->kind) && (node->left != nullptr || node->right != nullptr))
        c.formula.checks_each = true;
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

// The shape of a tree of leaves and of +, - and *, in preorder, with the register of every leaf
// (constants get registers of their own, after those of the program). False for any other
// tree.
struct shaper {
    compiler c;
    formula_shape shape{};
    int leaves = 0;
};

bool add_to_shape(shaper& s, const expr_node* node) {
    if (s.shape.count == SHAPE_MAX_NODES) return false;
    if (node == nullptr) {  // a missing operand is 0
        s.shape.kind[s.shape.count++] = SHAPE_LEAF;
        s.c.formula.leaf_regs[s.leaves++] = REG_ZERO;
        return true;
    }
    uint8_t kind;
    switch (node->kind) {
        case TOK_ADD:
            kind = SHAPE_ADD;
            break;
        case TOK_SUB:
            kind = SHAPE_SUB;
            break;
        case TOK_MUL:
            kind = SHAPE_MUL;
            break;
        case TOK_DIV:
            return false;  // a quotient by an infinity is 0: its faults need a test of their own
        default:
            kind = SHAPE_LEAF;
            break;
    }
    s.shape.kind[s.shape.count++] = kind;
    if (kind != SHAPE_LEAF) return add_to_shape(s, node->left) && add_to_shape(s, node->right);
    // A leaf with children is not a shape: its children's faults count.
    if (node->left != nullptr || node->right != nullptr) return false;
    s.c.formula.leaf_regs[s.leaves++] = leaf_reg(s.c, node);
    return true;
}

// Gives the formula its shape's function when the tree, already compiled by c, has one. Only a
// tree of at most SHAPE_MAX_NODES nodes can; its constants then fit the registers beside the
// program's.
void shape_formula(const expr_node* tree, const compiler& c) {
    if (tree == nullptr || c.nodes > SHAPE_MAX_NODES) return;
    shaper s{c};
    if (add_to_shape(s, tree)) c.formula.shaped = find_shaped_eval(s.shape);
}

}  // namespace

bool compile_run_formula(const expr_node* tree, compiled_formula& formula, compiled_forms forms) {
    formula.shaped = nullptr;
    for (uint8_t& reg : formula.leaf_regs) reg = REG_ZERO;
    formula.op_count = 0;
    formula.checks_each = false;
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
        // A quotient by an infinity is 0, also at the root.
        if (tree->kind == TOK_DIV) formula.checks_each = true;
    } else {
        formula.root_a = leaf_reg(c, tree);
    }
    if (forms == compiled_forms::shaped_and_program) shape_formula(tree, c);
    return true;
}
