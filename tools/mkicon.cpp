// mkicon: the program's icon, cut from a snapshot of its own default plot.
//
//   mkicon <snapshot.png> <out.png> <size> <x> <y> <width> <height>
//
// Takes the rectangle (x, y, width, height) of the 640 x 350 screen, whose pixels were shown
// 480/350 times as tall as wide, and averages it down to a size x size picture: each output
// pixel is the mean of the screen area it covers (fractions of pixels counted by their part),
// brightened so that the plot's scattered dots stay visible at icon size.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "mkicon: %s\n", what.c_str());
    std::exit(1);
}

int number(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 10000) fail(std::string("bad number ") + text);
    return static_cast<int>(v);
}

// The part of the pixel [p, p + 1) inside [a, b).
double overlap(int p, double a, double b) {
    return std::max(0.0, std::min(b, p + 1.0) - std::max(a, static_cast<double>(p)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) fail("usage: mkicon <snapshot.png> <out.png> <size> <x> <y> <width> <height>");
    const int size = number(argv[3]);
    const int x0 = number(argv[4]);
    const int y0 = number(argv[5]);
    const int w = number(argv[6]);
    const int h = number(argv[7]);

    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&in, argv[1]) == 0)
        fail(argv[1] + std::string(": ") + in.message);
    in.format = PNG_FORMAT_RGB;
    std::vector<png_byte> screen(PNG_IMAGE_SIZE(in));
    if (png_image_finish_read(&in, nullptr, screen.data(), 0, nullptr) == 0)
        fail(argv[1] + std::string(": ") + in.message);
    const int sw = static_cast<int>(in.width);
    const int sh = static_cast<int>(in.height);
    if (size == 0 || w == 0 || h == 0 || x0 + w > sw || y0 + h > sh)
        fail("the rectangle is not inside the " + std::to_string(sw) + " x " + std::to_string(sh) +
             " snapshot");

    constexpr double GAIN = 2.5;
    std::vector<png_byte> icon(static_cast<size_t>(size) * size * 3);
    const double step_x = static_cast<double>(w) / size;
    const double step_y = static_cast<double>(h) / size;
    for (int j = 0; j < size; ++j) {
        const double a_y = y0 + j * step_y;
        const double b_y = a_y + step_y;
        for (int i = 0; i < size; ++i) {
            const double a_x = x0 + i * step_x;
            const double b_x = a_x + step_x;
            double sum[3] = {0, 0, 0};
            for (int py = static_cast<int>(a_y); py < b_y && py < sh; ++py) {
                const double wy = overlap(py, a_y, b_y);
                for (int px = static_cast<int>(a_x); px < b_x && px < sw; ++px) {
                    const double weight = wy * overlap(px, a_x, b_x);
                    const png_byte* rgb = &screen[(static_cast<size_t>(py) * sw + px) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += weight * rgb[c];
                }
            }
            for (int c = 0; c < 3; ++c) {
                const double mean = sum[c] / (step_x * step_y);
                icon[(static_cast<size_t>(j) * size + i) * 3 + c] =
                    static_cast<png_byte>(std::lround(std::min(255.0, mean * GAIN)));
            }
        }
    }

    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = static_cast<png_uint_32>(size);
    out.height = static_cast<png_uint_32>(size);
    out.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&out, argv[2], 0, icon.data(), 0, nullptr) == 0)
        fail(argv[2] + std::string(": ") + out.message);
    return 0;
}
