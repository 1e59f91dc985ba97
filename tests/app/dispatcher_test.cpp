#include <gtest/gtest.h>

#include "app/dispatcher.hpp"

using vorn::app::invoke_dispatch;
using vorn::app::Request;

TEST(Dispatcher, AppVersionAnswersWhateverThePayload) {
    for (auto payload : {nlohmann::json::object(), nlohmann::json::array(), nlohmann::json("x")}) {
        auto r = invoke_dispatch(Request{"platform_app_version", payload});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->ok);
        EXPECT_EQ(r->text, "\"0.1.0\"");
    }
}

TEST(Dispatcher, NamesMatchExactly) {
    for (const char* name : {"Platform_app_version", "platform_app_version ", "platform-app-version", "nope"})
        EXPECT_FALSE(invoke_dispatch(Request{name})) << name;
    EXPECT_EQ(vorn::app::not_found_text("nope"), "Command nope not found");
}
