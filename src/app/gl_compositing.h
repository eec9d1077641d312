#pragma once
// Whether the web view keeps WebKit's GL compositor. Where GL is a software renderer (no GPU:
// many virtual machines, older laptops) the compositor rasterises every layer on the CPU
// through GL and costs the page several times the memory and CPU of drawing without it.

#include <functional>
#include <optional>
#include <string>

namespace vt::app {

// The decision for a renderer (none: no GL at all), with the one log line that says it.
struct GlChoice {
    bool compositing = true;
    std::string log_line;
};
GlChoice gl_choice(const std::optional<std::string>& renderer);

// Probes the renderer on a thread of its own from now on; the returned call waits for it,
// logs the choice and answers it (the same answer on every later call).
std::function<bool()> start_gl_probe();

}  // namespace vt::app
