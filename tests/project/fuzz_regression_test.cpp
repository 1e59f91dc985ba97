// Replays the inputs kept in tests/fixtures/fuzz/ (failures the fuzz target once found, and a few
// hand-made edge inputs) through the fuzz target's own check.
#include <gtest/gtest.h>

#include <filesystem>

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
