#pragma once
// Where to open a file that has no keyframe index (MPEG transport and program streams: the
// camcorders' .MTS and .M2TS). A seek into such a file lands on whatever packet is nearest, and the
// decoder throws away every picture until the next keyframe, which may be a whole GOP later (or
// never, in a file that is one GOP). The keyframe at or before the in point is found from the
// file's own packets, read without decoding, in a window before the in point that widens until it
// holds one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace vorn::render {

// One packet of a file's first picture stream, as ffprobe lists it (seconds on the file's clock).
struct PicturePacket {
    double pts_s = 0;
    std::optional<double> dts_s;
    bool key = false;
};

// Reads the packets of `ffprobe -show_entries packet=pts_time,dts_time,flags -of csv=p=0`
// (lines without a time are skipped).
std::vector<PicturePacket> read_packet_lines(const std::string& text);

// What is read of a file: its picture packets from `from_s` (its start when none) until one
// lies past `to_s`, on the file's clock; and the time its clock starts at (ffmpeg's -ss counts
// from there).
struct PacketReader {
    std::function<Result<std::vector<PicturePacket>>(const std::string& path, std::optional<double> from_s,
                                                     double to_s)>
        packets;
    std::function<Result<double>(const std::string& path)> start_time;
};
// The reader that runs ffprobe, each run within `limit` (and within `address_space` bytes when
// given).
PacketReader ffprobe_packet_reader(std::chrono::milliseconds limit = std::chrono::seconds(60),
                                   std::optional<std::uint64_t> address_space = std::nullopt);

// Where the decoder must start for the picture shown `in_ms` into the file (counted from its
// start, as ffmpeg's -ss counts): the milliseconds to seek to, at or before the keyframe at or
// before the in point (before its decoding time, so that the seek lands ahead of it). 0 when the
// file starts there, or when no keyframe precedes the in point (the first one is then held from it).
struct KeyframeOpening {
    std::uint64_t seek_ms = 0;
    std::optional<double> keyframe_s;  // on the file's clock, when one was found
};
Result<KeyframeOpening> find_opening(const PacketReader& reader, const std::string& path, double start_s,
                                     std::uint64_t in_ms);

// The openings of one render: each file's start time and each file and in point looked up once.
// A lookup that fails opens the file at its start, which is slow for a long file but never wrong.
class KeyframeFinder {
public:
    explicit KeyframeFinder(PacketReader reader = ffprobe_packet_reader()) : reader_(std::move(reader)) {}
    std::uint64_t seek_ms(const std::string& path, std::uint64_t in_ms);
    // Looks these up a few at a time, ahead of the calls that ask for them.
    void prefetch(const std::vector<std::pair<std::string, std::uint64_t>>& wanted);
    std::size_t lookups() const { return lookups_; }

private:
    PacketReader reader_;
    std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> found_;
    std::map<std::string, Result<double>> starts_;
    std::size_t lookups_ = 0;
};

}  // namespace vorn::render
