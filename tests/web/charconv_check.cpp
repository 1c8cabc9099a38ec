// The floating-point std::to_chars and std::from_chars, written out for a differential check:
// built natively (libstdc++'s) and for node (the web build's, src/host/web/compat), the two
// programs must print the same lines, character for character. The trajectory files, the
// numbers typed at the prompts and the formulas' constants depend on them.
//
// Each line is one conversion: "f BITS TEXT" and "d BITS TEXT" for to_chars of a float and a
// double, "s EC LENGTH" for to_chars into a buffer too small, "r FORMAT EC USED BITS TEXT" for
// from_chars of a text (decimal forms only: the program reads no infinities, NaNs or hex).
// Random inputs come from a fixed seed.
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

namespace {

// The error's name: its number differs between C libraries.
const char* name(std::errc ec) {
    if (ec == std::errc()) return "ok";
    if (ec == std::errc::invalid_argument) return "invalid";
    if (ec == std::errc::result_out_of_range) return "range";
    if (ec == std::errc::value_too_large) return "too-large";
    return "other";
}

template <typename T, typename Bits>
void to_text(char kind, T value) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    std::printf("%c %016" PRIx64 " %s %.*s\n", kind, uint64_t{std::bit_cast<Bits>(value)},
                name(r.ec), static_cast<int>(r.ptr - text), text);
}

void float_text(uint32_t bits) {
    to_text<float, uint32_t>('f', std::bit_cast<float>(bits));
}

void double_text(uint64_t bits) {
    to_text<double, uint64_t>('d', std::bit_cast<double>(bits));
}

void read_text(const std::string& text) {
    const std::chars_format formats[] = {std::chars_format::fixed, std::chars_format::scientific,
                                         std::chars_format::general};
    for (int f = 0; f < 3; ++f) {
        double value = 12345.0;  // what a failed read leaves
        const std::from_chars_result r =
            std::from_chars(text.data(), text.data() + text.size(), value, formats[f]);
        std::printf("r %d %s %d %016" PRIx64 " %s\n", f, name(r.ec),
                    static_cast<int>(r.ptr - text.data()), std::bit_cast<uint64_t>(value),
                    text.c_str());
    }
}

}  // namespace

int main() {
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    // Hard cases: zeros, the ends of the ranges, subnormals, whole numbers whose fixed form is
    // longer than their shortest digits, the program's own constants, infinities and NaNs.
    for (const float f :
         {0.0f,        1.0f,        0.1f,         1e-45f,       1.17549435e-38f, 3.40282347e38f,
          16777216.0f, 16777218.0f, 123456792.0f, 397605984.0f, 1e10f,           1e9f,
          3e8f,        1e-5f,       1e-4f,        0.001f,       65.0f,           -50.0f,
          0.005f,      2.6666f,     1e38f})
        to_text<float, uint32_t>('f', f);
    for (const uint32_t bits : {0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u,
                                0x00000001u, 0x007FFFFFu})
        float_text(bits);
    for (const double d : {0.0, 1.0, 0.1, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                           9007199254740993.0, 1e21, 1e22, 1e23, 123456789012.0, 4.35e15, 1e-7, 0.3,
                           0.004999999888241291})
        to_text<double, uint64_t>('d', d);
    for (const uint64_t bits :
         {0x8000000000000000u, 0x7FF0000000000000u, 0x7FF8000000000000u, 0xFFF8000000000000u})
        double_text(bits);

    std::mt19937_64 rng(19);
    for (int i = 0; i < 300000; ++i) {
        const uint64_t bits = rng();
        float_text(static_cast<uint32_t>(bits));
        double_text(bits);
    }
    // Whole numbers, where the fixed form writes every digit of the value.
    for (int i = 0; i < 100000; ++i) {
        to_text<float, uint32_t>('f', static_cast<float>(rng() >> (rng() % 64)));
        const double whole = static_cast<double>(rng() >> (rng() % 64));
        to_text<double, uint64_t>('d', i % 3 == 0 ? whole * 1e5 : whole);
    }

    // A buffer too small.
    char small[4];
    const std::to_chars_result r = std::to_chars(small, small + sizeof small, 0.125f);
    std::printf("s %s %d\n", name(r.ec), static_cast<int>(r.ptr - small));

    for (const char* text : {".",
                             "1.",
                             ".5",
                             "-.5",
                             "-",
                             "-0",
                             "0.",
                             "1e5",
                             "1e",
                             "1e+",
                             "2.5E-3",
                             "..1",
                             "1..2",
                             "007",
                             "0.1",
                             "65",
                             "0.005",
                             "2.6666",
                             "1e400",
                             "1e-400",
                             "e5",
                             "-1e-5",
                             "4.9e-324",
                             "2.4703282292062327e-324",
                             "2.4703282292062328e-324",
                             "1.7976931348623158e308",
                             "1.7976931348623159e308",
                             "9007199254740993",
                             "+1",
                             " 1"})
        read_text(text);
    // The tokenizer's numbers: runs of digits and points, some of them hundreds long, some far
    // beyond the double range either way.
    const char alphabet[] = "0123456789.";
    for (int i = 0; i < 100000; ++i) {
        std::string s;
        const size_t length = 1 + rng() % (i % 50 == 0 ? 500 : 25);
        for (size_t k = 0; k < length; ++k)
            s.push_back(alphabet[rng() % (rng() % 4 == 0 ? 11 : 10)]);
        if (rng() % 8 == 0) s = "0." + std::string(rng() % 400, '0') + s;
        if (rng() % 8 == 0) s += std::string(rng() % 400, '0');
        if (rng() % 5 == 0) s += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
        read_text(s);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
