// Replays the inputs kept in tests/fixtures/fuzz/ and tests/fixtures/fuzz-payload/ (failures the
// fuzz targets once found, and a few hand-made edge inputs) through each target's own check.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../fuzz/payload_check.hpp"
#include "../../fuzz/roundtrip_check.hpp"
#include "support/temp_dir.hpp"

TEST(FuzzRegression, KeptInputsHoldUp) {
    const auto dir = std::filesystem::path(VORN_SOURCE_DIR) / "tests/fixtures/fuzz";
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        ++seen;
        EXPECT_EQ(vorn::fuzz::check_project_text(vorn::test::slurp(e.path())), "") << e.path().filename();
    }
    EXPECT_GE(seen, 2);
}

TEST(FuzzRegression, KeptPayloadInputsHoldUp) {
    const auto dir = std::filesystem::path(VORN_SOURCE_DIR) / "tests/fixtures/fuzz-payload";
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        ++seen;
        EXPECT_EQ(vorn::fuzz::check_project_payload(vorn::test::slurp(e.path())), "") << e.path().filename();
    }
    EXPECT_GE(seen, 2);
}
