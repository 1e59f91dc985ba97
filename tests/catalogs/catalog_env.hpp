#pragma once
// A fresh process state for catalog tests: own HOME and data folder, the fake backend as the
// base URL, empty caches and nobody signed in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio_beds/catalog.hpp"
#include "fonts/catalog.hpp"
#include "support/fake_backend.hpp"
#include "user/session.hpp"

namespace vorn::test {

// A mono 16-bit WAV of `n` bytes in all (at least 46): the bytes after its header are a pattern
// that plays as sound, so the music cache's decode check takes it for a whole bed.
inline std::string wav_bytes(std::size_t n) {
    const std::size_t data = (n < 46 ? 46 : n) - 44;
    auto le = [](std::uint32_t v, int k) {
        std::string b;
        for (int i = 0; i < k; ++i, v >>= 8) b += static_cast<char>(v & 0xff);
        return b;
    };
    std::string w = "RIFF" + le(static_cast<std::uint32_t>(36 + data), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                    le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" +
                    le(static_cast<std::uint32_t>(data), 4);
    for (std::size_t i = 0; i < data; ++i) w += static_cast<char>('a' + i % 26);
    return w;
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorn-catalogs-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("VORN_API_BASE", backend.base().c_str(), 1);
        unsetenv("VORN_MUSIC_CACHE");
        audio_beds::testing::reset_cache();
        fonts::testing::reset_cache();
        user::reset_session_state_for_tests();
    }
    void TearDown() override {
        user::reset_session_state_for_tests();
        unsetenv("VORN_API_BASE");
        unsetenv("VORN_MUSIC_CACHE");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void sign_in(const std::string& token = "tok-1") {
        user::Session s;
        s.user.id = "7";
        s.user.email = "ana@example.com";
        s.user.signed_in = true;
        s.access_token = token;
        s.source = "backend";
        s.api_base = backend.base();
        user::store_session(app, s);
    }

    // The authorization header of the n-th request to a path, or "" when none was sent.
    std::string auth_of(const std::string& path, std::size_t n = 0) {
        auto rq = backend.requests_to(path);
        if (n >= rq.size()) return "<no request>";
        const std::string* h = rq[n].header("authorization");
        return h ? *h : "";
    }

    FakeBackend backend;
    NullAppHandle app;
    std::filesystem::path root;
};

// A bed object as the backend lists it.
inline std::string bed_json(const std::string& id, std::uint64_t ms = 90000) {
    return R"({"id":")" + id + R"(","name":"Bed )" + id + R"(","duration_ms":)" + std::to_string(ms) + "}";
}

}  // namespace vorn::test
