#pragma once
// The render's vocabularies: the transitions it times and the looks it draws, each named once.
// tests/fixtures/vocabulary.json lists the same words for the page, and both sides are checked
// against it.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::render {

struct TransitionWord {
    std::string_view slug;
    std::string_view filter;  // xfade's transition name
};

struct LookWord {
    std::string_view slug;
    std::string_view filter;  // the filter chain drawn for the look
};

// The transitions that blend two clips over an overlap; every other `transition_in` is a hard cut.
std::span<const TransitionWord> timed_transitions();
// The looks with a filter of their own; every other look (and "none") is drawn unchanged.
std::span<const LookWord> looks();

// The look's filter chain; "null" for a look the render does not know.
std::string look_filter(std::string_view look);
// xfade's name for a timed transition; none for a hard cut or an unknown word.
std::optional<std::string> transition_filter_name(const std::optional<std::string>& t);

}  // namespace vorn::render
