// Compares the program's elementary functions with MPFR's correctly rounded extended values on
// every float32 argument. sin, tan and atan are odd and cos is even by construction (they work
// on the magnitude and set the sign), and rounding to nearest keeps that symmetry, so those take
// the nonnegative arguments (NaNs and infinities included); exp and log take all 2^32.
// Prints, for each function, the arguments compared, the differences (each one listed) and the
// hard cases (those the 128-bit approximation could not settle, listed).
// Usage: elementary_check [THREADS [FUNCTION...]]   (functions: sin cos tan atan exp log)
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/elementary.h"
#include "support/mpfr_reference.h"

namespace {

struct function_case {
    const char* name;
    elementary_fn fn;
    bool symmetric;
};

const function_case FUNCTIONS[] = {
    {"sin", elementary_fn::sin, true},  {"cos", elementary_fn::cos, true},
    {"tan", elementary_fn::tan, true},  {"atan", elementary_fn::atan, true},
    {"exp", elementary_fn::exp, false}, {"log", elementary_fn::log, false},
};

struct finding {
    uint32_t bits;
    soft_extended mine, reference;
};

void check(const function_case& f, unsigned threads) {
    const uint64_t end = f.symmetric ? (uint64_t{1} << 31) : (uint64_t{1} << 32);
    constexpr uint64_t CHUNK = 1 << 16;
    std::atomic<uint64_t> next{0};
    std::mutex lock;
    std::vector<finding> differences, hard_cases;
    auto work = [&] {
        mpfr_reference::extended_context reference;
        for (;;) {
            const uint64_t begin = next.fetch_add(CHUNK);
            if (begin >= end) return;
            for (uint64_t b = begin; b < begin + CHUNK && b < end; ++b) {
                const uint32_t bits = static_cast<uint32_t>(b);
                float x;
                std::memcpy(&x, &bits, sizeof x);
                bool hard = false;
                const soft_extended mine = elementary(f.fn, x, &hard);
                const soft_extended ref = reference.function(f.fn, x);
                const bool differs = !mpfr_reference::same(mine, ref);
                if (differs || hard) {
                    const std::lock_guard<std::mutex> guard(lock);
                    (differs ? differences : hard_cases).push_back({bits, mine, ref});
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    std::printf("%s: %" PRIu64 " arguments, %zu differences, %zu hard cases\n", f.name, end,
                differences.size(), hard_cases.size());
    for (const finding& d : differences)
        std::printf("  differs %s(0x%08" PRIx32 "): %04x %016" PRIx64 ", MPFR %04x %016" PRIx64
                    "\n",
                    f.name, d.bits, d.mine.sign_exponent(), d.mine.significand(),
                    d.reference.sign_exponent(), d.reference.significand());
    for (const finding& h : hard_cases)
        std::printf("  hard %s(0x%08" PRIx32 ") = %04x %016" PRIx64 "\n", f.name, h.bits,
                    h.mine.sign_exponent(), h.mine.significand());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 6;
    for (const function_case& f : FUNCTIONS) {
        bool wanted = argc <= 2;
        for (int i = 2; i < argc; ++i) wanted = wanted || std::string(argv[i]) == f.name;
        if (wanted) check(f, threads == 0 ? 1 : threads);
    }
    return 0;
}
