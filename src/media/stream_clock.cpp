#include "media/stream_clock.hpp"

#include <cstdint>
#include <fstream>
#include <string>

#include "media/probe.hpp"

namespace vorn::media {

namespace {

constexpr std::size_t kFirstBytes = 64u << 10;
constexpr std::size_t kLookBytes = 4u << 20;
constexpr unsigned char kSync = 0x47;

// A packet size and the offset of the first sync byte in it, when four packets in a row line up.
bool lined_up(std::string_view b, std::size_t first, std::size_t size) {
    for (int k = 0; k < 4; ++k) {
        std::size_t at = first + k * size;
        if (at >= b.size() || static_cast<unsigned char>(b[at]) != kSync) return false;
    }
    return true;
}

}  // namespace

std::optional<double> first_clock_reference(std::string_view b) {
    std::size_t size = 0, first = 0;
    // A leading partial packet is skipped: the first sync byte that four packets confirm.
    for (std::size_t start = 0; start < 192 && !size; ++start) {
        if (lined_up(b, start, 188))
            size = 188, first = start;
        else if (lined_up(b, start, 192))
            size = 192, first = start;
    }
    if (!size) return std::nullopt;
    for (std::size_t at = first; at + 188 <= b.size(); at += size) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
        if (p[0] != kSync) return std::nullopt;  // lost step: not a stream read this way
        const unsigned control = (p[3] >> 4) & 3;
        // An adaptation field long enough for a PCR, its PCR flag set.
        if ((control == 2 || control == 3) && p[4] >= 7 && (p[5] & 0x10)) {
            const std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) |
                                       (std::uint64_t{p[8]} << 9) | (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
            const std::uint64_t ext = ((p[10] & 1u) << 8) | p[11];
            return static_cast<double>(base * 300 + ext) / 27e6;
        }
    }
    return std::nullopt;
}

std::optional<double> first_clock_reference(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // A camcorder's first PCR comes within its first packets: read a little, and more only when
    // it is not there (a project's older records are all read when it opens).
    std::string bytes;
    for (std::size_t want : {kFirstBytes, kLookBytes}) {
        const std::size_t had = bytes.size();
        bytes.resize(want);
        in.read(bytes.data() + had, static_cast<std::streamsize>(want - had));
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
        if (auto found = first_clock_reference(std::string_view(bytes))) return found;
        if (bytes.size() < want) break;
    }
    return std::nullopt;
}

std::size_t fill_stream_clocks(std::vector<project::MediaPoolItem>& pool) {
    std::size_t filled = 0;
    for (auto& m : pool) {
        if (!m.probe || m.probe->format != "mpegts" || m.probe->clock_start) continue;
        auto clock = first_clock_reference(std::filesystem::path(m.path));
        if (!clock) continue;
        // Without a start the shift cannot be told: the file's own probe gives it (absent for 0).
        if (!m.probe->start_time) {
            auto probed = media_probe(m.path);
            if (!probed) continue;
            m.probe->start_time = probed->start_time;
        }
        m.probe->clock_start = clock;
        ++filled;
    }
    return filled;
}

}  // namespace vorn::media
