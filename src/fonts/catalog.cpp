#include "fonts/catalog.hpp"

#include <mutex>

#include "api/client.hpp"
#include "api/error.hpp"
#include "user/session.hpp"

namespace vorn::fonts {

namespace {

// FONT_CATALOG_CACHE: empty at start; once filled only ever replaced.
std::mutex font_cache_mu;
std::optional<FontCatalog> FONT_CATALOG_CACHE;

void store(const FontCatalog& c) {
    std::lock_guard lk(font_cache_mu);
    FONT_CATALOG_CACHE = c;
}

std::optional<FontCatalog> cached() {
    std::lock_guard lk(font_cache_mu);
    return FONT_CATALOG_CACHE;
}

// GET "/fonts", with the user's token when there is one; never refreshed or repeated.
Result<FontCatalog, api::ApiError> request_catalog() {
    return api::get_json<FontCatalog>("/fonts", user::current_access_token(), read_font_catalog);
}

}  // namespace

FontCatalog fonts_catalog() {
    if (auto hit = cached()) return std::move(*hit);
    auto got = request_catalog();
    // Any failure gives the built-in list, which then stays until a refresh succeeds.
    FontCatalog result = got ? std::move(got).value() : builtin_catalog();
    store(result);
    return result;
}

Result<FontCatalog> fonts_refresh() {
    auto got = request_catalog();
    if (!got) return err(api::api_error_message(got.error()));
    store(got.value());
    return std::move(got).value();
}

Result<FontCatalog> read_font_catalog(std::string_view body) { return json::from_json<FontCatalog>(body); }

const FontCatalog& builtin_catalog() {
    static const FontCatalog c = [] {
        FontCatalog out;
        const char* rows[][3] = {
#define VORN_FONT(slug, family, category) {slug, family, category},
#include "fonts/builtin_fonts.inc"
#undef VORN_FONT
        };
        for (auto& r : rows) out.fonts.push_back(FontEntry{r[0], r[1], r[2], "regular", std::nullopt});
        out.default_slug = out.fonts.front().slug;
        return out;
    }();
    return c;
}

namespace testing {
void reset_cache() {
    std::lock_guard lk(font_cache_mu);
    FONT_CATALOG_CACHE.reset();
}
}  // namespace testing

}  // namespace vorn::fonts
