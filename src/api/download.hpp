#pragma once
// Resumable download of one URL into one file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "api/error.hpp"
#include "platform/result.hpp"

namespace vorn::api {

// Called after every chunk written to the file: the bytes the file holds now (counting those a
// resumed download kept) and the size announced for the whole file (0 when none was).
using ByteProgress = std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)>;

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
                                                 const std::optional<std::string>& token, const ByteProgress& progress,
                                                 const std::optional<SizeLimit>& limit = std::nullopt);

}  // namespace vorn::api
