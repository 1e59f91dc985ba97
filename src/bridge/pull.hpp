#pragma once
// The bridge pull: an event package becomes a project folder with media, music and a project
// file, reported through "bridge:progress" while it runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bridge/error.hpp"
#include "bridge/records.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace vorn::bridge {

struct PullOptions {
    // The pause between the paced events of a simulated item (tests pass a no-op).
    std::function<void(std::chrono::milliseconds)> pause;
    // Download progress of one item: its first chunk, then at most one event per interval, and
    // always its last chunk.
    std::chrono::milliseconds progress_interval{100};
    // Free space asked for beyond the bytes still to download.
    std::uint64_t disk_margin = 32ull << 20;
};

Result<BridgePullResult, BridgeError> bridge_pull(AppHandle& app, const BridgePullRequest& req,
                                                  const PullOptions& options = {});

// Command: stops every pull running now, at once, mid-download included; each answers that it
// was stopped, and what it downloaded stays for the next pull to resume.
Unit bridge_cancel_pull();

// The five-line text written in place of a simulated item.
std::string placeholder_text(const BridgeManifestAsset& asset);

// bytes_done of the k-th (1..6) paced event of a simulated item of f bytes.
std::uint64_t paced_bytes(std::uint64_t k, std::uint64_t f);

// Passes an item's first event on at once, then at most one per interval; the latest one held
// back goes out on flush(), so the item's last chunk is always reported.
class ProgressThrottle final : public AppHandle {
public:
    ProgressThrottle(AppHandle& inner, std::chrono::milliseconds interval) : inner_(inner), interval_(interval) {}
    void emit(std::string_view event, std::string payload_json) noexcept override;
    void flush() noexcept;

private:
    AppHandle& inner_;
    std::chrono::milliseconds interval_;
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::optional<std::pair<std::string, std::string>> held_;
};

}  // namespace vorn::bridge
