#pragma once
// The check behind the photo header fuzz target and its regression test: any bytes, under a
// JPEG and under a PNG name, are either left to ffprobe or answered with a whole picture of the
// size its header claims, never one beyond what a camera makes; what a WebP claims is a canvas
// its header can state.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/photo_header.hpp"

namespace vorn::fuzz {

inline std::string check_photo_header(std::string_view bytes, const std::filesystem::path& dir) {
    for (const char* name : {"photo.jpg", "photo.png"}) {
        const auto file = dir / name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return "cannot write " + file.string();
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        std::fclose(f);
        if (!written) return "cannot write " + file.string();
        const auto claim = media::claimed_picture_size(file);
        // A WebP claims a canvas its first chunk can state: sides of 1 to 2^24, colour with or
        // without alpha, 8-bit samples.
        if (claim && bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP" &&
            (claim->width == 0 || claim->height == 0 || claim->width > (1u << 24) || claim->height > (1u << 24) ||
             (claim->channels != 3 && claim->channels != 4) || claim->bytes_per_sample != 1))
            return std::string(name) + ": a WebP claimed a canvas its header can't state";
        const auto answer = media::photo_header_probe(file);
        if (!answer) continue;
        const auto& streams = (*answer)["streams"];
        if (!streams.is_array() || streams.size() != 1) return std::string(name) + ": not one stream";
        const auto& s = streams[0];
        if (!s["width"].is_number_unsigned() || !s["height"].is_number_unsigned() || s["width"] == 0 ||
            s["height"] == 0)
            return std::string(name) + ": answered without a whole picture size";
        if (!(*answer)["format"]["format_name"].is_string()) return std::string(name) + ": no format name";
        // An answered picture is one its header claims, and one no bigger than a camera makes.
        if (!claim || claim->width != s["width"] || claim->height != s["height"])
            return std::string(name) + ": answered a size its header does not claim";
        if (claim->pixels() > media::kMaxPicturePixels)
            return std::string(name) + ": answered a picture beyond the limit";
    }
    return "";
}

}  // namespace vorn::fuzz
