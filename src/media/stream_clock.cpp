#include "media/stream_clock.hpp"

#include <algorithm>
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

namespace {

struct Packets {
    std::size_t size = 0, first = 0;
};

Packets packets_of(std::string_view b) {
    // A leading partial packet is skipped: the first sync byte that four packets confirm.
    for (std::size_t start = 0; start < 192; ++start) {
        if (lined_up(b, start, 188)) return {188, start};
        if (lined_up(b, start, 192)) return {192, start};
    }
    return {};
}

unsigned pid_of(const unsigned char* p) { return ((p[1] & 0x1Fu) << 8) | p[2]; }

// The payload of a packet that starts a table section, past its pointer field; empty otherwise.
std::string_view section_of(const unsigned char* p) {
    if (!(p[1] & 0x40)) return {};
    const unsigned control = (p[3] >> 4) & 3;
    if (control != 1 && control != 3) return {};
    std::size_t at = 4;
    if (control == 3) at += 1 + p[4];
    if (at >= 188) return {};
    at += 1 + p[at];  // pointer field
    if (at + 3 > 188) return {};
    return {reinterpret_cast<const char*>(p) + at, 188 - at};
}

// The program's PCR PID, from the first program map the stream's table points to; none when
// they do not come within the bytes read.
std::optional<unsigned> pcr_pid(std::string_view b, Packets k) {
    std::optional<unsigned> pmt;
    for (std::size_t at = k.first; at + 188 <= b.size(); at += k.size) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
        if (p[0] != kSync) return std::nullopt;
        const unsigned pid = pid_of(p);
        auto sec = section_of(p);
        if (sec.size() < 12) continue;
        const auto* t = reinterpret_cast<const unsigned char*>(sec.data());
        const std::size_t length = ((t[1] & 0x0Fu) << 8) | t[2];
        const std::size_t end = std::min(sec.size(), 3 + length);
        if (!pmt && pid == 0 && t[0] == 0x00) {
            // Program entries after the 8-byte header, the CRC last; program 0 is the network's.
            for (std::size_t e = 8; e + 4 + 4 <= end; e += 4) {
                const unsigned number = (t[e] << 8) | t[e + 1];
                if (number != 0) {
                    pmt = ((t[e + 2] & 0x1Fu) << 8) | t[e + 3];
                    break;
                }
            }
        } else if (pmt && pid == *pmt && t[0] == 0x02 && end >= 10) {
            return ((t[8] & 0x1Fu) << 8) | t[9];
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> first_clock_reference(std::string_view b) {
    const Packets k = packets_of(b);
    if (!k.size) return std::nullopt;
    // The window's player counts from the clock of the program's PCR PID: a clock another PID
    // carries (a stray stream, another program's) is not the one it goes by.
    const auto wanted = pcr_pid(b, k);
    for (std::size_t at = k.first; at + 188 <= b.size(); at += k.size) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
        if (p[0] != kSync) return std::nullopt;  // lost step: not a stream read this way
        if (wanted && pid_of(p) != *wanted) continue;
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
