// Snapshot files of the emulated screen: a PNG picture and a UTF-8 text dump.
//
// Each file is written under a temporary name in the same folder and renamed when complete,
// so a failure never leaves a partial snapshot behind.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/headless/headless.h"

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return "cannot write " + path + ": " + reason;
}

// Creates a new, unique file next to path (mode 0666 less the umask).
FILE* open_temp(const std::string& path, std::string& temp, std::string& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FILE* f = fdopen(fd, "wb");
            if (f) return f;
            error = failure(path, std::strerror(errno));
            close(fd);
            unlink(temp.c_str());
            return nullptr;
        }
        if (errno != EEXIST) break;
    }
    error = failure(path, std::strerror(errno));
    return nullptr;
}

// Closes f and moves temp to path; on any failure removes temp and sets error.
bool finish(FILE* f, const std::string& temp, const std::string& path, std::string& error) {
    const bool write_failed = std::ferror(f) != 0;
    const int saved_errno = errno;
    if (std::fclose(f) != 0 || write_failed) {
        error =
            failure(path, std::strerror(write_failed ? (saved_errno ? saved_errno : EIO) : errno));
        unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = failure(path, std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool write_png_snapshot(const display_state& d, const std::string& path, std::string& error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(SCREEN_W) * SCREEN_H * 3);
    display_render_rgb(d, rgb.data());

    std::string temp;
    FILE* f = open_temp(path, temp, error);
    if (!f) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = SCREEN_W;
    image.height = SCREEN_H;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_stdio(&image, f, 0, rgb.data(), SCREEN_W * 3, nullptr)) {
        error = failure(path, image.message[0] ? image.message : "PNG encoding failed");
        png_image_free(&image);
        std::fclose(f);
        unlink(temp.c_str());
        return false;
    }
    png_image_free(&image);
    return finish(f, temp, path, error);
}

bool write_text_snapshot(const display_state& d, const std::string& path, std::string& error) {
    const std::string text = text_dump(d);
    std::string temp;
    FILE* f = open_temp(path, temp, error);
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return finish(f, temp, path, error);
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
