// The usual reading of a formula by recursive descent, its comparison with the program's tree by
// a normal form of sums and products, and a rewrite checked by compiling it.
#include "host/explore/formula_check.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/explain.h"
#include "machine/heap.h"

namespace {

constexpr size_t FORMULA_LIMIT = FORMULA_SIZE - 1;
// The longest number the tokenizer keeps whole.
constexpr size_t NUMBER_LIMIT = 9;

struct function_name {
    const char* text;
    int16_t kind;
};
// Longer names first, so that "atan" is not read as "a" and "tan".
const function_name FUNCTIONS[] = {{"atan", TOK_ATAN}, {"sqrt", TOK_SQRT}, {"sin", TOK_SIN},
                                   {"cos", TOK_COS},   {"tan", TOK_TAN},   {"exp", TOK_EXP},
                                   {"log", TOK_LOG},   {"abs", TOK_ABS}};

enum class lex { number, variable, function, op, open, close, end };

struct token {
    lex kind;
    int16_t code;  // the node kind: TOK_X.., a function's code, an operator's code
    float value;   // a number's value
};

// A node from the program's heap, or nullptr when it is exhausted (the operands then freed).
expr_node* make_node(int16_t kind, expr_node* left, expr_node* right, float value = 0.0f) {
    void* block = heap_alloc(sizeof(expr_node));
    if (block == nullptr) {
        free_tree(left);
        free_tree(right);
        return nullptr;
    }
    return new (block) expr_node{kind == TOK_NUM ? value : 0.0f, kind, left, right};
}

// The float32 the program's tokenizer makes of a run of digits and points.
float number_value(std::string_view digits) {
    int16_t codes[TOKEN_BUF_SIZE];
    float constants[CONST_TABLE_SIZE];
    const std::string text(digits.substr(0, NUMBER_LIMIT));
    tokenize(text.c_str(), codes, constants);
    return constants[0];
}

bool is_letter(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit_or_point(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// The tokens of the usual reading; false with why set.
bool lex_text(std::string_view text, std::vector<token>& out, std::string& why) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (is_digit_or_point(c)) {
            size_t end = i;
            while (end < text.size() && is_digit_or_point(text[end])) ++end;
            const std::string_view run = text.substr(i, end - i);
            if (std::count(run.begin(), run.end(), '.') > 1) {
                why = "the number '" + std::string(run) + "' has more than one point";
                return false;
            }
            if (run.size() > NUMBER_LIMIT) {
                why = "the number '" + std::string(run) + "' is longer than " +
                      std::to_string(NUMBER_LIMIT) + " characters";
                return false;
            }
            out.push_back({lex::number, TOK_NUM, number_value(run)});
            i = end;
        } else if (is_letter(c)) {
            size_t end = i;
            while (end < text.size() && is_letter(text[end])) ++end;
            const std::string_view word = text.substr(i, end - i);
            // A run of letters is names side by side ("xy", "sinx"), or a name the language
            // lacks as a whole.
            std::vector<token> names;
            size_t p = 0;
            while (p < word.size()) {
                bool found = false;
                for (const function_name& f : FUNCTIONS) {
                    if (word.substr(p).starts_with(f.text)) {
                        names.push_back({lex::function, f.kind, 0.0f});
                        p += std::strlen(f.text);
                        found = true;
                        break;
                    }
                }
                if (found) continue;
                if (word[p] >= 'x') {
                    names.push_back(
                        {lex::variable, static_cast<int16_t>(TOK_X + (word[p] - 'x')), 0.0f});
                    ++p;
                    continue;
                }
                why = "the language has no '" + std::string(word) + "'";
                return false;
            }
            out.insert(out.end(), names.begin(), names.end());
            i = end;
        } else {
            int16_t code = -1;
            lex kind = lex::op;
            switch (c) {
                case '+':
                    code = TOK_ADD;
                    break;
                case '-':
                    code = TOK_SUB;
                    break;
                case '*':
                    code = TOK_MUL;
                    break;
                case '/':
                    code = TOK_DIV;
                    break;
                case '^':
                    code = TOK_POW;
                    break;
                case '(':
                    code = TOK_LPAREN;
                    kind = lex::open;
                    break;
                case ')':
                    code = TOK_RPAREN;
                    kind = lex::close;
                    break;
                default:
                    why = std::string("the language has no '") + c + "'";
                    return false;
            }
            out.push_back({kind, code, 0.0f});
            ++i;
        }
    }
    out.push_back({lex::end, TOK_END, 0.0f});
    return true;
}

// Recursive descent over the tokens. Every piece gives its tree, or nullptr once the reading
// has failed, with why_ set (no exceptions: the page's build has none to catch).
class usual_parser {
  public:
    explicit usual_parser(const std::vector<token>& tokens) : tokens_(tokens) {}

    expr_node* formula() {
        if (peek().kind == lex::end) return fail("the formula is empty");
        expr_node* root = sum();
        if (root != nullptr && peek().kind != lex::end) {
            free_tree(root);
            return fail(peek().kind == lex::close ? "a ')' has no '('"
                                                  : "something follows the formula");
        }
        return root;
    }

    const std::string& why() const { return why_; }

  private:
    const token& peek() const { return tokens_[at_]; }
    bool is_op(int16_t code) const { return peek().kind == lex::op && peek().code == code; }

    expr_node* fail(const char* why) {
        if (why_.empty()) why_ = why;
        return nullptr;
    }

    // A node of two operands, either of which may have failed (nullptr).
    expr_node* join(int16_t kind, expr_node* left, expr_node* right, bool left_needed = true) {
        if ((left_needed && left == nullptr) || right == nullptr) {
            free_tree(left);
            free_tree(right);
            return nullptr;
        }
        expr_node* n = make_node(kind, left, right);
        return n != nullptr ? n : fail("memory ran out");
    }

    // sum := signed (('+' | '-') signed)*
    expr_node* sum() {
        expr_node* left = signed_term();
        while (left != nullptr && (is_op(TOK_ADD) || is_op(TOK_SUB))) {
            const int16_t op = peek().code;
            ++at_;
            left = join(op, left, signed_term());
        }
        return left;
    }

    // signed := '-' signed | '+' signed | product
    expr_node* signed_term() {
        if (is_op(TOK_SUB)) {
            ++at_;
            return join(TOK_SUB, nullptr, signed_term(), false);
        }
        if (is_op(TOK_ADD)) {
            ++at_;
            return signed_term();
        }
        return product();
    }

    bool starts_factor() const {
        const lex k = peek().kind;
        return k == lex::number || k == lex::variable || k == lex::function || k == lex::open;
    }

    // product := power (('*' | '/') signed_power | power)*   (juxtaposition multiplies)
    expr_node* product() {
        expr_node* left = power();
        while (left != nullptr) {
            if (is_op(TOK_MUL) || is_op(TOK_DIV)) {
                const int16_t op = peek().code;
                ++at_;
                left = join(op, left, signed_power());
            } else if (starts_factor()) {
                left = join(TOK_MUL, left, power());
            } else {
                break;
            }
        }
        return left;
    }

    // signed_power := '-' signed_power | power: the operand after * / ^ may carry a minus.
    expr_node* signed_power() {
        if (is_op(TOK_SUB)) {
            ++at_;
            return join(TOK_SUB, nullptr, signed_power(), false);
        }
        return power();
    }

    // power := primary ('^' signed_power)?
    expr_node* power() {
        expr_node* base = primary();
        if (base == nullptr || !is_op(TOK_POW)) return base;
        ++at_;
        return join(TOK_POW, base, signed_power());
    }

    // '(' sum ')', the opening parenthesis taken.
    expr_node* group() {
        expr_node* inner = sum();
        if (inner == nullptr) return nullptr;
        if (peek().kind != lex::close) {
            free_tree(inner);
            return fail("a '(' is not closed");
        }
        ++at_;
        return inner;
    }

    expr_node* primary() {
        const token t = peek();
        switch (t.kind) {
            case lex::number:
            case lex::variable: {
                ++at_;
                expr_node* n = make_node(t.code, nullptr, nullptr, t.value);
                return n != nullptr ? n : fail("memory ran out");
            }
            case lex::open:
                ++at_;
                return group();
            case lex::function:
                ++at_;
                // sin(x)^2 is (sin x)^2: an argument in parentheses is the function's alone.
                if (peek().kind == lex::open) {
                    ++at_;
                    return join(t.code, nullptr, group(), false);
                }
                if (!starts_factor() && !is_op(TOK_SUB)) return fail("a function has no argument");
                return join(t.code, nullptr, signed_power(), false);
            case lex::close:
                return fail("a ')' has no '('");
            case lex::end:
                return fail("an operand is missing at the end");
            case lex::op:
                break;
        }
        return fail("an operand is missing before an operator");
    }

    const std::vector<token>& tokens_;
    size_t at_ = 0;
    std::string why_;
};

// --- The normal form: what a tree means up to the order and grouping of sums and products ---

bool is_negation(const expr_node* n) {
    return n != nullptr && n->kind == TOK_SUB && n->left == nullptr;
}

std::string normal(const expr_node* n);

// The signed terms of a sum.
void terms(const expr_node* n, bool negative, std::vector<std::string>& out) {
    if (n == nullptr) return;  // a missing operand counts as 0
    if (n->kind == TOK_ADD || n->kind == TOK_SUB) {
        terms(n->left, negative, out);
        terms(n->right, n->kind == TOK_SUB ? !negative : negative, out);
        return;
    }
    bool sign = negative;
    std::string t = normal(n);
    if (!t.empty() && t[0] == '-') {
        sign = !sign;
        t.erase(0, 1);
    }
    out.push_back((sign ? "-" : "+") + t);
}

// The factors of a product, each with its power (* or /); negative counts the minus signs.
void factors(const expr_node* n, bool divide, std::vector<std::string>& out, bool& negative) {
    if (n != nullptr && (n->kind == TOK_MUL || n->kind == TOK_DIV)) {
        factors(n->left, divide, out, negative);
        factors(n->right, n->kind == TOK_DIV ? !divide : divide, out, negative);
        return;
    }
    if (is_negation(n)) {
        negative = !negative;
        factors(n->right, divide, out, negative);
        return;
    }
    std::string f = normal(n);
    if (!f.empty() && f[0] == '-') {
        negative = !negative;
        f.erase(0, 1);
    }
    out.push_back((divide ? "/" : "*") + f);
}

std::string normal(const expr_node* n) {
    if (n == nullptr) return "0";
    switch (n->kind) {
        case TOK_ADD:
        case TOK_SUB: {
            std::vector<std::string> t;
            terms(n, false, t);
            if (t.size() == 1) return t[0][0] == '-' ? t[0] : t[0].substr(1);
            std::sort(t.begin(), t.end());
            std::string s = "S(";
            for (const std::string& x : t) s += x + ",";
            return s + ")";
        }
        case TOK_MUL:
        case TOK_DIV: {
            std::vector<std::string> f;
            bool negative = false;
            factors(n, false, f, negative);
            std::sort(f.begin(), f.end());
            std::string s = negative ? "-P(" : "P(";
            for (const std::string& x : f) s += x + ",";
            return s + ")";
        }
        case TOK_NUM:
            return constant_text(n->value);
        case TOK_X:
            return "x";
        case TOK_Y:
            return "y";
        case TOK_Z:
            return "z";
        default:
            return "K" + std::to_string(n->kind) + "(" + normal(n->left) + "," + normal(n->right) +
                   ")";
    }
}

// --- The rewrite: the usual tree written in the program's language ---

// How loosely a piece binds in the program's language: 0 a sum (or a leading minus), 1 a
// product, 2 a power or a function, 3 an operand.
int looseness(const expr_node* n) {
    switch (n->kind) {
        case TOK_ADD:
        case TOK_SUB:
            return 0;
        case TOK_MUL:
        case TOK_DIV:
            return 1;
        case TOK_X:
        case TOK_Y:
        case TOK_Z:
        case TOK_NUM:
            return 3;
        default:
            return 2;
    }
}

// A constant as the tokenizer reads it back to the same float32, in at most 9 characters.
bool number_text(float value, std::string& out) {
    char buf[64];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, r.ptr);
    auto reads_back = [&](const std::string& t) {
        if (t.size() > NUMBER_LIMIT || t.find_first_not_of("0123456789.") != std::string::npos)
            return false;
        return std::bit_cast<uint32_t>(number_value(t)) == std::bit_cast<uint32_t>(value);
    };
    if (reads_back(text)) {
        out = text;
        return true;
    }
    for (int precision = 0; precision <= 8; ++precision) {
        const int n = std::snprintf(buf, sizeof buf, "%.*f", precision, static_cast<double>(value));
        text.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        if (reads_back(text)) {
            out = text;
            return true;
        }
    }
    return false;
}

const char* function_text(int16_t kind) {
    for (const function_name& f : FUNCTIONS)
        if (f.kind == kind) return f.text;
    return "";
}

const char* operator_text(int16_t kind) {
    switch (kind) {
        case TOK_ADD:
            return "+";
        case TOK_SUB:
            return "-";
        case TOK_MUL:
            return "*";
        case TOK_DIV:
            return "/";
        default:
            return "^";
    }
}

struct writer {
    bool wrap_all;  // every operand that is not a leaf in parentheses
    std::string why;

    std::string wrapped(const expr_node* n, bool wrap) {
        const std::string text = write(n);
        return wrap ? "(" + text + ")" : text;
    }

    std::string write(const expr_node* n) {
        if (n == nullptr) return "0";
        const int level = looseness(n);
        if (n->kind == TOK_NUM) {
            std::string text;
            if (!number_text(n->value, text))
                why = "the constant " + constant_text(n->value) + " needs more than " +
                      std::to_string(NUMBER_LIMIT) + " characters";
            return text;
        }
        if (level == 3) return std::string(1, static_cast<char>('x' + (n->kind - TOK_X)));
        if (is_negation(n)) {
            // At the start of its range; an operand that is a sum needs its parentheses.
            return "-" + wrapped(n->right, looseness(n->right) == 0 || wrap_all);
        }
        if (n->kind >= TOK_SIN && n->kind <= TOK_SQRT)
            return std::string(function_text(n->kind)) + "(" + write(n->right) + ")";
        const bool leaf_left = looseness(n->left) == 3;
        const bool leaf_right = looseness(n->right) == 3;
        bool wrap_left = looseness(n->left) <= level || (wrap_all && !leaf_left);
        bool wrap_right =
            n->kind == TOK_POW ? looseness(n->right) < level : looseness(n->right) <= level;
        wrap_right = wrap_right || (wrap_all && !leaf_right);
        // In a sum, a "/" left open would swap the "*" and "/" of the product after it.
        if (level == 0 && n->left->kind == TOK_DIV && looseness(n->right) == 1) wrap_left = true;
        return wrapped(n->left, wrap_left) + operator_text(n->kind) + wrapped(n->right, wrap_right);
    }
};

// The program's tree of a text, compiled with its own compiler.
expr_node* system_tree(const std::string& text) {
    int16_t token_buf[TOKEN_BUF_SIZE];
    return compile_expr(text.c_str(), token_buf);
}

// The first candidate whose program tree is the usual tree; false with why set.
bool find_rewrite(const expr_node* usual, std::string& rewrite, std::string& why) {
    std::string longest;
    for (const bool wrap_all : {false, true}) {
        writer w{wrap_all, ""};
        const std::string text = w.write(usual);
        if (!w.why.empty()) {
            why = w.why;
            return false;
        }
        if (text.size() > FORMULA_LIMIT) {
            longest = text;
            continue;
        }
        expr_node* compiled = system_tree(text);
        const bool same = same_tree(compiled, usual);
        free_tree(compiled);
        if (same) {
            rewrite = text;
            return true;
        }
    }
    if (!longest.empty()) {
        why = "the rewrite has " + std::to_string(longest.size()) +
              " characters; the program takes at most " + std::to_string(FORMULA_LIMIT);
        return false;
    }
    why = "the program's language cannot write it";
    return false;
}

}  // namespace

bool same_tree(const expr_node* a, const expr_node* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->kind == b->kind &&
           std::bit_cast<uint32_t>(a->value) == std::bit_cast<uint32_t>(b->value) &&
           same_tree(a->left, b->left) && same_tree(a->right, b->right);
}

expr_node* usual_tree(std::string_view text, std::string& why) {
    std::vector<token> tokens;
    if (!lex_text(text, tokens, why)) return nullptr;
    usual_parser parser(tokens);
    expr_node* tree = parser.formula();
    if (tree == nullptr) why = parser.why();
    return tree;
}

formula_check check_formula(std::string_view text) {
    formula_check check;
    const std::string whole(text);
    expr_node* program = system_tree(whole);
    check.system = tree_formula(program);
    expr_node* usual = usual_tree(text, check.why_unread);
    check.read = usual != nullptr;
    if (check.read) {
        check.usual = tree_formula(usual);
        check.differs = normal(program) != normal(usual);
        if (same_tree(program, usual) && whole.size() <= FORMULA_LIMIT) {
            check.have_rewrite = true;
            check.rewrite = whole;
        } else {
            check.have_rewrite = find_rewrite(usual, check.rewrite, check.no_rewrite);
        }
    } else {
        // A name the program reads as another, or characters it drops: it computes something
        // the text does not say.
        check.differs = true;
        check.no_rewrite = check.why_unread;
    }
    free_tree(usual);
    free_tree(program);
    return check;
}

std::string formula_note(const std::string& name, std::string_view text) {
    const formula_check c = check_formula(text);
    if (!c.differs) return "";
    std::string note = name + " = " + std::string(text) + " is computed as " + c.system;
    if (!c.read) return note + "; " + c.why_unread;
    note += ", not as usually read, " + c.usual;
    if (c.have_rewrite) return note + "; type " + c.rewrite + " for that";
    return note + " (no rewrite: " + c.no_rewrite + ")";
}
