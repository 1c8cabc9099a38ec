// The tokenizer: codes and constants of each token, the end marker, what it leaves alone, and
// texts beyond the language's usual limits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr_env.h"

using namespace std::string_literals;
using expr_test::bits;

namespace {

struct tok {
    int16_t code;
    float value = 0.0f;
};
tok num(float v) {
    return {TOK_NUM, v};
}

struct token_row {
    std::string text;  // may go on behind an embedded terminator: nothing there may be read
    std::vector<tok> tokens;
};

// What an earlier compilation left in the shared buffers: codes that would take 4 characters
// and constants that are not 0, so that a slot the tokenizer forgets to write shows.
constexpr int16_t STALE_CODE = TOK_ATAN;
constexpr float STALE_VALUE = 7.5f;
constexpr int GUARD = 8;  // slots behind the tables that must stay untouched

struct tables {
    int16_t token_buf[TOKEN_BUF_SIZE + GUARD];
    float const_table[CONST_TABLE_SIZE + GUARD];
    tables() {
        for (int16_t& t : token_buf) t = STALE_CODE;
        for (float& c : const_table) c = STALE_VALUE;
    }
};

// The text in a heap block of its own exact size, so that a read past it is caught under
// AddressSanitizer.
int16_t tokenize_exact(const std::string& text, tables& t) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return tokenize(copy.get(), t.token_buf, t.const_table);
}

const token_row TOKEN_ROWS[] = {
    {"", {}},
    {"   ", {}},
    {"\t", {}},
    {" \t x \t ", {{TOK_X}}},
    {"10*(y-x)", {num(10), {TOK_MUL}, {TOK_LPAREN}, {TOK_Y}, {TOK_SUB}, {TOK_X}, {TOK_RPAREN}}},
    {"28*x-y-x*z",
     {num(28), {TOK_MUL}, {TOK_X}, {TOK_SUB}, {TOK_Y}, {TOK_SUB}, {TOK_X}, {TOK_MUL}, {TOK_Z}}},
    {"-2.6666*z+x*y",
     {{TOK_SUB}, num(2.6666f), {TOK_MUL}, {TOK_Z}, {TOK_ADD}, {TOK_X}, {TOK_MUL}, {TOK_Y}}},
    {"sqrt(x)", {{TOK_SQRT}, {TOK_LPAREN}, {TOK_X}, {TOK_RPAREN}}},
    {"atan(y)", {{TOK_ATAN}, {TOK_LPAREN}, {TOK_Y}, {TOK_RPAREN}}},
    {"abs(z)", {{TOK_ABS}, {TOK_LPAREN}, {TOK_Z}, {TOK_RPAREN}}},
    {"sin x", {{TOK_SIN}, {TOK_X}}},
    {"sinx", {{TOK_SIN}, {TOK_X}}},
    {"cos(x)", {{TOK_COS}, {TOK_LPAREN}, {TOK_X}, {TOK_RPAREN}}},
    {"cot(x)", {{TOK_COS}, {TOK_LPAREN}, {TOK_X}, {TOK_RPAREN}}},
    {"tan^exp/log", {{TOK_TAN}, {TOK_POW}, {TOK_EXP}, {TOK_DIV}, {TOK_LOG}}},
    {"exx+y", {{TOK_EXP}, {TOK_ADD}, {TOK_Y}}},
    {"sqr x", {{TOK_SQRT}, {TOK_X}}},  // the blank is the name's fourth character
    {"axyz", {{TOK_ABS}, {TOK_Z}}},
    {"1.5.2", {num(1.5f)}},
    {".", {num(0.0f)}},
    {"5.", {num(5.0f)}},
    {".5", {num(0.5f)}},
    {"..5", {num(0.0f)}},
    {"2e10*x", {num(2.0f), {TOK_EXP}, {TOK_MUL}, {TOK_X}}},
    {"1 2", {num(1.0f), num(2.0f)}},
    {"3\t4", {num(3.0f), num(4.0f)}},
    {"0.1", {num(static_cast<float>(0.1))}},
    // Numbers longer than 9 characters are read whole.
    {"0.000000001234", {num(static_cast<float>(0.000000001234))}},
    {"1234567890123", {num(static_cast<float>(1234567890123.0))}},
    {"340282346638528859811704183484516925440", {num(FLT_MAX)}},
    {"3.14159265358979323846264338327950288", {num(static_cast<float>(3.14159265358979323846))}},
    // Function names cut short by the end of the text stop there.
    {"x*e\0+y"s, {{TOK_X}, {TOK_MUL}, {TOK_EXP}}},
    {"y+s\0zzz"s, {{TOK_Y}, {TOK_ADD}, {TOK_SQRT}}},
    {"at\0\0x"s, {{TOK_ATAN}}},
    {"a\0x"s, {{TOK_ABS}}},
    {"si\0x"s, {{TOK_SIN}}},
    {"sq\0\0x"s, {{TOK_SQRT}}},
    {"ex\0y"s, {{TOK_EXP}}},
    {"l\0\0z"s, {{TOK_LOG}}},
    // Characters the language does not know: one token of one character each.
    {"X", {{TOK_UNKNOWN}}},
    {"x=1", {{TOK_X}, {TOK_UNKNOWN}, num(1.0f)}},
    {"SIN(x)", {{TOK_UNKNOWN}, {TOK_UNKNOWN}, {TOK_UNKNOWN}, {TOK_LPAREN}, {TOK_X}, {TOK_RPAREN}}},
    {"b,d f", {{TOK_UNKNOWN}, {TOK_UNKNOWN}, {TOK_UNKNOWN}, {TOK_UNKNOWN}}},
    {"q+x", {{TOK_UNKNOWN}, {TOK_ADD}, {TOK_X}}},
    {"\xc3\xa9x", {{TOK_UNKNOWN}, {TOK_UNKNOWN}, {TOK_X}}},
    {"\n\r\x7f", {{TOK_UNKNOWN}, {TOK_UNKNOWN}, {TOK_UNKNOWN}}},
};

}  // namespace

TEST(Tokenize, TokenRows) {
    for (const token_row& row : TOKEN_ROWS) {
        SCOPED_TRACE("text '" + row.text + "'");
        tables t;
        int16_t count = tokenize_exact(row.text, t);
        ASSERT_EQ(count, static_cast<int16_t>(row.tokens.size()));
        for (int16_t k = 0; k < count; ++k) {
            EXPECT_EQ(t.token_buf[k], row.tokens[k].code) << "slot " << k;
            EXPECT_EQ(bits(t.const_table[k]), bits(row.tokens[k].value)) << "constant slot " << k;
        }
        EXPECT_EQ(t.token_buf[count], TOK_END);
        EXPECT_EQ(bits(t.const_table[count]), bits(0.0f));
        // Slots after the end marker keep what they held.
        for (int k = count + 1; k < TOKEN_BUF_SIZE + GUARD; ++k)
            EXPECT_EQ(t.token_buf[k], STALE_CODE) << "slot " << k;
        for (int k = count + 1; k < CONST_TABLE_SIZE + GUARD; ++k)
            EXPECT_EQ(bits(t.const_table[k]), bits(STALE_VALUE)) << "constant slot " << k;
    }
}

TEST(Tokenize, FullFormulaOfSingleCharacterTokensFitsTheTables) {
    // FORMULA_SIZE - 1 characters, each a token of its own.
    std::string text;
    for (int i = 0; i < FORMULA_SIZE - 1; ++i) text += i % 2 == 0 ? 'x' : '+';
    tables t;
    int16_t count = tokenize_exact(text, t);
    ASSERT_EQ(count, FORMULA_SIZE - 1);
    for (int16_t k = 0; k < count; ++k) EXPECT_EQ(t.token_buf[k], k % 2 == 0 ? TOK_X : TOK_ADD);
    EXPECT_EQ(t.token_buf[count], TOK_END);
    for (int k = count + 1; k < TOKEN_BUF_SIZE + GUARD; ++k) EXPECT_EQ(t.token_buf[k], STALE_CODE);
}

namespace {
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}
}  // namespace

TEST(Tokenize, TextLongerThanTheTablesIsCutAtTheLastSlot) {
    for (const std::string& text :
         {std::string(500, '('), repeated("1 ", 150), std::string(250, 'B')}) {
        SCOPED_TRACE(text.substr(0, 3) + "... of " + std::to_string(text.size()));
        tables t;
        int16_t count = tokenize_exact(text, t);
        EXPECT_EQ(count, TOKEN_BUF_SIZE - 1);
        EXPECT_EQ(t.token_buf[TOKEN_BUF_SIZE - 1], TOK_END);
        EXPECT_EQ(bits(t.const_table[CONST_TABLE_SIZE - 1]), bits(0.0f));
        for (int k = TOKEN_BUF_SIZE; k < TOKEN_BUF_SIZE + GUARD; ++k)
            EXPECT_EQ(t.token_buf[k], STALE_CODE) << "guard slot " << k;
        for (int k = CONST_TABLE_SIZE; k < CONST_TABLE_SIZE + GUARD; ++k)
            EXPECT_EQ(bits(t.const_table[k]), bits(STALE_VALUE)) << "guard slot " << k;
    }
    // A long run of digits is still one token, read whole.
    std::string digits = "1" + std::string(30, '0') + "+x";
    tables t;
    ASSERT_EQ(tokenize_exact(digits, t), 3);
    EXPECT_EQ(bits(t.const_table[0]), bits(static_cast<float>(1e30)));
}

class TokenizeFault : public expr_test::ExprTest {};

TEST_F(TokenizeFault, ConstantBeyondFloat32IsTheOverflowFault) {
    // 10^39 rounds beyond float32; so does the halfway point between FLT_MAX and 2^128, and a
    // text just below it, which is converted to double first and becomes that halfway point.
    for (const char* text :
         {"1000000000000000000000000000000000000000", "340282356779733661637539395458142568448",
          "340282356779733661637539395458142568447",
          "x+99999999999999999999999999999999999999999999999999999999"}) {
        SCOPED_TRACE(text);
        tables t;
        try {
            tokenize(text, t.token_buf, t.const_table);
            ADD_FAILURE() << "no fault";
        } catch (const program_exit& e) {
            EXPECT_EQ(e.status, 132);
            EXPECT_EQ(capture_.text,
                      "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
        }
        capture_.text.clear();
    }
    // A quarter of the way from FLT_MAX to 2^128 the constant is FLT_MAX.
    tables t;
    ASSERT_EQ(tokenize("340282351709131260724621789471329746944", t.token_buf, t.const_table), 1);
    EXPECT_EQ(bits(t.const_table[0]), bits(FLT_MAX));
}
