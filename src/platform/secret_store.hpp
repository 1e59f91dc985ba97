#pragma once
// Per-user protection of small secrets (the session's tokens): AES-256-GCM under a random key
// that the desktop's Secret Service keeps; where none answers, a key file readable by this user
// only, in the data folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// Makes sure the key is at hand (may ask the Secret Service, up to a few seconds), so that later
// seal/unseal calls are pure computation. False when no key can be had.
bool prepare_sealing();
// An opaque blob that only this user can turn back; none when no key can be had.
std::optional<std::string> seal(std::string_view plain);
// None when the blob is not ours (another key, damaged, or not a blob at all).
std::optional<std::string> unseal(std::string_view blob);
// Where the key file is (or would be) when the Secret Service does not keep the key; none
// without a data folder. Never to be served or shown.
std::optional<std::filesystem::path> sealing_key_file_path();
// Forgets the key held in memory (tests, and after the data folder changed).
void forget_sealing_key();

// RFC 4648 standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vorn::platform
