#pragma once
// Resumable download of one URL into one file.
#include <chrono>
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

// Called about once a second while nothing arrives: the bytes the file holds, the size announced
// (0 before the answer's head or when none was), and how long nothing has come.
using WaitProgress =
    std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total, std::chrono::milliseconds waited)>;

// How long a download may receive nothing before it stops as stalled: 60 s, or the whole
// seconds that VORN_DOWNLOAD_STALL_SECONDS names (tests shorten it).
inline constexpr std::chrono::seconds kDownloadStallLimit{60};
std::chrono::seconds download_stall_limit();

// Fetches `url` (a path under the base URL or an absolute URL) into `target`, resuming after the
// bytes already there when the server honours a range. Answers the size the server announced
// for the whole file. Nothing arriving for `download_stall_limit()` stops it: `Http` with the
// kind Stalled before the answer's head, a stalled `Io` after it (the bytes so far stay).
Result<std::uint64_t, ApiError> download_to_file(const std::string& url, const std::filesystem::path& target,
                                                 const std::optional<std::string>& token, const ByteProgress& progress,
                                                 const std::optional<SizeLimit>& limit = std::nullopt,
                                                 const WaitProgress& waiting = {});

}  // namespace vorn::api
