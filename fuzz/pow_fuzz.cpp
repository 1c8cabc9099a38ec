// Differential fuzz target for the program's power function against MPFR's correctly rounded
// extended value. The input is a list of pairs of 9 bytes: a class byte, then the bits of the
// base and of the power as float32, which the class may bend toward a hard case: a whole power
// (small, or near 2^24 and 2^64), a half or quarter power, a negative base with a whole power, a
// base next to 1, a power that puts the result at the edges of the extended range (overflow,
// the subnormals, underflow to 0), a perfect square or fourth power as the base. Each pair also
// brings the neighbours of its power, one last place away. The running count of compared powers
// is printed every 10^7.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_fail.h"
#include "machine/elementary.h"
#include "support/mpfr_reference.h"

namespace {

constexpr size_t PAIR_BYTES = 9;
constexpr size_t MAX_PAIRS = 64;

std::string input_text;
unsigned long long compared = 0;
unsigned long long next_report = 10000000;

float float_of(const uint8_t* p) {
    uint32_t b;
    std::memcpy(&b, p, sizeof b);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

float next_to(float v, int d) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    b += static_cast<uint32_t>(d);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// A pair from its bytes, bent by the class byte.
void decode(const uint8_t* p, float& base, float& power) {
    base = float_of(p + 1);
    power = float_of(p + 5);
    const uint8_t cls = p[0];
    const uint32_t raw_power = static_cast<uint32_t>(p[5]) | static_cast<uint32_t>(p[6]) << 8;
    if (!std::isfinite(base)) base = static_cast<float>(p[1]) / 7.0f;
    if (!std::isfinite(power)) power = static_cast<float>(p[6]) - 128.0f;
    switch (cls % 10) {
        case 0:  // a small whole power
            power = static_cast<float>(static_cast<int>(raw_power % 257) - 128);
            break;
        case 1:  // a negative base with a whole power
            power = std::floor(std::fmod(power, 100000.0f));
            base = -std::fabs(base);
            break;
        case 2:  // halves and quarters
            power = std::floor(std::fmod(power, 400.0f) * 4.0f) / 4.0f;
            break;
        case 3:  // a base next to 1, a large power
            base = next_to(1.0f, static_cast<int>(p[1] % 64) - 32);
            power = std::ldexp(1.0f + static_cast<float>(raw_power) / 65536.0f, p[6] % 40);
            break;
        case 4: {  // the edges of the range: |log2 of the result| near 16384, 16445, 16446
            const float ab =
                std::fabs(base) == 0.0f || std::fabs(base) == 1.0f ? 3.0f : std::fabs(base);
            const float edges[] = {16384.0f, -16382.0f, -16445.0f, -16446.0f, -16400.0f};
            const float target = edges[p[5] % 5] + static_cast<float>(p[6] % 16) / 8.0f - 1.0f;
            base = ab;
            power = target / std::log2(ab);
            break;
        }
        case 5: {  // a perfect square or fourth power of an odd number as the base
            const float w = static_cast<float>((raw_power % 4000) * 2 + 1);
            base = (p[1] & 1) != 0 ? w * w : w * w * w * w;
            if (!std::isfinite(base) || base > 16777216.0f) base = w * w;
            power =
                static_cast<float>(static_cast<int>(p[7] % 40)) / ((p[8] & 1) != 0 ? 2.0f : 4.0f);
            break;
        }
        case 6:  // whole powers near 2^24 and 2^64 with a negative base
            power = std::ldexp(1.0f, (p[7] & 1) != 0 ? 24 : 63) + static_cast<float>(p[8] % 4);
            base = -next_to(1.0f, static_cast<int>(p[1] % 8) - 4);
            break;
        default:  // as the bytes say
            break;
    }
}

void check(mpfr_reference::extended_context& reference, float base, float power) {
    // What the program's evaluator never asks for: it reports a domain error instead.
    if ((base < 0.0f && std::floor(power) != power) || (base == 0.0f && power <= 0.0f)) return;
    const soft_extended mine = elementary_pow(base, power);
    const soft_extended ref = reference.power(base, power);
    ++compared;
    if (!mpfr_reference::same(mine, ref)) {
        char text[200];
        std::snprintf(text, sizeof text, "pow(%a, %a): program %04x %016llx, MPFR %04x %016llx",
                      base, power, mine.sign_exponent(),
                      static_cast<unsigned long long>(mine.significand()), ref.sign_exponent(),
                      static_cast<unsigned long long>(ref.significand()));
        fuzz_fail("pow_fuzz", input_text, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static mpfr_reference::extended_context reference;
    input_text.assign(reinterpret_cast<const char*>(data), size);
    const size_t pairs = size / PAIR_BYTES < MAX_PAIRS ? size / PAIR_BYTES : MAX_PAIRS;
    for (size_t i = 0; i < pairs; ++i) {
        float base, power;
        decode(data + i * PAIR_BYTES, base, power);
        for (int d = -1; d <= 1; ++d) check(reference, base, next_to(power, d));
    }
    if (compared >= next_report) {
        std::fprintf(stderr, "pow_fuzz: %llu powers compared\n", compared);
        next_report += 10000000;
    }
    return 0;
}
