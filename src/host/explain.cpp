// euler3d --explain: shows how a formula is read and grouped, and what it gives at a point.
#include "host/explain.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/fpu.h"
#include "machine/process.h"

namespace {

// Prints how a formula is read in stages: its tokens, its tree in prefix form, the same tree as a
// fully bracketed formula and, given a point, its value. The tokens come from tokenize directly,
// while the tree that the printers walk and eval_tree computes comes from compile_expr. The work
// runs under a temporary backend and exit hook, so that a program exit arrives in explain_main as
// an exception and becomes a printed status. Both are undone on the way out.
constexpr int EXIT_USAGE = 64;

// Indexed directly by token code, so the order must follow the codes from 0 up to TOK_NUM.
// TOK_UNKNOWN and TOK_END have no entry; token_name handles them apart.
const char* const TOKEN_NAMES[] = {
    "TOK_SIN",    "TOK_COS", "TOK_TAN", "TOK_ATAN", "TOK_EXP", "TOK_LOG", "TOK_ABS",
    "TOK_SQRT",   "TOK_POW", "TOK_ADD", "TOK_SUB",  "TOK_MUL", "TOK_DIV", "TOK_LPAREN",
    "TOK_RPAREN", "TOK_X",   "TOK_Y",   "TOK_Z",    "TOK_NUM",
};
// Indexed by node kind with no offset, so these must stay in the order of the codes TOK_SIN to
// TOK_SQRT.
const char* const FUNCTION_NAMES[] = {"sin", "cos", "tan", "atan", "exp", "log", "abs", "sqrt"};

// The operator of a binary node, or nullptr.
const char* operator_text(int16_t kind) {
    switch (kind) {
        case TOK_POW:
            return "^";
        case TOK_ADD:
            return "+";
        case TOK_SUB:
            return "-";
        case TOK_MUL:
            return "*";
        case TOK_DIV:
            return "/";
        default:
            return nullptr;
    }
}

// Keeps what the program writes on its console's standard error; never waits for keys.
struct capture_backend final : backend {
    std::string stderr_text_seen;
    // No key can ever come here, so a wait for input ends the run instead of hanging.
    void wait_input(input_wait) override { machine_exit(EXIT_SCRIPT_USED_UP); }
    void poll_input() override {}
    void stderr_text(const char* text) override { stderr_text_seen += text; }
};

// Prints each non-empty line of text (line ends "\r\n" or "\n") behind a label.
void print_lines(const char* label, const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end runs to the end of the text; start then passes size() and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) std::printf("%s: %s\n", label, line.c_str());
        start = end + 1;
    }
}

bool is_fault_status(int status) {
    for (fp_fault f : {fp_fault::invalid, fp_fault::divide_by_zero, fp_fault::overflow})
        if (fp_fault_status(f) == status) return true;
    return false;
}

// An evaluation that ends the program (a fault, or the script of keys used up) ends the look
// here: what it wrote on the console's standard error, its message, its status, and the process
// ends with that status. Ending here, not by unwinding to explain_main, works the same where C++
// exceptions are not caught (the web build).
const capture_backend* ending_capture = nullptr;

[[noreturn]] void end_explain(int status) {
    print_lines("stderr", ending_capture->stderr_text_seen);
    const char* message = machine_exit_message();
    if (!is_fault_status(status) && message != nullptr) print_lines("stdout", message);
    std::printf("exit status: %d\n", status);
    std::fflush(stdout);
    std::exit(status);
}

// A coordinate as the whole argument, or false.
bool parse_coordinate(const char* text, double& value) {
    scan_float_result r = scan_float_text(text);
    if (!r.ok) return false;
    // Only white space may follow the number: "1.5 " is accepted, "1.5x" refused. value is left
    // untouched on failure.
    for (const char* rest = text + r.used; *rest != '\0'; ++rest)
        if (std::strchr(" \t\n\r\v\f", *rest) == nullptr) return false;
    value = r.value;
    return true;
}

void print_tokens(const char* text) {
    int16_t token_buf[TOKEN_BUF_SIZE];
    float const_table[CONST_TABLE_SIZE];
    int16_t count = tokenize(text, token_buf, const_table);
    std::string line;
    // Runs to count inclusive to show the end marker, which the printed count leaves out: "x+1"
    // gives "tokens (3): TOK_X, TOK_ADD, TOK_NUM 1, TOK_END".
    for (int16_t k = 0; k <= count; ++k) {
        if (k > 0) line += ", ";
        line += token_name(token_buf[k]);
        if (token_buf[k] == TOK_NUM) line.append(" ").append(constant_text(const_table[k]));
    }
    std::printf("tokens (%d): %s\n", count, line.c_str());
}

}  // namespace

std::string token_name(int16_t code) {
    if (code >= 0 && code <= TOK_NUM) return TOKEN_NAMES[code];
    if (code == TOK_UNKNOWN) return "TOK_UNKNOWN";
    if (code == TOK_END) return "TOK_END";
    return std::string("code ").append(std::to_string(code));
}

std::string constant_text(float value) {
    char buf[32];
    // Gives the shortest digits that read back as the same float, so 0.1f shows as 0.1. to_chars
    // writes no terminator, hence the string is built up to r.ptr.
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string tree_notation(const expr_node* node) {
    if (node == nullptr) return "none";
    if (node->left == nullptr && node->right == nullptr) {
        if (node->kind == TOK_NUM)
            return std::string("TOK_NUM ").append(constant_text(node->value));
        return token_name(node->kind);
    }
    // Appended piece by piece: each part is made once and copied once.
    std::string text = token_name(node->kind);
    // A missing child of an inner node is written as none, so a function, whose argument is the
    // right child, reads TOK_SIN(none, TOK_X).
    text.append("(").append(tree_notation(node->left)).append(", ");
    text.append(tree_notation(node->right)).append(")");
    return text;
}

std::string tree_formula(const expr_node* node) {
    if (node == nullptr) return "0";
    switch (node->kind) {
        case TOK_X:
            return "x";
        case TOK_Y:
            return "y";
        case TOK_Z:
            return "z";
        case TOK_NUM:
            return constant_text(node->value);
        default:
            break;
    }
    // Every operator gets its own brackets, so grouping shows without precedence rules. A null
    // child becomes 0: a TOK_SUB with only x on its right gives "(0 - x)".
    if (const char* op = operator_text(node->kind)) {
        std::string text = "(";
        text.append(tree_formula(node->left)).append(" ").append(op).append(" ");
        text.append(tree_formula(node->right)).append(")");
        return text;
    }
    if (node->kind >= TOK_SIN && node->kind <= TOK_SQRT) {
        std::string text = FUNCTION_NAMES[node->kind];
        text.append("(").append(tree_formula(node->right)).append(")");
        return text;
    }
    return "0";  // parentheses and codes the language does not compute count as 0
}

int explain_main(int argc, char** argv) {
    if (argc != 1 && argc != 4) {
        std::fprintf(stderr,
                     "euler3d: --explain takes a formula, and then either nothing or the three "
                     "coordinates X Y Z (see euler3d --help)\n");
        return EXIT_USAGE;
    }
    double point[3] = {0.0, 0.0, 0.0};
    const char* const axis_names[3] = {"X", "Y", "Z"};
    for (int i = 1; i < argc; ++i) {
        if (!parse_coordinate(argv[i], point[i - 1])) {
            std::fprintf(stderr, "euler3d: the %s coordinate '%s' is not a number\n",
                         axis_names[i - 1], argv[i]);
            return EXIT_USAGE;
        }
    }

    // The formula entry keeps at most FORMULA_SIZE - 1 characters.
    std::string text = argv[0];
    std::printf("formula: %s\n", text.c_str());
    if (text.size() > static_cast<size_t>(FORMULA_SIZE - 1)) {
        std::printf(
            "note: the formula has %zu characters; it is cut to %d, as the formula entry "
            "would cut it\n",
            text.size(), FORMULA_SIZE - 1);
        text.resize(FORMULA_SIZE - 1);
        std::printf("formula used: %s\n", text.c_str());
    }

    display_reset();
    console_reset();
    capture_backend capture;
    backend* previous = machine_backend();
    machine_set_backend(&capture);
    ending_capture = &capture;
    machine_set_exit_hook(end_explain);

    print_tokens(text.c_str());
    int16_t token_buf[TOKEN_BUF_SIZE];
    expr_node* tree = compile_expr(text.c_str(), token_buf);
    std::printf("tree: %s\n", tree_notation(tree).c_str());
    std::printf("computes: %s\n", tree_formula(tree).c_str());
    if (argc == 4) {
        // The point as the initial point would hold it: float32.
        float x = fp_narrow(point[0]);
        float y = fp_narrow(point[1]);
        float z = fp_narrow(point[2]);
        std::printf("point: x = %.9g, y = %.9g, z = %.9g\n", x, y, z);
        double value = eval_tree(tree, x, y, z);
        print_lines("stderr", capture.stderr_text_seen);
        std::printf("value: %.17g\n", value);
    }
    free_tree(tree);
    machine_set_exit_hook(nullptr);
    machine_set_backend(previous);
    ending_capture = nullptr;
    std::fflush(stdout);
    return 0;
}
