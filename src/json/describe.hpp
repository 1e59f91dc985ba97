#pragma once
// Descriptions of an unexpected JSON value, as used in "invalid type: {}, expected {}".
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vorn::json {

std::string describe_string(std::string_view s);  // string "..." with \" \\ \t \n \r escaped
std::string describe_bool(bool b);
std::string describe_u64(std::uint64_t v);
std::string describe_i64(std::int64_t v);
std::string describe_float(double v);
// Description of a parsed value (nlohmann): null, boolean `x`, integer `x`, floating point `x`,
// string "x", sequence, map.
std::string describe(const nlohmann::json& v);

std::string invalid_type(std::string_view met, std::string_view expected);
std::string invalid_value(std::string_view met, std::string_view expected);

}  // namespace vorn::json
