// vorn-invoke answers every request exactly once, also when answers race the reading of input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

// Runs the vorn-invoke binary as a child process on a file of JSON lines and checks the answers it
// writes to another file. Each test builds its input in a temp folder named with the process id,
// runs the command through the shell, then reads the output back. One test counts answers per id
// and ignores their order; the other compares whole lines in input order.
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
    // HOME and XDG_DATA_HOME point into the temp folder, so the child looks there for its user
    // data and not in the real home.
    std::string cmd = "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "data").string() + "' '" +
                      VORN_INVOKE_PATH + "' < '" + (dir / "in.jsonl").string() + "' > '" +
                      (dir / "out.jsonl").string() + "'";
    // A zero status is required although the input holds unknown commands and a line that is no
    // JSON: bad requests must not make the program fail.
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::map<std::string, int> seen;
    std::ifstream out(dir / "out.jsonl");
    std::string line;
    while (std::getline(out, line)) {
        // With exceptions off, a bad line comes back as a discarded value, so two answers mixed
        // into one line fail the assertion with their text shown.
        auto v = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(v.is_discarded()) << line;
        // The dumped id is the key, so numbers and null fit in one map: 7 becomes "7", the refused
        // line "null".
        ++seen[v["id"].dump()];
        if (v["id"].is_number() && v["id"].get<int>() % 3 == 2) {
            EXPECT_EQ(v["err"], "Command nope not found");
        }
    }
    // The size shows that no id is lost; the loop below shows that none is answered twice.
    EXPECT_EQ(seen.size(), 401u);  // 400 ids and the refused line's null id
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << "id " << id;
    fs::remove_all(dir);
}

// A refused line is answered with its id whenever the id can be read.
TEST(VornInvoke, RefusedLinesKeepTheirReadableId) {
    const std::string refused = R"("request must be a JSON object with \"cmd\""})";
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        {"{\"id\":1,\"cmd\":\"platform_app_version\",\"args\":{\"n\":\"\xff\xfe\"}}", R"({"id":1,"err":)" + refused},
        {"{\"cmd\":\"x\xc3\",\"id\":\"a\xff"
         "b\"}",
         "{\"id\":\"a\xef\xbf\xbd"
         "b\",\"err\":" +
             refused},
        {R"({"id":3,"cmd":"project_new","args":{"name":"An)", R"({"id":3,"err":)" + refused},
        {R"({"cmd":"platform_app_version","args":{"a":[1,{"b":"]}"}]},"id":4,"x":)", R"({"id":4,"err":)" + refused},
        {R"({"id":"five","cmd":)", R"({"id":"five","err":)" + refused},
        // An id that may have been cut short, or is no integer or string, is not guessed.
        {R"({"id":12)", R"({"id":null,"err":)" + refused},
        {R"({"id":1.5,"cmd":"platform_app_version)", R"({"id":null,"err":)" + refused},
        {R"({"id":[6],"cmd":1})", R"({"id":null,"err":)" + refused},
        {R"(["id",7])", R"({"id":null,"err":)" + refused},
    };
    fs::path dir = fs::temp_directory_path() / ("vorn-invoke-ids-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // Binary mode, because some cases hold bytes that are not valid UTF-8 and must reach the
        // program unchanged.
        std::ofstream in(dir / "in.jsonl", std::ios::binary);
        for (const auto& c : cases) in << c.line << '\n';
    }
    std::string cmd = "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "data").string() + "' '" +
                      VORN_INVOKE_PATH + "' < '" + (dir / "in.jsonl").string() + "' > '" +
                      (dir / "out.jsonl").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream out(dir / "out.jsonl", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(lines.size(), std::size(cases));
    // Refused lines are answered on the reading thread, so in input order.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].answer) << cases[i].line;
    fs::remove_all(dir);
}
