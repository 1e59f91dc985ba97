#pragma once
// The music cache: catalog beds as local audio files, named from the bed's id, version and type.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audio_beds/bed_error.hpp"
#include "audio_beds/records.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace vorn::audio_beds {

// Asks the backend for the bed's detail, and answers the full path of its audio file in the
// music cache, downloading it first when it isn't there. For the renderer and the builder too.
Result<std::string> ensure_cached(AppHandle& app, const std::string& bed_id);
// ensure_cached with the kind of its failure.
Result<std::string, BedError> cache_bed(AppHandle& app, const std::string& bed_id);

// VORN_MUSIC_CACHE (used as set) when not blank, else the data folder's "music".
Result<std::filesystem::path> music_cache_dir();

// "m4a", "wav", "mp3", "ogg" or "flac" from a media type such as "audio/mpeg; rate=44100".
std::string extension_for_mime(std::string_view mime_type);

// A bed id as one file-name component: "/", "\", ":", "%" and control bytes become "%XX", so
// different ids never share a name and no id leaves the folder. None for an empty id.
std::optional<std::string> file_name_component(std::string_view id);

// "{component}.{version}.{ext}", or a failure text when the id can't name a file.
Result<std::string> cache_file_name(const AudioBedDetail& d);

// Whether `name` is one of the names this cache gives the bed with the safe id `component`:
// "{component}.{version}.{ext}" for any version and known extension, or that name + ".part".
bool is_bed_cache_name(std::string_view name, std::string_view component);

}  // namespace vorn::audio_beds
