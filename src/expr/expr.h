// The formula language: token codes, the tokenizer, the tree builder, evaluation and release.
#pragma once

#include <cstdint>

// Token codes; they are also the kinds of the tree's nodes.
inline constexpr int16_t TOK_SIN = 0;
inline constexpr int16_t TOK_COS = 1;
inline constexpr int16_t TOK_TAN = 2;
inline constexpr int16_t TOK_ATAN = 3;
inline constexpr int16_t TOK_EXP = 4;
inline constexpr int16_t TOK_LOG = 5;
inline constexpr int16_t TOK_ABS = 6;
inline constexpr int16_t TOK_SQRT = 7;
inline constexpr int16_t TOK_POW = 8;
inline constexpr int16_t TOK_ADD = 9;
inline constexpr int16_t TOK_SUB = 10;
inline constexpr int16_t TOK_MUL = 11;
inline constexpr int16_t TOK_DIV = 12;
inline constexpr int16_t TOK_LPAREN = 13;
inline constexpr int16_t TOK_RPAREN = 14;
inline constexpr int16_t TOK_X = 15;
inline constexpr int16_t TOK_Y = 16;
inline constexpr int16_t TOK_Z = 17;
inline constexpr int16_t TOK_NUM = 18;
// A character the language does not know, where a token begins; it takes that one character,
// and the builder makes no node for it (like every code from 30 up).
inline constexpr int16_t TOK_UNKNOWN = 30;
inline constexpr int16_t TOK_END = 31;

// A formula text holds at most FORMULA_SIZE - 1 characters.
inline constexpr int FORMULA_SIZE = 60;
// Every character of a formula can be a token of its own, and the end marker takes one slot.
inline constexpr int TOKEN_BUF_SIZE = FORMULA_SIZE;
inline constexpr int CONST_TABLE_SIZE = FORMULA_SIZE;

// Classes of split that find_split reports.
inline constexpr int16_t SPLIT_ADDSUB = 0;
inline constexpr int16_t SPLIT_MULDIV = 1;
inline constexpr int16_t SPLIT_FUNCPOW = 2;
inline constexpr int16_t SPLIT_LEAF = 3;

// One node of a compiled formula, one heap allocation of its own.
struct expr_node {
    float value;       // the constant of a TOK_NUM leaf; 0.0 in every other node
    int16_t kind;      // a token code: what the node computes
    expr_node* left;   // left operand, or null
    expr_node* right;  // right operand or a function's argument, or null
};

// The builder's flags: set once a "-" (or "/") has been split, they swap the "+"/"-"
// (or "*"/"/") operators split after it.
extern int16_t minus_flip;
extern int16_t divide_flip;

int16_t tokenize(const char* text, int16_t* token_buf, float* const_table);
int16_t find_split(const int16_t* token_buf, int16_t first, int16_t last, int16_t* split_class);
expr_node* build_tree(const float* const_table, const int16_t* token_buf, int16_t first,
                      int16_t last);
expr_node* compile_expr(const char* text, int16_t* token_buf);

double eval_tree(const expr_node* node, double x, double y, double z);
void free_tree(expr_node* node);
