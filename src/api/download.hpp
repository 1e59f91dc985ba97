#pragma once
// Resumable download of one URL into one file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "api/error.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace vorn::api {

// With a context, every written chunk is reported to the page as "bridge:progress".
struct ProgressContext {
    AppHandle* emitter = nullptr;
    std::string event_id;
    std::string asset_id;
    std::uint64_t completed_assets = 0;
    std::uint64_t total_assets = 0;
};

// The most a whole file may hold, and the sentence a download that announces or sends more fails
// with (its file is then removed).
struct SizeLimit {
    std::uint64_t bytes = 0;
    std::string text;
};

// Fetches `url` (a path under the base URL or an absolute URL) into `target`, resuming after the
// bytes already there when the server honours a range. Answers the size the server announced
// for the whole file.
Result<std::uint64_t, ApiError> download_to_file(const std::string& url, const std::filesystem::path& target,
                                                 const std::optional<std::string>& token,
                                                 const std::optional<ProgressContext>& progress,
                                                 const std::optional<SizeLimit>& limit = std::nullopt);

// The payload of "bridge:progress" for one chunk (compact JSON).
std::string bridge_progress_json(const ProgressContext& c, std::uint64_t bytes_done, std::uint64_t bytes_total);

}  // namespace vorn::api
