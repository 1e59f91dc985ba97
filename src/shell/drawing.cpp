/*
 * Decides whether WebKit should paint on the CPU and exports that choice through the environment.
 * The decisions take the render-node flag, the environment lookup and the core count as arguments,
 * so they can run on made-up values; choose_drawing() and the argument-free drawing_features()
 * feed them the real machine's.
 */
#include "shell/drawing.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vorn::shell {

bool software_gl(bool gpu_render_node, const EnvLookup& env) {
    const char* forced = env("LIBGL_ALWAYS_SOFTWARE");
    return !gpu_render_node ||
           (forced && *forced && std::strcmp(forced, "0") != 0 && std::strcmp(forced, "false") != 0);
}

std::vector<std::pair<std::string, std::string>> drawing_settings(bool gpu_render_node, const EnvLookup& env,
                                                                  unsigned cores) {
    std::vector<std::pair<std::string, std::string>> out;
    // The variable's mere presence counts, even with an empty value: the list then stays empty,
    // thread count included.
    if (!software_gl(gpu_render_node, env) || env("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return out;
    out.emplace_back("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
    // Half the cores, held between 2 and 4: 6 cores give 3, 16 give 4, and an unknown count (0)
    // gives 2.
    if (!env("WEBKIT_SKIA_CPU_PAINTING_THREADS"))
        out.emplace_back("WEBKIT_SKIA_CPU_PAINTING_THREADS", std::to_string(std::clamp(cores / 2, 2u, 4u)));
    return out;
}

bool has_gpu_render_node(const std::string& dri_dir) {
    std::error_code ec;
    // A missing or unreadable directory sets `ec`, which ends the loop and counts as no render
    // node.
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

std::vector<std::string> drawing_features(bool software) {
    // Composited frames still go through GL; on the CPU, redrawing the whole window for
    // each scrolled frame of the timeline cost about twice the compositor's time of
    // redrawing only the part that changed.
    if (software) return {"UseDamagingInformationForCompositing"};
    return {};
}

std::vector<std::string> drawing_features() {
    return drawing_features(software_gl(has_gpu_render_node(), [](const char* name) { return std::getenv(name); }));
}

void choose_drawing() {
    auto settings = drawing_settings(
        has_gpu_render_node(), [](const char* name) { return std::getenv(name); }, std::thread::hardware_concurrency());
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace vorn::shell
