// Evaluation and release of a compiled formula. Every operand is a child's double result
// narrowed to float32; every operation runs in extended precision on those operands and is
// rounded to double.
#include <cfloat>
#include <cmath>

#include "expr/expr.h"
#include "machine/console.h"
#include "machine/extended.h"
#include "machine/fpu.h"
#include "machine/heap.h"

namespace {

// Beyond these magnitudes the operand is refused: trigonometry loses all precision, and a
// negative base has no whole power that the operand can still tell apart.
constexpr float TRIG_LIMIT = 2147483648.0f;                 // 2^31
constexpr float POW_WHOLE_LIMIT = 18446744073709551616.0f;  // 2^64

[[gnu::cold, gnu::noinline]] void report(const char* message) {
    con_write_stderr(message);
}

[[gnu::cold, gnu::noinline, noreturn]] void division_by_zero(float l) {
    fp_raise(l == 0.0f ? fp_fault::invalid : fp_fault::divide_by_zero);
}

// A power beyond the double range is DBL_MAX with its sign, without a message.
double clamp_to_double(extended value) {
    double d = static_cast<double>(value);
    if (std::isinf(d)) [[unlikely]]
        return std::signbit(d) ? -DBL_MAX : DBL_MAX;
    return d;
}

[[gnu::noinline]] double trig(int16_t kind, float r) {
    if (std::fabs(r) > TRIG_LIMIT) [[unlikely]] {
        report(kind == TOK_SIN   ? "sin: TLOSS error\r\n"
               : kind == TOK_COS ? "cos: TLOSS error\r\n"
                                 : "tan: TLOSS error\r\n");
        return 0.0;
    }
    return static_cast<double>(kind == TOK_SIN   ? extended_sin(r)
                               : kind == TOK_COS ? extended_cos(r)
                                                 : extended_tan(r));
}

[[gnu::noinline]] double power(float l, float r) {
    if ((l < 0.0f && (std::floor(r) != r || std::fabs(r) >= POW_WHOLE_LIMIT)) ||
        (l == 0.0f && r <= 0.0f)) [[unlikely]] {
        report("pow: DOMAIN error\r\n");
        return 0.0;
    }
    return clamp_to_double(extended_pow(l, r));
}

[[gnu::noinline]] double logarithm(float r) {
    if (r <= 0.0f) [[unlikely]] {
        report(r < 0.0f ? "log: DOMAIN error\r\n" : "log: SING error\r\n");
        return -DBL_MAX;
    }
    return static_cast<double>(extended_log(r));
}

[[gnu::noinline]] double square_root(float r) {
    if (r < 0.0f) [[unlikely]] {
        report("sqrt: DOMAIN error\r\n");
        return 0.0;
    }
    return static_cast<double>(extended_sqrt(extended(r)));
}

}  // namespace

namespace {

// The point, passed on by reference so that a call keeps nothing of it in registers.
struct point {
    double x, y, z;
};

double eval_node(const expr_node* node, const point& p);

inline extended ext(float v) {
    return v;
}

// The product of two float32 values has at most 48 significant bits and an exponent well inside
// the double range, so it is exact in double as in extended precision.
inline double product_of(float l, float r) {
    return fp_checked(static_cast<double>(l) * static_cast<double>(r));
}

// A child's result narrowed to float32, as its parent uses it. A child without children of its
// own (a variable or a constant, in trees the builder makes) is read here directly rather than
// through a call; the result is the same.
inline float operand(const expr_node* child, const point& p) {
    if (child == nullptr) return 0.0f;
    if (child->left == nullptr && child->right == nullptr) {
        switch (child->kind) {
            case TOK_X:
                return fp_narrow(p.x);
            case TOK_Y:
                return fp_narrow(p.y);
            case TOK_Z:
                return fp_narrow(p.z);
            case TOK_NUM:
                return child->value;
            default:
                break;
        }
    }
    return fp_narrow(eval_node(child, p));
}

double eval_node(const expr_node* node, const point& p) {
    // Both children first, the left one before the right one, whatever the kind.
    const float l = operand(node->left, p);
    const float r = operand(node->right, p);
    switch (node->kind) {
        case TOK_X:
            return p.x;
        case TOK_Y:
            return p.y;
        case TOK_Z:
            return p.z;
        case TOK_NUM:
            return node->value;
        case TOK_ADD:
            return static_cast<double>(fp_checked(ext(l) + ext(r)));
        case TOK_SUB:
            return static_cast<double>(fp_checked(ext(l) - ext(r)));
        case TOK_MUL:
            return product_of(l, r);
        case TOK_DIV:
            if (r == 0.0f) [[unlikely]]
                division_by_zero(l);
            return static_cast<double>(fp_checked(ext(l) / ext(r)));
        case TOK_POW:
            return power(l, r);
        case TOK_SIN:
        case TOK_COS:
        case TOK_TAN:
            return trig(node->kind, r);
        case TOK_ATAN:
            return static_cast<double>(extended_atan(r));
        case TOK_EXP:
            return clamp_to_double(extended_exp(r));
        case TOK_LOG:
            return logarithm(r);
        case TOK_ABS:
            return static_cast<double>(extended_fabs(ext(r)));
        case TOK_SQRT:
            return square_root(r);
        default:
            return 0.0;  // a parenthesis leaf, or a code the language does not compute
    }
}

}  // namespace

double eval_tree(const expr_node* node, double x, double y, double z) {
    if (node == nullptr) return 0.0;
    const point p{x, y, z};
    return eval_node(node, p);
}

void free_tree(expr_node* node) {
    if (node == nullptr) return;
    free_tree(node->left);
    free_tree(node->right);
    heap_free(node);
}
