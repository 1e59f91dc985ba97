#include "render/text/measure.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <tuple>
#include <mutex>
#include <string>
#include <utility>

namespace vorn::render {

namespace fs = std::filesystem;

namespace {

struct FontRef {
    std::string path;
    int index = 0;
    bool operator<(const FontRef& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
};

// fontconfig's answer for drawtext's default request: the pattern "default" with the family
// "Sans", substituted and matched as drawtext does.
std::optional<FontRef> match_default_font() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<FontRef> out;
    if (FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("default"))) {
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("Sans"));
        FcDefaultSubstitute(pat);
        if (FcConfigSubstitute(config, pat, FcMatchPattern)) {
            FcResult result = FcResultMatch;
            if (FcPattern* best = FcFontMatch(config, pat, &result)) {
                FcChar8* file = nullptr;
                int index = 0;
                if (result == FcResultMatch && FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch && file) {
                    FcPatternGetInteger(best, FC_INDEX, 0, &index);
                    out = FontRef{reinterpret_cast<const char*>(file), index};
                }
                FcPatternDestroy(best);
            }
        }
        FcPatternDestroy(pat);
    }
    FcConfigDestroy(config);
    return out;
}

const std::optional<FontRef>& default_font() {
    static const std::optional<FontRef> f = match_default_font();
    return f;
}

// One FreeType library and the faces opened so far, shared by every plan (under `mu`).
struct Faces {
    std::mutex mu;
    FT_Library lib = nullptr;
    bool tried = false;
    std::map<FontRef, FT_Face> open;  // a null face: the file could not be read

    FT_Face face(const FontRef& ref) {
        if (!tried) {
            tried = true;
            if (FT_Init_FreeType(&lib)) lib = nullptr;
        }
        if (!lib) return nullptr;
        auto it = open.find(ref);
        if (it != open.end()) return it->second;
        FT_Face f = nullptr;
        if (FT_New_Face(lib, ref.path.c_str(), ref.index, &f)) f = nullptr;
        open.emplace(ref, f);
        return f;
    }
};

Faces& faces() {
    static Faces* f = new Faces;  // left open for the life of the process
    return *f;
}

// One code point from UTF-8; bytes that are no character count as U+FFFD.
char32_t next_code(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t c = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return c;
}

bool is_newline(char32_t c) { return c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The layout of drawtext: whole-pixel hinted advances, kerning asked for with the character
// codes themselves (as drawtext asks), tabs to four spaces' stops, lines broken at line feeds,
// carriage returns, form and vertical feeds (a CR LF pair is one break).
std::optional<std::uint32_t> width_in(FT_Face face, std::string_view text, std::uint32_t size) {
    if (FT_Set_Pixel_Sizes(face, 0, size)) return std::nullopt;
    auto advance = [&](char32_t c) -> long {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT)) return 0;
        return face->glyph->advance.x >> 6;
    };
    long tab = 4 * advance(' ');
    bool kerning = FT_HAS_KERNING(face);
    long x = 0, widest = 0;
    char32_t prev_code = 0, prev_glyph = 0;  // drawtext keeps its previous glyph across line breaks
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code(text, i);
        if (c == 0) continue;  // never reaches drawtext (the quoting drops it)
        if (prev_code == '\r' && c == '\n') continue;
        prev_code = c;
        if (is_newline(c)) {
            widest = std::max(widest, x);
            x = 0;
            continue;
        }
        if (kerning && prev_glyph && c) {
            FT_Vector delta{};
            if (!FT_Get_Kerning(face, prev_glyph, c, FT_KERNING_DEFAULT, &delta)) x += delta.x >> 6;
        }
        prev_glyph = c;
        if (c == '\t')
            x = tab > 0 ? (x / tab + 1) * tab : x;
        else
            x += advance(c);
    }
    return static_cast<std::uint32_t>(std::max<long>(0, std::max(widest, x)));
}

}  // namespace

bool font_file_opens(const std::filesystem::path& font_file) {
    auto& f = faces();
    std::lock_guard lk(f.mu);
    return f.face(FontRef{font_file.string(), 0}) != nullptr;
}


std::optional<fs::path> drawtext_default_font() {
    const auto& f = default_font();
    if (!f) return std::nullopt;
    return fs::path(f->path);
}

namespace {

// The face drawtext draws `font_file` in (under the faces' lock): the file's, else the default.
FT_Face drawtext_face(Faces& F, const std::optional<fs::path>& font_file) {
    FT_Face face = nullptr;
    if (font_file) face = F.face({font_file->string(), 0});
    if (!face && default_font()) face = F.face(*default_font());
    return face;
}

}  // namespace

std::optional<std::uint32_t> drawtext_text_width(const std::optional<fs::path>& font_file, std::string_view text,
                                                 std::uint32_t size) {
    auto& F = faces();
    std::lock_guard lk(F.mu);
    FT_Face face = drawtext_face(F, font_file);
    if (!face) return std::nullopt;
    return width_in(face, text, size);
}

std::optional<FontLine> drawtext_font_line(const std::optional<fs::path>& font_file, std::uint32_t size) {
    auto& F = faces();
    std::lock_guard lk(F.mu);
    FT_Face face = drawtext_face(F, font_file);
    if (!face || FT_Set_Pixel_Sizes(face, 0, size)) return std::nullopt;
    // 26.6 fixed point; FreeType rounds a scalable face's outward already, a bitmap face's may not be.
    auto px = [](FT_Pos v) { return static_cast<std::uint32_t>(std::max<FT_Pos>(0, (v + 63) / 64)); };
    return FontLine{px(face->size->metrics.ascender), px(-face->size->metrics.descender)};
}

std::uint32_t drawtext_line_count(std::string_view text) {
    std::uint32_t n = 1;
    char32_t prev = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code(text, i);
        if (c == 0) continue;
        if (!(prev == '\r' && c == '\n') && is_newline(c)) ++n;
        prev = c;
    }
    return n;
}

std::uint32_t fit_text_size(std::uint32_t start, std::uint32_t floor, const std::function<double(std::uint32_t)>& width,
                            const std::function<double(std::uint32_t)>& room) {
    auto fits = [&](std::uint32_t s) { return width(s) <= room(s); };
    if (start <= floor || fits(start)) return start;
    // Widths grow with the size: halve the span between a size known to be too wide and the floor.
    std::uint32_t lo = floor, hi = start;
    while (hi - lo > 1) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace vorn::render
