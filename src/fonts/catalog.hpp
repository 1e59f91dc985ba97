#pragma once
// The font catalog of the text tools: the backend's "/fonts" answer, cached for the process,
// with a built-in list standing in when the backend can't be had.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"
#include "platform/result.hpp"

namespace vorn::fonts {

struct FontEntry {
    std::string slug;
    std::string name;
    std::string category;
    std::string weight;
    std::optional<std::string> sample;  // left out when written if none

    bool operator==(const FontEntry&) const = default;
};

struct FontCatalog {
    std::vector<FontEntry> fonts;
    std::string default_slug;

    bool operator==(const FontCatalog&) const = default;
};

void write_json(json::Writer& w, const FontEntry& f);
void write_json(json::Writer& w, const FontCatalog& c);

Result<FontCatalog> read_font_catalog(std::string_view body);

// The ten fonts offered when the backend's catalog can't be had.
const FontCatalog& builtin_catalog();

// Command bodies. `fonts_catalog` never fails; `fonts_refresh` fails with the backend sentence.
FontCatalog fonts_catalog();
Result<FontCatalog> fonts_refresh();

namespace testing {
// Empties FONT_CATALOG_CACHE, as at process start.
void reset_cache();
}  // namespace testing

}  // namespace vorn::fonts
