// Sharp scaling: whole-factor enlargement, then a linear fit that blends only pixel edges.
#include "host/sharp_scale.h"

#include <algorithm>
#include <cstring>

std::vector<sharp_scaler::tap> sharp_scaler::taps(int src, int out) {
    std::vector<tap> t(static_cast<size_t>(std::max(out, 0)));
    if (src <= 0 || out <= 0) return t;
    // The whole factor of the enlargement: the smallest that is at least as large as the output.
    const long k = std::max<long>(1, (out + src - 1) / src);
    const long big = src * k;  // pixels of the enlarged screen
    for (int i = 0; i < out; ++i) {
        // The centre of output pixel i in the enlarged screen's pixel centres:
        // u = (i + 1/2) * big / out - 1/2, as the fraction num / (2 * out).
        const long num = (2L * i + 1) * big - out;
        const long den = 2L * out;
        long t0 = num / den;
        long frac = num % den;
        if (t0 >= big - 1) {
            t0 = big - 1;
            frac = 0;
        }
        const int a = static_cast<int>(t0 / k);
        const int b = static_cast<int>((t0 + 1) / k);
        uint32_t w = a == b ? 0 : static_cast<uint32_t>((frac * 256 + den / 2) / den);
        t[static_cast<size_t>(i)] = {a, w == 0 ? a : b, w};
    }
    return t;
}

void sharp_scaler::resize(int src_w, int src_h, int out_w, int out_h) {
    src_w_ = src_w;
    src_h_ = src_h;
    out_w_ = std::max(out_w, 0);
    out_h_ = std::max(out_h, 0);
    cols_ = taps(src_w_, out_w_);
    rows_ = taps(src_h_, out_h_);
    lines_.assign(static_cast<size_t>(src_h_) * static_cast<size_t>(out_w_), 0);
}

void sharp_scaler::scale(const uint32_t* src, const uint8_t* dirty, uint32_t* out, int out_stride,
                         int& first, int& last) {
    first = last = 0;
    if (out_w_ == 0 || out_h_ == 0) return;
    for (int r = 0; r < src_h_; ++r) {
        if (dirty != nullptr && dirty[r] == 0) continue;
        const uint32_t* s = src + static_cast<size_t>(r) * src_w_;
        uint32_t* line = &lines_[static_cast<size_t>(r) * out_w_];
        for (int x = 0; x < out_w_; ++x) {
            const tap& c = cols_[static_cast<size_t>(x)];
            line[x] = c.w == 0 ? s[c.a] : blend_pixel(s[c.a], s[c.b], c.w);
        }
    }
    bool any = false;
    for (int y = 0; y < out_h_; ++y) {
        const tap& t = rows_[static_cast<size_t>(y)];
        if (dirty != nullptr && dirty[t.a] == 0 && dirty[t.b] == 0) continue;
        const uint32_t* la = &lines_[static_cast<size_t>(t.a) * out_w_];
        uint32_t* o = out + static_cast<size_t>(y) * out_stride;
        if (t.w == 0) {
            std::memcpy(o, la, static_cast<size_t>(out_w_) * sizeof(uint32_t));
        } else {
            const uint32_t* lb = &lines_[static_cast<size_t>(t.b) * out_w_];
            for (int x = 0; x < out_w_; ++x) o[x] = blend_pixel(la[x], lb[x], t.w);
        }
        if (!any) first = y;
        any = true;
        last = y + 1;
    }
}
