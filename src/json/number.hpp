#pragma once
// The number form shared by every writer and by error messages.
#include <cstdint>
#include <string>

namespace vorn::json {

void append_f64(std::string& out, double v);  // non-finite -> null
void append_f32(std::string& out, float v);   // shortest digits at single precision
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);
std::string format_f64(double v);
std::string format_f32(float v);

}  // namespace vorn::json
