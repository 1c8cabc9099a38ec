// The tree builder: splits a range of tokens at its loosest operator and builds the operands
// on either side, top down.
#include "expr/expr.h"
#include "machine/heap.h"
#include "machine/process.h"

int16_t minus_flip = 0;
int16_t divide_flip = 0;

namespace {

bool is_add_sub(int16_t code) {
    return code == TOK_ADD || code == TOK_SUB;
}
bool is_mul_div(int16_t code) {
    return code == TOK_MUL || code == TOK_DIV;
}
bool is_func_pow(int16_t code) {
    return code < TOK_ADD;
}

// The leftmost token at parenthesis depth 0 that the predicate accepts, or -1. The depth
// changes after the token is tested, so a stray ")" makes it negative for what follows.
template <typename Pred>
int16_t leftmost_at_depth_0(const int16_t* token_buf, int16_t first, int16_t last, Pred pred) {
    int depth = 0;
    for (int16_t p = first; p <= last; ++p) {
        int16_t code = token_buf[p];
        if (depth == 0 && pred(code)) return p;
        if (code == TOK_LPAREN)
            ++depth;
        else if (code == TOK_RPAREN)
            --depth;
    }
    return -1;
}

// Whether the "(" at first and the ")" at last enclose the whole range. The walk never looks
// at the token at last; a parenthesis that closes at last - 1 still counts as enclosing.
bool parens_enclose(const int16_t* token_buf, int16_t first, int16_t last) {
    int depth = 1;
    int16_t p = static_cast<int16_t>(first + 1);
    for (; p < last; ++p) {
        if (token_buf[p] == TOK_LPAREN)
            ++depth;
        else if (token_buf[p] == TOK_RPAREN)
            --depth;
        if (depth == 0) break;
    }
    return p >= last - 1;
}

expr_node* new_node() {
    void* block = heap_alloc(sizeof(expr_node));
    if (block == nullptr) machine_exit_with_message(1, "Insufficient memory!");
    return static_cast<expr_node*>(block);
}

// The operands of a split at p: the tokens before it (none when p is first) and after it.
void build_operands(expr_node* node, const float* const_table, const int16_t* token_buf,
                    int16_t first, int16_t p, int16_t last) {
    node->left = p == first
                     ? nullptr
                     : build_tree(const_table, token_buf, first, static_cast<int16_t>(p - 1));
    node->right = build_tree(const_table, token_buf, static_cast<int16_t>(p + 1), last);
}

}  // namespace

int16_t find_split(const int16_t* token_buf, int16_t first, int16_t last, int16_t* split_class) {
    if (first == last) {
        *split_class = SPLIT_LEAF;
        return first;
    }
    int16_t p = leftmost_at_depth_0(token_buf, first, last, is_add_sub);
    if (p >= 0) {
        *split_class = SPLIT_ADDSUB;
        return p;
    }
    p = leftmost_at_depth_0(token_buf, first, last, is_mul_div);
    if (p >= 0) {
        *split_class = SPLIT_MULDIV;
        return p;
    }
    p = leftmost_at_depth_0(token_buf, first, last, is_func_pow);
    if (p >= 0) {
        *split_class = SPLIT_FUNCPOW;
        return p;
    }
    *split_class = SPLIT_LEAF;
    return first;
}

expr_node* build_tree(const float* const_table, const int16_t* token_buf, int16_t first,
                      int16_t last) {
    if (first > last) return nullptr;

    if (token_buf[first] == TOK_LPAREN && token_buf[last] == TOK_RPAREN &&
        parens_enclose(token_buf, first, last)) {
        // Flags set inside the parentheses stay inside, and those outside do not reach in.
        int16_t saved_minus = minus_flip;
        int16_t saved_divide = divide_flip;
        minus_flip = 0;
        divide_flip = 0;
        expr_node* inner = build_tree(const_table, token_buf, static_cast<int16_t>(first + 1),
                                      static_cast<int16_t>(last - 1));
        minus_flip = saved_minus;
        divide_flip = saved_divide;
        return inner;
    }

    expr_node* node = new_node();
    int16_t split_class = SPLIT_LEAF;
    int16_t p = find_split(token_buf, first, last, &split_class);
    int16_t code = token_buf[p];

    switch (split_class) {
        case SPLIT_ADDSUB:
            // Once a "-" has been split, every later "+" or "-" is swapped.
            if (minus_flip)
                code = code == TOK_ADD ? TOK_SUB : TOK_ADD;
            else if (code == TOK_SUB)
                minus_flip = 1;
            node->kind = code;
            build_operands(node, const_table, token_buf, first, p, last);
            break;
        case SPLIT_MULDIV:
            if (divide_flip)
                code = code == TOK_MUL ? TOK_DIV : TOK_MUL;
            else if (code == TOK_DIV)
                divide_flip = 1;
            node->kind = code;
            build_operands(node, const_table, token_buf, first, p, last);
            break;
        case SPLIT_FUNCPOW:
            node->kind = code;
            if (code == TOK_POW) {
                build_operands(node, const_table, token_buf, first, p, last);
            } else {
                // A function takes what follows it; tokens in front of it are dropped.
                node->left = nullptr;
                node->right = build_tree(const_table, token_buf, static_cast<int16_t>(p + 1), last);
            }
            break;
        default:
            // A leaf of the range's first token; the other tokens of the range are dropped.
            // Codes from TOK_UNKNOWN up (the end marker too) make no node.
            if (code >= TOK_UNKNOWN) {
                heap_free(node);
                return nullptr;
            }
            node->kind = code;
            node->left = nullptr;
            node->right = nullptr;
            node->value = code == TOK_NUM ? const_table[first] : 0.0f;
            return node;
    }
    node->value = 0.0f;
    return node;
}

expr_node* compile_expr(const char* text, int16_t* token_buf) {
    minus_flip = 0;
    divide_flip = 0;
    float const_table[CONST_TABLE_SIZE];
    int16_t count = tokenize(text, token_buf, const_table);
    return build_tree(const_table, token_buf, 0, static_cast<int16_t>(count - 1));
}
