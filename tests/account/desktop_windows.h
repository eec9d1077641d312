#pragma once
// The windows a keyring shows on the test session's own display (its password dialog, an
// access request), seen from outside as the player would see them.

#include "x11_probe.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace vt::account::test {

// The viewable top-level windows whose title holds `part` ("" for every one).
inline std::vector<vt::test::X11Window> windows_titled(std::string_view part)
{
    std::vector<vt::test::X11Window> out;
    for (auto& w : vt::test::viewable_x11_windows())
        if (w.title.find(part) != std::string::npos)
            out.push_back(std::move(w));
    return out;
}

// The first such window to show within `deadline`; none when none did.
inline std::optional<vt::test::X11Window> wait_for_window(std::string_view part, std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (auto shown = windows_titled(part); !shown.empty())
            return shown.front();
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether every such window is gone within `deadline`.
inline bool wait_until_gone(std::string_view part, std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!windows_titled(part).empty()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace vt::account::test
