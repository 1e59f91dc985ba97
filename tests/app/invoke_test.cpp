// vorn-invoke answers every request exactly once, also when answers race the reading of input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

TEST(VornInvoke, EveryRequestIsAnsweredExactlyOnceIntoAFile) {
    fs::path dir = fs::temp_directory_path() / ("vorn-invoke-once-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream in(dir / "in.jsonl");
        for (int i = 1; i <= 400; ++i) {
            if (i % 3 == 0)
                in << R"({"id":)" << i << R"(,"cmd":"project_new","args":{}})" << '\n';
            else if (i % 3 == 1)
                in << R"({"id":)" << i << R"(,"cmd":"platform_app_version"})" << '\n';
            else
                in << R"({"id":)" << i << R"(,"cmd":"nope"})" << '\n';
        }
        in << "not json\n";
    }
    std::string cmd = "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "data").string() + "' '" +
                      VORN_INVOKE_PATH + "' < '" + (dir / "in.jsonl").string() + "' > '" +
                      (dir / "out.jsonl").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::map<std::string, int> seen;
    std::ifstream out(dir / "out.jsonl");
    std::string line;
    while (std::getline(out, line)) {
        auto v = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(v.is_discarded()) << line;
        ++seen[v["id"].dump()];
        if (v["id"].is_number() && v["id"].get<int>() % 3 == 2) {
            EXPECT_EQ(v["err"], "Command nope not found");
        }
    }
    EXPECT_EQ(seen.size(), 401u);  // 400 ids and the refused line's null id
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << "id " << id;
    fs::remove_all(dir);
}
