#pragma once
// How the web view draws. With no GPU render node, Mesa runs GL on the CPU, and WebKit's GL
// painting through it is several times slower than WebKit's own CPU painting (a long timeline
// scrolled at 40 px/s: about 4x the bare page's frame interval against about 1.2x).
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::shell {

using EnvLookup = std::function<const char*(const char*)>;

// True when GL would run on the CPU: no render node, or LIBGL_ALWAYS_SOFTWARE set (not "0"/"false").
bool software_gl(bool gpu_render_node, const EnvLookup& env);

// The environment variables to set before WebKit starts; a variable the user set stays theirs.
std::vector<std::pair<std::string, std::string>> drawing_settings(bool gpu_render_node, const EnvLookup& env,
                                                                  unsigned cores);

// True when `dri_dir` holds a render node (renderD*).
bool has_gpu_render_node(const std::string& dri_dir = "/dev/dri");

// WebKit features (by identifier) to switch on in the view's settings for this machine.
std::vector<std::string> drawing_features(bool software_gl);
std::vector<std::string> drawing_features();

// Applies drawing_settings to this process, so the web processes started later inherit them.
void choose_drawing();

}  // namespace vorn::shell
