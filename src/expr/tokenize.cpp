// The tokenizer: one pass over a formula text, writing a row of token codes and a parallel
// row of float32 constants.
#include <charconv>
#include <system_error>

#include "expr/expr.h"
#include "machine/fpu.h"

namespace {

// The slots both tables have; the last one is kept for TOK_END.
constexpr int TABLE_SLOTS = TOKEN_BUF_SIZE < CONST_TABLE_SIZE ? TOKEN_BUF_SIZE : CONST_TABLE_SIZE;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// The code of a token that begins with c; next is the character after it (the terminator at
// the end of the text).
int16_t code_of(char c, char next) {
    switch (c) {
        case 's':
            return next == 'i' ? TOK_SIN : TOK_SQRT;
        case 'c':
            return TOK_COS;
        case 't':
            return TOK_TAN;
        case 'a':
            return next == 't' ? TOK_ATAN : TOK_ABS;
        case 'e':
            return TOK_EXP;
        case 'l':
            return TOK_LOG;
        case '^':
            return TOK_POW;
        case '+':
            return TOK_ADD;
        case '-':
            return TOK_SUB;
        case '*':
            return TOK_MUL;
        case '/':
            return TOK_DIV;
        case '(':
            return TOK_LPAREN;
        case ')':
            return TOK_RPAREN;
        case 'x':
            return TOK_X;
        case 'y':
            return TOK_Y;
        case 'z':
            return TOK_Z;
        default:
            return TOK_UNKNOWN;
    }
}

// The value of a run of digits and points: its longest leading part of the form digits, point,
// digits, correctly rounded; 0 when the run has no such part (a lone point). The whole run is
// converted however long it is.
double run_value(const char* first, const char* last) {
    double value = 0.0;
    std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range either way: huge when a nonzero digit stands before the
        // point, else a tiny value that is 0 at float32 anyway.
        for (const char* p = first; p != last && *p != '.'; ++p)
            if (*p != '0') fp_raise(fp_fault::overflow);
        return 0.0;
    }
    return r.ec == std::errc() ? value : 0.0;
}

}  // namespace

int16_t tokenize(const char* text, int16_t* token_buf, float* const_table) {
    const char* cursor = text;
    int16_t n = 0;
    while (is_blank(*cursor)) ++cursor;
    // Every token but the end marker needs a slot before the last one; a text with more tokens
    // than that is cut there.
    while (*cursor != '\0' && n < TABLE_SLOTS - 1) {
        if (is_number_char(*cursor)) {
            token_buf[n] = TOK_NUM;
            const char* start = cursor;
            while (is_number_char(*cursor)) ++cursor;
            const_table[n] = fp_narrow(run_value(start, cursor));
        } else {
            const_table[n] = 0.0f;
            int16_t code = code_of(cursor[0], cursor[1]);
            token_buf[n] = code;
            // The first letter (or two) decide; the rest of the name is passed over unread,
            // but never beyond the end of the text.
            int length = code == TOK_ATAN || code == TOK_SQRT ? 4 : code < TOK_POW ? 3 : 1;
            for (int i = 0; i < length && *cursor != '\0'; ++i) ++cursor;
        }
        while (is_blank(*cursor)) ++cursor;
        ++n;
    }
    token_buf[n] = TOK_END;
    const_table[n] = 0.0f;
    return n;
}
