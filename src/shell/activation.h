#pragma once
// The token a desktop hands the launcher so that its next show may take the focus (Wayland's
// xdg-activation: a tray host passes one just before the click that shows the window). Kept
// until the next show of a window uses it. GTK thread only.

#include <string>

namespace vt::shell {

void keep_activation_token(std::string token);
// The token kept, now no longer kept; empty when there is none.
std::string take_activation_token();

}  // namespace vt::shell
