#pragma once
// JSON texts nested to an exact depth, for the nesting bound of parsed values.
#include <cstddef>
#include <string>

namespace vorn::test {

// `depth` levels of arrays ("[[]]" is 2) or of objects ({"a":{}} is 2).
inline std::string nested_json(std::size_t depth, bool objects) {
    std::string s;
    if (depth == 0) return "0";
    if (!objects) {
        s.reserve(2 * depth);
        s.append(depth, '[');
        s.append(depth, ']');
        return s;
    }
    s.reserve(6 * depth);
    for (std::size_t i = 1; i < depth; ++i) s += "{\"a\":";
    s += "{}";
    s.append(depth - 1, '}');
    return s;
}

// The depths every nesting test walks through: the bound, one past it, and two hostile ones.
struct DepthCase {
    std::size_t depth;
    bool objects;
};
inline constexpr DepthCase kDepthCases[] = {
    {512, false}, {513, false}, {400'000, false}, {8'000'000, false},
    {512, true},  {513, true},  {400'000, true},  {8'000'000, true},
};

}  // namespace vorn::test
