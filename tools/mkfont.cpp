// mkfont: turns the installed Terminus 8x14 fonts into the C++ table FONT_8X14.
//
//   mkfont <font.pcf.gz> <console.psf.gz> <out.cpp>
//
// The PCF font (code page 437 encoding) gives every glyph it has; the two it lacks (0x07 bullet
// and 0x0E beamed eighth notes) come from the console font by their Unicode code points, or are
// drawn here when that font lacks them too. Anything unexpected about the fonts stops the build
// with a message, so a wrong font never turns into a silently wrong screen.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H
#include <strings.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int W = 8;
constexpr int H = 14;

using glyph = uint8_t[H];

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "mkfont: %s\n", what.c_str());
    std::exit(1);
}

std::string ft_error(FT_Error e) {
    if (e == FT_Err_Unknown_File_Format) return "not a font format FreeType reads";
    const char* s = FT_Error_String(e);
    return s ? s : "FreeType error " + std::to_string(e);
}

// Loads every glyph of the PCF font into font[]; has[c] tells which codes it has.
void load_pcf(const char* path, glyph* font, bool* has) {
    FT_Library lib;
    FT_Error e = FT_Init_FreeType(&lib);
    if (e) fail("cannot start FreeType: " + ft_error(e));
    FT_Face face;
    e = FT_New_Face(lib, path, 0, &face);
    if (e) fail(std::string(path) + ": cannot open as a font: " + ft_error(e));
    const std::string where = std::string(path) + ": ";

    const char* registry = nullptr;
    const char* encoding = nullptr;
    if (FT_Get_BDF_Charset_ID(face, &encoding, &registry) || !registry || !encoding)
        fail(where + "not a bitmap font with a charset (expected a PCF font)");
    if (strcasecmp(registry, "IBM") != 0 ||
        (strcasecmp(encoding, "437") != 0 && strcasecmp(encoding, "CP437") != 0))
        fail(where + "charset is " + registry + "-" + encoding + ", expected IBM-CP437");
    if (face->num_charmaps < 1) fail(where + "has no character map");
    // The font's own (only) charmap: its char codes are the code page 437 codes.
    e = FT_Set_Charmap(face, face->charmaps[0]);
    if (e) fail(where + "cannot select its character map: " + ft_error(e));

    if (face->num_fixed_sizes < 1) fail(where + "has no bitmap strike");
    if (face->available_sizes[0].width != W || face->available_sizes[0].height != H)
        fail(where + "cell is " + std::to_string(face->available_sizes[0].width) + " x " +
             std::to_string(face->available_sizes[0].height) + ", expected 8 x 14");
    e = FT_Select_Size(face, 0);
    if (e) fail(where + "cannot select its size: " + ft_error(e));
    const long ascent = face->size->metrics.ascender >> 6;
    const long descent = -(face->size->metrics.descender >> 6);
    if (ascent <= 0 || ascent + descent != H)
        fail(where + "ascent " + std::to_string(ascent) + " + descent " + std::to_string(descent) +
             " is not the cell height 14");

    for (int c = 0; c < 256; ++c) {
        std::memset(font[c], 0, H);
        has[c] = false;
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        if (index == 0) continue;
        e = FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO);
        if (e) fail(where + "cannot load glyph " + std::to_string(c) + ": " + ft_error(e));
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        const std::string glyph_where = where + "glyph " + std::to_string(c) + ": ";
        if (b.pixel_mode != FT_PIXEL_MODE_MONO) fail(glyph_where + "is not monochrome");
        if ((g->advance.x >> 6) != W)
            fail(glyph_where + "advance " + std::to_string(g->advance.x >> 6) + ", expected 8");
        // Place the bitmap in the cell: its top row lies bitmap_top rows above the baseline,
        // and the baseline lies `ascent` rows below the top of the cell.
        const long top = ascent - g->bitmap_top;
        const long left = g->bitmap_left;
        if (left < 0 || top < 0 || left + static_cast<long>(b.width) > W ||
            top + static_cast<long>(b.rows) > H)
            fail(glyph_where + "bitmap " + std::to_string(b.width) + " x " +
                 std::to_string(b.rows) + " at (" + std::to_string(left) + ", " +
                 std::to_string(top) + ") does not fit the 8 x 14 cell");
        for (unsigned r = 0; r < b.rows; ++r) {
            const unsigned char* row = b.buffer + static_cast<long>(r) * b.pitch;
            for (unsigned x = 0; x < b.width; ++x)
                if (row[x / 8] & (0x80 >> (x % 8)))
                    font[c][top + r] |= static_cast<uint8_t>(0x80 >> (left + x));
        }
        has[c] = true;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

std::vector<uint8_t> gunzip(const char* path) {
    gzFile f = gzopen(path, "rb");
    if (!f) fail(std::string(path) + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    for (;;) {
        const int n = gzread(f, buf, sizeof buf);
        if (n < 0) {
            int zerr = 0;
            const std::string msg = gzerror(f, &zerr);
            gzclose(f);
            fail(std::string(path) + ": cannot decompress: " + msg);
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    gzclose(f);
    return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Decodes one UTF-8 sequence at d[i]; returns false at a malformed one.
bool utf8_next(const std::vector<uint8_t>& d, size_t& i, size_t end, char32_t& cp) {
    const uint8_t b = d[i];
    int extra = 0;
    if (b < 0x80) {
        cp = b;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (i + 1 + extra > end) return false;
    for (int k = 1; k <= extra; ++k) {
        if ((d[i + k] & 0xC0) != 0x80) return false;
        cp = cp << 6 | (d[i + k] & 0x3F);
    }
    i += 1 + extra;
    return true;
}

// The glyphs of the PSF console font (PSF1 or PSF2) and, for each, the Unicode code points
// its table gives it on their own (multi-code-point sequences are skipped).
struct psf_font {
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<std::vector<char32_t>> unicode;
};

psf_font load_psf(const char* path) {
    const std::vector<uint8_t> d = gunzip(path);
    const std::string where = std::string(path) + ": ";
    psf_font f;
    size_t count = 0, height = 0, width = 0, glyphs_at = 0, charsize = 0;
    bool has_table = false, psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 0x01) ? 512 : 256;
        has_table = (d[2] & 0x06) != 0;
        charsize = height = d[3];
        width = 8;
        glyphs_at = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        glyphs_at = le32(d, 8);
        has_table = (le32(d, 12) & 1) != 0;
        count = le32(d, 16);
        charsize = le32(d, 20);
        height = le32(d, 24);
        width = le32(d, 28);
    } else {
        fail(where + "not a PSF1 or PSF2 console font");
    }
    if (width != W || height != H || charsize != H)
        fail(where + "glyphs are " + std::to_string(width) + " x " + std::to_string(height) +
             ", expected 8 x 14");
    if (!has_table) fail(where + "has no Unicode table");
    if (glyphs_at > d.size() || count > (d.size() - glyphs_at) / charsize)
        fail(where + "file is shorter than its glyphs");
    for (size_t g = 0; g < count; ++g)
        f.glyphs.emplace_back(d.begin() + static_cast<long>(glyphs_at + g * charsize),
                              d.begin() + static_cast<long>(glyphs_at + (g + 1) * charsize));
    f.unicode.resize(count);

    size_t i = glyphs_at + count * charsize;
    for (size_t g = 0; g < count; ++g) {
        bool in_sequence = false;  // after the sequence marker, entries are multi-code-point
        for (;;) {
            if (psf2) {
                if (i >= d.size()) fail(where + "Unicode table ends early");
                if (d[i] == 0xFF) {
                    ++i;
                    break;
                }
                if (d[i] == 0xFE) {
                    in_sequence = true;
                    ++i;
                    continue;
                }
                char32_t cp;
                if (!utf8_next(d, i, d.size(), cp)) fail(where + "bad UTF-8 in Unicode table");
                if (!in_sequence) f.unicode[g].push_back(cp);
            } else {
                if (i + 2 > d.size()) fail(where + "Unicode table ends early");
                const uint16_t u = static_cast<uint16_t>(d[i] | d[i + 1] << 8);
                i += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
                if (!in_sequence) f.unicode[g].push_back(u);
            }
        }
    }
    return f;
}

bool from_psf(const psf_font& f, char32_t cp, glyph& out) {
    for (size_t g = 0; g < f.glyphs.size(); ++g)
        for (char32_t u : f.unicode[g])
            if (u == cp) {
                std::memcpy(out, f.glyphs[g].data(), H);
                return true;
            }
    return false;
}

// Hand-drawn stand-ins, used only when the console font lacks the code point.
constexpr glyph BULLET = {0, 0, 0, 0, 0, 0x18, 0x3C, 0x3C, 0x18, 0, 0, 0, 0, 0};
constexpr glyph BEAMED_NOTES = {0,    0,    0x3F, 0x3F, 0x21, 0x21, 0x21,
                                0x21, 0x21, 0x27, 0xE7, 0xE0, 0,    0};

void write_table(const char* path, const glyph* font) {
    // Written under a temporary name and renamed, so a failed run leaves no half table behind.
    const std::string tmp = std::string(path) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out) fail(tmp + ": cannot create: " + std::strerror(errno));
    std::fprintf(out,
                 "// Generated by mkfont from the Terminus font (SIL Open Font License 1.1, see\n"
                 "// LICENSES/Terminus-OFL-1.1.txt). Do not edit.\n"
                 "#include \"machine/font.h\"\n\n"
                 "const uint8_t FONT_8X14[256][14] = {\n");
    for (int c = 0; c < 256; ++c) {
        std::fprintf(out, "    {");
        for (int r = 0; r < H; ++r)
            std::fprintf(out, "0x%02X%s", font[c][r], r + 1 < H ? ", " : "");
        std::fprintf(out, "},  // 0x%02X\n", c);
    }
    std::fprintf(out, "};\n");
    if (std::ferror(out) || std::fclose(out) != 0) {
        std::remove(tmp.c_str());
        fail(tmp + ": cannot write: " + std::strerror(errno));
    }
    if (std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        fail(std::string(path) + ": cannot create: " + std::strerror(errno));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkfont <font.pcf.gz> <console.psf.gz> <out.cpp>\n");
        return 2;
    }
    static glyph font[256];
    bool has[256];
    load_pcf(argv[1], font, has);

    // Code 0 (NUL) shows as a blank cell on a PC; the font puts its missing-glyph box there.
    std::memset(font[0], 0, H);
    has[0] = true;
    const psf_font psf = load_psf(argv[2]);
    const struct {
        int code;
        char32_t cp;
        const glyph& fallback;
    } extras[] = {{0x07, 0x2022, BULLET}, {0x0E, 0x266B, BEAMED_NOTES}};
    for (const auto& x : extras) {
        if (has[x.code]) continue;
        if (!from_psf(psf, x.cp, font[x.code])) std::memcpy(font[x.code], x.fallback, H);
        has[x.code] = true;
    }
    std::string missing;
    for (int c = 0; c < 256; ++c)
        if (!has[c]) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02X", c);
            missing += hex;
        }
    if (!missing.empty()) fail(std::string(argv[1]) + ": glyphs missing for codes" + missing);
    write_table(argv[3], font);
    return 0;
}
