/*
 * Turns the values a text clip carries into pieces of an ffmpeg filter string: quoted text, a
 * colour and a fontfile option. A font's slug becomes a few file names, looked for folder by
 * folder in the order font_folders gives, and the first hit is quoted into the option. Found files
 * are not remembered, so each lookup goes back to the environment and the disk.
 */
#include "render/text/support.hpp"

#include <cstdlib>

#include "platform/paths.hpp"
#include "platform/text_rules.hpp"
#include "render/plan/plan.hpp"  // three_decimals
#include "render/ustr.hpp"

namespace vorn::render {

namespace fs = std::filesystem;

// ffmpeg undoes the graph level first and the option level second, so the escapes go on in the
// opposite order. For a'b the first pass gives 'a'\''b' and the second \'a\'\\\'\'b\'.
std::string quote_filter_value(std::string_view text) {
    // Option level: one quoted token; an apostrophe closes the quote, is escaped, and reopens.
    std::string opt = "'";
    for (char c : text) {
        // The width measure skips NUL as well, so the measured and the drawn text agree.
        if (c == '\0') continue;
        if (c == '\'')
            opt += "'\\''";
        else
            opt += c;
    }
    opt += '\'';
    // Graph level: every character the graph parser acts on is escaped.
    std::string out;
    out.reserve(opt.size() * 2);
    for (char c : opt) {
        switch (c) {
            case '\\':
            case '\'':
            case '[':
            case ']':
            case ',':
            case ';': out += '\\'; [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

std::string css_color_to_ffmpeg(std::string_view value, std::string_view fallback) {
    auto v = trim_unicode(value);
    // Only #RRGGBB and #RRGGBBAA are read; a short form such as #fff or a colour name gives the
    // fallback.
    if (v.empty() || v[0] != '#' || (v.size() != 7 && v.size() != 9)) return std::string(fallback);
    auto rgb = v.substr(1, 6);
    for (char c : rgb)
        if (platform::hex_digit_value(c) < 0) return std::string(fallback);
    if (v.size() == 7) return "0x" + std::string(rgb);
    auto aa = v.substr(7, 2);
    // Alpha digits that can't be read leave the colour opaque. For #00000080 the alpha is 128 /
    // 255, about 0.502.
    int alpha = 255;
    int h0 = platform::hex_digit_value(aa[0]), h1 = platform::hex_digit_value(aa[1]);
    if (h0 >= 0 && h1 >= 0)
        alpha = h0 * 16 + h1;
    else if (aa[0] == '+' && h1 >= 0)
        alpha = h1;
    return "0x" + std::string(rgb) + "@" + three_decimals(static_cast<float>(alpha) / 255.0f);
}

// The order is the precedence: a font in an earlier folder hides one of the same name further
// down. Folders need not exist.
std::vector<FontFolder> font_folders() {
    std::vector<FontFolder> out;
    if (const char* d = std::getenv("VORN_FONTS_DIR")) out.push_back({fs::path(d), false});
    if (auto p = platform::program_dir(); !p.empty()) {
        out.push_back({p / "fonts", false});
        // An installed program keeps its fonts under share/, beside bin/.
        out.push_back({p / ".." / "share" / "vorn-studio" / "fonts", false});
    }
    if (auto d = platform::data_dir()) out.push_back({*d / "fonts", false});
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) {
        out.push_back({cwd / "fonts", false});
        out.push_back({cwd / "assets" / "fonts", false});
    }
    if (auto home = platform::env("HOME")) {
        fs::path h(*home);
        if (auto x = platform::env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute())
            out.push_back({fs::path(*x) / "fonts", true});
        out.push_back({h / ".local" / "share" / "fonts", true});
        out.push_back({h / ".fonts", true});
    }
    out.push_back({"/usr/local/share/fonts", true});
    out.push_back({"/usr/share/fonts", true});
    return out;
}

namespace {

std::optional<fs::path> regular_file(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

// Looks for one of `names` in `dir` and its sub-folders (breadth first, a few levels deep).
std::optional<fs::path> find_in_tree(const fs::path& root, const std::vector<std::string>& names) {
    // Going level by level lets a file nearer the root win. Depths 0 to 3 are searched: root/a/b/c
    // is, root/a/b/c/d is not.
    std::vector<fs::path> level{root};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<fs::path> next;
        for (const auto& dir : level) {
            for (const auto& n : names)
                if (auto f = regular_file(dir / n)) return f;
            std::error_code ec;
            fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code ec2;
                // Linked folders are not entered, so a link back to a parent can't repeat the
                // walk.
                if (it->is_directory(ec2) && !it->is_symlink(ec2)) next.push_back(it->path());
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_font_file(std::string_view slug) {
    std::string s(trim_unicode(slug));
    if (s.empty()) return std::nullopt;
    // The slug becomes part of a path, so whatever could lead out of the font folder is refused.
    if (s.find('/') != std::string::npos || s.find('\\') != std::string::npos || s.find("..") != std::string::npos ||
        s.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> names;
    // Within one folder a ttf wins over an otf.
    for (const char* ext : {"ttf", "otf", "TTF", "OTF"}) names.push_back(s + "." + ext);
    for (const auto& folder : font_folders()) {
        if (folder.recursive) {
            if (auto f = find_in_tree(folder.path, names)) return f;
        } else {
            for (const auto& n : names)
                if (auto f = regular_file(folder.path / n)) return f;
        }
    }
    return std::nullopt;
}

std::string fontfile_option(std::string_view slug) {
    auto f = find_font_file(slug);
    return f ? fontfile_option_for(*f) : std::string();
}

std::string fontfile_option_for(const fs::path& file) {
    std::string text = file.string();
    // On an empty option text_timing drops the font too, so the text is measured in the default
    // face that draws it.
    if (!valid_utf8(text)) return {};
    return ":fontfile=" + quote_filter_value(text);
}

}  // namespace vorn::render
