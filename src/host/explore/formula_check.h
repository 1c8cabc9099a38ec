// A formula read the way people usually read it, compared with what the program computes, and a
// rewrite in the program's language that computes the usual reading.
//
// The usual reading: ^ over * and / over + and -, chains of + - and of * / from the left, ^ to the
// right, a leading or inner minus as 0 - the term that follows (-x*y is -(x*y), x*-y is
// x*(-y), -x^2 is -(x^2)), products implied by juxtaposition (0.2y, z(x-5.7), 2 sin(x)), function
// arguments in parentheses or the next factor (sin x^2 is sin(x^2)).
#pragma once

#include <string>
#include <string_view>

#include "expr/expr.h"

struct formula_check {
    bool read = false;       // the usual reading could be had
    std::string why_unread;  // when not: why ("the language has no 'cot'")
    bool differs = false;    // the program computes something else than the usual reading
    std::string system;      // the program's tree as a fully parenthesised formula
    std::string usual;       // the usual reading, in the same notation (when read)
    bool have_rewrite = false;
    std::string rewrite;     // a text the program compiles to the usual reading's tree
    std::string no_rewrite;  // when there is none: why, in one line
};

// Checks one formula text (code page 437 or ASCII). Compiles with the program's own compiler,
// so it must not run while the program compiles.
formula_check check_formula(std::string_view text);

// The usual reading's tree, in the program's nodes (a leading minus as TOK_SUB with no left
// operand), or nullptr with why set. The caller frees it with free_tree.
expr_node* usual_tree(std::string_view text, std::string& why);

// Whether two trees are the same node for node (kinds, constants bit for bit, shapes).
bool same_tree(const expr_node* a, const expr_node* b);

// The note for a formula whose reading differs, e.g. "F2 = 0.3*cos(z)-0.25*y+x-x^3 is computed
// as (...), not as usually read, (...); type 0.3*cos(z)-0.25*y+(x-x^3) for that"; empty when the
// reading does not differ. name is "F1", "F2" or "F3".
std::string formula_note(const std::string& name, std::string_view text);
