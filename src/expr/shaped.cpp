// One function per formula shape: every tree of at most SHAPE_MAX_OPS operations of +, - and *
// gets its own evaluation, written out by the compiler from the shape, so that a step computes
// the formula as straight-line float operations on its leaves.
//
// The operations are those of the register program: inner ones in float32 (one correctly
// rounded float operation is what eval_tree's extended operation narrowed to float32 gives),
// the root's product in double, its sum or difference in extended. From finite leaves an
// infinity or a NaN of any inner operation reaches the root through +, - and *, so the root's
// value is finite exactly when eval_tree raises no fault; the caller tests it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "expr/compiled.h"

namespace {

// Shapes of exactly n operations: Catalan(n) trees, each operation one of three.
constexpr std::size_t shapes_with(int ops) {
    std::size_t catalan = 1;
    for (int i = 0; i < ops; ++i) catalan = catalan * 2 * (2 * i + 1) / (i + 2);
    std::size_t labels = 1;
    for (int i = 0; i < ops; ++i) labels *= 3;
    return catalan * labels;
}

constexpr std::size_t shape_total() {
    std::size_t total = 0;
    for (int ops = 0; ops <= SHAPE_MAX_OPS; ++ops) total += shapes_with(ops);
    return total;
}

constexpr std::size_t SHAPE_TOTAL = shape_total();

// Every shape, by the number of its operations: a tree of n operations is an operation over a
// tree of k and a tree of n - 1 - k.
constexpr std::array<formula_shape, SHAPE_TOTAL> all_shapes() {
    std::array<formula_shape, SHAPE_TOTAL> shapes{};
    std::size_t begin[SHAPE_MAX_OPS + 2] = {};
    std::size_t count = 0;
    shapes[count++] = formula_shape{1, {SHAPE_LEAF}};
    begin[1] = count;
    for (int ops = 1; ops <= SHAPE_MAX_OPS; ++ops) {
        for (uint8_t op : {SHAPE_ADD, SHAPE_SUB, SHAPE_MUL}) {
            for (int left_ops = 0; left_ops < ops; ++left_ops) {
                const int right_ops = ops - 1 - left_ops;
                for (std::size_t l = begin[left_ops]; l < begin[left_ops + 1]; ++l) {
                    for (std::size_t r = begin[right_ops]; r < begin[right_ops + 1]; ++r) {
                        formula_shape& s = shapes[count++];
                        s.kind[s.count++] = op;
                        for (int i = 0; i < shapes[l].count; ++i)
                            s.kind[s.count++] = shapes[l].kind[i];
                        for (int i = 0; i < shapes[r].count; ++i)
                            s.kind[s.count++] = shapes[r].kind[i];
                    }
                }
            }
        }
        begin[ops + 1] = count;
    }
    return shapes;
}

constexpr std::array<formula_shape, SHAPE_TOTAL> SHAPES = all_shapes();

// The position just behind the subtree at position p.
constexpr int subtree_end(const formula_shape& s, int p) {
    int open = 1;
    while (open > 0) open += s.kind[p++] == SHAPE_LEAF ? -1 : 1;
    return p;
}

constexpr int leaves_before(const formula_shape& s, int p) {
    int leaves = 0;
    for (int i = 0; i < p; ++i) leaves += s.kind[i] == SHAPE_LEAF ? 1 : 0;
    return leaves;
}

// The float32 value of the subtree at position P, as its parent uses it.
template <formula_shape S, int P>
[[gnu::always_inline]] inline float node_value(const float* regs, const uint8_t* leaf_regs) {
    if constexpr (S.kind[P] == SHAPE_LEAF) {
        return regs[leaf_regs[leaves_before(S, P)]];
    } else {
        const float a = node_value<S, P + 1>(regs, leaf_regs);
        const float b = node_value<S, subtree_end(S, P + 1)>(regs, leaf_regs);
        if constexpr (S.kind[P] == SHAPE_ADD)
            return a + b;
        else if constexpr (S.kind[P] == SHAPE_SUB)
            return a - b;
        else
            return a * b;
    }
}

template <formula_shape S>
double shape_value(const float* regs, const uint8_t* leaf_regs) {
    double value;
    if constexpr (S.kind[0] == SHAPE_LEAF) {
        value = regs[leaf_regs[0]];
    } else {
        const float a = node_value<S, 1>(regs, leaf_regs);
        const float b = node_value<S, subtree_end(S, 1)>(regs, leaf_regs);
        if constexpr (S.kind[0] == SHAPE_ADD)
            value = compiled_root_sum(a, b);
        else if constexpr (S.kind[0] == SHAPE_SUB)
            value = compiled_root_sum(a, -b);
        else
            value = static_cast<double>(a) * static_cast<double>(b);
    }
    return value;
}

template <std::size_t... I>
constexpr std::array<shaped_eval, SHAPE_TOTAL> shape_functions(std::index_sequence<I...>) {
    return {&shape_value<SHAPES[I]>...};
}

constexpr std::array<shaped_eval, SHAPE_TOTAL> SHAPE_FUNCTIONS =
    shape_functions(std::make_index_sequence<SHAPE_TOTAL>{});

}  // namespace

shaped_eval find_shaped_eval(const formula_shape& shape) {
    formula_shape key{};
    key.count = shape.count;
    std::copy_n(shape.kind, std::min<int>(shape.count, SHAPE_MAX_NODES), key.kind);
    for (std::size_t i = 0; i < SHAPE_TOTAL; ++i)
        if (SHAPES[i] == key) return SHAPE_FUNCTIONS[i];
    return nullptr;
}
