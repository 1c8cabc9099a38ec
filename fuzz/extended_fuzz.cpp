// Differential fuzz target for the software extended type against the x87 (x86-64 only).
//
// The input is a list of operands of 11 bytes each: a class byte, then the 10 bytes of an x87
// memory image (significand, then sign and exponent), which the class may bend toward a hard
// case: a canonical normal number, a subnormal, a NaN, an operand beside a double's or a
// float32's rounding midpoint, the ends of the range, a float32 or a double converted exactly.
// Each operand also brings its neighbours one last place away. Every pair of these values goes
// through +, -, *, / and the comparisons, every value through sqrt, the narrowings to double and
// float32, the conversions to and from binary128, negation, fabs, trunc, floor and the
// conversion to an integer, and binary128 values and doubles made of the operands' bits are
// converted to extended; each result must be the x87's (for binary128, libgcc's) bit for bit.
// The running count of compared operations is printed every 10^7.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_fail.h"
#include "machine/soft_extended.h"
#include "support/x87_reference.h"

#if !(defined(__x86_64__) && LDBL_MANT_DIG == 64)
#error "extended_fuzz compares with the x87: build it on x86-64"
#endif

namespace {

using namespace x87_reference;
using se = soft_extended;

constexpr size_t OPERAND_BYTES = 11;
constexpr size_t MAX_OPERANDS = 40;

std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string input_text;
unsigned long long compared = 0;
unsigned long long next_report = 10000000;

[[noreturn]] void fail(const std::string& what) {
    fuzz_fail("extended_fuzz", input_text, what);
}

void expect(bool same, const char* what, raw a, const std::string& soft_value,
            const std::string& hard_value) {
    ++compared;
    if (!same)
        fail(std::string(what) + "(" + hex(a) + "): software " + soft_value + ", x87 " +
             hard_value);
}

// An operand from its 11 bytes, bent toward a hard case by the class byte.
raw decode(const uint8_t* p) {
    const uint8_t cls = p[0];
    uint64_t m;
    uint16_t e;
    std::memcpy(&m, p + 1, 8);
    std::memcpy(&e, p + 9, 2);
    const uint16_t sign = e & 0x8000;
    const uint16_t exp = e & 0x7FFF;
    switch (cls % 12) {
        case 0:  // the bits as they are
            return {e, m};
        case 1:  // subnormal
            return {sign, m & ~J};
        case 2:  // NaN or infinity
            return {static_cast<uint16_t>(sign | 0x7FFF), m | J};
        case 3: {  // beside a double's midpoint, also where the double is subnormal
            const uint16_t near = static_cast<uint16_t>(0x3FFF - 1100 + exp % 2200);
            return {static_cast<uint16_t>(sign | near),
                    J | (m & ~0x7FFull) | (0x3FF + (cls >> 4) % 3)};
        }
        case 4: {  // beside a float32's midpoint
            const uint16_t near = static_cast<uint16_t>(0x3FFF - 160 + exp % 320);
            return {static_cast<uint16_t>(sign | near),
                    J | (m & ~0xFFFFFFFFFFull) | ((1ull << 39) - 1 + (cls >> 4) % 3)};
        }
        case 5:  // a float32, exactly
            return bits_of(se(std::bit_cast<float>(static_cast<uint32_t>(m))));
        case 6:  // a double, exactly
            return bits_of(se(std::bit_cast<double>(m)));
        case 7:  // the ends of the range
            return {static_cast<uint16_t>(sign | (exp & 1 ? 1 + exp % 80 : 0x7FFE - exp % 80)),
                    m | J};
        case 8:  // few significant bits: exact results and ties in sums and products
            return {static_cast<uint16_t>(sign | (0x3FFF - 40 + exp % 80)),
                    J | (m & 0xFFFF000000000000ull) | (m & 0xF)};
        default:  // a normal number of moderate size
            return {static_cast<uint16_t>(sign | (0x3FFF - 70 + exp % 140)), m | J};
    }
}

void check_pair(raw a, raw b) {
    const se sa = se::from_bits(a.se, a.m), sb = se::from_bits(b.se, b.m);
    const LD ha = hw(a), hb = hw(b);
    const raw soft_results[4] = {bits_of(sa + sb), bits_of(sa - sb), bits_of(sa * sb),
                                 bits_of(sa / sb)};
    const raw hard_results[4] = {bits_of(hw_add(ha, hb)), bits_of(hw_sub(ha, hb)),
                                 bits_of(hw_mul(ha, hb)), bits_of(hw_div(ha, hb))};
    static const char* const names[4] = {"add", "sub", "mul", "div"};
    for (int i = 0; i < 4; ++i) {
        ++compared;
        if (!(soft_results[i] == hard_results[i]))
            fail(std::string(names[i]) + "(" + hex(a) + ", " + hex(b) + "): software " +
                 hex(soft_results[i]) + ", x87 " + hex(hard_results[i]));
    }
    ++compared;
    if (soft_compare(sa, sb) != hw_compare(ha, hb)) fail("compare(" + hex(a) + ", " + hex(b) + ")");
    // A binary128 value made of both operands' bits, rounded to extended.
    if (canonical(a) && canonical(b)) {
        const uint64_t hi = (uint64_t{a.se} << 48) | (a.m >> 16);
        const uint64_t lo = b.m;
        const raw soft_value = bits_of(se::from_binary128({hi, lo}));
        const raw hard_value = bits_of(hw_from_binary128(float128_of({hi, lo})));
        expect(soft_value == hard_value, "from binary128", a, hex(soft_value), hex(hard_value));
    }
}

void check_single(raw a) {
    const se s = se::from_bits(a.se, a.m);
    const LD h = hw(a);
    const raw root = bits_of(sqrt(s)), hard_root = bits_of(hw_sqrt(h));
    expect(root == hard_root, "sqrt", a, hex(root), hex(hard_root));
    const uint64_t d = std::bit_cast<uint64_t>(static_cast<double>(s));
    const uint64_t hd = std::bit_cast<uint64_t>(hw_to_double(h));
    expect(d == hd, "to double", a, hex(d), hex(hd));
    const uint32_t f = std::bit_cast<uint32_t>(static_cast<float>(s));
    const uint32_t hf = std::bit_cast<uint32_t>(hw_to_float(h));
    expect(f == hf, "to float", a, hex(f), hex(hf));
    // The operand's own bits as a double and a float32, widened.
    const raw wd = bits_of(se(std::bit_cast<double>(a.m)));
    const raw hwd = bits_of(hw_from_double(std::bit_cast<double>(a.m)));
    expect(wd == hwd, "from double", a, hex(wd), hex(hwd));
    const uint32_t low = static_cast<uint32_t>(a.m) ^ (uint32_t{a.se} << 16);
    const raw wf = bits_of(se(std::bit_cast<float>(low)));
    const raw hwf = bits_of(hw_from_float(std::bit_cast<float>(low)));
    expect(wf == hwf, "from float", a, hex(wf), hex(hwf));
    if (!canonical(a)) return;  // libgcc and the libm functions below know canonical encodings
    const se::binary128_bits q = s.to_binary128();
    const se::binary128_bits hq = words_of(hw_to_binary128(h));
    expect(q.hi == hq.hi && q.lo == hq.lo, "to binary128", a, hex(q.hi) + hex(q.lo),
           hex(hq.hi) + hex(hq.lo));
    const raw neg = bits_of(-s), hard_neg = bits_of(-h);
    expect(neg == hard_neg, "negate", a, hex(neg), hex(hard_neg));
    const raw mag = bits_of(fabs(s)), hard_mag = bits_of(__builtin_fabsl(h));
    expect(mag == hard_mag, "fabs", a, hex(mag), hex(hard_mag));
    const raw whole = bits_of(trunc(s)), hard_whole = bits_of(__builtin_truncl(h));
    expect(whole == hard_whole, "trunc", a, hex(whole), hex(hard_whole));
    const raw fl = bits_of(floor(s)), hard_fl = bits_of(__builtin_floorl(h));
    expect(fl == hard_fl, "floor", a, hex(fl), hex(hard_fl));
    const unsigned classes = signbit(s) | isnan(s) << 1 | isinf(s) << 2 | isfinite(s) << 3;
    const unsigned hard_classes = (__builtin_signbit(h) != 0) | __builtin_isnan(h) << 1 |
                                  __builtin_isinf(h) << 2 | __builtin_isfinite(h) << 3;
    expect(classes == hard_classes, "classes", a, hex(classes), hex(hard_classes));
    if (isfinite(s) && fabs(s) < se(0x1p62)) {
        const long long i = static_cast<long long>(s), hi = static_cast<long long>(h);
        expect(i == hi, "to integer", a, std::to_string(i), std::to_string(hi));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t count = std::min(size / OPERAND_BYTES, MAX_OPERANDS);
    if (count == 0) return 0;
    input_text.assign(reinterpret_cast<const char*>(data), count * OPERAND_BYTES);
    // Each operand and its neighbours one last place away.
    std::vector<raw> values;
    values.reserve(3 * count);
    for (size_t i = 0; i < count; ++i) {
        const raw a = decode(data + i * OPERAND_BYTES);
        values.push_back(a);
        values.push_back({a.se, a.m + 1});
        values.push_back({a.se, a.m - 1});
    }
    for (const raw& a : values) {
        check_single(a);
        for (const raw& b : values) check_pair(a, b);
    }
    if (compared >= next_report) {
        std::fprintf(stderr, "extended_fuzz: %llu operations compared with the x87\n", compared);
        next_report = (compared / 10000000 + 1) * 10000000;
    }
    return 0;
}
