#pragma once
// Key presses as a player's keyboard makes them: XTest events the X server queues and then
// hands to the focused window, so the program meets them through its own event loop (a
// WebDriver key goes straight to an element instead). Its own connection to $DISPLAY.

#include <chrono>
#include <string_view>

#include "base/result.h"

namespace vt::test {

// Gives the top-level window `window` the keyboard focus and presses and releases each key of
// `keys` (ASCII letters, digits, '\t' for Tab, '\n' for Return and '\x1b' for Escape), `gap`
// after each one.
Result<void> press_keys(unsigned long window, std::string_view keys, std::chrono::milliseconds gap);

}  // namespace vt::test
