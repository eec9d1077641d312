#pragma once
// An activation token of a Wayland compositor (xdg-activation-v1), asked for by a client of
// the test's own, as a tray host asks for one when the player clicks its icon.

#include <string>

namespace vt::test {

// A token from the compositor at `socket` (a path, or a name in XDG_RUNTIME_DIR); empty when
// it has no activation protocol or does not answer.
std::string wayland_activation_token(const std::string& socket);

}  // namespace vt::test
