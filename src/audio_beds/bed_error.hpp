#pragma once
// The failure of fetching or caching a bed, with what kind of failure it was: callers that treat
// an expired sign-in apart test the kind, never the words.
#include <string>

#include "api/error.hpp"

namespace vorn::audio_beds {

struct BedError {
    enum class Kind { Other, SignInExpired };
    Kind kind = Kind::Other;
    std::string text;  // the sentence the user reads

    static BedError other(std::string t) { return {Kind::Other, std::move(t)}; }
    static BedError from_api(const api::ApiError& e) {
        return {api::says_sign_in_expired(e) ? Kind::SignInExpired : Kind::Other, api::api_error_message(e)};
    }
};

inline const std::string& error_text(const BedError& e) { return e.text; }

}  // namespace vorn::audio_beds
