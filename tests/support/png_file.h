// PNG files read back with libpng, for tests of the pictures the program writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

struct png_file {
    bool ok = false;
    uint32_t width = 0, height = 0, format = 0;  // format: libpng's, as the file holds it
    std::vector<uint8_t> rgb;                    // the decoded pixels, 8-bit RGB
    std::array<uint8_t, 3> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The whole file decoded; ok is false when it is no complete PNG.
png_file read_png(const std::filesystem::path& path);
