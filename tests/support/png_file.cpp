// PNG files read back with libpng.
#include "support/png_file.h"

#include <png.h>

#include <cstring>

// Reads the header, then the pixels; a header that cannot be read returns early with ok still
// false.
png_file read_png(const std::filesystem::path& path) {
    png_file f;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return f;
    f.width = image.width;
    f.height = image.height;
    f.format = image.format;
    // Replaces the file's own format, saved above, and makes PNG_IMAGE_SIZE count three bytes a
    // pixel.
    image.format = PNG_FORMAT_RGB;
    f.rgb.resize(PNG_IMAGE_SIZE(image));
    f.ok = png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return f;
}
