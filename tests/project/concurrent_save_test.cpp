// Two processes saving one project path: every save answered ok reached the file by its own
// rename, and the file never holds a save that was answered with an error.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include <nlohmann/json.hpp>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vorn::test::Invoke;
using vorn::test::slurp;
using vorn::test::TempDir;

TEST(ConcurrentSave, TwoProcessesNeverLoseAnAnsweredSave) {
    TempDir home;
    Invoke a(home.path()), b(home.path());
    const json base = a.ok(
        "project_new", {{"name", "n"}, {"eventType", "wedding"}, {"eventDate", "2025-06-14"}, {"principals", {"Ana"}}});
    const std::string path = (home / "Events/shared.vorn").string();
    auto save = [&](Invoke& vi, const std::string& name) {
        json p = base;
        p["name"] = name;
        return vi.call("project_save", {{"path", path}, {"project", p}});
    };
    int both_ok = 0;
    for (int round = 0; round < 100; ++round) {
        const std::string na = "a" + std::to_string(round), nb = "b" + std::to_string(round);
        auto fa = std::async(std::launch::async, [&] { return save(a, na); });
        auto fb = std::async(std::launch::async, [&] { return save(b, nb); });
        const json ra = fa.get(), rb = fb.get();
        std::set<std::string> answered_ok;
        if (ra.contains("ok")) answered_ok.insert(na);
        if (rb.contains("ok")) answered_ok.insert(nb);
        if (answered_ok.size() == 2) ++both_ok;
        const json on_disk = json::parse(slurp(path), nullptr, false);
        ASSERT_TRUE(on_disk.is_object()) << "round " << round;
        EXPECT_EQ(answered_ok.count(on_disk["name"].get<std::string>()), 1u)
            << "round " << round << ": the file holds " << on_disk["name"] << "; a: " << ra.dump()
            << "; b: " << rb.dump();
    }
    // Saves of one path from two processes do not fail each other.
    EXPECT_EQ(both_ok, 100);
    // No temporary file is left beside the project.
    for (const auto& e : std::filesystem::directory_iterator(home / "Events"))
        EXPECT_EQ(e.path().filename(), "shared.vorn");
}

}  // namespace
