// The graphics screen as a sixel picture, with the screen's own palette.
#include "host/term/sixel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

uint8_t scale6(uint32_t v) {
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

// A colour register's component: sixel gives them in percent.
unsigned percent(uint8_t v) {
    return (v * 100u + 127u) / 255u;
}

// The first screen pixel of picture pixel i of n along a side of size screen pixels, and the
// pixel after the last.
void block_of(int i, int n, int size, int& first, int& end) {
    first = static_cast<int>(int64_t{i} * size / n);
    end = std::max(static_cast<int>(int64_t{i + 1} * size / n), first + 1);
}

// Appends "!count" and the sixel character, or the character count times when that is shorter.
void put_run(std::string& out, int count, char c) {
    if (count >= 4) {
        out += '!';
        out += std::to_string(count);
        out += c;
    } else {
        out.append(static_cast<size_t>(count), c);
    }
}

}  // namespace

void append_sixel(const display_state& d, const uint8_t* rgb, int width, int height,
                  std::string& out) {
    if (width <= 0 || height <= 0) return;
    // The registers: the palette's colours, as the screen's rendering scales them.
    std::array<uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        const uint32_t e = d.palette[i];
        colours[static_cast<size_t>(i)] = uint32_t{scale6(e & 0x3F)} << 16 |
                                          uint32_t{scale6((e >> 8) & 0x3F)} << 8 |
                                          scale6((e >> 16) & 0x3F);
    }
    auto register_of = [&](const uint8_t* p) {
        const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        int best = 0;
        long best_distance = -1;
        for (int i = 0; i < 16; ++i) {
            const uint32_t r = colours[static_cast<size_t>(i)];
            if (r == c) return i;
            long distance = 0;
            for (int shift : {16, 8, 0}) {
                const long delta =
                    static_cast<long>((c >> shift) & 0xFF) - static_cast<long>((r >> shift) & 0xFF);
                distance += delta * delta;
            }
            if (best_distance < 0 || distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        return best;
    };
    // Each screen pixel's register, then each picture pixel's.
    std::vector<uint8_t> screen(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<uint8_t>(register_of(rgb + i * 3));
    const uint8_t background = static_cast<uint8_t>(register_of(rgb));
    std::vector<int> x_first(static_cast<size_t>(width)), x_end(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        block_of(x, width, SCREEN_W, x_first[static_cast<size_t>(x)],
                 x_end[static_cast<size_t>(x)]);
    std::vector<uint8_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        int y_first = 0, y_end = 0;
        block_of(y, height, SCREEN_H, y_first, y_end);
        for (int x = 0; x < width; ++x) {
            uint8_t chosen = background;
            for (int sy = y_first; sy < y_end && chosen == background; ++sy)
                for (int sx = x_first[static_cast<size_t>(x)];
                     sx < x_end[static_cast<size_t>(x)] && chosen == background; ++sx)
                    chosen = screen[static_cast<size_t>(sy) * SCREEN_W + static_cast<size_t>(sx)];
            picture[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                chosen;
        }
    }

    // DCS q with pixel aspect 1:1, the raster size, and the 16 registers in RGB percent.
    char buf[64];
    std::snprintf(buf, sizeof buf, "\033P0;1;0q\"1;1;%d;%d", width, height);
    out += buf;
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = colours[static_cast<size_t>(i)];
        std::snprintf(buf, sizeof buf, "#%d;2;%u;%u;%u", i, percent(static_cast<uint8_t>(c >> 16)),
                      percent(static_cast<uint8_t>(c >> 8)), percent(static_cast<uint8_t>(c)));
        out += buf;
    }
    // Bands of six rows: for each colour in the band, its pixels as one row of sixel characters.
    std::vector<uint8_t> bits(static_cast<size_t>(width));
    for (int top = 0; top < height; top += 6) {
        const int rows = std::min(6, height - top);
        bool used[16] = {};
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x)
                used[picture[static_cast<size_t>(top + r) * static_cast<size_t>(width) +
                             static_cast<size_t>(x)]] = true;
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!used[c]) continue;
            std::fill(bits.begin(), bits.end(), 0);
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < width; ++x)
                    if (picture[static_cast<size_t>(top + r) * static_cast<size_t>(width) +
                                static_cast<size_t>(x)] == c)
                        bits[static_cast<size_t>(x)] |= static_cast<uint8_t>(1u << r);
            if (!first) out += '$';
            first = false;
            out += '#';
            out += std::to_string(c);
            int x = 0;
            while (x < width) {
                int run = 1;
                while (x + run < width &&
                       bits[static_cast<size_t>(x + run)] == bits[static_cast<size_t>(x)])
                    ++run;
                put_run(out, run, static_cast<char>('?' + bits[static_cast<size_t>(x)]));
                x += run;
            }
        }
        if (top + 6 < height) out += '-';  // none after the last: it would move the cursor down
    }
    out += "\033\\";
}
