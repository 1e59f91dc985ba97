/*
 * Maps the slugs of transitions and looks to ffmpeg filter text through two constant tables, which
 * the lookups search and the spans expose. A slug has to match exactly, case included. The lookups
 * differ on a miss: a look falls back to a filter that changes nothing, a transition to no name.
 */
#include "render/vocabulary.hpp"

namespace vorn::render {

namespace {

constexpr TransitionWord kTransitions[] = {
    {"crossfade", "fade"},         {"slide_left", "slideleft"},   {"slide_right", "slideright"},
    {"dip_to_black", "fadeblack"}, {"dip_to_white", "fadewhite"},
};

// The steps of a chain run in the order written: for "bw", hue=s=0 takes the colour out before eq
// raises the contrast.
constexpr LookWord kLooks[] = {
    {"bw", "hue=s=0,eq=contrast=1.08"},
    {"warm", "eq=saturation=1.10:gamma=0.95,colorbalance=rm=0.08:gm=0.02:bm=-0.05"},
    {"cool", "eq=saturation=1.05,colorbalance=rm=-0.05:gm=0.0:bm=0.08"},
    {"noir", "hue=s=0.15,eq=contrast=1.20:gamma=0.92"},
    {"sepia", "hue=s=0,colorbalance=rm=0.20:gm=0.05:bm=-0.18,eq=contrast=1.04"},
    {"faded", "eq=saturation=0.78:gamma=1.05,curves=preset=lighter"},
    {"moody", "eq=brightness=-0.04:contrast=1.12:saturation=0.92"},
    {"bright", "eq=brightness=0.06:contrast=1.05:saturation=1.05"},
    {"vibrant", "eq=saturation=1.30:contrast=1.06,curves=preset=increase_contrast"},
    {"vintage", "curves=preset=vintage,eq=saturation=0.9"},
    {"cinematic", "eq=contrast=1.12:saturation=1.05:gamma=0.96,colorbalance=rs=-0.04:bs=0.06:gh=-0.02:bh=-0.02"},
    {"teal_orange", "colorbalance=rs=-0.18:gs=-0.04:bs=0.18:rh=0.18:gh=0.04:bh=-0.10,eq=contrast=1.06:saturation=1.10"},
};

}  // namespace

std::span<const TransitionWord> timed_transitions() { return kTransitions; }
std::span<const LookWord> looks() { return kLooks; }

std::string look_filter(std::string_view look) {
    for (const auto& w : kLooks)
        if (w.slug == look) return std::string(w.filter);
    // ffmpeg's null filter passes frames through, so the result can stand in a filter chain, where
    // an empty text could not.
    return "null";
}

std::optional<std::string> transition_filter_name(const std::optional<std::string>& t) {
    if (!t) return std::nullopt;
    for (const auto& w : kTransitions)
        if (w.slug == *t) return std::string(w.filter);
    return std::nullopt;
}

}  // namespace vorn::render
