#pragma once
// The font catalog of the text tools: the backend's "/fonts" answer, cached for the process,
// with a built-in list standing in when the backend can't be had.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.hpp"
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

constexpr auto json_fields(json::Tag<FontEntry>) {
    using namespace vorn::json;
    return record("FontEntry", required("slug", &FontEntry::slug), required("name", &FontEntry::name),
                  required("category", &FontEntry::category), required("weight", &FontEntry::weight),
                  defaulted("sample", &FontEntry::sample).omit_none());
}
constexpr auto json_fields(json::Tag<FontCatalog>) {
    using namespace vorn::json;
    return record("FontCatalog", required("fonts", &FontCatalog::fonts),
                  required("default_slug", &FontCatalog::default_slug));
}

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
