// Sharp scaling of the 640 x 350 screen to any size: each pixel is first enlarged by whole
// factors (nearest pixel), the result is then fitted with linear filtering. Pixels stay sharp;
// only the edges between them are blended, by at most one output pixel. Where the output size is
// a whole multiple of the screen's, the result is exactly the enlarged screen.
#pragma once

#include <cstdint>
#include <vector>

class sharp_scaler {
  public:
    // Source of src_w x src_h pixels to an output of out_w x out_h pixels.
    void resize(int src_w, int src_h, int out_w, int out_h);
    int out_width() const { return out_w_; }
    int out_height() const { return out_h_; }

    // Scales the source rows marked in dirty (src_h flags; nullptr: every row) into out, whose
    // rows are out_stride pixels apart. Pixels are 0xAARRGGBB. Sets [first, last) to the output
    // rows written; first == last when none.
    void scale(const uint32_t* src, const uint8_t* dirty, uint32_t* out, int out_stride, int& first,
               int& last);

  private:
    // For one output pixel along an axis: the two source pixels it blends and the weight of the
    // second, 0..256.
    struct tap {
        int a, b;
        uint32_t w;
    };
    static std::vector<tap> taps(int src, int out);

    int src_w_ = 0, src_h_ = 0, out_w_ = 0, out_h_ = 0;
    std::vector<tap> cols_, rows_;
    std::vector<uint32_t> lines_;  // each source row scaled across, out_w_ pixels
};

// The blend of two 0xAARRGGBB colours, weight w of b in 0..256.
inline uint32_t blend_pixel(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t v = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t g = (((a & 0x0000FF00u) * v + (b & 0x0000FF00u) * w) >> 8) & 0x0000FF00u;
    return 0xFF000000u | rb | g;
}
