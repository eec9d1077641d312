#pragma once
// Whether the web view keeps WebKit's GL compositor. Where GL is a software renderer (no GPU:
// many virtual machines, older laptops) the compositor rasterises every layer on the CPU
// through GL and costs the page several times the memory and CPU of drawing without it. Only
// a renderer the probe read and knows to be a software one turns it off: a probe that fails or
// does not answer in time keeps WebKit's own policy.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vt::app {

// The decision for a renderer (none: the probe read none), with the one log line that says it.
struct GlChoice {
    bool compositing = true;
    std::string log_line;
};
GlChoice gl_choice(const std::optional<std::string>& renderer);
// The decision when the probe has not answered within `limit`.
GlChoice gl_choice_unanswered(std::chrono::milliseconds limit);

// A working driver answers well within this, counted from the probe's start; the window waits
// no longer for a driver that is slow or hangs.
inline constexpr std::chrono::milliseconds GlProbeLimit{250};

using GlProbe = std::function<std::optional<std::string>()>;

// Runs the probe (the machine's renderer by default) on a thread of its own from now on; the
// returned call waits for it until `limit` after this start at most, logs the choice and
// answers it (the same answer on every later call). A probe that never returns is left behind.
std::function<bool()> start_gl_probe(GlProbe probe = {}, std::chrono::milliseconds limit = GlProbeLimit);

}  // namespace vt::app
