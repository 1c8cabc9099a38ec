// Snapshot files of the emulated screen: a PNG picture and a UTF-8 text dump.
//
// Each file is written under a temporary name in the same folder and renamed when complete,
// so a failure never leaves a partial snapshot behind; a fatal signal removes the temporary file
// as well (endings.h).
//
// The screen has 16 colours, so a picture of it is written as indexed colour, 4 bits per pixel
// with a palette of the colours it shows, and compressed with zlib's fastest level: about a
// tenth of the time of true colour with libpng's default compression. A picture that shows more
// colours (a scaled one, whose edges are blended) is written in true colour.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "host/endings.h"
#include "host/screen_frame.h"
#include "host/sharp_scale.h"
#include "host/snapshot.h"
#include "machine/cp437.h"
#include "machine/font.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void (*snapshot_temp_hook)(const char* temp) = nullptr;

void pack_pixel_row_plain(const uint8_t* pixels, int count, uint8_t* out) {
    for (int x = 0; x < count; x += 2)
        *out++ = static_cast<uint8_t>((pixels[x] & 0x0F) << 4 | (pixels[x + 1] & 0x0F));
}

void pack_pixel_row(const uint8_t* pixels, int count, uint8_t* out) {
#if defined(__SSE2__)
    // 32 pixels at a time: in each 16-bit lane (left pixel low, right pixel high) the byte
    // (left << 4) | right, then the lanes packed to bytes.
    const __m128i low_nibble = _mm_set1_epi16(0x000F);
    const __m128i high_nibble = _mm_set1_epi16(0x00F0);
    int x = 0;
    for (; x + 32 <= count; x += 32, pixels += 32, out += 16) {
        __m128i pair[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
            pair[k] = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), high_nibble),
                                   _mm_and_si128(_mm_srli_epi16(v, 8), low_nibble));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pair[0], pair[1]));
    }
    pack_pixel_row_plain(pixels, count - x, out);
#else
    pack_pixel_row_plain(pixels, count, out);
#endif
}

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return "cannot write " + path + ": " + reason;
}

// The slot of the temporary file being written: a fatal signal removes it (see endings.h).
int temp_slot = -1;

void untrack_temp() {
    endings_drop_temp(temp_slot);
    temp_slot = -1;
}

// Creates a new, unique file next to path (mode 0666 less the umask), registered before it is
// made so that no moment is left in which a signal could leave it behind.
int open_temp(const std::string& path, std::string& temp, std::string& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
        untrack_temp();
        temp_slot = endings_add_temp(temp.c_str());
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        const int err = errno;
        untrack_temp();
        errno = err;
        if (errno != EEXIST) break;
    }
    const int err = errno;
    error = failure(path, std::strerror(err));
    errno = err;  // for the caller's own message
    return -1;
}

}  // namespace

// Writes data to a new file at path through a temporary file: the complete file or none.
bool write_whole_file(const std::string& path, const void* data, size_t size, std::string& error) {
    std::string temp;
    const int fd = open_temp(path, temp, error);
    if (fd < 0) return false;
    if (snapshot_temp_hook != nullptr) snapshot_temp_hook(temp.c_str());
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    int err = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(temp.c_str());
        untrack_temp();
        error = failure(path, std::strerror(err));
        return false;
    }
    untrack_temp();
    return true;
}

int probe_folder(const std::string& dir) {
    std::string temp, error;
    const int fd = open_temp(dir + "/.euler3d-probe", temp, error);
    if (fd < 0) return errno;
    if (snapshot_temp_hook != nullptr) snapshot_temp_hook(temp.c_str());
    ::close(fd);
    unlink(temp.c_str());
    untrack_temp();
    return 0;
}

namespace {

// --- PNG encoding into memory ----------------------------------------------------------------

struct png_output {
    std::vector<uint8_t>* bytes;
    char message[128];
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* out = static_cast<png_output*>(png_get_error_ptr(png));
    std::snprintf(out->message, sizeof out->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<png_output*>(png_get_io_ptr(png));
    try {
        out->bytes->insert(out->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void on_png_flush(png_structp) {}

// How the rows are coded.
struct png_layout {
    int width, height;
    int color_type;  // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    int bit_depth;   // 4 or 8
    int filter;      // PNG_FILTER_*
    int level;       // zlib level
    int strategy;    // zlib strategy
    const png_color* palette;
    int palette_size;
};

// Encodes rows (height pointers to packed rows in the layout's format) as a PNG into out.
// Nothing in this function may need a destructor: libpng leaves it by longjmp on an error.
bool encode_png(const png_layout& layout, const uint8_t* const* rows, std::vector<uint8_t>& out,
                std::string& reason) {
    png_output target{&out, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_png_error, on_png_warning);
    if (png == nullptr) {
        reason = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        reason = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        reason = target.message[0] != '\0' ? target.message : "PNG encoding failed";
        return false;
    }
    png_set_write_fn(png, &target, on_png_write, on_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bit_depth, layout.color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, layout.palette, layout.palette_size);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filter);
    png_set_compression_level(png, layout.level);
    png_set_compression_strategy(png, layout.strategy);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The screen's own 640 x 350 pixels as 8-bit RGB.
std::vector<uint8_t> screen_rgb(const display_state& d) {
    std::vector<uint8_t> rgb(static_cast<size_t>(SCREEN_W) * SCREEN_H * 3);
    display_render_rgb(d, rgb.data());
    return rgb;
}

// Maps each RGB pixel to an entry of a palette of at most 16 colours, packed two pixels a byte
// (the left one in the high half). False when the picture has more than 16 colours.
bool to_indexed(const uint8_t* rgb, int width, int height, std::vector<png_color>& palette,
                std::vector<uint8_t>& packed) {
    palette.clear();
    uint32_t colours[16];
    int count = 0;
    const size_t stride = (static_cast<size_t>(width) + 1) / 2;
    packed.assign(stride * static_cast<size_t>(height), 0);
    uint32_t last = ~0u;
    uint8_t last_index = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = rgb + static_cast<size_t>(y) * width * 3;
        uint8_t* row = &packed[static_cast<size_t>(y) * stride];
        for (int x = 0; x < width; ++x, p += 3) {
            const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            if (c != last) {
                int i = 0;
                while (i < count && colours[i] != c) ++i;
                if (i == count) {
                    if (count == 16) return false;
                    colours[count++] = c;
                }
                last = c;
                last_index = static_cast<uint8_t>(i);
            }
            row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? last_index << 4 : last_index);
        }
    }
    for (int i = 0; i < count; ++i)
        palette.push_back({static_cast<png_byte>(colours[i] >> 16),
                           static_cast<png_byte>(colours[i] >> 8),
                           static_cast<png_byte>(colours[i])});
    if (palette.empty()) palette.push_back({0, 0, 0});
    return true;
}

// The screen's own pixels as 4-bit palette indices, two a byte (the left one in the high half),
// and the palette: the 16 colours as display_render_rgb shows them.
void screen_indexed(const display_state& d, std::vector<uint8_t>& packed,
                    std::vector<png_color>& palette) {
    const uint32_t* source = d.mode == MODE_GRAPHICS ? d.palette : STANDARD_PALETTE;
    auto level = [](uint32_t v) { return static_cast<png_byte>((v * 255 + 31) / 63); };
    palette.resize(16);
    for (int i = 0; i < 16; ++i)
        palette[static_cast<size_t>(i)] = {level(source[i] & 0x3F), level((source[i] >> 8) & 0x3F),
                                           level((source[i] >> 16) & 0x3F)};
    constexpr size_t STRIDE = SCREEN_W / 2;
    packed.resize(STRIDE * SCREEN_H);
    if (d.mode == MODE_GRAPHICS) {
        for (int y = 0; y < SCREEN_H; ++y)
            pack_pixel_row(d.pixels[y], SCREEN_W, &packed[static_cast<size_t>(y) * STRIDE]);
        return;
    }
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int col = 0; col < TEXT_COLS; ++col) {
            const text_cell cell = d.cells[row][col];
            const uint8_t fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
            // Two pixels of the glyph, by their two bits, as one byte.
            const uint8_t pair[4] = {
                static_cast<uint8_t>(bg << 4 | bg), static_cast<uint8_t>(bg << 4 | fg),
                static_cast<uint8_t>(fg << 4 | bg), static_cast<uint8_t>(fg << 4 | fg)};
            for (int r = 0; r < CELL_H; ++r) {
                const uint8_t bits = FONT_8X14[cell.ch][r];
                uint8_t* out =
                    &packed[static_cast<size_t>(row * CELL_H + r) * STRIDE + col * CELL_W / 2];
                out[0] = pair[bits >> 6];
                out[1] = pair[(bits >> 4) & 3];
                out[2] = pair[(bits >> 2) & 3];
                out[3] = pair[bits & 3];
            }
        }
}

// Encodes a picture as PNG and writes it: indexed when a palette is given (packed 4-bit rows),
// else 8-bit RGB.
// With encoded given, the file's bytes are also left there.
bool write_png(const uint8_t* pixels, int width, int height, const std::vector<png_color>* palette,
               const std::string& path, std::string& error,
               std::vector<uint8_t>* encoded_file = nullptr) {
    std::vector<uint8_t> file;
    std::string reason;
    bool encoded = false;
    try {
        file.reserve(64 * 1024);
        std::vector<const uint8_t*> rows(static_cast<size_t>(height));
        const size_t stride = palette != nullptr ? (static_cast<size_t>(width) + 1) / 2
                                                 : static_cast<size_t>(width) * 3;
        for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = pixels + y * stride;
        // zlib's fastest level: as fast as run-length matching on these pictures, and smaller.
        // An indexed picture needs no filter; true colour gets the cheapest one.
        png_layout layout{
            width,   height, PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_SUB, 1, Z_DEFAULT_STRATEGY,
            nullptr, 0};
        if (palette != nullptr) {
            layout.color_type = PNG_COLOR_TYPE_PALETTE;
            layout.bit_depth = 4;
            layout.filter = PNG_FILTER_NONE;
            layout.palette = palette->data();
            layout.palette_size = static_cast<int>(palette->size());
        }
        encoded = encode_png(layout, rows.data(), file, reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    if (!encoded) {
        error = failure(path, reason);
        return false;
    }
    const bool written = write_whole_file(path, file.data(), file.size(), error);
    if (encoded_file != nullptr) encoded_file->swap(file);
    return written;
}

// Writes an RGB picture: indexed when it has at most 16 colours, else true colour.
bool write_rgb_png(const uint8_t* rgb, int width, int height, const std::string& path,
                   std::string& error) {
    std::vector<png_color> palette;
    std::vector<uint8_t> packed;
    if (to_indexed(rgb, width, height, palette, packed))
        return write_png(packed.data(), width, height, &palette, path, error);
    return write_png(rgb, width, height, nullptr, path, error);
}

}  // namespace

bool write_png_snapshot(const display_state& d, const std::string& path, std::string& error) {
    // The last picture and its file: a screen saved again unchanged (the ending's snapshot
    // repeats the last key read's, a script may read keys at a screen that does not change) is
    // written from the bytes already encoded, not compressed again.
    static std::vector<uint8_t> last_packed;
    static std::vector<png_color> last_palette;
    static std::vector<uint8_t> last_file;
    std::vector<uint8_t> packed;
    std::vector<png_color> palette;
    try {
        screen_indexed(d, packed, palette);
    } catch (const std::bad_alloc&) {
        error = failure(path, "out of memory");
        return false;
    }
    const auto same_colour = [](const png_color& a, const png_color& b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    if (!last_file.empty() && packed == last_packed &&
        std::equal(palette.begin(), palette.end(), last_palette.begin(), last_palette.end(),
                   same_colour))
        return write_whole_file(path, last_file.data(), last_file.size(), error);
    last_file.clear();
    if (!write_png(packed.data(), SCREEN_W, SCREEN_H, &palette, path, error, &last_file)) {
        last_file.clear();
        return false;
    }
    last_packed.swap(packed);
    last_palette.swap(palette);
    return true;
}

bool write_png_snapshot(const display_state& d, int width, int height, const std::string& path,
                        std::string& error) {
    if (width == SCREEN_W && height == SCREEN_H) return write_png_snapshot(d, path, error);
    if (width <= 0 || height <= 0 || width > SNAPSHOT_MAX_SIDE || height > SNAPSHOT_MAX_SIDE) {
        error = failure(path, "the picture size is out of range");
        return false;
    }
    const std::vector<uint8_t> rgb = screen_rgb(d);
    std::vector<uint32_t> src(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 |
                 rgb[i * 3 + 2];
    // The window's picture: the screen at 4:3 in the middle, black bars beside or above and below
    // it. A whole multiple of the screen's own size is its pixels enlarged, and fills the picture.
    shown_area area{0, 0, width, height};
    if (width % SCREEN_W != 0 || height % SCREEN_H != 0) area = fit_shown_area(width, height);
    sharp_scaler scaler;
    scaler.resize(SCREEN_W, SCREEN_H, area.w, area.h);
    std::vector<uint32_t> scaled(static_cast<size_t>(width) * static_cast<size_t>(height),
                                 0xFF000000u);
    int first = 0, last = 0;
    scaler.scale(src.data(), nullptr,
                 scaled.data() + static_cast<size_t>(area.y) * static_cast<size_t>(width) + area.x,
                 width, first, last);
    std::vector<uint8_t> out(scaled.size() * 3);
    for (size_t i = 0; i < scaled.size(); ++i) {
        out[i * 3] = static_cast<uint8_t>(scaled[i] >> 16);
        out[i * 3 + 1] = static_cast<uint8_t>(scaled[i] >> 8);
        out[i * 3 + 2] = static_cast<uint8_t>(scaled[i]);
    }
    return write_rgb_png(out.data(), width, height, path, error);
}

bool write_png_truecolor_snapshot(const display_state& d, const std::string& path,
                                  std::string& error) {
    const std::vector<uint8_t> rgb = screen_rgb(d);
    std::string temp;
    const int fd = open_temp(path, temp, error);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        error = failure(path, std::strerror(errno));
        close(fd);
        unlink(temp.c_str());
        untrack_temp();
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = SCREEN_W;
    image.height = SCREEN_H;
    image.format = PNG_FORMAT_RGB;
    const bool encoded =
        png_image_write_to_stdio(&image, f, 0, rgb.data(), SCREEN_W * 3, nullptr) != 0;
    if (!encoded) error = failure(path, image.message[0] ? image.message : "PNG encoding failed");
    png_image_free(&image);
    const bool write_failed = std::ferror(f) != 0;
    const int saved_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (encoded && (write_failed || !closed))
        error = failure(path, std::strerror(write_failed && saved_errno ? saved_errno : errno));
    if (!encoded || write_failed || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (encoded && !write_failed && closed) error = failure(path, std::strerror(errno));
        unlink(temp.c_str());
        untrack_temp();
        return false;
    }
    untrack_temp();
    return true;
}

bool write_text_snapshot(const display_state& d, const std::string& path, std::string& error) {
    const std::string text = text_dump(d);
    return write_whole_file(path, text.data(), text.size(), error);
}

std::string text_dump(const display_state& d) {
    std::string out;
    out.reserve(TEXT_ROWS * (TEXT_COLS * 3 + 1));
    for (const auto& row : d.cells) {
        for (const text_cell& cell : row) out += utf8_encode(cp437_to_unicode(cell.ch));
        out += '\n';
    }
    return out;
}
